#include "console/JsonText.h"

#include <gtest/gtest.h>

#include <string>

#include "JsonValue.h"

namespace farweave {
namespace {

struct QuoteCase {
    std::string input;
    std::string expected;
};

class JsonQuote : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuote, EscapesWhatJsonRequiresAndRepairsBadUtf8) {
    EXPECT_EQ(JsonText::Quote(GetParam().input), GetParam().expected);
    // Whatever went in, what comes out is one JSON string.
    auto parsed = test::JsonParser::Parse(JsonText::Quote(GetParam().input));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->type, test::JsonValue::Type::String);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonQuote,
    ::testing::Values(
        QuoteCase{"", "\"\""}, QuoteCase{"plain text", "\"plain text\""},
        QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""}, QuoteCase{"C:\\a\\b", "\"C:\\\\a\\\\b\""},
        QuoteCase{"a\nb\tc\rd", "\"a\\u000ab\\u0009c\\u000dd\""},
        QuoteCase{std::string("nul\0end", 7), "\"nul\\u0000end\""},
        QuoteCase{"\x1f\x7f", "\"\\u001f\x7f\""},
        QuoteCase{"fran\xC3\xA7oise \xE2\x82\xAC \xF0\x9F\x98\x80",
                  "\"fran\xC3\xA7oise \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // A Windows-1252 byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF.
        QuoteCase{"caf\xE9", "\"caf\xEF\xBF\xBD\""},
        QuoteCase{"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}));

TEST(JsonText, NestsObjectsAndArraysWithCommasBetweenMembers) {
    JsonText json;
    json.BeginObject();
    json.Key("n");
    json.Number(-7);
    json.Key("rows");
    json.BeginArray();
    json.BeginObject();
    json.Key("a");
    json.String("x");
    json.EndObject();
    json.BeginObject();
    json.EndObject();
    json.EndArray();
    json.Key("empty");
    json.BeginArray();
    json.EndArray();
    json.Key("ok");
    json.Bool(true);
    json.EndObject();
    EXPECT_EQ(json.Text(), R"({"n":-7,"rows":[{"a":"x"},{}],"empty":[],"ok":true})");
    EXPECT_TRUE(test::JsonParser::Parse(json.Text()).has_value());
}

}  // namespace
}  // namespace farweave
