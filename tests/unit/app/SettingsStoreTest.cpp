/*
 * Tests SettingsStore, which loads MonitorSettings and StoredWindowState from a SettingsBackend
 * and saves them back. The in-memory backend stands in for storage. Load reads monitor values
 * under the monitor path and the broker address and port under the server path, repairing values
 * out of range. A server given to Load replaces the stored address and port. Save writes fifteen
 * values under the monitor path in a fixed order, takes filter values from AsyncFilterStates, and
 * never writes the server path. Multi-number values are text read with scanf-like rules, which
 * ScanNumbers and ParseColumnWidths expose.
 */
#include "app/SettingsStore.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/MemorySettingsBackend.h"

namespace farweave {
namespace {

// The paths behind the backend's server and monitor keys; values set here are what Load sees.
constexpr std::string_view kServerPath = "Software\\VRELS";
constexpr std::string_view kStoreMonitorPath = "Software\\VRELS\\Rodivez Avidezo";

struct Loaded {
    MonitorSettings settings;
    StoredWindowState window;
};

// An empty server and port 0 leave the stored server and port in place, as
// CommandLineServerReplacesTheStoredOne shows. Each call uses a fresh SettingsStore over the same
// backend.
Loaded LoadFrom(SettingsBackend& backend, const WideString& server = WideString(),
                std::int32_t port = 0) {
    Loaded out;
    SettingsStore(backend).Load(out.settings, out.window, server, port);
    return out;
}

// Starts from the default widths and overwrites only the first entries. Widths({}) is therefore
// the default list, and Widths({50}) differs from it only in the first width. head must hold no
// more entries than the array.
StoredWindowState::Widths Widths(std::initializer_list<std::int32_t> head) {
    StoredWindowState::Widths w = StoredWindowState::DefaultColumnWidths();
    std::size_t i = 0;
    for (std::int32_t v : head) {
        w[i++] = v;
    }
    return w;
}

// What Load gives when nothing usable is stored. MaxMessages is 250 here, while a fresh record
// holds 500, so Load sets its own defaults instead of keeping the record's.
void ExpectDefaults(const Loaded& l) {
    EXPECT_EQ(l.settings.RefreshRate, 60000u);
    EXPECT_EQ(l.window.activeTab, 0);
    EXPECT_EQ(l.settings.Filtering, 0);
    EXPECT_EQ(l.settings.WinSockPort, 7250);
    EXPECT_EQ(l.settings.ServerAddress.Text(), u"localhost");
    EXPECT_EQ(l.settings.MaxMessages, 250);
    EXPECT_EQ(l.settings.AddAtEnd, 0);
    EXPECT_EQ(l.settings.DisplayMessages, 1);
    EXPECT_EQ(l.settings.OutputToFile, 0);
    EXPECT_TRUE(l.settings.OutputFileName.IsEmpty());
    EXPECT_EQ(l.window.columnWidths, Widths({48, 96, 80}));
    EXPECT_EQ(l.settings.WaitFilter, -1);
    EXPECT_EQ(l.settings.RunFilter, -1);
    EXPECT_EQ(l.settings.CompleteFilter, -1);
    EXPECT_EQ(l.settings.ErrorFilter, -1);
    EXPECT_EQ(l.window.position.left, 0);
    EXPECT_EQ(l.window.position.top, 0);
    EXPECT_EQ(l.window.position.right, 0);
    EXPECT_EQ(l.window.position.bottom, 0);
    EXPECT_EQ(l.window.sorting.column, 0);
    EXPECT_EQ(l.window.sorting.ascending, 1);
}

TEST(SettingsStoreTest, RecordDefaultsBeforeLoading) {
    MonitorSettings s;
    EXPECT_EQ(s.MaxMessages, 500);
    EXPECT_EQ(StoredWindowState().columnWidths, Widths({48, 96, 80}));
}

TEST(SettingsStoreTest, NoKeyAtAllGivesTheDefaults) {
    MemorySettingsBackend backend;
    ExpectDefaults(LoadFrom(backend));
}

// With failReads set, even the stored RefreshRate of 9000 is ignored.
TEST(SettingsStoreTest, UnreadableStoreGivesTheDefaults) {
    MemorySettingsBackend backend;
    backend.values.SetText(kStoreMonitorPath, "RefreshRate", WideString(u"9000"));
    backend.failReads = true;
    ExpectDefaults(LoadFrom(backend));
}

// One stored value and a check of what Load made of it; key picks the server or the monitor path.
struct RepairCase {
    const char* label;
    std::string_view key;
    const char* name;
    RegistryValue stored;
    std::function<void(const Loaded&)> check;
};

RegistryValue Text(const char16_t* t) {
    return RegistryValue::Text(WideString(t));
}
RegistryValue Num(std::uint32_t n) {
    return RegistryValue::Number(n);
}

// The repairs shown here work as follows. A refresh rate below 5000 is raised to 5000, and one
// that cannot be parsed leaves 60000. Filtering 7 or -1 becomes 0. MaxMessages 0 becomes 250. A
// port outside 0..65535 gives 7250. A server of 256 characters is refused. Column widths outside
// 10..1000, other than -1, become -2.
std::vector<RepairCase> RepairCases() {
    return {
        {"refresh 1000 becomes 5000", kStoreMonitorPath, "RefreshRate", Text(u"1000"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.RefreshRate, 5000u); }},
        {"refresh 4999 becomes 5000", kStoreMonitorPath, "RefreshRate", Text(u"4999"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.RefreshRate, 5000u); }},
        {"refresh 600000 kept", kStoreMonitorPath, "RefreshRate", Text(u"600000"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.RefreshRate, 600000u); }},
        {"refresh not a number leaves 60000", kStoreMonitorPath, "RefreshRate", Text(u"fast"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.RefreshRate, 60000u); }},
        {"refresh -1 is large when taken as unsigned", kStoreMonitorPath, "RefreshRate",
         Text(u"-1"), [](const Loaded& l) { EXPECT_EQ(l.settings.RefreshRate, 4294967295u); }},
        {"filtering 7 becomes 0", kStoreMonitorPath, "Filtering", Num(7),
         [](const Loaded& l) { EXPECT_EQ(l.settings.Filtering, 0); }},
        {"filtering -1 becomes 0", kStoreMonitorPath, "Filtering", Num(0xFFFFFFFFu),
         [](const Loaded& l) { EXPECT_EQ(l.settings.Filtering, 0); }},
        {"filtering 5 kept", kStoreMonitorPath, "Filtering", Num(5),
         [](const Loaded& l) { EXPECT_EQ(l.settings.Filtering, 5); }},
        {"max messages 0 becomes 250", kStoreMonitorPath, "MaxMessages", Num(0),
         [](const Loaded& l) { EXPECT_EQ(l.settings.MaxMessages, 250); }},
        {"max messages 100 kept", kStoreMonitorPath, "MaxMessages", Num(100),
         [](const Loaded& l) { EXPECT_EQ(l.settings.MaxMessages, 100); }},
        {"position repaired", kStoreMonitorPath, "Position", Text(u"10, 20, 5, 15"),
         [](const Loaded& l) {
             EXPECT_EQ(l.window.position.left, 10);
             EXPECT_EQ(l.window.position.top, 20);
             // Right 5 lies left of left 10, so it becomes 10 + 300; bottom 15 lies above top 20,
             // so it becomes 20 + 200.
             EXPECT_EQ(l.window.position.right, 310);
             EXPECT_EQ(l.window.position.bottom, 220);
         }},
        {"position without blanks", kStoreMonitorPath, "Position", Text(u"1,2,3,4"),
         [](const Loaded& l) {
             // Right 3 is not left of left 1, so it is kept.
             EXPECT_EQ(l.window.position.right, 3);
             EXPECT_EQ(l.window.position.bottom, 4);
         }},
        {"position cut short", kStoreMonitorPath, "Position", Text(u"10, 20"),
         [](const Loaded& l) {
             // The missing right and bottom keep their default 0, which lies before 10 and 20, so
             // they are repaired as above.
             EXPECT_EQ(l.window.position.right, 310);
             EXPECT_EQ(l.window.position.bottom, 220);
         }},
        {"position repair does not overflow", kStoreMonitorPath, "Position",
         Text(u"2147483600, 2147483600, 0, 0"),
         [](const Loaded& l) {
             // 2147483600 + 300 would pass the int32 maximum, so the result is held at 2147483647.
             EXPECT_EQ(l.window.position.right, 2147483647);
             EXPECT_EQ(l.window.position.bottom, 2147483647);
         }},
        {"sorting", kStoreMonitorPath, "Sorting", Text(u"3, 0"),
         [](const Loaded& l) {
             EXPECT_EQ(l.window.sorting.column, 3);
             EXPECT_EQ(l.window.sorting.ascending, 0);
         }},
        {"sorting column only", kStoreMonitorPath, "Sorting", Text(u"9"),
         [](const Loaded& l) {
             // Only one number is read, so ascending keeps its default of 1.
             EXPECT_EQ(l.window.sorting.column, 9);
             EXPECT_EQ(l.window.sorting.ascending, 1);
         }},
        {"port as expandable text", kServerPath, "WinSockPort",
         RegistryValue::ExpandText(WideString(u"7251")),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 7251); }},
        {"port as number", kServerPath, "WinSockPort", Num(7251),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 7251); }},
        {"port as plain text is decimal", kServerPath, "WinSockPort", Text(u"17251"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 17251); }},
        {"port above 65535 gives the default", kServerPath, "WinSockPort", Num(65536),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 7250); }},
        {"negative port gives the default", kServerPath, "WinSockPort", Num(0xFFFFFFFFu),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 7250); }},
        {"port 65535 stays", kServerPath, "WinSockPort", Num(65535),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 65535); }},
        {"stored port 0 stays 0", kServerPath, "WinSockPort", Num(0),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WinSockPort, 0); }},
        {"server", kServerPath, "ServerAddress", Text(u"broker.example"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.ServerAddress.Text(), u"broker.example"); }},
        {"server of 255 characters fits", kServerPath, "ServerAddress",
         RegistryValue::Text(WideString(std::u16string(255, u's'))),
         [](const Loaded& l) { EXPECT_EQ(l.settings.ServerAddress.Length(), 255u); }},
        {"server of 256 characters does not", kServerPath, "ServerAddress",
         RegistryValue::Text(WideString(std::u16string(256, u's'))),
         [](const Loaded& l) { EXPECT_EQ(l.settings.ServerAddress.Text(), u"localhost"); }},
        {"active tab", kStoreMonitorPath, "ActiveTab", Num(2),
         [](const Loaded& l) { EXPECT_EQ(l.window.activeTab, 2); }},
        {"display messages off", kStoreMonitorPath, "DisplayMessages", Num(0),
         [](const Loaded& l) { EXPECT_EQ(l.settings.DisplayMessages, 0); }},
        {"add at end", kStoreMonitorPath, "AddAtEnd", Num(1),
         [](const Loaded& l) { EXPECT_EQ(l.settings.AddAtEnd, 1); }},
        {"output to file", kStoreMonitorPath, "OutputToFile", Num(1),
         [](const Loaded& l) { EXPECT_EQ(l.settings.OutputToFile, 1); }},
        {"output file name", kStoreMonitorPath, "OutputFileName", Text(u"/tmp/debug.txt"),
         [](const Loaded& l) { EXPECT_EQ(l.settings.OutputFileName.Text(), u"/tmp/debug.txt"); }},
        {"wait filter", kStoreMonitorPath, "WaitFilter", Num(0),
         [](const Loaded& l) { EXPECT_EQ(l.settings.WaitFilter, 0); }},
        {"error filter", kStoreMonitorPath, "ErrorFilter", Num(1),
         [](const Loaded& l) { EXPECT_EQ(l.settings.ErrorFilter, 1); }},
        {"widths 5 and 2000 repaired, -1 kept", kStoreMonitorPath, "ColumnWidths",
         Text(u"5, 2000, -1, 10, 1000, 9, 1001, -5, 50 60"),
         [](const Loaded& l) {
             // 5, 2000, 9, 1001 and -5 become -2, while -1, 10 and 1000 stay. 50 and 60 are read
             // from the blank-separated part that follows the ninth number.
             EXPECT_EQ(l.window.columnWidths, Widths({-2, -2, -1, 10, 1000, -2, -2, -2, 50, 60}));
         }},
    };
}

