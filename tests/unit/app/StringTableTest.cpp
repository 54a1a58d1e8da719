/*
 * Checks the built-in string table and the product-text helpers built on it. The tests list the
 * table's ids through StringTableIds, read raw texts with FindStringTableText, and read wide
 * strings with LoadString, then compare them with exact expected texts. A second group checks
 * LoadProductString. It replaces %A with the product name and %C with the monitor title, and
 * leaves every other directive alone. That group also checks the version and About texts taken
 * from FARWEAVE_VERSION_TEXT. No test keeps state for another, so they can run in any order.
 */
#include "app/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "app/ProductTexts.h"
#include "app/StringId.h"

namespace farweave {
namespace {

// Turns LoadString's result into a std::u16string so EXPECT_EQ can compare it directly with u""
// literals.
std::u16string Load(unsigned id) {
    return LoadString(id).Text();
}

TEST(StringTableTest, HoldsEveryQuotedId) {
    // These are the ids below 61000 that the table must hold. The size check at the end makes this
    // list exact, so any new table id in that range must be added here too.
    const unsigned quoted[] = {
        1,    1050,  1121,  1122,  1123,  1124,  1125,  1126,  1127, 1128, 1129, 1150, 1151, 1152,
        1153, 1154,  1155,  1156,  1157,  1159,  1160,  1161,  1162, 1200, 1201, 1202, 1203, 1204,
        1205, 1206,  1207,  1208,  1209,  1210,  1211,  1212,  1215, 1216, 1217, 1218, 1219, 1220,
        1221, 1222,  1223,  1224,  1225,  1226,  1227,  1228,  1229, 1232, 1233, 1234, 1235, 1236,
        1237, 1238,  1239,  1240,  1241,  1242,  1243,  1244,  1245, 1246, 1247, 1248, 1249, 1250,
        1251, 1252,  1310,  1311,  1312,  1313,  1314,  1315,  1316, 1317, 1318, 1319, 1320, 1321,
        1322, 1323,  1324,  1325,  1326,  1327,  1328,  1329,  1330, 1331, 1332, 1333, 1334, 1335,
        1336, 1337,  1338,  1339,  1340,  1341,  1342,  1346,  1347, 1348, 1349, 1350, 1362, 1379,
        1380, 57345, 57636, 57664, 57665, 59137, 59138, 59139,
    };
    // The set keeps each id once, so the size comparison counts distinct ids.
    std::set<unsigned> table;
    for (unsigned id : StringTableIds()) {
        // Texts of our own have ids from 61000 up.
        if (id < 61000) {
            table.insert(id);
        }
    }
    // Each id is checked twice: it must be listed by StringTableIds and it must have a text. This
    // catches an id that is listed but has no text behind it.
    for (unsigned id : quoted) {
        EXPECT_TRUE(table.count(id)) << id;
        EXPECT_NE(FindStringTableText(id), nullptr) << id;
    }
    // The loop has already shown that every quoted id is in the table, so equal sizes mean the
    // table holds no extra id. One unlisted id such as 1230 would make the table one larger.
    EXPECT_EQ(table.size(), std::size(quoted));
}

// Column headings, level names and the key indicators are taken as the first id plus an
// index, so each run of names must stay one unbroken run of ids.
TEST(StringTableTest, NamedRunsAreUnbroken) {
    // Describes each run by its first and last id, how many names it should hold, and the text
    // expected at its end.
    const struct {
        unsigned first;
        unsigned last;
        unsigned count;
        const char16_t* lastText;
    } runs[] = {
        {StringId::ClientHeading, StringId::LocksHeading, 9, u"Locks"},
        {StringId::DebugClientHeading, StringId::DebugMessageHeading, 3, u"Message"},
        {StringId::ProcessHeading, StringId::PeriodicStatusHeading, 7, u"Status"},
        {StringId::ProcessIdHeading, StringId::AsyncMessageHeading, 8, u"Message"},
        {StringId::SuccessLevel, StringId::FatalErrorsLevel, 5, u"Fatal errors"},
        {StringId::CapsLockIndicator, StringId::ScrollLockIndicator, 3, u"SCRL"},
    };
    for (const auto& run : runs) {
        // The span must match the count. For example, ClientHeading to LocksHeading must cover
        // exactly 9 ids, so last - first + 1 == 9.
        EXPECT_EQ(run.last - run.first + 1, run.count) << run.first;
        for (unsigned id = run.first; id <= run.last; ++id) {
            // Every id inside the run needs a text, because first plus an index must never land on
            // a gap.
            EXPECT_NE(FindStringTableText(id), nullptr) << id;
        }
        // Checking the last text ties the end of the run to the right name, not only to the right
        // length.
        EXPECT_EQ(Load(run.last), run.lastText) << run.last;
    }
    EXPECT_EQ(Load(StringId::RefreshingClientList), u"Refreshing client list ...");
}

// Compares whole texts character for character, with the %s, %d, %A and %C directives left in
// place. Callers fill these in later in the order they appear.
TEST(StringTableTest, TextsAreExact) {
    const struct {
        unsigned id;
        const char16_t* text;
    } cases[] = {
        {1, u"Keltro Farweave Broker"},
        {1050, u"%A Monitor"},
        {1234,
         u"%C\n\nThis utility allows users to monitor clients currently connected to the %A."},
        {1242,
         u"Illegal parameter /%s\n\n%C supports the following parameters:\n\n"
         u"\t/r<server>:<port>\t\tMonitor %A on <server>:<port>\n\t/?\t\t\tThis help"},
        {1243, u"%C Parameters"},
        {1248, u"Version %s"},
        {1209, u"Could not connect to %A on %s:%d"},
        {1216, u"%s - %d client(s) - Monitoring %s:%d"},
        {1227, u"The server denied to log you on\n"},
        {1232, u"Time of messages was %s.  Content follows:\r\n%s"},
        {1233,
         u"There is no connection to the server.  On every refresh, an attempt will be "
         u"made to reconnect."},
        {1249,
         u"The %C and the %A server it is monitoring don't have the same version.\nPlease "
         u"install the appropriate %C for the server.\n\nThe %C has version %s, but the "
         u"server has version %s."},
        {1251,
         u"You have selected to stop all periodic processes.  Every running process will "
         u"be requested to stop, and then removed from the list of running processes."
         u"\n\nContinue?"},
        {1313, u"Last evalution time"},
        {1315, u"# of evaluations"},
        {1339, u"Start Time"},
        {1362, u"Asynchronous process ID %s"},
        {57664, u"Display program information, version number and copyright\nAbout"},
        {57665, u"Quit the application\nExit"},
        {59139, u"SCRL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(c.id), c.text) << c.id;
    }
}

// Id 0 and an unused id both give nullptr from the raw lookup. LoadString instead gives a string
// that is empty but not null.
TEST(StringTableTest, UnknownIdGivesTheEmptyText) {
    EXPECT_EQ(FindStringTableText(0), nullptr);
    EXPECT_EQ(FindStringTableText(9999), nullptr);
    EXPECT_TRUE(LoadString(9999).IsEmpty());
    EXPECT_FALSE(LoadString(9999).IsNull());
}

// FindStringTableText gives narrow text, measured here with strlen. Every text must be at most
// 1023 bytes long.
TEST(StringTableTest, EveryTextFitsTheResourceBuffer) {
    for (unsigned id : StringTableIds()) {
        EXPECT_LE(std::strlen(FindStringTableText(id)), 1023u) << id;
    }
}

TEST(ProductTextsTest, ProductNameAndTitle) {
    EXPECT_EQ(ProductName().Text(), u"Keltro Farweave Broker");
    EXPECT_EQ(MonitorTitle().Text(), u"Keltro Farweave Broker Monitor");
    // Id 1050 is "%A Monitor", so expanding %A gives the same text as MonitorTitle.
    EXPECT_EQ(LoadProductString(1050).Text(), u"Keltro Farweave Broker Monitor");
}

// Id 1249 holds %C three times and %A once. All of them must be replaced, and both %s stay for the
// caller to fill.
TEST(ProductTextsTest, ExpandsEveryOccurrenceOfBothPlaceholders) {
    const struct {
        unsigned id;
        const char16_t* text;
    } cases[] = {
        {1234,
         u"Keltro Farweave Broker Monitor\n\nThis utility allows users to monitor clients "
         u"currently connected to the Keltro Farweave Broker."},
        {1243, u"Keltro Farweave Broker Monitor Parameters"},
        {1249,
         u"The Keltro Farweave Broker Monitor and the Keltro Farweave Broker server it is "
         u"monitoring don't have the same version.\nPlease install the appropriate Keltro "
         u"Farweave Broker Monitor for the server.\n\nThe Keltro Farweave Broker Monitor "
         u"has version %s, but the server has version %s."},
        {1209, u"Could not connect to Keltro Farweave Broker on %s:%d"},
        // No placeholder: unchanged, other directives left for the caller.
        {1216, u"%s - %d client(s) - Monitoring %s:%d"},
        {1222, u"Clients"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadProductString(c.id).Text(), c.text) << c.id;
    }
}

TEST(ProductTextsTest, VersionIsTheBuildVersionAndStaysTheSame) {
    WideString first = GetProductVersion();
    EXPECT_EQ(first.ToNarrow(), FARWEAVE_VERSION_TEXT);
    // Four fields, the build number zero-padded to four digits: the logon compares texts, so
    // "3.0.2.142" would refuse a broker of "3.0.2.0142".
    EXPECT_TRUE(std::regex_match(first.ToNarrow(), std::regex(R"(\d+\.\d+\.\d+\.\d{4})")))
        << first.ToNarrow();
    // Pins the exact build version, so the format check above cannot pass on some other four-field
    // text.
    EXPECT_EQ(first.ToNarrow(), "3.0.2.0142");
    EXPECT_FALSE(first.IsEmpty());
    // A second call must give the same text as the first.
    EXPECT_EQ(GetProductVersion().Text(), first.Text());
}

TEST(ProductTextsTest, AboutTexts) {
    // The About description is the expanded text of id 1234, so any change to that id also shows
    // up there.
    EXPECT_EQ(AboutDescription().Text(), LoadProductString(1234).Text());
    EXPECT_EQ(AboutVersionText().ToNarrow(), std::string("Version ") + FARWEAVE_VERSION_TEXT);
}

}  // namespace
}  // namespace farweave
