// The raw value behind each cell comes from the row's record, not from its display text: numbers
// keep their full range, "none" stays none, and texts are as they arrived.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pages/AsyncProcessPage.h"
#include "pages/ClientListPage.h"
#include "pages/DebugMessagePage.h"
#include "pages/PeriodicProcessPage.h"
#include "support/PresentedText.h"

namespace farweave {
namespace {

using CellValue = ListPage::CellValue;

// std::get throws bad_variant_access when the value holds another alternative, which fails the
// test.
std::int64_t Whole(const CellValue& value) {
    return std::get<std::int64_t>(value);
}

double DaysOf(const CellValue& value) {
    return std::get<DateTime>(value).DayCount();
}

// A width of -2 in every column slot, shared by each page in these tests.
const std::vector<int> kWidths(ListPage::kColumnWidthSlots, -2);

// bytesRead above 2^31 must come back as the same 64-bit value, and the non-ASCII user name must
// come back with its bytes unchanged.
TEST(RawValueTest, ClientRowsGiveTheirCountersAndTime) {
    ClientListPage page;
    page.SetUpColumns(kWidths);
    ClientListPage::ListFetch fetch;
    fetch.connected = true;
    ClientRecord record;
    record.id = 65535;
    record.address = "10.0.0.7";
    record.user = "caf\xC3\xA9";
    record.bytesRead = 4000000000u;  // past what a signed 32-bit number holds
    record.locks = 3;
    // The expected date below uses year, month, then the fourth through seventh of these values,
    // leaving out the third and the last.
    record.connectedAt = {2024, 5, 1, 6, 10, 0, 7, 0};
    fetch.records.push_back(record);
    page.ApplyClients(fetch, 1);
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(Whole(page.RawValue(0, ClientListPage::kClientColumn)), 65535);
    EXPECT_EQ(std::get<std::string>(page.RawValue(0, ClientListPage::kUserColumn)), "caf\xC3\xA9");
    EXPECT_EQ(Whole(page.RawValue(0, ClientListPage::kBytesReadColumn)), 4000000000);
    EXPECT_EQ(Whole(page.RawValue(0, ClientListPage::kLocksColumn)), 3);
    EXPECT_DOUBLE_EQ(DaysOf(page.RawValue(0, ClientListPage::kConnectedColumn)),
                     DateTime::FromFields(2024, 5, 6, 10, 0, 7).DayCount());
    // Row 1 does not exist and column 99 is out of range; both give no value rather than an error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(page.RawValue(1, 0)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(page.RawValue(0, 99)));
}

// The first process has full information but a default last-executed date, which the cell shows as
// "Never". The second has no information at all.
TEST(RawValueTest, PeriodicRowsGiveNoneWhereTheCellSaysNeverOrNothingArrived) {
    PeriodicProcessPage page;
    page.SetUpColumns(kWidths);
    PeriodicProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    PeriodicProcessPage::ProcessFetch ran;
    ran.process = WideString(u"import.prc");
    ran.path = WideString(u"C:\\Processes");
    PeriodicProcessInfo info;
    info.evaluationTime = TimeInterval(90.0 / 86400.0);
    info.nextScheduled = DateTime::FromFields(2024, 5, 6, 11, 0, 0);
    info.evaluations = 12;
    info.flags = PeriodicProcessInfo::kScheduled;
    ran.info = info;
    PeriodicProcessPage::ProcessFetch failed;
    failed.process = WideString(u"broken.prc");
    fetch.processes = {ran, failed};
    page.ApplyProcesses(fetch);
    ASSERT_EQ(page.RowCount(), 2);
    EXPECT_EQ(std::get<std::string>(page.RawValue(0, PeriodicProcessPage::kPathColumn)),
              "C:\\Processes");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        page.RawValue(0, PeriodicProcessPage::kLastExecutedColumn)));  // "Never"
    // The evaluation time is stored as a fraction of a day but its raw value is in seconds:
    // 90/86400 days gives 90.0.
    EXPECT_DOUBLE_EQ(std::get<double>(page.RawValue(0, PeriodicProcessPage::kEvaluationTimeColumn)),
                     90.0);
    EXPECT_DOUBLE_EQ(DaysOf(page.RawValue(0, PeriodicProcessPage::kNextScheduledColumn)),
                     info.nextScheduled.DayCount());
    EXPECT_EQ(Whole(page.RawValue(0, PeriodicProcessPage::kEvaluationsColumn)), 12);
    EXPECT_EQ(std::get<std::string>(page.RawValue(1, PeriodicProcessPage::kProcessColumn)),
              "broken.prc");
    // Without information, every information column has no value, while the name column is still
    // text.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        page.RawValue(1, PeriodicProcessPage::kEvaluationsColumn)));
}

