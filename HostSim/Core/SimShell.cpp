/*
 * Plays the host's side of menus, commands, palettes, project events and preferences, keeping what
 * the add-on registers so that the simulator can inspect it and call back into it. The add-on
 * comes in through static functions in a struct of pointers; the simulator uses the SimShell
 * methods. Both sides share state under one mutex that is not recursive, so the add-on's handlers
 * are called after it is released. Registration comes before use: a menu or command must exist
 * before a handler can be attached to it.
 */
#include "HostSim/Core/SimShell.h"

#include "HostSim/Core/SimHost.h"

#include <algorithm>
#include <cstring>

namespace HostSim {
namespace {

std::string MenuItemText(const std::string& raw) {
  // The host reads the control suffix ("^ES^EE^EI...") and does not show it.
  const std::size_t caret = raw.find('^');
  return caret == std::string::npos ? raw : raw.substr(0, caret);
}

// Shows a selector as four characters, highest byte first, with '?' for a byte that is not
// printable ASCII: 0x41424300 becomes "ABC?".
std::string SelectorText(std::uint32_t selector) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((selector >> shift) & 0xFF);
    text.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return text;
}

}  // namespace

// The table's functions: each finds the current host, records the call, asks the fault
// plan, and only then acts.
struct SimShellCallsImpl {
  // Common start of the table's functions. A null result means the caller must stop and answer
  // what is in planned; otherwise planned is NoError. It does not take the shell's mutex, so
  // callers lock after it returns. Pass anyThread for a call that is allowed off the main thread.
  static SimShell* Enter(const char* name, const std::string& detail, GSErrCode& planned, bool anyThread = false) {
    SimHost* host = SimHost::Current();
    if (host == nullptr) {
      planned = HostErr::NotAvailable;
      return nullptr;
    }
    // Logged before the fault plan is asked, so a call that is made to fail still appears in the
    // log.
    host->Log().Add(detail.empty() ? std::string(name) : std::string(name) + " " + detail);
    // A call from the wrong thread is counted and logged but still goes ahead.
    if (!anyThread && !host->Loop().IsMainThread()) {
      host->NoteOffMainThreadCall(name);
    }
    if (auto code = host->Faults().Take(name)) {
      planned = *code;
      return nullptr;
    }
    planned = HostErr::NoError;
    return &host->Shell();
  }

  // The caller must hold mutex_ and keep holding it while it uses the pointer, which leads into
  // menus_ and can be invalidated when a menu is added.
  static SimMenu* FindMenu(SimShell& s, GSResID listId) {
    auto it = std::find_if(s.menus_.begin(), s.menus_.end(), [&](const SimMenu& m) { return m.listId == listId; });
    return it == s.menus_.end() ? nullptr : &*it;
  }

  static SimMenuItem* FindItem(SimShell& s, const MenuItemRef* ref) {
    SimMenu* menu = FindMenu(s, ref->menuResID);
    // Items are numbered from 1, so index 1 is items[0]; 0, negative numbers and numbers past the
    // end find nothing.
    if (menu == nullptr || ref->itemIndex < 1 || static_cast<std::size_t>(ref->itemIndex) > menu->items.size()) {
      return nullptr;
    }
    return &menu->items[static_cast<std::size_t>(ref->itemIndex) - 1];
  }

  static GSResModule GetResourceModule() {
    GSErrCode err = 0;
    SimShell* s = Enter("getResourceModule", "", err);
    // This call answers a module number, not an error code, so a planned fault shows up as 0, the
    // same as having no resources.
    if (s == nullptr) return 0;
    std::lock_guard<std::mutex> lock(s->mutex_);
    return s->resources_ ? 1 : 0;
  }

