// How the optics routines run a range of rows on a render group's workers:
// a static split of [0, length) into one share per party, the calling thread
// taking the last share. The run engine supplies a splitter over its worker
// pool; serialRowSplitter runs the same shares one after another.
#pragma once

#include <cstdint>

#include "core/error.h"

namespace mavok {

// A range body: processes rows [start, end) as party `worker`.
using RowRangeBody = Error (*)(void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end);

struct RowSplitter {
    void* context = nullptr;
    // Runs body over [0, length) split among `parties` parties (party a takes
    // [a * length / parties, (a + 1) * length / parties)); returns the error
    // of waiting for the parties, not the bodies' results.
    Error (*run)(void* context, std::uint64_t parties, void* body_context, RowRangeBody body,
                 std::uint64_t length) = nullptr;
    // Runs body over [0, length) in chunks of `chunk` rows that the parties
    // take from a shared counter, so that a party that starts late or meets
    // slower rows leaves the rest to the others; returns as run does. Null:
    // the splitter has only the static split.
    Error (*run_chunks)(void* context, std::uint64_t parties, void* body_context, RowRangeBody body,
                        std::uint64_t length, std::uint64_t chunk) = nullptr;

    // The chunked loop where there is one, else the static split.
    Error runInChunks(std::uint64_t parties, void* body_context, RowRangeBody body, std::uint64_t length,
                      std::uint64_t chunk) const noexcept {
        return run_chunks != nullptr ? run_chunks(context, parties, body_context, body, length, chunk)
                                     : run(context, parties, body_context, body, length);
    }
};

// Runs every share on the calling thread, in party order (the chunks in
// order, all as party 0).
RowSplitter serialRowSplitter() noexcept;

}  // namespace mavok