// Each case gets a fresh backend holding only its one value, so every other setting stays at its
// default.
TEST(SettingsStoreTest, LoadingRepairsTable) {
    for (const RepairCase& c : RepairCases()) {
        SCOPED_TRACE(c.label);
        MemorySettingsBackend backend;
        backend.values.Set(c.key, c.name, c.stored);
        c.check(LoadFrom(backend));
    }
}

TEST(SettingsStoreTest, CommandLineServerReplacesTheStoredOne) {
    MemorySettingsBackend backend;
    backend.values.SetText(kServerPath, "ServerAddress", WideString(u"stored"));
    backend.values.SetNumber(kServerPath, "WinSockPort", 7999);

    Loaded l = LoadFrom(backend, WideString(u"cmdhost"), 0);
    EXPECT_EQ(l.settings.ServerAddress.Text(), u"cmdhost");
    // With port 0, a command-line server takes the default port 7250, not the stored 7999, even
    // though a stored port of 0 is kept.
    EXPECT_EQ(l.settings.WinSockPort, 7250);

    l = LoadFrom(backend, WideString(u"cmdhost"), 7300);
    EXPECT_EQ(l.settings.WinSockPort, 7300);

    // /rhost:99999 would otherwise reach connect as port 34463.
    l = LoadFrom(backend, WideString(u"cmdhost"), 99999);
    EXPECT_EQ(l.settings.WinSockPort, 7250);

    // An empty command-line server leaves the stored pair.
    l = LoadFrom(backend, WideString(), 7300);
    EXPECT_EQ(l.settings.ServerAddress.Text(), u"stored");
    EXPECT_EQ(l.settings.WinSockPort, 7999);
}

