#include "api/last_error.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace mavok {
namespace {

// Exports may be called from several threads at once; the text is guarded so
// that concurrent calls overwrite each other's names without a data race.
std::mutex g_mutex;
char g_text[kLastErrorCapacity] = {};

}  // namespace

void clearLastError() noexcept {
    std::lock_guard lock(g_mutex);
    std::memset(g_text, 0, sizeof g_text);
}

void setLastErrorName(Error e) noexcept {
    const std::string_view name = errorName(e);
    const std::size_t n = std::min(name.size(), kLastErrorCapacity - 1);
    std::lock_guard lock(g_mutex);
    std::memset(g_text, 0, sizeof g_text);
    std::memcpy(g_text, name.data(), n);
}

std::size_t copyLastError(char* dst, std::size_t capacity) noexcept {
    if (dst == nullptr || capacity == 0) return 0;
    std::lock_guard lock(g_mutex);
    const std::size_t n = ::strnlen(g_text, kLastErrorCapacity);
    const std::size_t len = std::min(n, capacity - 1);
    std::memcpy(dst, g_text, len);
    dst[len] = '\0';
    return len;
}

}  // namespace mavok