  static GSErrCode GetIndString(GSResModule module, GSResID listId, std::int32_t index, char* buffer,
                                std::size_t capacity, std::size_t* length) {
    GSErrCode err = 0;
    SimShell* s = Enter("getIndString", std::to_string(listId) + ":" + std::to_string(index), err);
    if (s == nullptr) return err;
    if (buffer == nullptr || length == nullptr || capacity == 0) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    // 1 is the number GetResourceModule hands out once resources are loaded.
    if (module != 1 || !s->resources_) return SimErr::BadId;
    const auto text = s->resources_->String(listId, index);
    if (!text) return SimErr::BadId;
    *length = text->size();
    // Cuts the text to leave room for the terminating zero, while length has already received the
    // full size. A 10-byte string with capacity 4 copies 3 bytes and reports 10, which tells the
    // caller that it was cut. Capacity 0 was refused above, so the subtraction cannot wrap.
    const std::size_t n = std::min(text->size(), capacity - 1);
    std::memcpy(buffer, text->data(), n);
    buffer[n] = '\0';
    return HostErr::NoError;
  }

  static GSErrCode RegisterMenu(GSResID listId, GSResID promptListId, std::int32_t positionCode, GSFlags flags) {
    GSErrCode err = 0;
    SimShell* s = Enter("registerMenu", std::to_string(listId), err);
    if (s == nullptr) return err;
    std::lock_guard<std::mutex> lock(s->mutex_);
    if (!s->resources_) return SimErr::BadId;
    auto list = s->resources_->stringLists.find(listId);
    // The first string is the title and the second the place, so a menu needs a third to have an
    // item at all.
    if (list == s->resources_->stringLists.end() || list->second.size() < 3) return SimErr::BadId;
    if (FindMenu(*s, listId) != nullptr) return SimErr::AlreadyDone;
    SimMenu menu;
    menu.listId = listId;
    menu.promptListId = promptListId;
    menu.positionCode = positionCode;
    menu.flags = flags;
    menu.title = list->second[0];
    menu.place = list->second[1];
    // Menu item 1 is the third string of the list: a list of 5 strings gives items 1 to 3, each
    // starting with flags 0.
    for (std::size_t i = 2; i < list->second.size(); ++i) {
      menu.items.push_back(SimMenuItem{MenuItemText(list->second[i]), 0});
    }
    s->menus_.push_back(std::move(menu));
    return HostErr::NoError;
  }