TEST(SettingsStoreTest, ColumnWidthsFormat) {
    // The first nine widths are joined by ", " and the rest by single blanks. The default list
    // starts 48, 96, 80 and continues with -2.
    EXPECT_EQ(SettingsStore::FormatColumnWidths(StoredWindowState::DefaultColumnWidths()).Text(),
              u"48, 96, 80, -2, -2, -2, -2, -2, -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 -2 "
              u"-2 -2 -2");
    StoredWindowState::Widths all{};
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::int32_t>(100 + i);
    }
    WideString text = SettingsStore::FormatColumnWidths(all);
    StoredWindowState::Widths back{};
    // All 27 widths come back, so formatting and parsing invert each other over the whole array.
    EXPECT_EQ(SettingsStore::ParseColumnWidths(text, back), 27);
    EXPECT_EQ(back, all);
}

// ParseColumnWidths returns how many widths it read and stops at the first text that does not fit
// the pattern. The pattern is a comma right after each of the first nine numbers, with any
// whitespace allowed after it, then blanks only. Entries not read keep their earlier values.
TEST(SettingsStoreTest, ColumnWidthsParsingStopsAtTheFirstMismatch) {
    const struct {
        const char16_t* text;
        int read;
        StoredWindowState::Widths expected;
    } cases[] = {
        {u"50, 60", 2, Widths({50, 60})},
        {u"50 60", 1, Widths({50})},
        {u"50 , 60", 1, Widths({50})},
        {u"50,60,70", 3, Widths({50, 60, 70})},
        {u"  50,\t60", 2, Widths({50, 60})},
        {u"x, 60", 0, Widths({})},
        {u"", 0, Widths({})},
        // A comma after the ninth number does not match the blank-separated rest.
        {u"11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21", 9,
         Widths({11, 12, 13, 14, 15, 16, 17, 18, 19})},
        {u"11, 12, 13, 14, 15, 16, 17, 18, 19 20 21", 11,
         Widths({11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21})},
        {u"11, 12, 13, 14, 15, 16, 17, 18, 1920", 9,
         Widths({11, 12, 13, 14, 15, 16, 17, 18, 1920})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(WideString(c.text).ToNarrow()));
        // Starting from the defaults shows that entries the parse stops before are left unchanged.
        StoredWindowState::Widths w = StoredWindowState::DefaultColumnWidths();
        EXPECT_EQ(SettingsStore::ParseColumnWidths(WideString(c.text), w), c.read);
        EXPECT_EQ(w, c.expected);
    }
}

