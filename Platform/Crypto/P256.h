#pragma once
// The three cryptographic operations that signed commands need from the platform:
// SHA-256 of a byte text, import of a P-256 public key from its raw X and Y coordinates
// (refusing points off the curve), and verification of a raw 64-byte r||s signature over a
// 32-byte digest. Everything above these (token form, key rules) is the add-on's own code.
//
// Backed by OpenSSL's libcrypto in this port. Each call opens and frees its own handles;
// nothing is cached, so the functions are safe on any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Platform::Crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes. False (out unspecified) when the provider fails.
bool Sha256(std::string_view bytes, Sha256Digest& out);

// True when x and y are 32 bytes each and name a point of P-256 that imports as a public key.
bool P256PublicKeyImports(const std::uint8_t* x, std::size_t xSize, const std::uint8_t* y, std::size_t ySize);

// True when signature (r then s, 32 bytes each, big-endian) is a valid ECDSA signature of
// digest under the P-256 public key (x, y). Any other signature length, r or s of 0 or not
// below the group order, or a key that does not import gives false.
bool VerifyP256Digest(const std::uint8_t* x, std::size_t xSize, const std::uint8_t* y, std::size_t ySize,
                      const Sha256Digest& digest, const std::uint8_t* signature, std::size_t signatureSize);

}  // namespace Platform::Crypto