  static GSErrCode InstallMenuHandler(GSResID listId, MenuCommandHandler handler) {
    GSErrCode err = 0;
    SimShell* s = Enter("installMenuHandler", std::to_string(listId), err);
    if (s == nullptr) return err;
    if (handler == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    // The menu must be registered first. Installing again replaces the earlier handler.
    SimMenu* menu = FindMenu(*s, listId);
    if (menu == nullptr) return SimErr::BadId;
    menu->handler = handler;
    return HostErr::NoError;
  }

  static GSErrCode GetMenuItemFlags(const MenuItemRef* ref, GSFlags* flags) {
    GSErrCode err = 0;
    // The log text is built before the parameters are checked, so a null ref has to be handled
    // here as well.
    SimShell* s = Enter("getMenuItemFlags",
                        ref ? std::to_string(ref->menuResID) + ":" + std::to_string(ref->itemIndex) : "", err);
    if (s == nullptr) return err;
    if (ref == nullptr || flags == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    SimMenuItem* item = FindItem(*s, ref);
    if (item == nullptr) return SimErr::BadId;
    *flags = item->flags;
    return HostErr::NoError;
  }

  static GSErrCode SetMenuItemFlags(const MenuItemRef* ref, const GSFlags* flags) {
    GSErrCode err = 0;
    SimShell* s = Enter("setMenuItemFlags",
                        ref && flags ? std::to_string(ref->menuResID) + ":" + std::to_string(ref->itemIndex) + "=" +
                                           std::to_string(*flags)
                                     : "",
                        err);
    if (s == nullptr) return err;
    if (ref == nullptr || flags == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    SimMenuItem* item = FindItem(*s, ref);
    if (item == nullptr) return SimErr::BadId;
    item->flags = *flags;
    return HostErr::NoError;
  }

  static GSErrCode ReportMessage(const char* text, bool attention) {
    GSErrCode err = 0;
    SimShell* s = Enter("reportMessage", "", err);
    if (s == nullptr) return err;
    if (text == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->reports_.push_back(SimReport{text, attention});
    return HostErr::NoError;
  }

  static GSErrCode GetEditionFlags(HostEditionFlags* flags) {
    GSErrCode err = 0;
    SimShell* s = Enter("getEditionFlags", "", err);
    if (s == nullptr) return err;
    if (flags == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    *flags = s->edition_;
    return HostErr::NoError;
  }

  // Can be used in two steps: a null buffer asks for the stored size, then a second call with a
  // buffer fetches the bytes. With nothing stored, it succeeds with version 0 and size 0.
  static GSErrCode GetAddOnPreferences(std::int32_t* version, std::uint32_t* size, void* buffer) {
    GSErrCode err = 0;
    SimShell* s = Enter("getAddOnPreferences", buffer ? "with buffer" : "", err);
    if (s == nullptr) return err;
    if (version == nullptr || size == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    if (!s->preferences_) {
      *version = 0;
      *size = 0;
      return HostErr::NoError;
    }
    const auto& bytes = s->preferences_->second;
    *version = s->preferences_->first;
    if (buffer != nullptr) {
      // *size holds the buffer's capacity; the answer is the number of bytes copied.
      const std::size_t n = std::min<std::size_t>(*size, bytes.size());
      std::memcpy(buffer, bytes.data(), n);
      *size = static_cast<std::uint32_t>(n);
    } else {
      *size = static_cast<std::uint32_t>(bytes.size());
    }
    return HostErr::NoError;
  }

  static GSErrCode RegisterAddOnCommand(std::uint32_t selector, std::int32_t version) {
    GSErrCode err = 0;
    SimShell* s = Enter("registerAddOnCommand", SelectorText(selector) + " " + std::to_string(version), err);
    if (s == nullptr) return err;
    std::lock_guard<std::mutex> lock(s->mutex_);
    for (const auto& c : s->commands_) {
      // A command is known by selector and version together, so the same selector can be
      // registered again under another version.
      if (c.selector == selector && c.version == version) return SimErr::AlreadyDone;
    }
    // The handler stays null until InstallAddOnCommandHandler finds this entry.
    s->commands_.push_back(SimAddOnCommand{selector, version, nullptr});
    return HostErr::NoError;
  }

  static GSErrCode InstallAddOnCommandHandler(std::uint32_t selector, std::int32_t version,
                                              AddOnCommandHandler handler) {
    GSErrCode err = 0;
    SimShell* s = Enter("installAddOnCommandHandler", SelectorText(selector) + " " + std::to_string(version), err);
    if (s == nullptr) return err;
    if (handler == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    for (auto& c : s->commands_) {
      if (c.selector == selector && c.version == version) {
        c.handler = handler;
        return HostErr::NoError;
      }
    }
    return SimErr::BadId;
  }

  // Checks the request at once but runs it later: the target must be among the loaded module ids
  // and the command must be registered, though its handler may still be missing. NoError means
  // that the request was queued, and the command's own result goes to completion. May be called
  // from any thread.
  static GSErrCode CallFromEventLoop(const HostModuleId* target, std::uint32_t selector, std::int32_t version,
                                     const void* params, bool silentMode, AddOnCommandCompletion completion) {
    GSErrCode err = 0;
    SimShell* s = Enter("callFromEventLoop", SelectorText(selector) + " " + std::to_string(version), err, true);
    if (s == nullptr) return err;
    if (target == nullptr) return SimErr::BadParameters;
    {
      // The lock covers only these checks and the count; it is released before the work is posted
      // to the loop.
      std::lock_guard<std::mutex> lock(s->mutex_);
      bool known = false;
      if (s->resources_) {
        for (const auto& [id, mdid] : s->resources_->moduleIds) {
          known = known || (mdid.developerId == target->developerId && mdid.localId == target->localId);
        }
      }
      if (!known) return SimErr::NoSuchAddOn;
      bool registered = false;
      for (const auto& c : s->commands_) {
        registered = registered || (c.selector == selector && c.version == version);
      }
      if (!registered) return SimErr::BadId;
      // Counts accepted requests; those refused above or by the fault plan are left out.
      ++s->eventLoopRequests_;
    }
    // The host runs the command on a later turn, with the handler installed by then.
    SimShell* shell = s;
    // Only the params pointer is captured, not what it points to, so the data must stay alive
    // until the handler has run.
    s->host_.Loop().Post([shell, selector, version, params, silentMode, completion] {
      AddOnCommandHandler handler = nullptr;
      {
        // The handler is looked up under the lock but called after it is released. It may call
        // table functions that lock the same mutex, and holding it here would deadlock.
        std::lock_guard<std::mutex> lock(shell->mutex_);
        for (const auto& c : shell->commands_) {
          if (c.selector == selector && c.version == version) handler = c.handler;
        }
      }
      // A command without a handler by now is logged and dropped, and completion is not called.
      if (handler == nullptr) {
        shell->host_.Log().Add("event loop: " + SelectorText(selector) + " has no handler");
        return;
      }
      shell->host_.Log().Add("event loop: run " + SelectorText(selector));
      const GSErrCode result = handler(params, nullptr, silentMode);
      if (completion != nullptr) {
        completion(result, nullptr);
      }
    });
    return HostErr::NoError;
  }

  static GSErrCode RegisterPalette(std::int32_t reference, PaletteControlCallback callback, GSFlags flags,
                                   const GS::Guid* guid) {
    GSErrCode err = 0;
    SimShell* s = Enter("registerPalette", std::to_string(reference), err);
    if (s == nullptr) return err;
    if (callback == nullptr || guid == nullptr) return SimErr::BadParameters;
    std::lock_guard<std::mutex> lock(s->mutex_);
    for (const auto& p : s->palettes_) {
      // The guid alone identifies a palette, so two palettes with different guids may share a
      // reference number.
      if (p.guid == *guid) return SimErr::AlreadyDone;
    }
    s->palettes_.push_back(SimPalette{reference, callback, flags, *guid});
    return HostErr::NoError;
  }

  static GSErrCode RegisterProjectEventHandler(GSFlags mask, ProjectEventHandler handler) {
    GSErrCode err = 0;
    SimShell* s = Enter("registerProjectEventHandler", std::to_string(mask), err);
    if (s == nullptr) return err;
    std::lock_guard<std::mutex> lock(s->mutex_);
    // One handler per add-on: a new registration replaces it, a mask of 0 removes it.
    s->eventHandlers_.clear();
    // A null handler also just removes the old one, whatever the mask.
    if (mask != 0 && handler != nullptr) {
      s->eventHandlers_.push_back(SimEventHandler{mask, handler});
    }
    return HostErr::NoError;
  }

  static GSErrCode SetAddOnFlag(bool keepLoaded) {
    GSErrCode err = 0;
    SimShell* s = Enter("setAddOnFlag", keepLoaded ? "true" : "false", err);
    if (s == nullptr) return err;
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->keepLoaded_ = keepLoaded;
    return HostErr::NoError;
  }
};

// Fills the struct of pointers through which the add-on reaches the functions above. A new call
// needs its pointer set here too.
SimShell::SimShell(SimHost& host) : host_(host) {
  calls_.getResourceModule = &SimShellCallsImpl::GetResourceModule;
  calls_.getIndString = &SimShellCallsImpl::GetIndString;
  calls_.registerMenu = &SimShellCallsImpl::RegisterMenu;
  calls_.installMenuHandler = &SimShellCallsImpl::InstallMenuHandler;
  calls_.getMenuItemFlags = &SimShellCallsImpl::GetMenuItemFlags;
  calls_.setMenuItemFlags = &SimShellCallsImpl::SetMenuItemFlags;
  calls_.reportMessage = &SimShellCallsImpl::ReportMessage;
  calls_.getEditionFlags = &SimShellCallsImpl::GetEditionFlags;
  calls_.getAddOnPreferences = &SimShellCallsImpl::GetAddOnPreferences;
  calls_.registerAddOnCommand = &SimShellCallsImpl::RegisterAddOnCommand;
  calls_.installAddOnCommandHandler = &SimShellCallsImpl::InstallAddOnCommandHandler;
  calls_.callFromEventLoop = &SimShellCallsImpl::CallFromEventLoop;
  calls_.registerPalette = &SimShellCallsImpl::RegisterPalette;
  calls_.registerProjectEventHandler = &SimShellCallsImpl::RegisterProjectEventHandler;
  calls_.setAddOnFlag = &SimShellCallsImpl::SetAddOnFlag;
}

// Replaces the whole set. Menus registered from earlier resources stay as they are.
void SimShell::SetResources(SimResources resources) {
  std::lock_guard<std::mutex> lock(mutex_);
  resources_ = std::move(resources);
}

bool SimShell::HasResources() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resources_.has_value();
}

// Like the other list getters here, it returns a copy made under the lock, so the caller can go
// through it while the add-on registers more.
std::vector<SimMenu> SimShell::Menus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return menus_;
}

std::optional<SimMenu> SimShell::Menu(GSResID listId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& m : menus_) {
    if (m.listId == listId) return m;
  }
  return std::nullopt;
}

std::optional<GSFlags> SimShell::ItemFlags(GSResID listId, std::int32_t item) const {
  // Menu takes the lock itself, so this method must not hold it; the check and the read below work
  // on the returned copy.
  const auto menu = Menu(listId);
  if (!menu || item < 1 || static_cast<std::size_t>(item) > menu->items.size()) {
    return std::nullopt;
  }
  return menu->items[static_cast<std::size_t>(item) - 1].flags;
}

std::vector<SimReport> SimShell::Reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::vector<SimAddOnCommand> SimShell::AddOnCommands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<SimPalette> SimShell::Palettes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return palettes_;
}

std::vector<SimEventHandler> SimShell::EventHandlers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eventHandlers_;
}

std::size_t SimShell::EventLoopRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eventLoopRequests_;
}

bool SimShell::KeepLoaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keepLoaded_;
}