TEST(SettingsStoreTest, SavingWritesEveryValueInOrderWithItsType) {
    MemorySettingsBackend backend;
    MonitorSettings s;
    s.RefreshRate = 10000;
    s.MaxMessages = 42;
    s.OutputFileName = WideString(u"/tmp/out.txt");
    s.WaitFilter = -1;  // the record's filter values are not what is saved
    // In order: position, sorting column and ascending, active tab, and column widths.
    const StoredWindowState window{
        {10, 20, 310, 220}, {4, 0}, 3, StoredWindowState::DefaultColumnWidths()};
    // Waiting and error are switched off. Running and complete are left as constructed, and they
    // are saved as 1.
    AsyncFilterStates filters;
    filters.waiting = false;
    filters.error = false;
    SettingsStore(backend).Save(s, window, filters);

    // writeLog holds one entry per write in call order, all fifteen under the same key.
    const std::vector<std::string> order = {
        "1:Position",  "1:RefreshRate",    "1:Sorting",        "1:ColumnWidths",
        "1:ActiveTab", "1:MaxMessages",    "1:AddAtEnd",       "1:DisplayMessages",
        "1:Filtering", "1:OutputToFile",   "1:OutputFileName", "1:WaitFilter",
        "1:RunFilter", "1:CompleteFilter", "1:ErrorFilter",
    };
    EXPECT_EQ(backend.writeLog, order);

    // Position, RefreshRate, Sorting and OutputFileName must be stored as text; the lambda below
    // checks the rest as numbers.
    auto text = [&](const char* name) {
        const RegistryValue* v = backend.values.Find(kStoreMonitorPath, name);
        EXPECT_NE(v, nullptr) << name;
        EXPECT_EQ(v->type, RegistryValueType::Text) << name;
        return v->text.Text();
    };
    auto number = [&](const char* name) {
        const RegistryValue* v = backend.values.Find(kStoreMonitorPath, name);
        EXPECT_NE(v, nullptr) << name;
        EXPECT_EQ(v->type, RegistryValueType::Number) << name;
        // The number is cast back to signed so that negative values compare directly.
        return static_cast<std::int32_t>(v->number);
    };
    EXPECT_EQ(text("Position"), u"10, 20, 310, 220");
    EXPECT_EQ(text("RefreshRate"), u"10000");
    EXPECT_EQ(text("Sorting"), u"4, 0");
    EXPECT_EQ(text("OutputFileName"), u"/tmp/out.txt");
    EXPECT_EQ(number("ActiveTab"), 3);
    EXPECT_EQ(number("MaxMessages"), 42);
    EXPECT_EQ(number("DisplayMessages"), 1);
    // 0 comes from filters.waiting being off, not from the record's -1.
    EXPECT_EQ(number("WaitFilter"), 0);
    EXPECT_EQ(number("RunFilter"), 1);
    EXPECT_EQ(number("CompleteFilter"), 1);
    EXPECT_EQ(number("ErrorFilter"), 0);
    // The broker's address is set outside the monitor and never written.
    EXPECT_FALSE(backend.values.HasKey(kServerPath));
}

