#include "optics/row_split.h"

namespace mavok {
namespace {

Error runSerially(void*, std::uint64_t parties, void* body_context, RowRangeBody body, std::uint64_t length) {
    if (parties == 0) parties = 1;
    for (std::uint64_t a = 0; a < parties; ++a) {
        const auto start = static_cast<std::uint64_t>(static_cast<unsigned __int128>(a) * length / parties);
        const auto end = static_cast<std::uint64_t>(static_cast<unsigned __int128>(a + 1) * length / parties);
        if (start < end) body(body_context, a, start, end);
    }
    return Error::None;
}

}  // namespace

RowSplitter serialRowSplitter() noexcept { return {nullptr, &runSerially}; }

}  // namespace mavok
