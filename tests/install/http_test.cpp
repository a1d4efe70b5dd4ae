#include "platform/http.hpp"

#include <gtest/gtest.h>

#include "install/https_server.hpp"

namespace vornmcp {
namespace {

using testing::HttpsServer;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new HttpsServer;
    server_->put("/file", std::string(100000, 'x'));
  }
  static void TearDownTestSuite() { delete server_; }
  static HttpsServer* server_;
};

HttpsServer* HttpClientTest::server_ = nullptr;

TEST_F(HttpClientTest, ReadsStatusAndWholeBodyFromATrustedServer) {
  auto client = HttpClient::create({.time_limit = 10s, .ca_file = server_->ca_file().native()});
  ASSERT_TRUE(client);
  auto response = client->get(server_->url("/file"));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, std::string(100000, 'x'));

  auto missing = client->get(server_->url("/status/404/x"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpClientTest, FailsOnTransportProblems) {
  struct Case {
    std::string name;
    std::string url;
    std::string ca_file;
    std::chrono::milliseconds time_limit;
    std::string text_start;
  };
  // Limits far apart from what each case needs, so a busy machine cannot turn one failure into another.
  const std::vector<Case> cases = {
      {"certificate not in the system store", server_->url("/file"), "", 30s, "SSL certificate problem"},
      {"body cut short", server_->url("/short/file"), server_->ca_file().native(), 30s, "transfer closed with"},
      {"past the time limit", server_->url("/slow/60000/file"), server_->ca_file().native(), 2s, "Operation timed out"},
      {"plain HTTP refused", "http://" + server_->host() + "/file", server_->ca_file().native(), 30s, "Protocol \"http\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = HttpClient::create({.time_limit = c.time_limit, .ca_file = c.ca_file});
    ASSERT_TRUE(client);
    auto response = client->get(c.url);
    ASSERT_FALSE(response);
    EXPECT_TRUE(response.error().text.starts_with(c.text_start)) << response.error().text;
  }
}

TEST(HttpStatusText, CodeAndStandardReasonPhrase) {
  EXPECT_EQ(http_status_text(404), "404 Not Found");
  EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace vornmcp
