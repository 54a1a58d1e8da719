/*
 * Table tests for TargetName::Parse and TargetAllowList. Each Parse case pairs an input with its
 * normalised host:port text, or with nullopt when it must be refused. The allow-list cases parse
 * each target first and check whether the list admits it.
 */
#include "exporter/TargetName.h"

#include <gtest/gtest.h>

#include "exporter/TargetAllowList.h"

namespace farweave {

namespace {

TEST(TargetNameTest, ParsesHostAndPortOrRefuses) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> name;
    };
    // The cases show that a bare host gains port 7250 and hosts are lowercased. A port must be
    // plain digits from 1 to 65535. Brackets, spaces, slashes, non-ASCII bytes, an embedded NUL
    // and user@ are refused.
    const Case cases[] = {
        {"broker.example", "broker.example:7250"},
        {"Broker.Example:7251", "broker.example:7251"},
        {"10.1.2.3:1", "10.1.2.3:1"},
        {"host_name-2:65535", "host_name-2:65535"},
        {"", std::nullopt},
        {":7250", std::nullopt},
        {"host:", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:123456", std::nullopt},
        {"host:72a0", std::nullopt},
        {"host:+80", std::nullopt},
        {"a:1:2", std::nullopt},
        {"[::1]:7250", std::nullopt},
        {"host name", std::nullopt},
        {"host/path", std::nullopt},
        {"h\xC3\xBCst", std::nullopt},
        {std::string_view("ho\0st", 5), std::nullopt},
        {"user@host", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = TargetName::Parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.name.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->Text(), *c.name);
        }
    }
    // The length limit is on the host: 253 characters pass and 254 do not.
    EXPECT_TRUE(TargetName::Parse(std::string(253, 'a')));
    EXPECT_FALSE(TargetName::Parse(std::string(254, 'a')));
}

TEST(TargetNameTest, AllowListMatchesPatternsOverHostAndPort) {
    const TargetAllowList list({"127.0.0.1:7250", "broker-*.example:*", "*.lab:725?"});
    struct Case {
        std::string_view target;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},        {"127.0.0.1:7251", false},    {"127.0.0.10:7250", false},
        {"broker-1.example", true}, {"BROKER-2.EXAMPLE:9", true}, {"broker.example", false},
        {"x.lab:7259", true},       {"x.lab:17259", false},       {"lab:7250", false},
    };
    for (const Case& c : cases) {
        // Dereferences without a check, since every target in this table parses.
        EXPECT_EQ(list.Allows(*TargetName::Parse(c.target)), c.allowed) << c.target;
    }
    // An empty list admits nothing.
    EXPECT_FALSE(TargetAllowList({}).Allows(*TargetName::Parse("127.0.0.1")));
}

}  // namespace

}  // namespace farweave
