/*
 * Checks ES256 signatures by hashing the signing input and handing digest, key and signature to
 * the platform's P-256 operations. A failed hash counts as a failed verification.
 */
#include "Protocol/Es256.h"

#include "Platform/Crypto/P256.h"

namespace Korvane::CadV2 {

bool Sha256Cng(std::string_view text, std::array<std::uint8_t, 32>& digest) {
  if (text.size() > 4294967295u) return false;
  return Platform::Crypto::Sha256(text, digest);
}

bool EcdsaP256KeyUsable(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y) {
  return Platform::Crypto::P256PublicKeyImports(x.data(), x.size(), y.data(), y.size());
}

bool VerifyEs256(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y, std::string_view signingInput,
                 const std::vector<std::uint8_t>& signature) {
  // The raw form is r and s at 32 bytes each, so any other length is refused before hashing.
  if (signature.size() != 64) return false;
  std::array<std::uint8_t, 32> digest{};
  if (!Sha256Cng(signingInput, digest)) return false;
  return Platform::Crypto::VerifyP256Digest(x.data(), x.size(), y.data(), y.size(), digest, signature.data(),
                                            signature.size());
}

}  // namespace Korvane::CadV2