TEST(SettingsStoreTest, SaveThenLoadRoundTrips) {
    MemorySettingsBackend backend;
    backend.values.SetText(kServerPath, "ServerAddress", WideString(u"broker"));
    backend.values.SetNumber(kServerPath, "WinSockPort", 7301);
    MonitorSettings s;
    s.RefreshRate = 4294967295u;  // written as "%d", i.e. -1, and read back unchanged
    s.Filtering = 4;
    s.MaxMessages = 5000;
    s.AddAtEnd = 1;
    s.DisplayMessages = 0;
    s.OutputToFile = 1;
    // A non-ASCII character and double quotes must survive the round trip.
    s.OutputFileName = WideString(u"/var/tmp/caf\u00e9 \"log\".txt");
    // The widths include -1 and 1000, which the load repair keeps.
    const StoredWindowState window{{-5, -6, 700, 500}, {8, 0}, 1, Widths({-1, 20, 30, 1000, 10})};
    AsyncFilterStates filters;
    filters.running = false;
    SettingsStore(backend).Save(s, window, filters);

    Loaded l = LoadFrom(backend);
    // Save does not touch the server path, so the pair set before it is still there.
    EXPECT_EQ(l.settings.ServerAddress.Text(), u"broker");
    EXPECT_EQ(l.settings.WinSockPort, 7301);
    EXPECT_EQ(l.settings.RefreshRate, s.RefreshRate);
    EXPECT_EQ(l.window.activeTab, 1);
    EXPECT_EQ(l.settings.Filtering, 4);
    EXPECT_EQ(l.settings.MaxMessages, 5000);
    EXPECT_EQ(l.settings.AddAtEnd, 1);
    EXPECT_EQ(l.settings.DisplayMessages, 0);
    EXPECT_EQ(l.settings.OutputToFile, 1);
    EXPECT_EQ(l.settings.OutputFileName.Text(), s.OutputFileName.Text());
    EXPECT_EQ(l.window.columnWidths, window.columnWidths);
    // WaitFilter comes from the filters left on, and RunFilter from running being switched off.
    EXPECT_EQ(l.settings.WaitFilter, 1);
    EXPECT_EQ(l.settings.RunFilter, 0);
    EXPECT_EQ(l.window.position.left, -5);
    EXPECT_EQ(l.window.position.bottom, 500);
    EXPECT_EQ(l.window.sorting.column, 8);
    EXPECT_EQ(l.window.sorting.ascending, 0);
}

