#pragma once
// The shell domain of the simulated host: the add-on's resources, its menus and their
// item flags, messages shown to the user, edition flags, the stored add-on preferences,
// add-on commands with CallFromEventLoop, palettes and project-event handlers.
//
// The state is guarded by one mutex; no add-on code is ever called while it is held.

#include "HostSim/Core/SimResources.h"

#include "Platform/GS/Guid.h"
#include "Platform/Host/ShellCalls.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace HostSim {

class SimHost;

struct SimMenuItem {
  std::string text;  // without the host's control suffix ("^ES^EE...")
  GSFlags flags = 0;
};

struct SimMenu {
  GSResID listId = 0;
  GSResID promptListId = 0;
  std::int32_t positionCode = 0;
  GSFlags flags = 0;
  std::string title;  // item 1 of the list
  std::string place;  // item 2: where the host puts the menu
  std::vector<SimMenuItem> items;
  MenuCommandHandler handler = nullptr;
};

struct SimReport {
  std::string text;
  bool attention = false;
};

struct SimPalette {
  std::int32_t reference = 0;
  PaletteControlCallback callback = nullptr;
  GSFlags flags = 0;
  GS::Guid guid;
};

struct SimEventHandler {
  GSFlags mask = 0;
  ProjectEventHandler handler = nullptr;
};

struct SimAddOnCommand {
  std::uint32_t selector = 0;
  std::int32_t version = 0;
  AddOnCommandHandler handler = nullptr;
};

// Codes the simulated host answers on its own (beside the fault plan's).
namespace SimErr {
inline constexpr GSErrCode BadId = static_cast<GSErrCode>(0x81060007u);        // no such list, item or command
inline constexpr GSErrCode BadParameters = static_cast<GSErrCode>(0x81060068u);  // a null pointer or a bad value
inline constexpr GSErrCode NoSuchAddOn = static_cast<GSErrCode>(0x8106000Bu);   // no loaded add-on has that id
inline constexpr GSErrCode AlreadyDone = static_cast<GSErrCode>(0x8106000Cu);   // registered or installed twice
}  // namespace SimErr

class SimShell {
 public:
  explicit SimShell(SimHost& host);

  // The table entries; the ones the host does not offer are null.
  const HostShellCalls* Calls() const { return &calls_; }

  void SetResources(SimResources resources);
  bool HasResources() const;

  // What the add-on did, for tests and for hostsim's report.
  std::vector<SimMenu> Menus() const;  // in registration order
  std::optional<SimMenu> Menu(GSResID listId) const;
  std::optional<GSFlags> ItemFlags(GSResID listId, std::int32_t item) const;
  std::vector<SimReport> Reports() const;
  std::vector<SimAddOnCommand> AddOnCommands() const;
  std::vector<SimPalette> Palettes() const;
  std::vector<SimEventHandler> EventHandlers() const;
  std::size_t EventLoopRequests() const;  // accepted CallFromEventLoop calls
  bool KeepLoaded() const;

  // What the host's user or project does. Main thread.
  GSErrCode ChooseMenuItem(GSResID listId, std::int32_t item);
  void FireProjectEvent(std::int32_t event, std::int32_t param);

  // Host settings.
  void SetEditionFlags(std::optional<HostEditionFlags> flags);  // nothing: the host lacks the call
  void SetAddOnPreferences(std::int32_t version, std::vector<std::uint8_t> bytes);
  void ClearAddOnPreferences();

  // The add-on was unloaded: forget everything that points into it.
  void ForgetAddOn();

 private:
  friend struct SimShellCallsImpl;

  SimHost& host_;
  HostShellCalls calls_;
  mutable std::mutex mutex_;
  std::optional<SimResources> resources_;
  std::vector<SimMenu> menus_;
  std::vector<SimReport> reports_;
  HostEditionFlags edition_{};
  std::optional<std::pair<std::int32_t, std::vector<std::uint8_t>>> preferences_;
  std::vector<SimAddOnCommand> commands_;
  std::vector<SimPalette> palettes_;
  std::vector<SimEventHandler> eventHandlers_;
  std::size_t eventLoopRequests_ = 0;
  bool keepLoaded_ = false;
};

}  // namespace HostSim
