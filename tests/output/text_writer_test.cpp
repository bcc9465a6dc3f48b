/*
 * Checks how numbers, rules and labelled report lines are formatted as text, and how
 * BufferedWriter hands bytes to its sink and keeps the first error. Each formatting case runs
 * through a capture sink, and the result is compared with the exact expected string.
 */
#include "output/text_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/output_fixtures.h"

namespace mavok {
namespace {

using test::CaptureSink;

// Runs f on a writer over a fresh capture sink, flushes it, and returns everything the sink
// received. A flush error fails the calling test without stopping it.
template <class F>
std::string written(F&& f) {
    CaptureSink sink;
    BufferedWriter w(sink);
    f(w);
    EXPECT_EQ(w.flush(), Error::None);
    return sink.text;
}

TEST(NumberText, RealsRoundAsToCharsAndNanHasNoSign) {
    struct Case {
        double v;
        int decimals;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.125, 2, "0.12"},  // an exact half: to nearest even
        {0.375, 2, "0.38"},
        {2.5, 0, "2"},  // no decimal point at 0 decimals
        {3.5, 0, "4"},
        {1.005, 2, "1.00"},  // 1.005 is 1.00499999... in binary
        {1228800, 0, "1228800"},
        {-0.0004, 3, "-0.000"},
        {45.6789015, 3, "45.679"},
        {nan, 2, "nan"},
        {-nan, 2, "nan"},
        {inf, 3, "inf"},
        {-inf, 0, "-inf"},
    };
    for (const Case& c : cases) {
        // Streaming c.v makes any failure name the value that was formatted.
        EXPECT_EQ(written([&](BufferedWriter& w) { writeFixed(w, c.v, c.decimals); }), c.text) << c.v;
    }
    EXPECT_EQ(written([&](BufferedWriter& w) { writeShortest(w, -nan); }), "nan");
    // Large and tiny values come out as plain digits, with no exponent.
    EXPECT_EQ(written([&](BufferedWriter& w) { writeShortest(w, 1e21); }), "1000000000000000000000");
    EXPECT_EQ(written([&](BufferedWriter& w) { writeShortest(w, 1.5e-7); }), "0.00000015");
    EXPECT_EQ(written([&](BufferedWriter& w) { writeShortest(w, 42); }), "42");
    EXPECT_EQ(written([&](BufferedWriter& w) { writeUnsigned(w, 18446744073709551615u); }), "18446744073709551615");
    // The largest finite value in full.
    const std::string max = written([&](BufferedWriter& w) { writeFixed(w, std::numeric_limits<double>::max(), 6); });
    // The maximum double is about 1.8e308, so it has 309 integer digits, plus a point and 6
    // decimals.
    EXPECT_EQ(max.size(), 309u + 7);
}

TEST(NumberText, RulesAreEightyCharactersAndALineFeed) {
    EXPECT_EQ(written([](BufferedWriter& w) { writeDashRule(w); }), std::string(80, '-') + "\n");
    EXPECT_EQ(written([](BufferedWriter& w) { writeEqualsRule(w); }), std::string(80, '=') + "\n");
}

// With a width of 10, shorter labels are padded with spaces before '='. Longer labels are not cut.
// In the last line, millis shows 1234567 as 1.235: it is divided by a million and rounded to 3
// decimals.
TEST(NumberText, LabelsArePaddedToTheReportWidth) {
    EXPECT_EQ(written([](BufferedWriter& w) {
                  ReportLines lines(w, 10);
                  lines.integer("Short", 1, " u");
                  lines.real("Exactly 10", 1.5, 1);
                  lines.text("Longer than 10", "t");
                  lines.pair("Pair", 3, "x", 4);
                  lines.millis("Time", 1234567, 3);
              }),
              "Short     = 1 u\n"
              "Exactly 10= 1.5\n"
              "Longer than 10= t\n"
              "Pair      = 3x4\n"
              "Time      = 1.235 ms\n");
}

TEST(BufferedWriter, HandsOverFullBuffersAndKeepsTheFirstError) {
    CaptureSink sink;
    {
        BufferedWriter w(sink);
        w.writeRepeated('a', 4096);
        EXPECT_EQ(sink.writes, 0);  // a full buffer waits for the next byte
        w.write('b');
        EXPECT_EQ(sink.writes, 1);
        w.write(std::string(10000, 'c'));
        EXPECT_EQ(w.flush(), Error::None);
    }
    EXPECT_EQ(sink.text.size(), 4096u + 1 + 10000);
    // The 'b' sits at offset 4096, between the last 'a' and the first 'c'. This shows that order
    // is kept across the handover.
    EXPECT_EQ(sink.text.substr(4090, 8), "aaaaaabc");

    CaptureSink failing(Error::InputOutput);
    BufferedWriter w(failing);
    // 5000 bytes overflow the buffer, so a sink write is tried and fails.
    w.writeRepeated('x', 5000);
    EXPECT_EQ(w.error(), Error::InputOutput);
    w.write("more");
    EXPECT_EQ(w.flush(), Error::InputOutput);
    EXPECT_EQ(failing.writes, 1);  // nothing more is tried after the error
}

}  // namespace
}  // namespace mavok
