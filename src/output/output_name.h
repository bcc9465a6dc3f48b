// The check of an output file name pattern: placeholders {camera}, {frame}
// and {field}, each with an optional zero-padded width ":0<width>[d]" of at
// most 32 digits of padding, and no path separators.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace mavok {

inline constexpr unsigned kMaxOutputNameWidth = 32;

// None when the pattern is acceptable, else InvalidOutputNameFormat. The
// pattern need not be zero-terminated; an empty pattern is refused.
Error validateOutputNameFormat(std::string_view pattern) noexcept;

// What one placeholder stands for: the index it names and the width its
// decimal text is zero-padded to (0: no padding).
enum class OutputNameIndex : std::uint8_t { Camera, Frame, Field };
struct OutputNamePlaceholder {
    OutputNameIndex index = OutputNameIndex::Camera;
    unsigned width = 0;
};

// The placeholder whose body (the text between its braces) is given, or
// nothing when the body is not an acceptable placeholder.
std::optional<OutputNamePlaceholder> parseOutputNamePlaceholder(std::string_view body) noexcept;

}  // namespace mavok
