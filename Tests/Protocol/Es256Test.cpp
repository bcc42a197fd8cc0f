/*
 * Checks ES256 signature verification, the SHA-256 digest under it and the test for a usable
 * public key. Published vectors show that correct signatures pass, and changed copies of them show
 * that each wrong length, range, key or message is refused. A signature here is r followed by s,
 * 32 bytes each, and a key is given as separate X and Y coordinates of 32 bytes. Fresh keys are
 * used where a published vector has no suitable message.
 */
#include "Protocol/Es256.h"

#include "Foundation/Base64.h"
#include "Platform/Crypto/P256.h"
#include "TestSigning.h"

#include <gtest/gtest.h>

namespace Korvane::CadV2 {
namespace {

using Testing::FromHex;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// decode the test goes on with whatever is in out.
std::vector<std::uint8_t> Decode(const std::string& text) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(Base64UrlDecode(text, out)) << text;
  return out;
}

std::vector<std::uint8_t> Concat(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::vector<std::uint8_t> out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// RFC 7515 appendix A.3: the ES256 example JWS.
struct Rfc7515 {
  std::vector<std::uint8_t> x = Decode("f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU");
  std::vector<std::uint8_t> y = Decode("x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0");
  // This is the signing input as it stands, the encoded header and payload joined by a dot. It
  // must not be decoded, since the signature covers these characters.
  std::string input =
      "eyJhbGciOiJFUzI1NiJ9.eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ";
  std::vector<std::uint8_t> signature =
      Decode("DtEhU3ljbEg8L38VWAfUAqOyKAM6-Xx-F4GawxaepmXFCgfTjDxw5djxLa8ISlSApmWQxfKTUJqPP3-Kg6NU1Q");
};

// RFC 6979 appendix A.2.5: P-256 with SHA-256.
struct Rfc6979 {
  std::vector<std::uint8_t> x = FromHex("60FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6");
  std::vector<std::uint8_t> y = FromHex("7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299");
  std::vector<std::uint8_t> sampleR = FromHex("EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716");
  std::vector<std::uint8_t> sampleS = FromHex("F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8");
  std::vector<std::uint8_t> testR = FromHex("F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367");
  std::vector<std::uint8_t> testS = FromHex("019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083");
};

TEST(VerifyEs256, AcceptsThePublishedVectors) {
  const Rfc7515 jws;
  EXPECT_TRUE(VerifyEs256(jws.x, jws.y, jws.input, jws.signature));
  const Rfc6979 v;
  EXPECT_TRUE(VerifyEs256(v.x, v.y, "sample", Concat(v.sampleR, v.sampleS)));
  EXPECT_TRUE(VerifyEs256(v.x, v.y, "test", Concat(v.testR, v.testS)));
}

// Every case starts from the valid "sample" signature or key and breaks one thing, so a case that
// passes points at one missing check.
TEST(VerifyEs256, RefusesWrongInputsKeysAndForms) {
  const Rfc7515 jws;
  const Rfc6979 v;
  const auto good = Concat(v.sampleR, v.sampleS);
  std::vector<std::uint8_t> flipped = good;
  // Byte 10 lies in r, which fills bytes 0 to 31.
  flipped[10] ^= 0x01;
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  const std::vector<std::uint8_t> shorter(good.begin(), good.end() - 1);
  const auto zero = std::vector<std::uint8_t>(32, 0);
  // Valid r and s run from 1 to n - 1, where n is the group order. Zero and n are therefore the
  // nearest wrong values on either side, and 32 bytes of FF give the largest number that fits.
  const auto n = Testing::GroupOrder();
  const auto ones = std::vector<std::uint8_t>(32, 0xFF);
  // The DER case carries the same r and s in another encoding and must still be refused. The
  // off-curve key pairs the X of one published key with the Y of the other, so both coordinates
  // have the right length but form no valid point.
  const struct {
    const char* what;
    std::vector<std::uint8_t> x, y;
    std::string input;
    std::vector<std::uint8_t> signature;
  } cases[] = {
      {"other message", v.x, v.y, "samplf", good},
      {"swapped vectors", v.x, v.y, "sample", Concat(v.testR, v.testS)},
      {"other key", jws.x, jws.y, "sample", good},
      {"flipped bit", v.x, v.y, "sample", flipped},
      {"63 bytes", v.x, v.y, "sample", shorter},
      {"65 bytes", v.x, v.y, "sample", longer},
      {"DER form", v.x, v.y, "sample", Testing::RawToDer(good)},
      {"empty signature", v.x, v.y, "sample", {}},
      {"r = 0", v.x, v.y, "sample", Concat(zero, v.sampleS)},
      {"s = 0", v.x, v.y, "sample", Concat(v.sampleR, zero)},
      {"r = n", v.x, v.y, "sample", Concat(n, v.sampleS)},
      {"s = n", v.x, v.y, "sample", Concat(v.sampleR, n)},
      {"r = 2^256 - 1", v.x, v.y, "sample", Concat(ones, v.sampleS)},
      {"s = 2^256 - 1", v.x, v.y, "sample", Concat(v.sampleR, ones)},
      {"key off the curve", v.x, jws.y, "sample", good},
      {"31-byte X", std::vector<std::uint8_t>(v.x.begin() + 1, v.x.end()), v.y, "sample", good},
  };
  for (const auto& c : cases) EXPECT_FALSE(VerifyEs256(c.x, c.y, c.input, c.signature)) << c.what;
}

TEST(VerifyEs256, AcceptsEitherSOfAValidPair) {
  // There is no low-S rule: n - s verifies as well as s. The RFC 6979 "sample" s is high.
  const Rfc6979 v;
  // Here a high s becomes low. The "test" s starts with 01 and is low, so the next check goes the
  // other way, from low to high.
  EXPECT_TRUE(VerifyEs256(v.x, v.y, "sample", Concat(v.sampleR, Testing::NegateModOrder(v.sampleS))));
  EXPECT_TRUE(VerifyEs256(v.x, v.y, "test", Concat(v.testR, Testing::NegateModOrder(v.testS))));
}

// The newline is part of the signed bytes. Dropping it makes verification fail, so the verifier
// must not trim or normalise its input.
TEST(VerifyEs256, SignsWhatIsHashedByteForByte) {
  const auto key = Testing::SigningKey::Generate();
  const auto withNewline = key->SignRaw("header.payload\n");
  EXPECT_TRUE(VerifyEs256(key->X(), key->Y(), "header.payload\n", withNewline));
  EXPECT_FALSE(VerifyEs256(key->X(), key->Y(), "header.payload", withNewline));
}

TEST(Sha256Cng, GivesThePublishedDigests) {
  std::array<std::uint8_t, 32> digest{};
  ASSERT_TRUE(Sha256Cng("abc", digest));
  EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()),
            FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // Reuses the array, so the second digest must overwrite the first completely. Empty input is
  // valid and has a digest of its own.
  ASSERT_TRUE(Sha256Cng("", digest));
  EXPECT_EQ(std::vector<std::uint8_t>(digest.begin(), digest.end()),
            FromHex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(EcdsaP256KeyUsable, NeedsTwo32BytePointCoordinatesOnTheCurve) {
  const Rfc6979 v;
  EXPECT_TRUE(EcdsaP256KeyUsable(v.x, v.y));
  std::vector<std::uint8_t> offCurve = v.y;
  // For one X only Y and its negative lie on the curve. Changing the lowest bit of this Y gives
  // neither, so the point is refused although both lengths are right.
  offCurve[31] ^= 0x01;
  EXPECT_FALSE(EcdsaP256KeyUsable(v.x, offCurve));
  // The point (0, 0) does not satisfy the curve equation, so an all-zero key fails even at the
  // right length.
  EXPECT_FALSE(EcdsaP256KeyUsable(std::vector<std::uint8_t>(32, 0), std::vector<std::uint8_t>(32, 0)));
  EXPECT_FALSE(EcdsaP256KeyUsable(std::vector<std::uint8_t>(v.x.begin() + 1, v.x.end()), v.y));
  std::vector<std::uint8_t> x33 = v.x;
  // A leading zero leaves the number unchanged but makes it 33 bytes. The length must be exact;
  // padding is not stripped.
  x33.insert(x33.begin(), 0);
  EXPECT_FALSE(EcdsaP256KeyUsable(x33, v.y));
  EXPECT_FALSE(EcdsaP256KeyUsable({}, {}));
}

}  // namespace
}  // namespace Korvane::CadV2
