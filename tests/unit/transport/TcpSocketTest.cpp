#include "transport/TcpSocket.h"

#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "TcpTestServer.h"
#include "app/RegistryFile.h"
#include "transport/BrokerConnection.h"
#include "transport/MachineSettings.h"

namespace farweave {
namespace {

using namespace std::chrono_literals;
using test::TcpTestServer;

TEST(TcpSocketTest, UnconnectedSocketReceivesNothingAndClosesWithoutACall) {
    BrokerConnection socket(u"127.0.0.1", 1);
    char buffer[8];
    EXPECT_EQ(socket.SocketReceive(buffer, sizeof buffer, 0), -1);
    EXPECT_FALSE(socket.HasError());
    EXPECT_EQ(socket.SocketClose(), 0);
    EXPECT_FALSE(socket.HasError());
    EXPECT_FALSE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 0u);
}

class WaitReadableTest : public ::testing::Test {
  protected:
    WaitReadableTest() : socket(u"127.0.0.1", server.Port()) {
        socket.SetPollInterval(2ms);
        EXPECT_TRUE(socket.Connect());
        peer = server.Accept();
        EXPECT_GE(peer, 0);
    }

    TcpTestServer server;
    BrokerConnection socket;
    int peer = -1;
};

TEST_F(WaitReadableTest, DataWaitingIsSeenInOnePoll) {
    ASSERT_TRUE(TcpTestServer::SendAll(peer, {1}));
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 1u);
    EXPECT_TRUE(socket.IsReadable());
    // Once readable, no further polls until a receive clears the flag.
    EXPECT_TRUE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 1u);
}

TEST_F(WaitReadableTest, NoDataGivesUpWaitingAfterElevenEmptyPolls) {
    EXPECT_TRUE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), static_cast<std::uint64_t>(TcpSocket::kEmptyPollLimit));
    EXPECT_TRUE(socket.IsReadable());
}

TEST_F(WaitReadableTest, ErrorFlagEndsTheWaitAfterOnePoll) {
    socket.ReportFailure();
    EXPECT_FALSE(socket.WaitReadable());
    EXPECT_EQ(socket.SelectCount(), 1u);
    EXPECT_FALSE(socket.IsReadable());
}

// The machine settings file of one test, removed afterwards.
class SettingsFile {
  public:
    SettingsFile() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        path_ = std::filesystem::temp_directory_path() /
                ("farweave-machine-" + std::to_string(::getpid()) + "-" + name + ".reg");
        MachineSettings::SetPath(path_.string());
    }
    ~SettingsFile() {
        MachineSettings::SetPath("");
        std::filesystem::remove(path_);
    }
    void Write(const std::string& text) {
        std::ofstream file(path_, std::ios::binary);
        file << text;
        ASSERT_TRUE(file.good());
    }

  private:
    std::filesystem::path path_;
};

struct NaglingCase {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    bool noDelay;
};

class NaglingTest : public ::testing::TestWithParam<NaglingCase> {};

TEST_P(NaglingTest, NaglingDecidesTcpNoDelay) {
    SettingsFile settings;
    if (GetParam().file) {
        settings.Write(*GetParam().file);
    }
    TcpTestServer server;
    BrokerConnection connection(u"127.0.0.1", server.Port());
    ASSERT_TRUE(connection.Connect());
    int noDelay = -1;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(connection.Handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay != 0, GetParam().noDelay);
}

INSTANTIATE_TEST_SUITE_P(
    Values, NaglingTest,
    ::testing::Values(
        NaglingCase{"NoFile", std::nullopt, true},
        NaglingCase{"Absent", "Farweave Settings 1\n[Software\\VRELS]\n\"Other\"=dword:0\n", true},
        NaglingCase{"Zero", "Farweave Settings 1\n[Software\\VRELS]\n\"Nagling\"=dword:0\n", false},
        NaglingCase{"Five", "Farweave Settings 1\n[Software\\VRELS]\n\"Nagling\"=dword:5\n", true},
        NaglingCase{"ZeroWithoutHeader", "[Software\\VRELS]\n\"Nagling\"=dword:0\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MachineSettingsTest, ReadDwordFindsTheValueInTheFile) {
    SettingsFile settings;
    EXPECT_EQ(MachineSettings::ReadDword(MachineSettings::kKey, "Nagling"), std::nullopt);
    settings.Write("Farweave Settings 1\n[Software\\VRELS]\n\"Nagling\"=dword:0000002a\n");
    EXPECT_EQ(MachineSettings::ReadDword(MachineSettings::kKey, "Nagling"), 42u);
}

TEST(MachineSettingsTest, OversizedFileReadsAsEmpty) {
    SettingsFile settings;
    std::string text = "Farweave Settings 1\n[Software\\VRELS]\n\"Nagling\"=dword:0\n";
    text.append(RegistryFile::kMaxFileSize, '\n');
    settings.Write(text);
    EXPECT_EQ(MachineSettings::ReadDword(MachineSettings::kKey, "Nagling"), std::nullopt);
}

TEST(MachineSettingsTest, EnvironmentVariableNamesTheFileUnlessAPathIsSet) {
    const char* outer = std::getenv("FARWEAVE_MACHINE_SETTINGS");
    const std::optional<std::string> saved =
        outer != nullptr ? std::optional<std::string>(outer) : std::nullopt;

    ::setenv("FARWEAVE_MACHINE_SETTINGS", "/nonexistent/from-environment.reg", 1);
    EXPECT_EQ(MachineSettings::Path(), "/nonexistent/from-environment.reg");
    MachineSettings::SetPath("/nonexistent/from-test.reg");
    EXPECT_EQ(MachineSettings::Path(), "/nonexistent/from-test.reg");
    MachineSettings::SetPath("");
    ::unsetenv("FARWEAVE_MACHINE_SETTINGS");
    EXPECT_EQ(MachineSettings::Path(), "/etc/farweave/machine.reg");

    if (saved) {
        ::setenv("FARWEAVE_MACHINE_SETTINGS", saved->c_str(), 1);
    }
}

}  // namespace
}  // namespace farweave
