// The page at / and the service manager's checks, on a live exporter and on their own.
#include "exporter/LandingPage.h"

#include <gtest/gtest.h>

#include "ExporterTestSupport.h"
#include "app/ProductTexts.h"
#include "broker/BrokerSimulator.h"
#include "exporter/ExporterProgram.h"

namespace farweave::test {

namespace {

TEST(LandingPageTest, ListsTheBrokersHeldWithStateAndLastRefresh) {
    std::vector<std::unique_ptr<BrokerSimulator>> brokers;
    for (int i = 0; i < 2; ++i) {
        BrokerOptions options;
        options.port = 0;
        options.manualClock = true;
        options.world.debugRate = 0;
        brokers.push_back(std::make_unique<BrokerSimulator>(options));
        ASSERT_TRUE(brokers.back()->Start()) << brokers.back()->LastError();
    }
    const std::string first = "127.0.0.1:" + std::to_string(brokers[0]->Port());
    const std::string second = "127.0.0.1:" + std::to_string(brokers[1]->Port());
    InProcessExporter exporter;
    MetricsServer::Settings http;
    // The program's own seam from the pool to the page.
    http.targets = [&exporter] { return ExporterProgram::LandingTargets(*exporter.pool); };
    ASSERT_TRUE(
        exporter.Start(InProcessExporter::Target(brokers[0]->Port()), {"127.0.0.1:*"}, http));
    const int port = exporter.Port();
    // Waits until the default broker has been scraped successfully, so the page has a state and a
    // refresh time to show for it.
    ASSERT_TRUE(Eventually(
        [&] { return SampleValue(HttpGet(port, "/metrics").body, "farweave_up") == 1.0; }, 10s));
    // Destroying the second broker before the probe means the probe cannot reach it; the probe
    // still answers 200 and the pool keeps the target, which the page then shows as no_connection.
    brokers[1].reset();
    EXPECT_EQ(HttpGet(port, "/probe?target=" + second).status, 200);

    const HttpReply page = HttpGet(port, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_NE(page.body.find("farweave-exporter"), std::string::npos);
    EXPECT_NE(page.body.find("version " + GetProductVersion().ToNarrow()), std::string::npos);
    EXPECT_NE(page.body.find("<a href=\"metrics\">/metrics</a>"), std::string::npos);
    // The page must not contain any script element.
    EXPECT_EQ(page.body.find("<script"), std::string::npos);
    // The default broker logged on and refreshed; the probed one gone, still listed.
    EXPECT_NE(page.body.find(first + "</a> (default)</td><td>logged_on</td><td>20"),
              std::string::npos)
        << page.body;
    // The default row must show a refresh time in its third cell, not "none yet".
    EXPECT_NE(page.body.find("<a href=\"probe?target=" + second + "\">" + second +
                             "</a></td><td>no_connection</td>"),
              std::string::npos)
        << page.body;

    for (const char* path : {"/-/healthy", "/-/ready"}) {
        const HttpReply check = HttpGet(port, path);
        EXPECT_EQ(check.status, 200) << path;
        // HEAD is sent as a raw request with Connection: close, so the exchange ends when the
        // server closes the connection, and only the status is compared.
        EXPECT_EQ(RawExchange(port, "HEAD " + std::string(path) +
                                        " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                      .status,
                  200)
            << path;
    }
}

TEST(LandingPageTest, EscapesWhatItShowsAndSaysWhenNothingWasRefreshed) {
    // Each row is an address, a state, an optional last refresh time and a flag; the version and
    // the first address contain characters that must be turned into HTML entities.
    const std::string page = LandingPage::Render(
        "1.2<3", {{"<b>x\"&'</b>:1", "connecting", std::nullopt, false},
                  {"h:2", "logged_on",
                   std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)), true}});
    EXPECT_NE(page.find("version 1.2&lt;3"), std::string::npos);
    EXPECT_NE(page.find("&lt;b&gt;x&quot;&amp;&#39;&lt;/b&gt;:1"), std::string::npos);
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    // An empty refresh time renders as "none yet" in the column after the state.
    EXPECT_NE(page.find("<td>connecting</td><td>none yet</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>logged_on</td><td>2023-11-14 22:13:20 UTC</td>"), std::string::npos);
}

}  // namespace

}  // namespace farweave::test
