#pragma once
// A bench for end-to-end steps: the simulated host with an open project, the write host
// installed with a transport that keeps what it sends, a page session that completed its
// hello, and signed commands made with the build-tree key and sent through OnMessage.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/JsonValue.h"
#include "HostSim/Core/SimHost.h"
#include "Protocol/Message.h"

namespace Korvane::CadV2::Testing {

class StepBench {
 public:
  // The sample house as a new project; prepare runs on the host before the engine's hello.
  explicit StepBench(const std::function<void(HostSim::SimHost&)>& prepare = {});
  ~StepBench();
  StepBench(const StepBench&) = delete;
  StepBench& operator=(const StepBench&) = delete;

  HostSim::SimHost& Sim() { return sim_; }
  HostSim::SimProject& Project() { return sim_.Project(); }

  // Sends cad.hello and keeps the document id and revision it answers.
  void Hello();
  const std::string& DocumentId() const { return documentId_; }
  const std::string& Revision() const { return revision_; }

  // A command object of the kind with every key it needs; the caller sets the rest.
  JsonValue ArchicadCommand(const std::string& commandsJson, const std::string& summary = "two walls");
  JsonValue QueryCommand(const std::string& commandsJson);

  // Signs the command, sends it for the current document and revision, runs the queue, and
  // answers the payload of its cad.receipt (null when none came). The revision is then the
  // one the receipt's document carries.
  JsonValue Send(const JsonValue& command);
  // Runs the main thread's queued work until none is left.
  void RunQueue();

  // Every text the page took.
  const std::vector<std::string>& Sent() const { return sent_; }
  // From now on the page does not take the texts for which refuses answers true.
  void PageRefuses(std::function<bool(const std::string& text)> refuses) { refuses_ = std::move(refuses); }

  // Element GUID texts of the open project, in listing order, optionally of one type.
  std::vector<std::string> ElementIds(std::optional<int> type = std::nullopt);
  // The first wall that hosts doors or windows which host nothing themselves (or, with false,
  // one that hosts nothing).
  std::string WallHosting(bool hosts);
  std::vector<std::string> HostedBy(const std::string& owner);

 private:
  HostSim::SimHost sim_;
  Host page_;
  std::vector<std::string> sent_;
  std::function<bool(const std::string&)> refuses_;
  std::string documentId_;
  std::string revision_;
  int counter_ = 0;
};

// "cmd_" + a lower-case UUID made from n.
std::string CommandIdFor(int n);

// The commands of a step that creates two walls, (0,20)-(5,20) and (5,20)-(5,25).
std::string TwoWalls();
// A member of a receipt payload: its string ("" when it is none) and its JSON text.
std::string Text(const JsonValue& receipt, const char* key);
std::string JsonOf(const JsonValue& receipt, const char* key);
// The whole file, or "" when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);
// The snapshot copy whose name carries the id (its sidecar is the .json beside it), or empty.
std::filesystem::path SnapshotCopy(const std::string& snapshotId);


}  // namespace Korvane::CadV2::Testing
