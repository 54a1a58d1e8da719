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
    const std::string text = JsonText::Dump(JsonText::Value(GetParam().input));
    EXPECT_EQ(text, GetParam().expected);
    // Whatever went in, what comes out is one JSON string.
    auto parsed = test::JsonParser::Parse(text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->type, test::JsonValue::Type::String);
    // The stream's writer, which builds no value, writes the same bytes after what it has.
    std::string appended = "x";
    JsonText::AppendString(appended, GetParam().input);
    EXPECT_EQ(appended, "x" + GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonQuote,
    ::testing::Values(
        QuoteCase{"", "\"\""}, QuoteCase{"plain text", "\"plain text\""},
        QuoteCase{"say \"hi\"", "\"say \\\"hi\\\"\""}, QuoteCase{"C:\\a\\b", "\"C:\\\\a\\\\b\""},
        QuoteCase{"a\nb\tc\rd", "\"a\\u000ab\\u0009c\\u000dd\""},
        QuoteCase{"\b\f\\n", "\"\\u0008\\u000c\\\\n\""},
        QuoteCase{std::string("nul\0end", 7), "\"nul\\u0000end\""},
        QuoteCase{"\x1f\x7f", "\"\\u001f\x7f\""},
        QuoteCase{"fran\xC3\xA7oise \xE2\x82\xAC \xF0\x9F\x98\x80",
                  "\"fran\xC3\xA7oise \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        // A Windows-1252 byte, a cut sequence (one U+FFFD for the longest part that could
        // have begun a character), an overlong form, a surrogate, beyond U+10FFFF.
        QuoteCase{"caf\xE9", "\"caf\xEF\xBF\xBD\""}, QuoteCase{"\xE2\x82", "\"\xEF\xBF\xBD\""},
        QuoteCase{"\xE2\x82x\xE9y", "\"\xEF\xBF\xBDx\xEF\xBF\xBDy\""},
        QuoteCase{"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}));

TEST(JsonText, NestsObjectsAndArraysInTheOrderGivenWithoutSpaces) {
    JsonText::Value json = JsonText::Value::object();
    json["n"] = -7;
    json["rows"] = {JsonText::Value{{"a", "x\n"}}, JsonText::Value::object()};
    json["empty"] = JsonText::Value::array();
    json["ok"] = true;
    json["big"] = 4294967295u;
    EXPECT_EQ(JsonText::Dump(json),
              R"({"n":-7,"rows":[{"a":"x\u000a"},{}],"empty":[],"ok":true,"big":4294967295})");
    EXPECT_TRUE(test::JsonParser::Parse(JsonText::Dump(json)).has_value());
}

}  // namespace
}  // namespace farweave
