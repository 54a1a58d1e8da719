/*
 * Turns the program's arguments into a CMonitorCommandLineInfo. Each argument, stripped of one
 * leading "/" or "-", goes to ParseParam, which takes an "r" argument as a server with an optional
 * port and records any other argument for the help box. A port above 65535 becomes a usage error
 * and the whole argument is dropped, so server and port keep what earlier arguments set. A later
 * accepted r-argument replaces the server.
 */
#include "app/CMonitorCommandLineInfo.h"

#include <optional>
#include <string>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

constexpr std::int64_t kHighestPort = 65535;

// The digits at the start of text, after leading blanks; empty when there are none.
std::string_view LeadingDigits(std::string_view text) {
    std::size_t first = 0;
    // Only spaces and tabs count as blanks here.
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) {
        ++first;
    }
    std::size_t end = first;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    // For " 80x" this gives "80"; for "abc" it gives an empty view.
    return text.substr(first, end - first);
}

// The port the digits name, or none when it is beyond what TCP holds; no digits give 0.
std::optional<std::int32_t> PortNumber(std::string_view digits) {
    // Checking after each digit stops long digit strings from overflowing: "65536" fails at its
    // last digit, and "0080" gives 80. Empty digits give 0, which EffectivePort turns into the
    // default port.
    std::int64_t value = 0;
    for (char digit : digits) {
        value = value * 10 + (digit - '0');
        if (value > kHighestPort) {
            return std::nullopt;
        }
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void CMonitorCommandLineInfo::ParseParam(std::string_view argument) {
    // The test is case-sensitive, and an empty argument also goes to the help list.
    if (argument.empty() || argument.front() != 'r') {
        illegalArguments.push_back(WideString::FromUtf8(argument));
        return;
    }
    std::string_view target = argument.substr(1);
    std::size_t colon = target.find(':');
    if (colon != std::string_view::npos) {
        // Only the digits right after the colon count: "rhost:80abc" gives port 80 and "rhost:"
        // gives port 0. The server keeps everything before the colon.
        std::string_view digits = LeadingDigits(target.substr(colon + 1));
        std::optional<std::int32_t> number = PortNumber(digits);
        if (!number) {
            // Said, not repaired: another port than the one asked for is no answer.
            std::string shown = "r";
            shown.append(target);
            usageErrors.push_back(FormatText(LoadProductString(StringId::CommandLinePortOutOfRange),
                                             WideString::FromUtf8(digits),
                                             WideString::FromUtf8(shown)));
            return;
        }
        server = WideString::FromUtf8(target.substr(0, colon));
        port = *number;
        return;
    }
    // With no space, find returns npos and substr takes the rest of the text.
    std::size_t blank = target.find(' ');
    server = WideString::FromUtf8(target.substr(0, blank));
}

CMonitorCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments) {
    CMonitorCommandLineInfo info;
    for (const std::string& argument : arguments) {
        std::string_view param = argument;
        // Only one prefix character is removed, so "//rhost" fails the 'r' test in ParseParam.
        if (!param.empty() && (param.front() == '/' || param.front() == '-')) {
            param.remove_prefix(1);
        }
        info.ParseParam(param);
    }
    return info;
}

CMonitorCommandLineInfo ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    // Skips argv[0]. A null entry becomes an empty argument, which ends up in illegalArguments.
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return ParseCommandLine(arguments);
}

WideString CommandLineHelpText(const WideString& argument) {
    return FormatText(LoadProductString(StringId::CommandLineHelp), argument);
}

WideString CommandLineHelpCaption() {
    return LoadProductString(StringId::CommandLineHelpCaption);
}

}  // namespace farweave
