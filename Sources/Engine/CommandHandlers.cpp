/*
 * Looks a kind up by walking a constant table front to back and comparing the text exactly, case
 * included; the result is a plain function pointer, so a caller tests it for null before calling.
 */
#include "Engine/CommandHandlers.h"

#include <array>
#include <string_view>

namespace Korvane::CadV2::AcHost {
namespace {

struct KindHandler {
  std::string_view kind;
  CommandHandler handler;
};

constexpr std::array<KindHandler, 6> kHandlers{{
    {"archicad", ExecuteArchicad},
    {"query", RunQuery},
    {"undo", Undo},
    {"restore_snapshot", RestoreSnapshot},
    {"capture", CaptureView},
    {"export_model", SendModel},
}};

}  // namespace

CommandHandler FindCommandHandler(const std::string& kind) {
  for (const KindHandler& entry : kHandlers) {
    if (entry.kind == kind) return entry.handler;
  }
  return nullptr;
}

}  // namespace Korvane::CadV2::AcHost
