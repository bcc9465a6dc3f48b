#include "api/last_error.h"

#include <algorithm>
#include <cstring>

namespace mavok {
namespace {

// One text per thread: an export's failure is read on the thread that made
// the call, and calls on other threads never overwrite it. Worker threads of
// a call never write it; only the calling thread does.
thread_local char g_text[kLastErrorCapacity] = {};

}  // namespace

void clearLastError() noexcept {
    std::memset(g_text, 0, sizeof g_text);
}

void setLastErrorName(Error e) noexcept {
    const std::string_view name = errorName(e);
    const std::size_t n = std::min(name.size(), kLastErrorCapacity - 1);
    std::memset(g_text, 0, sizeof g_text);
    std::memcpy(g_text, name.data(), n);
}

std::size_t copyLastError(char* dst, std::size_t capacity) noexcept {
    if (dst == nullptr || capacity == 0) return 0;
    const std::size_t n = ::strnlen(g_text, kLastErrorCapacity);
    const std::size_t len = std::min(n, capacity - 1);
    std::memcpy(dst, g_text, len);
    dst[len] = '\0';
    return len;
}

}  // namespace mavok
