// The foundation's hot paths against established libraries: SHA-256 on 64 MiB against
// OpenSSL, the JSON reader on a 5 MB element listing against RapidJSON and nlohmann::json
// (its time, and the memory the parsed listing holds), Base64 of 3 MiB against OpenSSL's
// encoder.

#include "Bench/Comparison.h"
#include "Bench/HeapInUse.h"
#include "Bench/RandomGuid.h"
#include "Foundation/Base64.h"
#include "Foundation/ParseJson.h"
#include "Foundation/Sha256.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>

namespace {

using namespace KorvaneBench;

// Fills a string of the given size once and serves that same string on later calls. The generator
// is seeded with the size, so each run hashes and encodes identical bytes. References handed out
// stay valid because inserting into a std::map does not move its other entries.
const std::string& RandomBytes(std::size_t size) {
  static std::map<std::size_t, std::string> cache;
  std::string& bytes = cache[size];
  if (bytes.empty()) {
    std::mt19937_64 random(size);
    bytes.resize(size);
    // Whole 8-byte draws only: a size that is not a multiple of 8 would keep up to seven zero
    // bytes at its end. Both sizes used below are multiples of 8.
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
      const std::uint64_t draw = random();
      std::memcpy(&bytes[i], &draw, 8);
    }
  }
  return bytes;
}

constexpr std::size_t kShaBytes = 64u << 20;
// A multiple of three, so the encoded text needs no padding: 3,145,728 bytes become 4,194,304
// characters.
constexpr std::size_t kBase64Bytes = 3u << 20;

// The input is made before the loop, which keeps its generation out of the timing. Each iteration
// starts a new hash, and the time includes turning the digest into hex.
void BM_Sha256(benchmark::State& state) {
  const std::string& bytes = RandomBytes(kShaBytes);
  for (auto _ : state) {
    Korvane::Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(hash.HexDigest());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The same work as BM_Sha256, but with the block function named explicitly in the constructor, so
// the two rows compare that path with the one the default constructor takes.
void BM_Sha256Portable(benchmark::State& state) {
  const std::string& bytes = RandomBytes(kShaBytes);
  for (auto _ : state) {
    Korvane::Sha256 hash(&Korvane::Sha256PortableBlocks);
    hash.Update(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(hash.HexDigest());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_OpenSslSha256(benchmark::State& state) {
  const std::string& bytes = RandomBytes(kShaBytes);
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Creating and freeing the context inside the loop counts its allocation in the time of every
    // hash.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// 100,000 element records as the host's listings carry them: a GUID and a coordinate each,
// about 5 MB in all.
const std::string& ElementListing() {
  // The fixed seed gives every contender, in both heap passes, the same text. It is built on the
  // first call, which each benchmark makes before its timed loop.
  static const std::string text = [] {
    std::mt19937 random(42);
    std::string out = "{\"elements\":[";
    char line[128];
    for (int i = 0; i < 100000; ++i) {
      const std::string guid = RandomGuid(random);
      // The remainder 0..199999 becomes a coordinate from -1000.00 to 999.99; 12345, for example,
      // gives 123.45 - 1000 = -876.55. The longest record is 61 characters, well within the
      // buffer.
      std::snprintf(line, sizeof(line), "%s{\"guid\":\"%s\",\"x\":%.2f}", i == 0 ? "" : ",", guid.c_str(),
                    static_cast<int>(random() % 200000) / 100.0 - 1000.0);
      out += line;
    }
    out += "]}";
    return out;
  }();
  return text;
}

void BM_ParseJson(benchmark::State& state) {
  const std::string& text = ElementListing();
  for (auto _ : state) {
    Korvane::JsonParseResult result = Korvane::ParseJson(text, 64, false);
    // A run marked with an error is left out of the reporter's figures, so comparisons that need
    // it are not printed instead of showing a ratio from a failed parse.
    if (!result.ok) state.SkipWithError(result.error.c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonDom(benchmark::State& state) {
  const std::string& text = ElementListing();
  for (auto _ : state) {
    // The document lives inside the loop body, so freeing the tree is timed along with parsing, as
    // it is for the other two parsers.
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) state.SkipWithError("rapidjson refused the text");
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The heap bytes the parsed listing holds while it lives.
void BM_ParseJsonMemory(benchmark::State& state) {
  const std::string& text = ElementListing();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    Korvane::JsonParseResult result = Korvane::ParseJson(text, 64, false);
    // Read while the result is still alive, so the difference is what the parsed tree keeps,
    // without temporaries already freed. Each iteration overwrites the figure and the last one is
    // reported.
    bytes = HeapInUse() - before;
    benchmark::DoNotOptimize(result);
  }
  state.counters[kMemoryCounter] = static_cast<double>(bytes);
}

void BM_RapidJsonDomMemory(benchmark::State& state) {
  const std::string& text = ElementListing();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    // Constructed after the first reading, so anything the document allocates for itself is
    // counted too. RapidJSON takes its values from pooled chunks, and the unused end of a chunk
    // counts as held.
    std::optional<rapidjson::Document> document(std::in_place);
    document->Parse(text.data(), text.size());
    bytes = HeapInUse() - before;
    benchmark::DoNotOptimize(document);
  }
  state.counters[kMemoryCounter] = static_cast<double>(bytes);
}

void BM_NlohmannJson(benchmark::State& state) {
  const std::string& text = ElementListing();
  for (auto _ : state) {
    // A parse error throws here by default, so there is no result flag to check.
    nlohmann::json document = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string& bytes = RandomBytes(kBase64Bytes);
  for (auto _ : state) benchmark::DoNotOptimize(Korvane::Base64Encode(bytes.data(), bytes.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_OpenSslBase64Encode(benchmark::State& state) {
  const std::string& bytes = RandomBytes(kBase64Bytes);
  for (auto _ : state) {
    // Four characters for every three bytes, rounded up, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. Without the extra byte it would write past the characters the string
    // was sized for.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so this cuts the string back to the encoded text
    // alone.
    out.resize(static_cast<std::size_t>(written));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RapidJsonDom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NlohmannJson)->Unit(benchmark::kMillisecond)->UseRealTime();
// The heap figure does not need many timed repeats, so the iteration count is fixed. The reporter
// keys its figures by function name alone, so this setting does not disturb the match with the
// names below.
BENCHMARK(BM_ParseJsonMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RapidJsonDomMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Base64Encode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenSslBase64Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Initialising this array makes the calls before main starts, and the summary prints the pairs in
// registration order. A throughput ratio is anchor time over subject time: 100 ms against 95 ms
// gives 0.95x, which meets 0.9. A goal of 0 prints the ratio without a verdict.
const bool kComparisons[] = {
    RegisterComparison({"BM_Sha256", "BM_OpenSslSha256", "Sha256, 64 MiB", "throughput", 0.9}),
    RegisterComparison({"BM_Sha256Portable", "BM_OpenSslSha256", "Sha256 portable path, 64 MiB", "throughput", 0.0}),
    RegisterComparison({"BM_ParseJson", "BM_RapidJsonDom", "ParseJson, 5 MB listing", "time", 2.0}),
    RegisterComparison({"BM_ParseJson", "BM_NlohmannJson", "ParseJson, 5 MB listing", "time", 1.0}),
    RegisterComparison({"BM_ParseJsonMemory", "BM_RapidJsonDomMemory", "ParseJson memory, 5 MB listing", "memory", 2.0}),
    RegisterComparison({"BM_Base64Encode", "BM_OpenSslBase64Encode", "Base64Encode, 3 MiB", "time", 0.0}),
};

}  // namespace
