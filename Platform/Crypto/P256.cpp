/*
 * Wraps libcrypto calls for hashing, key import and signature checking, with each handle owned by
 * a smart pointer so that early returns free it. Verification runs in a fixed order: check the
 * signature length, import and check the key, convert the signature to DER, then verify against a
 * digest the caller has already computed. Failures at any step come back as false or null, with no
 * reason given.
 */
#include "Platform/Crypto/P256.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace Platform::Crypto {
namespace {

// The free function is a template argument, so the deleter holds no data and each alias names its
// matching OpenSSL call.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

constexpr std::size_t kCoordinateSize = 32;

// Builds the public key from the uncompressed point 0x04 || X || Y and checks that the point
// lies on the curve; null when it does not.
PkeyPtr ImportPublicKey(const std::uint8_t* x, std::size_t xSize, const std::uint8_t* y, std::size_t ySize) {
  // The sizes are checked before the copies below, which read exactly 32 bytes from each pointer.
  if (x == nullptr || y == nullptr || xSize != kCoordinateSize || ySize != kCoordinateSize) return nullptr;
  std::uint8_t point[1 + 2 * kCoordinateSize];
  point[0] = 0x04;
  std::copy(x, x + kCoordinateSize, point + 1);
  std::copy(y, y + kCoordinateSize, point + 1 + kCoordinateSize);

  ParamBldPtr builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) != 1) return nullptr;
  if (OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1) return nullptr;
  ParamPtr params(OSSL_PARAM_BLD_to_param(builder.get()));
  if (!params) return nullptr;

  PkeyCtxPtr fromCtx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!fromCtx || EVP_PKEY_fromdata_init(fromCtx.get()) != 1) return nullptr;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_fromdata(fromCtx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
  // Ownership passes to key at once, so a failed public check below still frees the imported key.
  PkeyPtr key(raw);

  // The import decodes the point; the public check confirms it is on the curve and not the
  // point at infinity, whatever the decoder already enforced.
  PkeyCtxPtr checkCtx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!checkCtx || EVP_PKEY_public_check(checkCtx.get()) != 1) return nullptr;
  return key;
}

// Raw r||s to the DER form that libcrypto verifies. r and s are taken as unsigned
// big-endian numbers; their range is judged by the verifier.
bool RawSignatureToDer(const std::uint8_t* signature, std::vector<std::uint8_t>& der) {
  SigPtr sig(ECDSA_SIG_new());
  if (!sig) return false;
  BIGNUM* r = BN_bin2bn(signature, kCoordinateSize, nullptr);
  BIGNUM* s = BN_bin2bn(signature + kCoordinateSize, kCoordinateSize, nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds. Until then they belong to this
  // function and must be freed here; BN_free accepts null, so it does not matter which one failed.
  if (r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // The first call only measures. DER length varies because leading zero bytes are dropped and a
  // number whose top bit is set gains one, up to 72 bytes in total here.
  const int size = i2d_ECDSA_SIG(sig.get(), nullptr);
  if (size <= 0) return false;
  der.resize(static_cast<std::size_t>(size));
  // The encoder advances the pointer it is given, so it gets a copy and not the vector's own
  // start.
  std::uint8_t* cursor = der.data();
  return i2d_ECDSA_SIG(sig.get(), &cursor) == size;
}

}  // namespace

bool Sha256(std::string_view bytes, Sha256Digest& out) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  unsigned int size = 0;
  return EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), out.data(), &size) == 1 && size == out.size();
}

bool P256PublicKeyImports(const std::uint8_t* x, std::size_t xSize, const std::uint8_t* y, std::size_t ySize) {
  return ImportPublicKey(x, xSize, y, ySize) != nullptr;
}

bool VerifyP256Digest(const std::uint8_t* x, std::size_t xSize, const std::uint8_t* y, std::size_t ySize,
                      const Sha256Digest& digest, const std::uint8_t* signature, std::size_t signatureSize) {
  // The exact length matters because the conversion reads 64 bytes without being told the size.
  if (signature == nullptr || signatureSize != 2 * kCoordinateSize) return false;
  PkeyPtr key = ImportPublicKey(x, xSize, y, ySize);
  if (!key) return false;
  std::vector<std::uint8_t> der;
  if (!RawSignatureToDer(signature, der)) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return false;
  // Only 1 means a valid signature; 0 and negative error codes must both become false, so the
  // result cannot be used as a bool directly.
  return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), digest.data(), digest.size()) == 1;
}

}  // namespace Platform::Crypto
