#include "app/navigation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/manifest.hpp"

namespace vornmcp {
namespace {

TEST(Navigation, OnlyTheExactOriginCountsAsTheAppsOwn) {
  struct Case {
    std::string_view uri;
    bool on_origin;
  };
  const Case cases[] = {
      {"vornmcp://app/index.html", true},
      {"vornmcp://app/", true},
      {"vornmcp://app", true},
      {"vornmcp://app?x=1", true},
      {"VORNMCP://APP/index.html", true},
      {"vornmcp://app.evil/index.html", false},
      {"vornmcp://app:8080/index.html", false},
      {"vornmcp://x@app/index.html", false},
      {"vornmcp://evil/app/index.html", false},
      {"vornmcp:app/index.html", false},
      {"vornmcpx://app/index.html", false},
      {"http://app/index.html", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_on_origin(c.uri, "vornmcp://app"), c.on_origin) << c.uri;
  EXPECT_TRUE(is_on_origin("http://localhost:1420/src/main.tsx", "http://localhost:1420"));
  EXPECT_FALSE(is_on_origin("http://localhost:14200/", "http://localhost:1420"));
  EXPECT_FALSE(is_on_origin("https://localhost:1420/", "http://localhost:1420"));
}

TEST(Navigation, OwnPagesLoadLinksGoToTheBrowserAndTheRestIsRefused) {
  const Manifest& manifest = app_manifest();
  const std::string_view origins[] = {manifest.page.origin};
  struct Case {
    std::string_view uri;
    NavigationVerdict verdict;
  };
  const Case cases[] = {
      {"vornmcp://app/index.html", NavigationVerdict::load},
      {"https://console.vorn.dev/keys", NavigationVerdict::open_in_browser},
      {"http://example.com/", NavigationVerdict::open_in_browser},
      {"mailto:help@vorn.dev", NavigationVerdict::open_in_browser},
      {"tel:4001234567", NavigationVerdict::open_in_browser},
      {"http://localhost:1420/", NavigationVerdict::open_in_browser},  // not an origin of this build
      {"file:///etc/passwd", NavigationVerdict::refuse},
      {"javascript:alert(1)", NavigationVerdict::refuse},
      {"data:text/html,<p>x</p>", NavigationVerdict::refuse},
      {"vornmcp://elsewhere/index.html", NavigationVerdict::refuse},
      {"ftp://example.com/file", NavigationVerdict::refuse},
      {"https://", NavigationVerdict::refuse},
      {"about:blank", NavigationVerdict::refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge_navigation(c.uri, origins, manifest.link_rule), c.verdict) << c.uri;
  }
}

// The matcher recursed once per character: a link of some 100 KB overflowed the UI thread's stack.
TEST(Navigation, AHugeOrBrokenLinkIsRefusedWithoutCrashing) {
  const Manifest& manifest = app_manifest();
  const std::string_view origins[] = {manifest.page.origin};
  const std::string huge = "https://example.org/" + std::string(200'000, 'a');
  EXPECT_EQ(judge_navigation(huge, origins, manifest.link_rule), NavigationVerdict::refuse);
  EXPECT_EQ(judge_navigation("https://example.org/a\nb", origins, manifest.link_rule), NavigationVerdict::refuse);
  EXPECT_EQ(judge_navigation("https://example.org/" + std::string(1'000, 'a'), origins, manifest.link_rule),
            NavigationVerdict::open_in_browser);
}

TEST(Navigation, TheDevServerLoadsOnlyWhenItIsAnOrigin) {
  const Manifest& manifest = app_manifest();
  const std::string_view origins[] = {manifest.page.origin, manifest.page.dev_server_origin};
  EXPECT_EQ(judge_navigation("http://localhost:1420/", origins, manifest.link_rule), NavigationVerdict::load);
  EXPECT_EQ(judge_navigation("vornmcp://app/index.html", origins, manifest.link_rule), NavigationVerdict::load);
}

}  // namespace
}  // namespace vornmcp