// The ID's raw value comes from the numeric id (42), not from its text "0042".
TEST(RawValueTest, AsyncRowsKeepTheTextsAsTheyArrived) {
    AsyncProcessPage page;
    page.SetUpColumns(kWidths);
    AsyncProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    AsyncProcessRecord record;
    record.idText = WideString(u"0042");
    record.id = 42;
    record.returnValue = WideString(u"<a>\r\n\t<b/>\r\n</a>");
    record.start = DateTime::FromFields(2024, 5, 6, 10, 0, 0);
    fetch.records.push_back(record);
    page.ApplyProcesses(fetch);
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(Whole(page.RawValue(0, AsyncProcessPage::kIdColumn)), 42);
    // The cell drops carriage returns, line feeds and tabs, while the raw value keeps them.
    EXPECT_EQ(testing::CellText(page, 0, AsyncProcessPage::kReturnValueColumn), "<a><b/></a>");
    EXPECT_EQ(std::get<std::string>(page.RawValue(0, AsyncProcessPage::kReturnValueColumn)),
              "<a>\r\n\t<b/>\r\n</a>");
    // A state or end time that never arrived is none, not state 0 or the zero date.
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(page.RawValue(0, AsyncProcessPage::kStatusColumn)));
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(page.RawValue(0, AsyncProcessPage::kEndTimeColumn)));
    EXPECT_TRUE(
        std::holds_alternative<DateTime>(page.RawValue(0, AsyncProcessPage::kStartTimeColumn)));
}

// A waiting process has neither started nor ended: the broker's zero date is an empty cell and
// no raw value, never "12/30/99 00:00:00".
TEST(RawValueTest, AsyncZeroTimesAreEmptyCellsWithoutValue) {
    AsyncProcessPage page;
    page.SetUpColumns(kWidths);
    AsyncProcessPage::ListFetch fetch;
    fetch.connected = true;
    fetch.listArrived = true;
    struct Case {
        std::optional<DateTime> start;
        std::optional<DateTime> end;
    };
    // Day count 0, the zero date the comment above refers to.
    const DateTime zero = DateTime::FromDayCount(0.0);
    const DateTime started = DateTime::FromFields(2024, 3, 4, 8, 59, 56);
    const std::vector<Case> cases = {
        {zero, zero},                                    // waiting
        {started, zero},                                 // running
        {started, DateTime::FromDayCount(0.2 / 86400)},  // a fraction of a second past zero
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        AsyncProcessRecord record;
        record.id = static_cast<std::int32_t>(1000 + index);
        record.idText = WideString::Formatted(L"%d", record.id);
        record.start = cases[index].start;
        record.end = cases[index].end;
        fetch.records.push_back(record);
    }
    page.ApplyProcesses(fetch);
    ASSERT_EQ(page.RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(testing::CellText(page, row, AsyncProcessPage::kEndTimeColumn), "") << row;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(
            page.RawValue(row, AsyncProcessPage::kEndTimeColumn)))
            << row;
        // The static CellText on the stored record must agree with the page's cell, so both paths
        // treat the zero date the same way.
        const AsyncProcessRecord* record = page.RowRecord(row);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(AsyncProcessPage::CellText(*record, AsyncProcessPage::kEndTimeColumn).ToNarrow(),
                  "");
    }
    // Only the waiting row has a zero start; the running row shows its start formatted and gives
    // its day count as the raw value.
    EXPECT_EQ(testing::CellText(page, 0, AsyncProcessPage::kStartTimeColumn), "");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        page.RawValue(0, AsyncProcessPage::kStartTimeColumn)));
    EXPECT_EQ(testing::CellText(page, 1, AsyncProcessPage::kStartTimeColumn),
              started.FormatDateTime(true).ToNarrow());
    EXPECT_DOUBLE_EQ(DaysOf(page.RawValue(1, AsyncProcessPage::kStartTimeColumn)),
                     started.DayCount());
}

TEST(RawValueTest, DebugRowsKeepTheMessageUnescaped) {
    DebugMessagePage page;
    page.SetUpColumns(kWidths);
    DebugMessagePage::Settings settings;
    DebugMessagePage::Message message;
    message.clientId = -3;
    message.text = WideString(u"one\r\ntwo\tthree");
    ASSERT_TRUE(page.AddMessage(message, settings));
    // The displayed cell escapes the line break as backslash-n (the CR and LF together give one)
    // and the tab as backslash-t. The raw value keeps the original characters.
    EXPECT_EQ(testing::CellText(page, 0, DebugMessagePage::kMessageColumn), "one\\ntwo\\tthree");
    EXPECT_EQ(std::get<std::string>(page.RawValue(0, DebugMessagePage::kMessageColumn)),
              "one\r\ntwo\tthree");
    // A negative client ID stays signed in the raw value.
    EXPECT_EQ(Whole(page.RawValue(0, DebugMessagePage::kClientColumn)), -3);
    EXPECT_DOUBLE_EQ(DaysOf(page.RawValue(0, DebugMessagePage::kTimeColumn)),
                     message.arrival.DayCount());
}

}  // namespace
}  // namespace farweave
