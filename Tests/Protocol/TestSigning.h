#pragma once
// Signing helpers for the tests: the build's private key, ES256 signatures in the raw r||s
// form, and compact tokens made from header and payload texts.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Korvane::CadV2::Testing {

class SigningKey {
 public:
  // The private half that configuring the build made; null when the build was given a key.
  static std::shared_ptr<SigningKey> BuildKey();
  // A fresh P-256 key.
  static std::shared_ptr<SigningKey> Generate();

  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // Raw r||s over SHA-256 of the input (random k).
  std::vector<std::uint8_t> SignRaw(std::string_view input) const;
  std::string XBase64Url() const;
  std::string YBase64Url() const;
  std::vector<std::uint8_t> X() const;
  std::vector<std::uint8_t> Y() const;

 private:
  explicit SigningKey(void* pkey);
  void* pkey_;
};

// The P-256 group order n, big-endian.
std::vector<std::uint8_t> GroupOrder();
// n - s for a 32-byte s: the other valid s of the same signature.
std::vector<std::uint8_t> NegateModOrder(const std::vector<std::uint8_t>& s);
// The DER form of a raw r||s signature.
std::vector<std::uint8_t> RawToDer(const std::vector<std::uint8_t>& raw);

std::vector<std::uint8_t> FromHex(std::string_view hex);
std::string B64(std::string_view bytes);  // base64url of bytes
std::string B64(const std::vector<std::uint8_t>& bytes);

// header.payload.signature with each part base64url, signed over the first two parts.
std::string MintToken(const SigningKey& key, std::string_view headerJson, std::string_view payloadJson);

}  // namespace Korvane::CadV2::Testing
