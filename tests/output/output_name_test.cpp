/*
 * Checks validateOutputNameFormat against a table of patterns. Accepted fields are camera, frame
 * and field in braces, with an optional width after a colon that must begin with 0 and contain
 * only decimal digits up to 32, plus an optional single d. Path separators, unbalanced or doubled
 * braces, unknown or miscased fields and the empty pattern are refused.
 */
#include "output/output_name.h"

#include <gtest/gtest.h>

namespace mavok {
namespace {

TEST(OutputNamePattern, AcceptsAndRefuses) {
    struct Row {
        std::string_view pattern;
        bool accepted;
    };
    const Row rows[] = {
        {"cam{camera}_frame{frame}_field{field}", true},
        {"img_{frame:05d}", true},
        {"img_{frame:05}", true},
        {"img_{frame:032d}", true},
        {"img_{frame:033d}", false},
        {"img_{frame:0999999999999999999999d}", false},  // no wrap-around back into range
        {"img_{frame:00005d}", true},
        {"img_{frame:5d}", false},
        {"img_{frame:0d}", false},
        {"img_{frame:0}", false},
        {"img_{frame:}", true},
        {"img_{Frame}", false},
        {"img_{time}", false},
        {"img_{frame", false},
        {"img_frame}", false},
        {"a/b_{frame}", false},
        {"a\\b", false},
        {"out", true},
        {"img_{{frame}}", false},
        {"", false},
        {"\xc3\xa9t\xc3\xa9_{camera:02}", true},
        // The width is decimal digits only.
        {"img_{frame:0+5d}", false},
        {"img_{frame:0 5d}", false},
        {"img_{frame:0-1d}", false},
        {"img_{frame:0x1d}", false},
        {"img_{frame:05dd}", false},
        {"img_{frame:0_5}", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(validateOutputNameFormat(r.pattern), r.accepted ? Error::None : Error::InvalidOutputNameFormat)
            << r.pattern;
}

// The view's length bounds the check: 11 bytes stop before the slash, 12 include it, and 8 leave
// the brace open.
TEST(OutputNamePattern, ReadsOnlyTheGivenLength) {
    const char text[] = "img_{frame}/";
    EXPECT_EQ(validateOutputNameFormat(std::string_view(text, 11)), Error::None);
    EXPECT_EQ(validateOutputNameFormat(std::string_view(text, 12)), Error::InvalidOutputNameFormat);
    EXPECT_EQ(validateOutputNameFormat(std::string_view(text, 8)), Error::InvalidOutputNameFormat);
}

}  // namespace
}  // namespace mavok
