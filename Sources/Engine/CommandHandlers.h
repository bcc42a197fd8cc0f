#pragma once
// The handler of each command kind the engine runs, and the one table the router looks a
// kind up in. Each handler sends exactly one receipt for its command. Main thread, from
// the work queue.

#include <string>

#include "Engine/CommandContext.h"

namespace Korvane::CadV2::AcHost {

using CommandHandler = void (*)(CommandContext& context);

// The handler of a kind, or null when the engine runs no such kind.
[[nodiscard]] CommandHandler FindCommandHandler(const std::string& kind);

// "archicad": a signed modelling step, screened, scoped, run, diffed and rolled back when it fails.
void ExecuteArchicad(CommandContext& context);
// "query": Tapir read commands, proven read-only by the reads before and after.
void RunQuery(CommandContext& context);
// "undo": earlier steps of ours taken back by deleting what they created.
void Undo(CommandContext& context);
// "restore_snapshot": the open project returned to a snapshot taken of it earlier.
void RestoreSnapshot(CommandContext& context);
// "capture": a picture of the project handed to the page in chunks ahead of the receipt.
void CaptureView(CommandContext& context);
// "export_model": the model in 3D as a binary glTF file, built and uploaded on a worker.
void SendModel(CommandContext& context);

}  // namespace Korvane::CadV2::AcHost
