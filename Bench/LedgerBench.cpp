// The memory the receipt ledger holds for each stored output, against that output's own
// text: a command's results around the answer to a listing of 1,000 elements, 62 kB of
// JSON, just below the 64 KiB a receipt's output may take whole.

#include "Bench/Comparison.h"
#include "Bench/HeapInUse.h"
#include "Bench/RandomGuid.h"
#include "Foundation/ParseJson.h"
#include "Protocol/CommandLedger.h"
#include "Protocol/FitReceipt.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using namespace KorvaneBench;

constexpr int kStoredReceipts = 50;
constexpr std::size_t kOutputBudget = 65536;

// As a modelling step builds it: the results around each command's checked answer.
const Korvane::JsonValue& StepOutput() {
  static const Korvane::JsonValue output = [] {
    std::mt19937 random(7);
    std::string listing = "{\"elements\":[";
    for (int i = 0; i < 1000; ++i) {
      if (i != 0) listing += ',';
      listing += "{\"elementId\":{\"guid\":\"" + RandomGuid(random) + "\"}}";
    }
    listing += "]}";
    Korvane::JsonValue item = Korvane::JsonValue::MakeObject();
    item.Set("api", Korvane::JsonValue::MakeString("tapir"));
    item.Set("name", Korvane::JsonValue::MakeString("GetElementsByType"));
    item.Set("ok", Korvane::JsonValue::MakeBool(true));
    item.Set("response", Korvane::ParseJson(listing, 64, false).value);
    Korvane::JsonValue results;
    results.Push(std::move(item));
    return Korvane::JsonValue::MakeObject().Set("results", std::move(results));
  }();
  return output;
}

void BM_LedgerStoredOutput(benchmark::State& state) {
  const Korvane::JsonValue& output = StepOutput();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    Korvane::CadV2::CommandLedger ledger;
    for (int i = 0; i < kStoredReceipts; ++i) {
      const std::string commandId = "cmd_" + std::to_string(i) + "-d9cb-469f-a165-70867728950e";
      ledger.Record(commandId, "archicad", std::nullopt, "doc-1");
      Korvane::CadV2::ReceiptPayload receipt;
      receipt.commandId = commandId;
      receipt.status = "succeeded";
      receipt.output = Korvane::CadV2::MakeCommandOutput(output, kOutputBudget);
      if (!receipt.output->json.has_value()) state.SkipWithError("the output does not fit the budget");
      ledger.StoreReceipt(commandId, receipt);
    }
    bytes = (HeapInUse() - before) / kStoredReceipts;
    benchmark::DoNotOptimize(ledger);
  }
  state.counters[kMemoryCounter] = static_cast<double>(bytes);
}

// The anchor: the output's own JSON text, written.
void BM_LedgerOutputText(benchmark::State& state) {
  const Korvane::JsonValue& output = StepOutput();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = output.ToString();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters[kMemoryCounter] = static_cast<double>(bytes);
}

BENCHMARK(BM_LedgerStoredOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LedgerOutputText)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool kComparisons[] = {
    RegisterComparison(
        {"BM_LedgerStoredOutput", "BM_LedgerOutputText", "ledger, each stored 62 kB output", "memory", 2.0}),
};

}  // namespace
