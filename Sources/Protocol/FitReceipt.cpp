/*
 * Shrinks a receipt until its JSON text fits a byte budget, and turns a command's answer into
 * receipt output. FitReceipt works on a copy and goes from the bulkiest, least essential part to
 * the outcome itself, measuring after each cut and returning at the first fit.
 */
#include "Protocol/FitReceipt.h"

#include "Foundation/Utf16.h"
#include "Protocol/ReceiptJson.h"

namespace Korvane::CadV2 {

std::size_t ReceiptJsonBytes(const ReceiptPayload& receipt) { return WriteReceiptPayload(receipt).ToString().size(); }

ReceiptPayload FitReceipt(const ReceiptPayload& receipt, std::size_t budget) {
  ReceiptPayload fitted = receipt;
  // Captures fitted by reference, so each call serialises the copy as it stands at that moment.
  auto fits = [&] { return ReceiptJsonBytes(fitted) <= budget; };
  if (fits()) return fitted;

  if (fitted.output.has_value()) {
    std::string text;
    // Existing text is preferred; otherwise the JSON is cut as text, because a cut JSON value
    // would no longer parse.
    if (fitted.output->text.has_value()) {
      text = *fitted.output->text;
    } else if (fitted.output->json.has_value()) {
      text = fitted.output->json->ToString();
    }
    fitted.output = CommandOutput{std::nullopt, CutText(text, 4096), true};
    if (fits()) return fitted;
    fitted.output = CommandOutput{std::nullopt, std::nullopt, true};
    if (fits()) return fitted;
  }
  if (fitted.message.has_value()) {
    fitted.message = CutText(*fitted.message, 400);
    if (fits()) return fitted;
  }

  // Still too large for the page's transport: give up the long lists, least useful first,
  // keeping every count and marking each emptied part truncated.
  if (fitted.screen.has_value() && !fitted.screen->findings.empty()) {
    fitted.screen->findings.clear();
    if (fits()) return fitted;
  }
  if (fitted.fallback.has_value() && fitted.fallback->lostEdits.has_value()) {
    fitted.fallback->lostEdits->labels.clear();
    fitted.fallback->lostEdits->truncated = true;
    if (fits()) return fitted;
  }
  if (fitted.lostEdits.has_value()) {
    fitted.lostEdits->labels.clear();
    fitted.lostEdits->truncated = true;
    if (fits()) return fitted;
  }
  if (fitted.scopeViolation.has_value()) {
    fitted.scopeViolation->modified.clear();
    fitted.scopeViolation->deleted.clear();
    fitted.scopeViolation->truncated = true;
    if (fits()) return fitted;
  }
  if (fitted.changed.has_value()) {
    fitted.changed->createdIds.clear();
    fitted.changed->modifiedIds.clear();
    fitted.changed->deletedIds.clear();
    fitted.changed->truncated = true;
    if (fits()) return fitted;
  }
  if (fitted.undone.has_value() && !fitted.undone->empty()) {
    fitted.undone->clear();
    if (fits()) return fitted;
  }

  // Last resort: only the outcome itself; the ledger still holds the whole receipt.
  ReceiptPayload outcome;
  outcome.commandId = fitted.commandId;
  outcome.kind = fitted.kind;
  outcome.status = fitted.status;
  outcome.reasonCode = fitted.reasonCode;
  outcome.message = fitted.message;
  outcome.durationMs = fitted.durationMs;
  outcome.documentChanged = fitted.documentChanged;
  // The empty output with truncated set still tells the reader that there was one.
  if (fitted.output.has_value()) outcome.output = CommandOutput{std::nullopt, std::nullopt, true};
  fitted = std::move(outcome);
  if (fits()) return fitted;
  // These last cuts are returned without another measurement, so the result can still exceed a
  // very small budget.
  if (fitted.reasonCode.has_value()) fitted.reasonCode = CutText(*fitted.reasonCode, 64);
  if (fitted.message.has_value()) fitted.message = CutText(*fitted.message, 120);
  return fitted;
}

CommandOutput MakeCommandOutput(const JsonValue& answer, std::size_t budget) {
  std::string text = answer.ToString();
  // The budget is compared in bytes and an exact match still fits. A longer answer becomes plain
  // text, which FitReceipt may later shorten again to 4096 units.
  if (text.size() > budget) return CommandOutput{std::nullopt, CutText(text, 16384), true};
  return CommandOutput{answer, std::nullopt, false};
}

}  // namespace Korvane::CadV2