TEST(SettingsStoreTest, AFailedSaveIsReportedAndStoresNothing) {
    MemorySettingsBackend backend;
    backend.failWrites = true;
    EXPECT_FALSE(
        SettingsStore(backend).Save(MonitorSettings(), StoredWindowState(), AsyncFilterStates()));
    // The in-memory backend keeps nothing from a save whose writes fail.
    EXPECT_EQ(backend.values.ValueCount(), 0u);
    backend.failWrites = false;
    EXPECT_TRUE(
        SettingsStore(backend).Save(MonitorSettings(), StoredWindowState(), AsyncFilterStates()));
    // Fifteen values, one for each name in the save order.
    EXPECT_EQ(backend.values.ValueCount(), 15u);
}

TEST(SettingsStoreTest, ScanNumbersFollowsScanfRules) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::int32_t* out[] = {&a, &b};
    // A blank in the format matches any run of whitespace, and "+" is taken as a sign.
    EXPECT_EQ(SettingsStore::ScanNumbers(u"+7,   -8", "%d, %d", out, 2), 2);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, -8);
    // The sign must touch its digits, so nothing is converted.
    EXPECT_EQ(SettingsStore::ScanNumbers(u"- 7", "%d", out, 1), 0);
    // Text after the number is ignored once the number is read.
    EXPECT_EQ(SettingsStore::ScanNumbers(u"12abc", "%d", out, 1), 1);
    EXPECT_EQ(a, 12);
    // The last argument limits the outputs to one, so the scan stops after the first number.
    EXPECT_EQ(SettingsStore::ScanNumbers(u"1, 2", "%d, %d", out, 1), 1);
}

}  // namespace
}  // namespace farweave
