#pragma once
// ES256 (ECDSA over P-256 with SHA-256) as signed commands use it, over the platform's
// three cryptographic operations. Nothing is cached between calls.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Korvane::CadV2 {

// SHA-256 of the text through the platform's provider; false on failure or above
// 4,294,967,295 bytes (the most one provider call takes on the host platform).
[[nodiscard]] bool Sha256Cng(std::string_view text, std::array<std::uint8_t, 32>& digest);

// True when X and Y are 32 bytes each and import as a P-256 public key (a point on the curve).
bool EcdsaP256KeyUsable(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y);

// True when signature is a valid raw r||s signature (64 bytes) of the signing input's SHA-256
// under the key (x, y). No low-S rule: the platform accepts either s of a valid pair.
[[nodiscard]] bool VerifyEs256(const std::vector<std::uint8_t>& x, const std::vector<std::uint8_t>& y,
                               std::string_view signingInput, const std::vector<std::uint8_t>& signature);

}  // namespace Korvane::CadV2
