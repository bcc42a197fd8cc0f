#include "Palette/ExternalLinks.h"
#include "Palette/HttpUrl.h"
#include "Palette/StartUrl.h"
#include "Palette/TrustedPagePolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvane {
namespace {

TEST(HttpUrl, ParsesOnlyPlainHttpAddresses) {
  struct Case {
    std::string url;
    const char* origin;  // nullptr: does not parse
  } cases[] = {
      {"https://app.korvane.example/x?y#z", "https://app.korvane.example"},
      {"HTTPS://APP.Korvane.EXAMPLE", "https://app.korvane.example"},
      {"https://app.korvane.example:443/", "https://app.korvane.example"},
      {"http://host:80", "http://host"},
      {"https://app.korvane.example:8443/", "https://app.korvane.example:8443"},
      {"http://[::1]:8080/x", "http://[::1]:8080"},
      {"http://[::1]", "http://[::1]"},
      {"https://user@app.korvane.example/", nullptr},
      {"https://app.korvane.example:/", nullptr},
      {"https://app.korvane.example:0/", nullptr},
      {"https://app.korvane.example:65536/", nullptr},
      {"https://app.korvane.example:123456/", nullptr},
      {"https://app.korvane.example:8a/", nullptr},
      {"https://app_korvane.example/", nullptr},
      {"https:///path", nullptr},
      {"https://[::1/", nullptr},
      {"https://[::g]/", nullptr},
      {"https://[]/", nullptr},
      {"https://[::1]x/", nullptr},
      {"ftp://app.korvane.example/", nullptr},
      {"app.korvane.example", nullptr},
      {"https://app.korvane.example/a b", nullptr},
      {"https://app.korvane.example\\@evil.example/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto origin = UrlOrigin(c.url);
    if (c.origin == nullptr) {
      EXPECT_FALSE(origin) << c.url;
    } else {
      EXPECT_EQ(origin.value_or("(none)"), c.origin) << c.url;
    }
  }
  const auto parsed = ParseHttpUrl("https://h/p/q?x=/y#f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->rest, "/p/q?x=/y#f");
  EXPECT_EQ(UrlPath(*parsed), "/p/q");
  EXPECT_EQ(UrlPath(*ParseHttpUrl("https://h?x")), "/");
}

TEST(HttpUrl, SafePathsAndUrlTexts) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"/downloads/x", true},   {"/downloads/../x", false}, {"/downloads/%2e%2e/x", false},
      {"/downloads/%2E/x", false}, {"/downloads/a%2Fb", false}, {"/a%5cb", false},
      {"/./", false},           {"/..", false},             {"/a..b/", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeUrlPath(c.path), c.safe) << c.path;
  EXPECT_TRUE(IsUrlTextValid("https://a.b/c?d=e&f=(g)*+,;~%20#h"));
  EXPECT_FALSE(IsUrlTextValid("https://a.b/c d"));
  EXPECT_FALSE(IsUrlTextValid("https://a.b/$"));
  EXPECT_FALSE(IsUrlTextValid("https://a.b/'"));
  EXPECT_FALSE(IsUrlTextValid(""));
  EXPECT_TRUE(IsUrlTextValid(std::string(8192, 'a')));
  EXPECT_FALSE(IsUrlTextValid(std::string(8193, 'a')));
}

TEST(TrustedPagePolicy, ClassifiesEveryAddress) {
  const TrustedPagePolicy& policy = TrustedPagePolicy::Instance();
  struct Case {
    std::string url;
    int classification;
  } cases[] = {
      {"https://app.korvane.example/", 0},
      {"https://app.korvane.example/any/path?q=1#frag", 0},
      {"HTTPS://APP.KORVANE.EXAMPLE/Settings", 0},
      {"https://app.korvane.example:443/", 0},
      {"https://app.korvane.example/downloads/x", 0},  // own origin is never sent out
      {"https://app.korvane.example:8443/", 3},
      {"http://app.korvane.example/", 3},
      {"https://user@app.korvane.example/", 3},
      {"https://app.korvane.example.evil.example/", 3},
      {"https://checkout.stripe.com/c/pay/abc", 1},
      {"https://billing.stripe.com/p/session", 1},
      {"https://checkout.stripe.com:444/", 3},
      {"https://checkout.stripe.com/a b", 3},
      {"https://checkout.stripe.com/" + std::string(8192, 'a'), 3},
      {"https://korvane.example/downloads/", 2},
      {"https://korvane.example/downloads/korvane-1.3.5.zip", 2},
      {"https://korvane.example/plugins", 2},
      {"https://korvane.example/plugins/", 2},
      {"https://korvane.example/de/plugins", 2},
      {"https://korvane.example/de/plugins/", 2},
      {"https://korvane.example/de/plugins/x", 3},
      {"https://korvane.example/downloads", 3},
      {"https://korvane.example/Downloads/x", 3},
      {"https://korvane.example/downloads/../x", 3},
      {"https://korvane.example/downloads/%2e%2e/x", 3},
      {"https://korvane.example/downloads/a%2Fb", 3},
      {"https://korvane.example:443/downloads/x", 3},
      {"http://korvane.example/downloads/x", 3},
      {"https://www.korvane.example/downloads/x", 3},
      {"javascript:alert(1)", 3},
      {"about:blank", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.Classify(c.url), c.classification) << c.url;

  EXPECT_EQ(policy.PageUrl(), "https://app.korvane.example/?embed=archicad");
  EXPECT_EQ(policy.AllowedOrigins(), std::vector<std::string>{"https://app.korvane.example"});
  EXPECT_EQ(policy.Describe(),
            "source=production url=https://app.korvane.example/?embed=archicad "
            "allowedOrigins=[https://app.korvane.example]");

  const NavigationDecision trusted = NavDecision(0);
  EXPECT_TRUE(trusted.loadInPalette && trusted.trusted && !trusted.openOutside);
  for (int outside : {1, 2}) {
    const NavigationDecision d = NavDecision(outside);
    EXPECT_TRUE(!d.loadInPalette && !d.trusted && d.openOutside);
  }
  const NavigationDecision blocked = NavDecision(3);
  EXPECT_TRUE(!blocked.loadInPalette && !blocked.trusted && !blocked.openOutside);
}

TEST(ExternalLinks, OpensEachLinkOnceWithinTwoSeconds) {
  RepeatOpenGuard guard;
  std::vector<std::string> opened;
  auto opener = [&opened](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  const std::string a = "https://korvane.example/downloads/a";
  const std::string b = "https://checkout.stripe.com/b";
  EXPECT_EQ(DecideExternalOpen("https://evil.example/", guard, 0, opener), ExternalOpenOutcome::Refused);
  EXPECT_EQ(DecideExternalOpen(a, guard, 1000, opener), ExternalOpenOutcome::Opened);
  EXPECT_EQ(DecideExternalOpen(a, guard, 2999, opener), ExternalOpenOutcome::Repeated);
  EXPECT_EQ(DecideExternalOpen(a, guard, 3000, opener), ExternalOpenOutcome::Opened);
  EXPECT_EQ(DecideExternalOpen(b, guard, 3001, opener), ExternalOpenOutcome::Opened);
  EXPECT_EQ(DecideExternalOpen(a, guard, 3002, opener), ExternalOpenOutcome::Opened);  // b re-armed the guard
  EXPECT_EQ(DecideExternalOpen(a, guard, 1, opener), ExternalOpenOutcome::Opened);     // clock went back
  EXPECT_EQ(opened.size(), 5u);
  // A refused open still arms the guard, so a failing link is not retried at once.
  RepeatOpenGuard failing;
  auto refuse = [](const std::string&) { return false; };
  EXPECT_EQ(DecideExternalOpen(a, failing, 0, refuse), ExternalOpenOutcome::Failed);
  EXPECT_EQ(DecideExternalOpen(a, failing, 10, refuse), ExternalOpenOutcome::Repeated);
  RepeatOpenGuard none;
  EXPECT_EQ(DecideExternalOpen(a, none, 0, nullptr), ExternalOpenOutcome::Failed);
}

TEST(StartUrl, ReplacesTheBuildParameters) {
  const BuildInfo build{"1.3.5", "win", "30"};
  struct Case {
    const char* page;
    BuildInfo info;
    const char* start;
  } cases[] = {
      {"https://app.korvane.example/?embed=archicad", build,
       "https://app.korvane.example/?embed=archicad&v=1.3.5&os=win&hv=30"},
      {"https://app.korvane.example/?v=9&embed=archicad&hv=1#top", build,
       "https://app.korvane.example/?embed=archicad&v=1.3.5&os=win&hv=30#top"},
      {"https://a/p", build, "https://a/p?v=1.3.5&os=win&hv=30"},
      {"https://a/p?&&v=1&#f?x", {"", "win", ""}, "https://a/p?os=win#f?x"},
      {"https://a/p?vv=1&v", {"", "", ""}, "https://a/p?vv=1"},
      {"https://a/p#f", {"", "", ""}, "https://a/p#f"},
      {"https://a/p", {"1 2", "a/b~c", ""}, "https://a/p?v=1%202&os=a%2Fb~c"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildStartUrl(c.page, c.info), c.start) << c.page;
  EXPECT_EQ(PercentEncode("a/b~c"), "a%2Fb~c");
  EXPECT_EQ(PercentEncode("\xc3\xa9"), "%C3%A9");
}

}  // namespace
}  // namespace Korvane
