/*
 * Checks how a set of trusted public keys is built from raw entries, looked up and described.
 * EntryList collects id, X and Y texts, Build filters them, and the results are read through
 * KeyIds, Find, Summary and Description. Freshly generated key pairs supply the points, so lookups
 * are compared with the generator's own coordinates. The remaining tests look at the key
 * configured for this build, the file mode of its private key, and the id rule by itself.
 */
#include "Protocol/TrustedKeySet.h"

#include "KorvaneTrustedKey.h"
#include "TestSigning.h"

#include <gtest/gtest.h>

#include <deque>

#include <sys/stat.h>

namespace Korvane::CadV2 {
namespace {

using Testing::B64;
using Testing::SigningKey;

// Handed to Build and reused in the expected texts, so the tests check that the reason is passed
// through unchanged.
const char* kReason = "no usable production key compiled in (only a production build carries the production KMS key)";

// Keeps the texts alive for the entries that point into them.
struct EntryList {
  // A deque leaves existing elements in place when it grows at the end. A vector could move them,
  // and the c_str() pointers already stored in entries would then dangle, above all for short
  // strings kept inside the string object.
  std::deque<std::string> texts;
  std::vector<TrustedKeyEntry> entries;

  void Add(const std::string& id, const std::string& x, const std::string& y) {
    entries.push_back({Keep(id), Keep(x), Keep(y)});
  }
  // Stores the pointers as given. That allows null, which a std::string cannot be built from, but
  // the texts must outlive the list, as literals do.
  void AddRaw(const char* id, const char* x, const char* y) { entries.push_back({id, x, y}); }
  const char* Keep(const std::string& text) { return texts.emplace_back(text).c_str(); }
};

TEST(TrustedKeySet, KeepsUsableEntriesInOrderAndSkipsTheRest) {
  const auto a = SigningKey::Generate();
  const auto b = SigningKey::Generate();
  const auto c = SigningKey::Generate();
  std::string offCurveY = c->YBase64Url();
  // The choice between 'A' and 'B' guarantees a real change. Unpadded base64url turns 32 bytes
  // into 43 characters, and all six bits of character 40 carry data, so the text still decodes to
  // 32 bytes and only the curve check can refuse it.
  offCurveY[40] = offCurveY[40] == 'A' ? 'B' : 'A';
  const std::vector<std::uint8_t> ax = a->X();
  // One byte short here and one byte long below: near misses on both sides of the required 32
  // bytes.
  const std::string x31 = B64(std::vector<std::uint8_t>(ax.begin(), ax.end() - 1));
  std::vector<std::uint8_t> x33 = ax;
  x33.push_back(0);

  EntryList list;
  // This entry and the next four carry b's valid point, so the id is the only thing that can get
  // them dropped.
  list.Add("dev-0000000000000001", b->XBase64Url(), b->YBase64Url());
  list.Add("DEV-0000000000000002", b->XBase64Url(), b->YBase64Url());
  list.Add("Test-0000000000000003", b->XBase64Url(), b->YBase64Url());
  list.Add("tEsT-0000000000000004", b->XBase64Url(), b->YBase64Url());
  list.Add("", b->XBase64Url(), b->YBase64Url());
  // Null pointers must lead to a skipped entry, just as unusable text does.
  list.AddRaw(nullptr, "x", "y");
  list.AddRaw("prod-000000000000000f", nullptr, "y");
  list.Add("prod-0000000000000005", x31, a->YBase64Url());            // X of 31 bytes
  list.Add("prod-0000000000000005", B64(x33), a->YBase64Url());       // X of 33 bytes
  list.Add("prod-0000000000000005", a->XBase64Url() + "=", a->YBase64Url());  // not base64url
  // Three unusable entries with this id came earlier; they must not reserve it, since duplicates
  // count against kept entries only.
  list.Add("prod-0000000000000005", a->XBase64Url(), a->YBase64Url());  // judged on its own: kept
  // Uses b's point so that the lookup below, which expects a's coordinates, proves that the first
  // kept entry wins.
  list.Add("prod-0000000000000005", b->XBase64Url(), b->YBase64Url());  // duplicate id: dropped
  list.Add("prod-0000000000000006", c->XBase64Url(), offCurveY);        // off the curve
  // The same point as in the dropped duplicate is accepted under a new id: ids must be unique,
  // points need not be.
  list.Add("prod-0000000000000007", b->XBase64Url(), b->YBase64Url());
  list.Add("development-key", c->XBase64Url(), c->YBase64Url());        // no dev- prefix: kept

  const TrustedKeySet set = TrustedKeySet::Build(list.entries, "production build", "production", kReason);
  EXPECT_EQ(set.KeyIds(), (std::vector<std::string>{"prod-0000000000000005", "prod-0000000000000007", "development-key"}));
  // Has to be an ASSERT, because the next lines dereference the result.
  ASSERT_NE(set.Find("prod-0000000000000005"), nullptr);
  EXPECT_EQ(set.Find("prod-0000000000000005")->x, a->X());
  EXPECT_EQ(set.Find("prod-0000000000000005")->y, a->Y());
  // Lookup is exact: neither another letter case nor a trailing blank finds the key.
  EXPECT_EQ(set.Find("PROD-0000000000000005"), nullptr);
  EXPECT_EQ(set.Find("prod-0000000000000005 "), nullptr);
  EXPECT_EQ(set.Summary(), "trusted: prod-0000000000000005, prod-0000000000000007, development-key");
  EXPECT_EQ(set.Description(),
            "production build: 3 compiled-in production key(s) prod-0000000000000005, prod-0000000000000007, "
            "development-key");
}

TEST(TrustedKeySet, WithoutUsableEntriesIsEmptyWithTheReason) {
  const auto a = SigningKey::Generate();
  EntryList list;
  list.Add("test-0000000000000001", a->XBase64Url(), a->YBase64Url());
  const TrustedKeySet set = TrustedKeySet::Build(list.entries, "production build", "production", kReason);
  EXPECT_TRUE(set.Keys().empty());
  EXPECT_EQ(set.Summary(), std::string("no trusted key: ") + kReason);
  EXPECT_EQ(set.Description(), std::string(kReason) + "; every cad.command is refused UNKNOWN_KEY");
  // An empty input and one whose entries were all dropped give the same summary. The labels "l"
  // and "e" differ from those above, so the summary cannot depend on them.
  EXPECT_EQ(TrustedKeySet::Build({}, "l", "e", kReason).Summary(), set.Summary());
}

TEST(TrustedKeySet, ThisBuildTrustsExactlyItsConfiguredKey) {
  const TrustedKeySet set = TrustedKeySet::ForThisBuild();
  const std::string id = BuildKey::kKeyId;
  // Stops the test if the key is absent, before Find(id) is dereferenced below.
  ASSERT_EQ(set.KeyIds(), std::vector<std::string>{id});
  EXPECT_EQ(set.Summary(), "trusted: " + id);
  EXPECT_EQ(set.Description(), "production build: 1 compiled-in production key(s) " + id);
  // "prod-" takes 5 characters, which leaves 16 for the rest of the id.
  EXPECT_EQ(id.size(), 21u);
  // Searching backwards from position 0 can match at the start only, so this is a prefix test.
  EXPECT_EQ(id.rfind("prod-", 0), 0u);
  // The coordinates can be compared only when the build's signing key is at hand; otherwise the id
  // checks above stand alone.
  if (const auto key = SigningKey::BuildKey()) {
    EXPECT_EQ(set.Find(id)->x, key->X());
    EXPECT_EQ(set.Find(id)->y, key->Y());
  }
}

TEST(TrustedKeySet, TheBuildTreesPrivateKeyIsReadableByItsOwnerOnly) {
  const std::string path = KORVANE_TEST_SIGNING_KEY_PEM;
  if (path.empty()) GTEST_SKIP() << "this build was given its trusted key";
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask drops the file type bits from st_mode. 0600 means read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(IsUsableKeyId, RefusesEmptyAndDeveloperPrefixesInAnyCase) {
  const struct {
    const char* id;
    bool usable;
  } cases[] = {{"prod-0123456789abcdef", true}, {"", false},        {"dev-", false},     {"Dev-x", false},
               {"dEV-x", false},                {"test-x", false},  {"TEST-x", false},   {"tEst-x", false},
               {"dev", true},                   {"devx", true},     {"testing", true},   {" dev-x", true}};
  // The hyphen is part of the refused prefix, so "dev", "devx" and "testing" pass while a bare
  // "dev-" fails. A leading blank moves the prefix away from the start, and " dev-x" passes.
  for (const auto& c : cases) EXPECT_EQ(IsUsableKeyId(c.id), c.usable) << c.id;
}

}  // namespace
}  // namespace Korvane::CadV2
