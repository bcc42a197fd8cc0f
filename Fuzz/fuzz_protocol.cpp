// Page texts through the parser and the signed-command check.
//
// The first byte picks the road. Road 0 hands the rest to ParseMessage as a page text and,
// for a parsed "cad.command", to CheckSignedCommand with this build's keys. Road 1 splits the
// rest at the first NUL into a token header and a token payload, signs them with a key made
// for this run and sends the token through a command envelope, so that the claims, the
// bindings and the command validation behind the signature are reached as well.

#include "Foundation/Base64.h"
#include "Protocol/ParseMessage.h"
#include "Protocol/SignedCommand.h"
#include "Protocol/TrustedKeySet.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Korvane;
using namespace Korvane::CadV2;

constexpr char kFuzzKeyId[] = "prod-f0220000000000ff";

struct FuzzKey {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  std::string x, y;
  TrustedKeySet keys;

  FuzzKey() {
    if (key == nullptr) std::abort();
    unsigned char point[65];
    std::size_t size = 0;
    EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed");
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &size) != 1 || size != 65) {
      std::abort();
    }
    x = Base64UrlEncode(point + 1, 32);
    y = Base64UrlEncode(point + 33, 32);
    keys = TrustedKeySet::Build({{kFuzzKeyId, x.c_str(), y.c_str()}}, "fuzz", "fuzz", "no fuzz key");
  }

  std::string Sign(const std::string& input) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::vector<unsigned char> der(80);
    std::size_t derSize = der.size();
    const bool ok = EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestSign(ctx, der.data(), &derSize, reinterpret_cast<const unsigned char*>(input.data()),
                                   input.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) std::abort();
    const unsigned char* cursor = der.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(derSize));
    unsigned char raw[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32);
    ECDSA_SIG_free(sig);
    return Base64UrlEncode(raw, sizeof raw);
  }
};

const FuzzKey& Key() {
  static const FuzzKey key;
  return key;
}

TokenBinding Binding(const Message& message) {
  TokenBinding binding;
  binding.hostTimeSeconds = 1'800'000'000;
  binding.hostKind = "archicad";
  binding.bridgeInstanceId = message.host.has_value() ? message.host->bridgeInstanceId : "bridge-1";
  return binding;
}

void ParseAndCheck(const std::string& text, const TrustedKeySet& keys) {
  const ParseResult parsed = ParseMessage(text);
  bool undecided = false;
  LooksLikeV2(text, undecided);
  if (!parsed.parsed.has_value() || parsed.parsed->type != "cad.command") return;
  const SignedCommandCheck check = CheckSignedCommand(*parsed.parsed, keys, Binding(*parsed.parsed));
  // A verdict is either a message or a refusal with a code and a sentence.
  if (check.parsed.has_value() != check.code.empty()) std::abort();
  if (!check.parsed.has_value() && check.message.empty()) std::abort();
}

std::string CommandEnvelope(const std::string& token) {
  std::string quoted;
  for (char c : token) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return R"({"v":2,"type":"cad.command","id":"6a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b",)"
         R"("issuedAt":"2027-01-15T08:00:00.000Z","expiresAt":"2027-01-15T08:00:10.000Z",)"
         R"("nonce":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
         R"("host":{"kind":"archicad","bridgeInstanceId":"bridge-1","sessionId":"session-1"},)"
         R"("document":{"id":"doc-1","revision":"r0a1b2c3d-4"},"payload":{"token":")" +
         quoted + R"("}})";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    static const TrustedKeySet buildKeys = TrustedKeySet::ForThisBuild();
    ParseAndCheck(rest, buildKeys);
    return 0;
  }
  const std::size_t split = rest.find('\0');
  const std::string header = split == std::string::npos ? rest : rest.substr(0, split);
  const std::string claims = split == std::string::npos ? std::string() : rest.substr(split + 1);
  const std::string input = Base64UrlEncode(header) + "." + Base64UrlEncode(claims);
  ParseAndCheck(CommandEnvelope(input + "." + Key().Sign(input)), Key().keys);
  return 0;
}
