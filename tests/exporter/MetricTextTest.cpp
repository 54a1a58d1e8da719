/*
 * Checks MetricText, the writer for the Prometheus text exposition format: how it escapes label
 * values and help text, how it writes numbers, and how it lays out whole families. Family starts a
 * HELP and TYPE header, each following Sample call adds a line under that family, and Text returns
 * everything written so far. The static Append helpers write into a caller's string and are tested
 * on their own. The layout test compares exact text first and then, if promtool is installed, runs
 * the output through it.
 */
#include "exporter/MetricText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ExporterTestSupport.h"

namespace farweave::test {

namespace {

// Returns only the escaped value; the cases show that AppendLabelValue adds no surrounding quotes.
std::string LabelValue(std::string_view value) {
    std::string out;
    MetricText::AppendLabelValue(out, value);
    return out;
}

TEST(MetricTextTest, LabelValuesAreEscapedAndKeptToUtf8) {
    struct Case {
        std::string_view value;
        std::string_view written;
    };
    // Backslash, double quote and line feed are escaped, while tab and carriage return pass
    // through unchanged. Valid multibyte input is kept as it is. Invalid input is replaced byte by
    // byte, so each output has one replacement sequence for every byte that was rejected.
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\Processes\\a.prc", "C:\\\\Processes\\\\a.prc"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"two\nlines", "two\\nlines"},
        {"tab\tand\rreturn", "tab\tand\rreturn"},
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80",
         "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // Latin-1 as the broker's code page would give it, unconverted.
        {"M\xFCller", "M\xEF\xBF\xBDller"},
        // A sequence cut short, an overlong slash, a surrogate, past U+10FFFF.
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string_view("nul\0byte", 8), std::string_view("nul\0byte", 8)},
    };
    for (const Case& c : cases) {
        // On failure the raw input is printed, so the broken case can be told apart from the
        // others.
        EXPECT_EQ(LabelValue(c.value), c.written) << c.value;
    }
}

TEST(MetricTextTest, HelpEscapesBackslashAndLineFeedButNotQuotes) {
    std::string out;
    // Quotes stay raw in HELP, unlike in label values.
    MetricText::AppendHelp(out, "a \"b\" c\\d\ne");
    EXPECT_EQ(out, "a \"b\" c\\\\d\\ne");
}

TEST(MetricTextTest, NumbersInGoSyntax) {
    // Integral values print without a decimal point, small values use a signed exponent with at
    // least two digits, and non-finite values use the NaN, +Inf and -Inf spellings that the
    // exposition format accepts.
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0"},
        {3.0, "3"},
        {0.015625, "0.015625"},
        {1797440965.0, "1797440965"},
        {1e-9, "1e-09"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "+Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto& [value, written] : cases) {
        std::string out;
        MetricText::AppendDouble(out, value);
        EXPECT_EQ(out, written);
    }
    MetricText text;
    text.Family("big_total", MetricText::Type::Counter, "h");
    // The integer overload writes all twenty digits; a double cannot hold 2^64-1 exactly and would
    // print a rounded value.
    text.Sample(std::numeric_limits<std::uint64_t>::max());
    EXPECT_NE(text.Text().find("big_total 18446744073709551615\n"), std::string::npos);
}

TEST(MetricTextTest, FamilyLayoutAndPromtoolAcceptsHostileLabels) {
    MetricText text;
    text.Family("farweave_example_total", MetricText::Type::Counter, "Example \\ help.");
    // Labels are written in the order given, each value escaped. The following unlabeled sample is
    // written with no braces at all.
    text.Sample({{"process", "C:\\a\\\"b\"\nc"}, {"user", "\xFF"}}, std::uint64_t{7});
    text.Sample(std::uint64_t{8});
    text.Family("farweave_example_seconds", MetricText::Type::Gauge, "Seconds.");
    text.Sample(0.25);
    EXPECT_EQ(
        text.Text(),
        "# HELP farweave_example_total Example \\\\ help.\n"
        "# TYPE farweave_example_total counter\n"
        "farweave_example_total{process=\"C:\\\\a\\\\\\\"b\\\"\\nc\",user=\"\xEF\xBF\xBD\"} 7\n"
        "farweave_example_total 8\n"
        "# HELP farweave_example_seconds Seconds.\n"
        "# TYPE farweave_example_seconds gauge\n"
        "farweave_example_seconds 0.25\n");
    // Promtool gives an empty optional when the tool is missing, so the test skips only after the
    // exact-text check has already run.
    auto checked = Promtool(text.Text());
    if (!checked) {
        GTEST_SKIP() << "promtool is not installed";
    }
    EXPECT_EQ(checked->exitCode, 0) << checked->out << checked->err;
}

}  // namespace

}  // namespace farweave::test
