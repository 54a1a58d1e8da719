#include "app/CMonitorCommandLineInfo.h"

#include <limits>

#include "app/ProductTexts.h"
#include "app/StringId.h"
#include "values/TextFormat.h"

namespace farweave {

namespace {

// The decimal number at the start of text, after leading blanks; no digits give 0. Too large a
// number stops at the largest port text a 32-bit number holds instead of wrapping.
std::int32_t LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

void CMonitorCommandLineInfo::ParseParam(std::string_view argument) {
    if (argument.empty() || argument.front() != 'r') {
        illegalArguments.push_back(WideString::FromUtf8(argument));
        return;
    }
    std::string_view target = argument.substr(1);
    std::size_t colon = target.find(':');
    if (colon != std::string_view::npos) {
        server = WideString::FromUtf8(target.substr(0, colon));
        port = LeadingNumber(target.substr(colon + 1));
        return;
    }
    std::size_t blank = target.find(' ');
    server = WideString::FromUtf8(target.substr(0, blank));
}

CMonitorCommandLineInfo ParseCommandLine(const std::vector<std::string>& arguments) {
    CMonitorCommandLineInfo info;
    for (const std::string& argument : arguments) {
        std::string_view param = argument;
        if (!param.empty() && (param.front() == '/' || param.front() == '-')) {
            param.remove_prefix(1);
        }
        info.ParseParam(param);
    }
    return info;
}

CMonitorCommandLineInfo ParseCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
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
