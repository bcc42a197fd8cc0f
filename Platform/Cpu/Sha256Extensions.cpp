/*
 * Runs SHA-256 compression with the processor's own SHA instructions where the build targets
 * x86-64 with GCC or Clang, and compiles to stubs elsewhere. Callers must ask HasSha256Extensions
 * first, because the block function does no check itself. The state stays in two registers across
 * all blocks and is written back once, after the last one.
 */
#include "Platform/Cpu/Sha256Extensions.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define KORVANE_HAVE_SHA_NI 1
#endif

namespace Platform::Cpu {

#if KORVANE_HAVE_SHA_NI

bool HasSha256Extensions() {
  static const bool present = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const bool sha = (b & (1u << 29)) != 0;  // leaf 7 EBX bit 29: SHA extensions
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    // The block function also uses byte shuffles and alignment from SSSE3 and a blend from SSE4.1,
    // so the SHA bit alone is not enough.
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    return sha && ssse3 && sse41;
  }();
  return present;
}

__attribute__((target("sha,sse4.1,ssse3")))
void Sha256ExtensionBlocks(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count) {
  // Big-endian words of the message block.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);

  // The instructions keep the state as ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
  // This must follow the line above, which still needs the E and F half of the old cdgh.
  cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abefSaved = abef;
    const __m128i cdghSaved = cdgh;
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteSwap);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four words at a time.
        __m128i next = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        // w is a ring of the last 16 words. At g = 5, w[0] holds W[16..19] and w[3] holds
        // W[12..15], so the shift by one word yields W[13..16], the t-7 terms for W[20..23].
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(next, w[(g + 3) & 3]);
      }
      const __m128i round = _mm_load_si128(reinterpret_cast<const __m128i*>(&kSha256Round[4 * g]));
      __m128i message = _mm_add_epi32(w[g & 3], round);
      // Each instruction does two rounds and returns the new ABEF, while the old ABEF serves as
      // the new CDGH. After the second call both variables hold their own halves again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }

  tmp = _mm_shuffle_epi32(abef, 0x1B);                // FEBA
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);               // DCHG
  abef = _mm_blend_epi16(tmp, cdgh, 0xF0);            // DCBA
  cdgh = _mm_alignr_epi8(cdgh, tmp, 8);               // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), abef);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), cdgh);
}

#else

bool HasSha256Extensions() { return false; }

void Sha256ExtensionBlocks(std::uint32_t*, const std::uint8_t*, std::size_t) {}

#endif

}  // namespace Platform::Cpu