// Acts as the user choosing an item: runs the menu's handler on the calling thread and returns its
// answer, or BadId if the menu is unknown or has no handler.
GSErrCode SimShell::ChooseMenuItem(GSResID listId, std::int32_t item) {
  MenuCommandHandler handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& m : menus_) {
      if (m.listId == listId) handler = m.handler;
    }
  }
  // The lock is released by now, so the handler can call back into the table, for example to
  // change item flags.
  if (handler == nullptr) {
    return SimErr::BadId;
  }
  MenuParams params;
  params.menuItemRef = MenuItemRef{listId, item};
  return handler(&params);
}

void SimShell::FireProjectEvent(std::int32_t event, std::int32_t param) {
  // Working on a copy lets a handler register or remove itself during the event without upsetting
  // the loop or blocking on the mutex.
  std::vector<SimEventHandler> handlers = EventHandlers();
  for (const auto& h : handlers) {
    // The mask is a set of event bits: mask 6 receives events 2 and 4 but not 1.
    if ((h.mask & event) != 0) {
      h.handler(event, param);
    }
  }
}

// Without flags the pointer itself becomes null, so the add-on sees a host that lacks this call
// rather than one that answers an error. Passing flags again puts the call back.
void SimShell::SetEditionFlags(std::optional<HostEditionFlags> flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (flags) {
    edition_ = *flags;
    calls_.getEditionFlags = &SimShellCallsImpl::GetEditionFlags;
  } else {
    edition_ = HostEditionFlags{};
    calls_.getEditionFlags = nullptr;
  }
}

// Storing empty bytes is not the same as clearing: the size is 0 in both cases, but the version
// given here is still reported.
void SimShell::SetAddOnPreferences(std::int32_t version, std::vector<std::uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  preferences_ = std::make_pair(version, std::move(bytes));
}

void SimShell::ClearAddOnPreferences() {
  std::lock_guard<std::mutex> lock(mutex_);
  preferences_.reset();
}

// Drops what the add-on registered, and with it the handler and callback pointers, which must not
// be called once the module is unloaded. Reports, resources, preferences, edition flags and the
// request count are kept, so they carry over to the next load in the same host.
void SimShell::ForgetAddOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  menus_.clear();
  commands_.clear();
  palettes_.clear();
  eventHandlers_.clear();
  keepLoaded_ = false;
}

}  // namespace HostSim
