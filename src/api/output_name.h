// The check of an output file name pattern: placeholders {camera}, {frame}
// and {field}, each with an optional zero-padded width ":0<width>[d]" of at
// most 32 digits of padding, and no path separators.
#pragma once

#include <string_view>

#include "core/error.h"

namespace mavok {

inline constexpr unsigned kMaxOutputNameWidth = 32;

// None when the pattern is acceptable, else InvalidOutputNameFormat. The
// pattern need not be zero-terminated; an empty pattern is refused.
Error validateOutputNameFormat(std::string_view pattern) noexcept;

}  // namespace mavok
