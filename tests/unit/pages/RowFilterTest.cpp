#include "pages/RowFilter.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace farweave {
namespace {

using Cells = std::vector<std::string>;

struct MatchCase {
    std::string text;
    int column;
    Cells cells;
    bool matches;
};

TEST(RowFilterTest, SubstringsIgnoreCaseAndSlashesMakeAnExpression) {
    const Cells row = {"42", "10.0.0.7", "Alice Ångström", "1.2.3"};
    const std::vector<MatchCase> cases = {
        {"", RowFilter::kAllColumns, row, true},
        {"alice", RowFilter::kAllColumns, row, true},
        {"ALICE", RowFilter::kAllColumns, row, true},
        {"ångström", RowFilter::kAllColumns, row, true},  // not only ASCII ignores case
        {"bob", RowFilter::kAllColumns, row, false},
        {"1.2", RowFilter::kAllColumns, row, true},
        {"1x2", RowFilter::kAllColumns, row, false},  // a dot in a substring is a dot
        {"0.0.7", 1, row, true},
        {"alice", 1, row, false},                       // only the chosen column
        {"alice", 9, row, false},                       // a column the row does not have
        {"42 10", RowFilter::kAllColumns, row, false},  // cells are matched one by one
        {"/^10\\.0\\./", RowFilter::kAllColumns, row, true},
        {"/^0\\./", RowFilter::kAllColumns, row, false},
        {"/ALICE/", RowFilter::kAllColumns, row, true},
        {"/(?-i)ALICE/", RowFilter::kAllColumns, row, false},
        {"/^\\d+$/", 0, row, true},
        {"/", RowFilter::kAllColumns, Cells{"a/b"}, true},  // one slash is a substring
        {"/b", RowFilter::kAllColumns, Cells{"a/b"}, true},
        {"//", RowFilter::kAllColumns, row, true},  // the empty expression
        {"\xff", RowFilter::kAllColumns, Cells{"\xff"}, true},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.text + " in column " + std::to_string(c.column));
        RowFilter filter(c.text, c.column);
        EXPECT_TRUE(filter.Valid()) << filter.Error();
        EXPECT_EQ(filter.Matches(c.cells), c.matches);
    }
}

// Plain ASCII texts are looked for without the expression in ASCII cells; every answer must be
// the one the case-insensitive expression gives, whatever the cell holds.
TEST(RowFilterTest, PlainTextsFindWhatTheCaseInsensitiveExpressionFinds) {
    const std::vector<std::string> texts = {"k",   "K",   "s",  "Kelvin", "alice",
                                            "A.B", "a*b", "x+", "[1]",    "\\d",
                                            "ss",  "I",   "i",  " ",      "~|"};
    const std::vector<std::string> cells = {
        "",
        "k",
        "K",
        "\xE2\x84\xAA",  // the Kelvin sign folds to k
        "\xC5\xBF",      // the long s folds to s
        "KELVIN",
        "\xE2\x84\xAA"
        "elvin",
        "Alice",
        "ALICE!",
        "A.B",
        "AxB",
        "a*b",
        "aab",
        "x+",
        "xx",
        "[1]",
        "1",
        "\\d",
        "7",
        "\xC3\x9F",  // sharp s is no ss for the expression
        "\xC4\xB0",  // dotted capital I
        "\xC4\xB1",  // dotless i
        "a b",
        "~|~",
        "\xff\xfek",  // not UTF-8 around an ASCII letter
    };
    RE2::Options options;
    options.set_case_sensitive(false);
    for (const std::string& text : texts) {
        RE2 expression(RE2::QuoteMeta(text), options);
        ASSERT_TRUE(expression.ok());
        RowFilter filter(text);
        for (const std::string& cell : cells) {
            EXPECT_EQ(filter.Matches(std::string_view(cell)), RE2::PartialMatch(cell, expression))
                << "'" << text << "' in '" << cell << "'";
        }
    }
}

TEST(RowFilterTest, AnInvalidExpressionIsMarkedAndLeavesTheFilterOff) {
    const std::vector<std::string> invalid = {
        "/a(/",
        "/[0-/",
        "/(?<name/",
        "/a{1000}{1000}/",  // compiles to more than a filter may hold
        "/" + std::string(RowFilter::kMaxPatternBytes, 'a') + "/",
        std::string(RowFilter::kMaxPatternBytes + 1, 'a'),
    };
    for (const std::string& text : invalid) {
        SCOPED_TRACE(text.substr(0, 40));
        RowFilter filter(text);
        EXPECT_FALSE(filter.Valid());
        EXPECT_FALSE(filter.Error().empty());
        EXPECT_FALSE(filter.Active());
        EXPECT_TRUE(filter.Matches(Cells{"anything"}));
    }
    EXPECT_TRUE(RowFilter(std::string(RowFilter::kMaxPatternBytes, 'a')).Valid());
}

TEST(RowFilterTest, PatternsThatBacktrackElsewhereStayLinearOnLongTexts) {
    // Nested repetition against a long text that almost matches: exponential for a
    // backtracking engine, one pass here. A hang fails the test run's time limit.
    const std::string text = std::string(200000, 'a') + "!";
    for (const char* pattern : {"/(a+)+$/", "/(a|aa)*b/", "/(.*a){20}z/"}) {
        RowFilter filter(pattern);
        ASSERT_TRUE(filter.Valid()) << pattern << ": " << filter.Error();
        EXPECT_FALSE(filter.Matches(std::string_view(text))) << pattern;
    }
}

}  // namespace
}  // namespace farweave
