/*
 * Checks how an upload address is split into scheme, host and port, and which sentence is given
 * when it is refused. The tables pass a URL to CheckUploadUrl and compare both of its outputs, the
 * parts and the error text, on success as well as on refusal. Separate tests cover the exact
 * length limit and outputs left over from an earlier call. The last test covers the lowercase
 * version 4 UUID rule.
 */
#include "Protocol/UploadUrl.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane::CadV2 {
namespace {

struct AcceptedUrl {
  std::string url;
  std::string scheme;
  std::string host;
  std::int32_t port;
  bool portGiven;
};

TEST(CheckUploadUrl, AcceptsAndSplitsGoodAddresses) {
  // Scheme and host are expected in lower case, and an IPv6 host keeps its brackets. Without a
  // written port, https yields 443 and http yields 80. The host may end at a slash, at a question
  // mark or at the end of the text.
  const AcceptedUrl cases[] = {
      {"https://uploads.example.com/models/a.glb?sig=abc&x=1", "https", "uploads.example.com", 443, false},
      {"HTTPS://Uploads.Example.COM:8443/put", "https", "uploads.example.com", 8443, true},
      {"http://localhost/put", "http", "localhost", 80, false},
      {"http://LocalHost:8080", "http", "localhost", 8080, true},
      {"http://127.0.0.1:1/x", "http", "127.0.0.1", 1, true},
      {"https://[::1]:65535/x", "https", "[::1]", 65535, true},
      {"https://[FE80::1]", "https", "[fe80::1]", 443, false},
      {"https://host?query", "https", "host", 443, false},
  };
  for (const auto& c : cases) {
    UploadUrlParts parts;
    // Starts out non-empty so that a successful call has to clear it.
    std::string error = "stale";
    EXPECT_TRUE(CheckUploadUrl(c.url, parts, error)) << c.url << ": " << error;
    EXPECT_EQ(error, "") << c.url;
    EXPECT_EQ(parts.scheme, c.scheme) << c.url;
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(parts.port, c.port) << c.url;
    EXPECT_EQ(parts.portGiven, c.portGiven) << c.url;
  }
}

TEST(CheckUploadUrl, RefusesWithTheFirstBrokenRule) {
  const std::string len = "uploadUrl must be 1-4096 characters";
  const std::string printable = "uploadUrl must be printable ASCII without spaces or backslashes";
  const std::string fragment = "uploadUrl must not carry a fragment";
  const std::string noScheme = "uploadUrl has no scheme";
  const std::string scheme = "uploadUrl must be https (or http to 127.0.0.1 or localhost)";
  const std::string noHost = "uploadUrl must name a host";
  const std::string userInfo = "uploadUrl must not carry user info";
  const std::string badHost = "uploadUrl has a malformed host";
  const std::string port = "uploadUrl port must be 1-65535";
  const std::string http = "uploadUrl over http must go to 127.0.0.1 or localhost";
  const std::string longTail(4097 - std::string("https://h/").size(), 'a');
  const struct {
    std::string url;
    std::string error;
  } cases[] = {
      {"", len},
      {"https://h/" + longTail, len},
      {"https://h/a b", printable},
      {"https://h/a\\b", printable},
      {"https://h/\x7f", printable},
      {"https://h/\xc3\xa9", printable},
      {"https://h/\t", printable},
      {"ftp://h/x#frag", fragment},  // the fragment rule comes before the scheme rules
      {"https://h/#", fragment},
      {"no-colon-here", noScheme},
      {":https//h", noScheme},
      {"1https://h", noScheme},
      {"ht_tp://h", noScheme},
      {"ftp://h/x", scheme},
      {"https+x://h", scheme},
      {"https:h/x", noHost},
      {"https:/h", noHost},
      {"https:", noHost},
      {"https:///x", noHost},
      {"https://", noHost},
      {"https://?q", noHost},
      {"https://user@h/x", userInfo},
      {"https://h/a@b", ""},  // an '@' in the path is not user info
      {"https://ho_st/x", badHost},
      {"https://[::1/x", badHost},
      {"https://[::1]x/", badHost},
      {"https://[]/x", badHost},
      {"https://[::g]/x", badHost},
      {"https://:443/x", noHost},
      {"https://h:/x", port},
      {"https://h:0/x", port},
      {"https://h:65536/x", port},
      {"https://h:123456/x", port},
      {"https://h:44a/x", port},
      {"https://[::1]:/x", port},
      {"http://example.com/x", http},
      {"http://192.168.1.2/x", http},
      {"http://[::1]:8080/x", http},
      {"http://127.0.0.2/x", http},
  };
  for (const auto& c : cases) {
    UploadUrlParts parts;
    std::string error;
    const bool ok = CheckUploadUrl(c.url, parts, error);
    // An empty expected error doubles as the mark of an accepted URL.
    EXPECT_EQ(ok, c.error.empty()) << c.url;
    EXPECT_EQ(error, c.error) << c.url;
    if (!ok) {
      EXPECT_EQ(parts.scheme, "") << c.url;
      EXPECT_EQ(parts.host, "") << c.url;
      EXPECT_EQ(parts.port, 0) << c.url;
      EXPECT_FALSE(parts.portGiven) << c.url;
    }
  }
}

TEST(CheckUploadUrl, LengthLimitIsInclusive) {
  const std::string head = "https://h/";
  UploadUrlParts parts;
  std::string error;
  // 10 characters of head plus 4086 of filler make exactly 4096, the longest accepted URL.
  EXPECT_TRUE(CheckUploadUrl(head + std::string(4096 - head.size(), 'a'), parts, error)) << error;
}

TEST(CheckUploadUrl, ResetsOutputsFromAnEarlierCall) {
  // Outputs may be reused between calls. If the old values survived a refusal, a caller could take
  // the earlier host for the new one.
  UploadUrlParts parts{"https", "old", 1, true};
  std::string error = "old error";
  EXPECT_FALSE(CheckUploadUrl("ftp://x", parts, error));
  EXPECT_EQ(parts.host, "");
  EXPECT_FALSE(parts.portGiven);
}

// The third group must start with 4 and the fourth with 8, 9, a or b; the accepted rows cover all
// four. This is stricter than IsCanonicalRequestId, which also takes upper case and version 1.
TEST(IsLowercaseUuidV4, AcceptsOnlyLowercaseVersion4) {
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {"7c9e6679-7425-40de-944b-e07fc1f90ae7", true},
      {"00000000-0000-4000-8000-000000000000", true},
      {"00000000-0000-4000-9000-000000000000", true},
      {"00000000-0000-4000-b000-000000000000", true},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},  // upper case
      {"0f8fad5b-d9cb-469f-a165-70867728950E", false},
      {"0f8fad5b-d9cb-369f-a165-70867728950e", false},  // version 3
      {"0f8fad5b-d9cb-469f-c165-70867728950e", false},  // variant c
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},   // 35 characters
      {"0f8fad5b-d9cb-469f-a165-70867728950ee", false},
      {"0f8fad5bd-9cb-469f-a165-70867728950e", false},  // hyphen misplaced
      {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
      {"", false},
  };
  // The row with the misplaced hyphen still has 36 characters, so a length check alone would let
  // it through.
  for (const auto& c : cases) EXPECT_EQ(IsLowercaseUuidV4(c.text), c.ok) << c.text;
}

}  // namespace
}  // namespace Korvane::CadV2
