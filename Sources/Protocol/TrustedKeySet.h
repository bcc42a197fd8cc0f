#pragma once
// The build's trusted ES256 public keys. Built once when the write host is constructed and
// only read afterwards, so concurrent readers need no lock.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::CadV2 {

// One entry of a key list: key id, X and Y as base64url texts; a null text is absent.
struct TrustedKeyEntry {
  const char* keyId = nullptr;
  const char* x = nullptr;
  const char* y = nullptr;
};

struct TrustedKey {
  std::string keyId;
  std::vector<std::uint8_t> x;  // 32 bytes
  std::vector<std::uint8_t> y;  // 32 bytes
};

// Not empty and beginning neither with "dev-" nor with "test-" in any letter case.
bool IsUsableKeyId(const std::string& keyId);

class TrustedKeySet {
 public:
  // The set this build trusts: its compiled-in key.
  static TrustedKeySet ForThisBuild();
  // Keeps each usable entry in list order (the first of an id wins); entries that fail are
  // skipped silently. With none kept, the set is Empty(emptyReason).
  static TrustedKeySet Build(const std::vector<TrustedKeyEntry>& entries, const std::string& label,
                             const std::string& environment, const std::string& emptyReason);
  static TrustedKeySet Empty(const std::string& reason);

  const TrustedKey* Find(const std::string& keyId) const;  // exact comparison, first match
  std::vector<std::string> KeyIds() const;
  const std::vector<TrustedKey>& Keys() const { return keys_; }
  const std::string& Description() const { return description_; }  // for the log
  const std::string& Summary() const { return summary_; }          // quoted in UNKNOWN_KEY refusals

 private:
  std::vector<TrustedKey> keys_;
  std::string description_;
  std::string summary_;
};

TrustedKeySet ProductionTrustedKeys();

}  // namespace Korvane::CadV2
