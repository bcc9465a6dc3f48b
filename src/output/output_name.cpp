/*
 * Parses the body of one placeholder into the index it names and its padding width, and checks a
 * whole pattern by scanning it for braces and handing each body to that parser.
 */
#include "output/output_name.h"

namespace mavok {

std::optional<OutputNamePlaceholder> parseOutputNamePlaceholder(std::string_view body) noexcept {
    // A second '{' inside a body is refused.
    if (body.find('{') != std::string_view::npos) return std::nullopt;
    const std::size_t colon = body.find(':');
    const std::string_view name = body.substr(0, colon);
    OutputNamePlaceholder p;
    if (name == "camera") {
        p.index = OutputNameIndex::Camera;
    } else if (name == "frame") {
        p.index = OutputNameIndex::Frame;
    } else if (name == "field") {
        p.index = OutputNameIndex::Field;
    } else {
        return std::nullopt;
    }
    // "frame" and "frame:" both mean no padding.
    if (colon == std::string_view::npos || colon + 1 == body.size()) return p;

    std::string_view spec = body.substr(colon + 1);
    // The width must start with '0': "05" and "05d" give 5, while "0" and "0d" leave no digits and
    // are refused.
    if (spec.front() != '0') return std::nullopt;
    std::string_view width = spec.substr(1);
    if (!width.empty() && width.back() == 'd') width.remove_suffix(1);
    if (width.empty()) return std::nullopt;
    // Decimal digits only: no sign, no spaces, no other base.
    unsigned value = 0;
    for (const char c : width) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so value never exceeds 329 and cannot overflow.
        if (value > kMaxOutputNameWidth) return std::nullopt;
    }
    p.width = value;
    return p;
}

Error validateOutputNameFormat(std::string_view pattern) noexcept {
    if (pattern.empty()) return Error::InvalidOutputNameFormat;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '/' || c == '\\' || c == '}') return Error::InvalidOutputNameFormat;
        if (c != '{') {
            ++i;
            continue;
        }
        const std::size_t close = pattern.find('}', i + 1);
        if (close == std::string_view::npos) return Error::InvalidOutputNameFormat;
        if (!parseOutputNamePlaceholder(pattern.substr(i + 1, close - i - 1))) return Error::InvalidOutputNameFormat;
        i = close + 1;
    }
    return Error::None;
}

}  // namespace mavok
