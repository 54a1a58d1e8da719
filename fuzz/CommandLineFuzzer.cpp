// The command line: the input is cut at its zero bytes into arguments, as the program receives
// them, and parsed; every argument not understood gets its help box text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "app/CMonitorCommandLineInfo.h"

using namespace farweave;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    arguments.push_back(current);

    CMonitorCommandLineInfo info = ParseCommandLine(arguments);
    FUZZ_CHECK(info.port >= 0);
    FUZZ_CHECK(info.EffectivePort() > 0);
    FUZZ_CHECK(info.illegalArguments.size() <= arguments.size());
    for (const WideString& argument : info.illegalArguments) {
        FUZZ_CHECK(!CommandLineHelpText(argument).IsEmpty());
    }
    CommandLineHelpCaption();

    // The argv form, with the program name in front, gives the same result.
    std::vector<const char*> argv{"farweave-monitor"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    CMonitorCommandLineInfo same = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    FUZZ_CHECK(same.server == info.server && same.port == info.port);
    FUZZ_CHECK(same.illegalArguments.size() == info.illegalArguments.size());
    return 0;
}
