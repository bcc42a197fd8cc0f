/*
 * Turns compiled-in key texts into a set of decoded P-256 keys that token checks search by id.
 * ForThisBuild goes through ProductionTrustedKeys to Build, which filters the entries and falls
 * back to Empty when none is left. An empty set is a working state: Find returns null for any id,
 * and the summary gives the reason.
 */
#include "Protocol/TrustedKeySet.h"

#include "Foundation/Base64.h"
#include "Protocol/Es256.h"

// The public half of the signing key, written by the build's configuration.
#include "KorvaneTrustedKey.h"

namespace Korvane::CadV2 {
namespace {

// Only text is folded to lower case, so prefix must be given in lower case: "Dev-1" matches
// "dev-", but a prefix "Dev-" would match nothing.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string JoinIds(const std::vector<TrustedKey>& keys) {
  std::string joined;
  for (const TrustedKey& key : keys) {
    if (!joined.empty()) joined += ", ";
    joined += key.keyId;
  }
  return joined;
}

}  // namespace

bool IsUsableKeyId(const std::string& keyId) {
  return !keyId.empty() && !StartsWithIgnoringCase(keyId, "dev-") && !StartsWithIgnoringCase(keyId, "test-");
}

TrustedKeySet TrustedKeySet::Empty(const std::string& reason) {
  TrustedKeySet set;
  set.description_ = reason + "; every cad.command is refused UNKNOWN_KEY";
  set.summary_ = "no trusted key: " + reason;
  return set;
}

TrustedKeySet TrustedKeySet::Build(const std::vector<TrustedKeyEntry>& entries, const std::string& label,
                                   const std::string& environment, const std::string& emptyReason) {
  TrustedKeySet set;
  for (const TrustedKeyEntry& entry : entries) {
    if (entry.keyId == nullptr || entry.x == nullptr || entry.y == nullptr) continue;
    const std::string keyId = entry.keyId;
    // Find sees the keys kept so far. An entry that failed to decode therefore does not block a
    // later one with the same id.
    if (!IsUsableKeyId(keyId) || set.Find(keyId) != nullptr) continue;
    TrustedKey key{keyId, {}, {}};
    if (!Base64UrlDecode(entry.x, key.x) || !Base64UrlDecode(entry.y, key.y)) continue;
    // Decoding proves the base64url form alone; this tests the coordinates as a key before it can
    // be trusted.
    if (!EcdsaP256KeyUsable(key.x, key.y)) continue;
    set.keys_.push_back(std::move(key));
  }
  if (set.keys_.empty()) return Empty(emptyReason);
  const std::string ids = JoinIds(set.keys_);
  set.description_ =
      label + ": " + std::to_string(set.keys_.size()) + " compiled-in " + environment + " key(s) " + ids;
  set.summary_ = "trusted: " + ids;
  return set;
}

// The pointer leads into keys_ and is valid only while this set lives and is not assigned to.
const TrustedKey* TrustedKeySet::Find(const std::string& keyId) const {
  for (const TrustedKey& key : keys_) {
    if (key.keyId == keyId) return &key;
  }
  return nullptr;
}

std::vector<std::string> TrustedKeySet::KeyIds() const {
  std::vector<std::string> ids;
  for (const TrustedKey& key : keys_) ids.push_back(key.keyId);
  return ids;
}

TrustedKeySet ProductionTrustedKeys() {
  // Built once, on the first call. If a constant is null or unusable, Build skips the entry and
  // returns the empty set.
  static const std::vector<TrustedKeyEntry> kCompiledIn = {{BuildKey::kKeyId, BuildKey::kX, BuildKey::kY}};
  return TrustedKeySet::Build(kCompiledIn, "production build", "production",
                              "no usable production key compiled in (only a production build carries the production "
                              "KMS key)");
}

TrustedKeySet TrustedKeySet::ForThisBuild() { return ProductionTrustedKeys(); }

}  // namespace Korvane::CadV2
