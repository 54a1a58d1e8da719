/*
 * Checks integer-field parsing against a table of typed texts, then the two dialog models built on
 * it. Each table row gives the text, the number an unsigned read yields, and the message a
 * 5-to-5000 range read gives. One case therefore tests ParseUnsigned and ReadUnsignedInRange
 * together. The connect-dialog tests show the port field refusing bad text and out-of-range values
 * while the stored port stays as it was.
 */
#include "dialogs/IntegerField.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "DialogTestSupport.h"
#include "dialogs/ConnectDialogModel.h"
#include "dialogs/OptionsDialogModel.h"

namespace farweave {
namespace {

using testing::Utf8;

// Expected messages are compared after Utf8 conversion, so these narrow literals must match the
// model's wide text character for character.
constexpr char kNotAnInteger[] = "Please enter a positive integer.";
constexpr char kRange[] = "Please enter an integer between 5 and 5000.";

struct FieldCase {
    std::u16string text;
    std::optional<std::uint32_t> number;  // as an unsigned field reads it
    // An empty maximumMessage means the range read reported no message at all.
    const char* maximumMessage;           // the Options maximum (5-5000); "" = accepted
};

std::u16string Repeat(char16_t c, std::size_t n) {
    return std::u16string(n, c);
}

// The table fixes the reading rules. Surrounding spaces and tabs are trimmed, but a leading
// newline, a sign or an inner space fails the read. A value past 4294967295 reads as nothing. Only
// the first 31 characters are looked at: thirty zeros then "12" is cut to thirty zeros and "1",
// which reads as 1.
const FieldCase kFieldCases[] = {
    {u"5", 5, ""},
    {u"5000", 5000, ""},
    {u"4", 4, kRange},
    {u"5001", 5001, kRange},
    {u"", std::nullopt, kNotAnInteger},
    {u" 12 ", 12, ""},
    {u"\t12\t", 12, ""},
    {u"-1", std::nullopt, kNotAnInteger},
    {u"0", 0, kRange},
    {u"00", 0, kRange},
    {u"   ", std::nullopt, kNotAnInteger},
    {u"1 2", std::nullopt, kNotAnInteger},
    {u"12x", std::nullopt, kNotAnInteger},
    {u"+12", std::nullopt, kNotAnInteger},
    {u"\n12", std::nullopt, kNotAnInteger},
    {u"4294967295", 4294967295u, kRange},
    {u"4294967296", std::nullopt, kNotAnInteger},
    // 32 characters: only the first 31 are read, so the 32nd never counts...
    {u"250" + Repeat(u' ', 28) + u"x", 250, ""},
    // ...and a number pushed past them is not there at all.
    {Repeat(u' ', 31) + u"5", std::nullopt, kNotAnInteger},
    {Repeat(u'0', 30) + u"12", 1, kRange},
};

class FieldRuleTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldRuleTest, UnsignedFieldAndOptionsMaximum) {
    const FieldCase& c = GetParam();
    // One WideString feeds both reads, so both see the same text.
    WideString text(c.text);
    EXPECT_EQ(IntegerField::ParseUnsigned(text), c.number);

    // Bounds 5 and 5000 are inclusive: "5" and "5000" pass, while "4" and "5001" get kRange.
    IntegerField::Reading reading = IntegerField::ReadUnsignedInRange(text, 5, 5000);
    EXPECT_EQ(Utf8(reading.message), c.maximumMessage);
    // A number out of range is still read, so it can be put back as typed.
    EXPECT_EQ(reading.value, c.number);
}

INSTANTIATE_TEST_SUITE_P(Table, FieldRuleTest, ::testing::ValuesIn(kFieldCases));

TEST(IntegerFieldTest, RangeMessageFillsBothPlaces) {
    // The low bound goes into the first place in the text and the high bound into the second.
    EXPECT_EQ(Utf8(IntegerField::RangeMessage(5, 5000)), kRange);
    EXPECT_EQ(Utf8(IntegerField::RangeMessage(1, 9)), "Please enter an integer between 1 and 9.");
}

TEST(ConnectDialogModelTest, PortTakesANumberUpTo65535AndTheServerAsTyped) {
    // Built with a server and port 7250; PortText shows the port in decimal.
    ConnectDialogModel model(WideString(u"old"), 7250);
    EXPECT_EQ(Utf8(model.PortText()), "7250");

    // An empty optional means accepted: an empty server passes, and " 0 " is trimmed and read as
    // port 0.
    EXPECT_FALSE(model.Accept(WideString(u""), WideString(u" 0 ")));
    EXPECT_EQ(Utf8(model.Server()), "");
    EXPECT_EQ(model.Port(), 0u);

    EXPECT_FALSE(model.Accept(WideString(u"broker.example"), WideString(u"65535")));
    EXPECT_EQ(Utf8(model.Server()), "broker.example");
    EXPECT_EQ(model.Port(), 65535u);

    // Beyond what TCP holds: refused on the port field, naming the value and the range.
    auto failure = model.Accept(WideString(u"broker.example"), WideString(u"70000"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->field, ConnectDialogModel::Field::Port);
    EXPECT_EQ(Utf8(failure->message),
              "The port 70000 is out of range: enter a number from 0 to 65535 (0 connects to port "
              "7250).");
    // A refused Accept leaves the port from the last accepted call, not the refused 70000.
    EXPECT_EQ(model.Port(), 65535u);
}

TEST(ConnectDialogModelTest, ABadPortKeepsTheDialogOpenOnThePortField) {
    // Empty, signed and trailing-letter texts fail the parse itself, so the message is the
    // not-an-integer one rather than the port-range text.
    for (const char16_t* port : {u"", u"-1", u"80a"}) {
        ConnectDialogModel model(WideString(u"host"), 7250);
        auto failure = model.Accept(WideString(u"other"), WideString(port));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->field, ConnectDialogModel::Field::Port);
        EXPECT_EQ(Utf8(failure->message), kNotAnInteger);
        // The port given at construction survives each refused Accept.
        EXPECT_EQ(model.Port(), 7250u);
    }
}

}  // namespace
}  // namespace farweave
