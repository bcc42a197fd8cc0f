#pragma once
// Fitting a receipt's JSON text to a byte budget, and turning a command's JSON answer into
// the receipt's output part.

#include "Foundation/JsonValue.h"
#include "Protocol/ReceiptPayload.h"

#include <cstddef>

namespace Korvane::CadV2 {

// Byte length of the compact text of WriteReceiptPayload.
std::size_t ReceiptJsonBytes(const ReceiptPayload& receipt);

// A copy whose JSON text fits the budget; the caller keeps the original. A receipt that fits
// is returned unchanged. Otherwise the output is cut to a 4096-unit text, then emptied, then
// the message is cut to 400 units, measuring after each step. Should the copy still not fit,
// the long lists are emptied one part at a time (screen findings, lost-edit labels, scope
// lists, changed ids, undone ids; counts stay and the parts that have a truncated flag set
// it), and at last only the outcome (status, reason, message, duration, documentChanged)
// remains. Only a receipt whose identity texts alone exceed the budget stays over it.
ReceiptPayload FitReceipt(const ReceiptPayload& receipt, std::size_t budget);

// The answer as output: whole when its compact text fits the budget, else that text cut to
// 16384 units with truncated set.
CommandOutput MakeCommandOutput(const JsonValue& answer, std::size_t budget);

}  // namespace Korvane::CadV2
