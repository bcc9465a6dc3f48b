/*
 * Serial form of the row splitter: both run functions call the body on the calling thread, share
 * after share or chunk after chunk. They always return Error::None and drop the body's results.
 */
#include "optics/row_split.h"

#include <algorithm>

namespace mavok {
namespace {

Error runSerially(void*, std::uint64_t parties, void* body_context, RowRangeBody body, std::uint64_t length) {
    if (parties == 0) parties = 1;
    for (std::uint64_t a = 0; a < parties; ++a) {
        // The 128-bit product keeps a * length from wrapping, and the shares meet exactly: length
        // 10 over 3 parties gives [0,3), [3,6), [6,10).
        const auto start = static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * length / parties);
        const auto end = static_cast<std::uint64_t>(static_cast<unsigned __int128>(a + 1) * length / parties);
        // When length < parties some shares are empty, and the body is not called for them.
        if (start < end) body(body_context, a, start, end);
    }
    return Error::None;
}

Error runChunksSerially(void*, std::uint64_t, void* body_context, RowRangeBody body, std::uint64_t length,
                        std::uint64_t chunk) {
    // A zero chunk would never advance start, so it is treated as 1.
    if (chunk == 0) chunk = 1;
    for (std::uint64_t start = 0; start < length; start += std::min(chunk, length - start))
        body(body_context, 0, start, start + std::min(chunk, length - start));
    return Error::None;
}

}  // namespace

RowSplitter serialRowSplitter() noexcept { return {nullptr, &runSerially, &runChunksSerially}; }

}  // namespace mavok
