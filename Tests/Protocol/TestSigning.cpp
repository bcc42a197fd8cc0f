/*
 * Makes the keys, signatures and tokens the tests need, using OpenSSL. MintToken encodes header
 * and payload, has SigningKey sign the joined text, and appends the signature as a third part.
 * OpenSSL signs in DER, so SignRaw unpacks that into fixed 64-byte r||s, and RawToDer goes the
 * other way. A SigningKey owns its OpenSSL key and frees it when destroyed.
 */
#include "TestSigning.h"

#include "Foundation/Base64.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

namespace Korvane::CadV2::Testing {
namespace {

EVP_PKEY* Pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

// An uncompressed point is 65 bytes: a one-byte prefix, 32 bytes of X and 32 of Y. A compressed
// one has 33 and is rejected, as X and Y slice at fixed offsets.
std::vector<std::uint8_t> PublicPoint(EVP_PKEY* key) {
  std::vector<std::uint8_t> point(65);
  std::size_t size = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(), &size) != 1 ||
      size != 65) {
    throw std::runtime_error("no uncompressed public point");
  }
  return point;
}

}  // namespace

// Takes ownership of pkey. Copying is deleted, so the destructor frees it once.
SigningKey::SigningKey(void* pkey) : pkey_(pkey) {
  // Uncompressed points make the public half readable as X and Y.
  EVP_PKEY_set_utf8_string_param(Pkey(pkey_), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed");
}

SigningKey::~SigningKey() { EVP_PKEY_free(Pkey(pkey_)); }

std::shared_ptr<SigningKey> SigningKey::BuildKey() {
  const std::string path = KORVANE_TEST_SIGNING_KEY_PEM;
  // An empty path means no private key and gives null, which lets tests skip. A path that cannot
  // be opened or read throws instead.
  if (path.empty()) return nullptr;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) throw std::runtime_error("cannot open the build's signing key " + path);
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  if (key == nullptr) throw std::runtime_error("cannot read the build's signing key");
  return std::shared_ptr<SigningKey>(new SigningKey(key));
}

std::shared_ptr<SigningKey> SigningKey::Generate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("cannot make a P-256 key");
  return std::shared_ptr<SigningKey>(new SigningKey(key));
}

// Throws when OpenSSL cannot sign. The input is hashed here, so callers pass the text itself and
// not a digest.
std::vector<std::uint8_t> SigningKey::SignRaw(std::string_view input) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t size = 0;
  std::vector<std::uint8_t> der;
  bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, Pkey(pkey_)) == 1 &&
            EVP_DigestSign(ctx, nullptr, &size, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  if (ok) {
    der.resize(size);
    ok = EVP_DigestSign(ctx, der.data(), &size, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    // The first call gave an upper bound; DER integers vary in length, so the real signature may
    // be shorter and the spare bytes must go.
    der.resize(size);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("signing failed");
  // d2i_ECDSA_SIG advances the pointer it is given, hence a separate cursor.
  const unsigned char* cursor = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size()));
  std::vector<std::uint8_t> raw(64);
  // Pads with leading zeros to 32 bytes. Without that, a 31-byte r would shift s and shorten the
  // signature.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return raw;
}

std::vector<std::uint8_t> SigningKey::X() const {
  const auto point = PublicPoint(Pkey(pkey_));
  return {point.begin() + 1, point.begin() + 33};
}

std::vector<std::uint8_t> SigningKey::Y() const {
  const auto point = PublicPoint(Pkey(pkey_));
  return {point.begin() + 33, point.end()};
}

std::string SigningKey::XBase64Url() const { return B64(X()); }
std::string SigningKey::YBase64Url() const { return B64(Y()); }

std::vector<std::uint8_t> GroupOrder() {
  return FromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
}

// Expects s between 1 and n - 1; for s = 1 the result is n - 1, and a second call gives s back.
std::vector<std::uint8_t> NegateModOrder(const std::vector<std::uint8_t>& s) {
  const auto n = GroupOrder();
  BIGNUM* bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM* bs = BN_bin2bn(s.data(), static_cast<int>(s.size()), nullptr);
  BN_sub(bn, bn, bs);
  std::vector<std::uint8_t> out(32);
  BN_bn2binpad(bn, out.data(), 32);
  BN_free(bn);
  BN_free(bs);
  return out;
}

// Reads 64 bytes from raw, so a shorter vector is not allowed.
std::vector<std::uint8_t> RawToDer(const std::vector<std::uint8_t>& raw) {
  ECDSA_SIG* sig = ECDSA_SIG_new();
  // sig takes over both numbers, so freeing sig frees them too.
  ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), 32, nullptr), BN_bin2bn(raw.data() + 32, 32, nullptr));
  const int size = i2d_ECDSA_SIG(sig, nullptr);
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  unsigned char* cursor = der.data();
  i2d_ECDSA_SIG(sig, &cursor);
  ECDSA_SIG_free(sig);
  return der;
}

// Expects hex digits in either case: "4f" gives 4 * 16 + 15 = 79. An odd last digit is dropped.
std::vector<std::uint8_t> FromHex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  }
  return out;
}

std::string B64(std::string_view bytes) { return Base64UrlEncode(bytes); }
std::string B64(const std::vector<std::uint8_t>& bytes) { return Base64UrlEncode(bytes.data(), bytes.size()); }

// The signature covers the encoded text, not the JSON. Neither text is parsed, so malformed ones
// can be signed too.
std::string MintToken(const SigningKey& key, std::string_view headerJson, std::string_view payloadJson) {
  const std::string input = B64(headerJson) + "." + B64(payloadJson);
  return input + "." + B64(key.SignRaw(input));
}

}  // namespace Korvane::CadV2::Testing
