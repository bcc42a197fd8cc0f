#pragma once
// The shell domain of the host's table: resources, menus and their item flags, messages
// to the user, edition flags, add-on preferences, add-on commands and the event loop,
// palette registration and project-event handlers.
//
// Every HostCall... function dispatches through the table the host handed over; with no
// table, no shell domain or a missing entry it answers HostErr::NotAvailable.

#include "Platform/Host/HostTable.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace GS {
class Guid;
}

using GSResID = std::int16_t;
using GSFlags = std::int32_t;
using GSResModule = std::intptr_t;  // the host's handle of an add-on file's resources

// A menu item as the host names it: the string list and the command item, counted from 1.
struct MenuItemRef {
  GSResID menuResID = 0;
  std::int32_t itemIndex = 0;
};

// What the host passes to a menu handler; it begins with the chosen item.
struct MenuParams {
  MenuItemRef menuItemRef;
  std::int32_t reserved = 0;
};

inline constexpr GSFlags kMenuItemChecked = 0x2;

// The host's own 8-byte answer of its edition.
struct HostEditionFlags {
  std::uint32_t mode = 0;
  std::uint8_t education = 0;
  std::uint8_t demo = 0;
  std::uint8_t reserved[2] = {0, 0};
};
static_assert(sizeof(HostEditionFlags) == 8);

// The two numbers that identify an add-on to the host: developer id, then the add-on's id.
struct HostModuleId {
  std::uint32_t developerId = 0;
  std::uint32_t localId = 0;
};

// Project events, as bits of a registration mask and as the event a handler receives.
namespace HostProjectEvent {
inline constexpr std::int32_t New = 1;
inline constexpr std::int32_t NewAndReset = 2;
inline constexpr std::int32_t Open = 4;
inline constexpr std::int32_t Save = 16;
inline constexpr std::int32_t Close = 32;
inline constexpr std::int32_t Quit = 64;
}  // namespace HostProjectEvent

using MenuCommandHandler = GSErrCode (*)(const MenuParams* params);
using AddOnCommandHandler = GSErrCode (*)(const void* params, void* resultData, bool silentMode);
using AddOnCommandCompletion = void (*)(GSErrCode result, const void* resultData);
using PaletteControlCallback = GSErrCode (*)(std::int32_t reference, std::int32_t message, std::intptr_t param);
using ProjectEventHandler = GSErrCode (*)(std::int32_t event, std::int32_t param);

struct HostShellCalls {
  std::uint32_t structSize = sizeof(HostShellCalls);

  // Resources of the add-on's own file. The string is UTF-8, copied into buffer (which
  // gets a terminating zero); *length receives the full byte length even when it is cut.
  GSResModule (*getResourceModule)() = nullptr;
  GSErrCode (*getIndString)(GSResModule module, GSResID listId, std::int32_t index, char* buffer,
                            std::size_t capacity, std::size_t* length) = nullptr;

  GSErrCode (*registerMenu)(GSResID menuListId, GSResID promptListId, std::int32_t positionCode,
                            GSFlags flags) = nullptr;
  GSErrCode (*installMenuHandler)(GSResID menuListId, MenuCommandHandler handler) = nullptr;
  GSErrCode (*getMenuItemFlags)(const MenuItemRef* item, GSFlags* flags) = nullptr;
  GSErrCode (*setMenuItemFlags)(const MenuItemRef* item, const GSFlags* flags) = nullptr;

  GSErrCode (*reportMessage)(const char* utf8Text, bool attention) = nullptr;
  GSErrCode (*getEditionFlags)(HostEditionFlags* flags) = nullptr;

  // Without a buffer it reports the stored block's version and size; with one it also
  // copies at most *size bytes.
  GSErrCode (*getAddOnPreferences)(std::int32_t* version, std::uint32_t* size, void* buffer) = nullptr;

  GSErrCode (*registerAddOnCommand)(std::uint32_t selector, std::int32_t version) = nullptr;
  GSErrCode (*installAddOnCommandHandler)(std::uint32_t selector, std::int32_t version,
                                          AddOnCommandHandler handler) = nullptr;
  GSErrCode (*callFromEventLoop)(const HostModuleId* target, std::uint32_t selector, std::int32_t version,
                                 const void* params, bool silentMode, AddOnCommandCompletion completion) = nullptr;

  GSErrCode (*registerPalette)(std::int32_t reference, PaletteControlCallback callback, GSFlags flags,
                               const GS::Guid* guid) = nullptr;
  GSErrCode (*registerProjectEventHandler)(GSFlags eventMask, ProjectEventHandler handler) = nullptr;
  GSErrCode (*setAddOnFlag)(bool keepLoaded) = nullptr;
};

GSResModule HostCallGetResourceModule();
GSErrCode HostCallGetIndString(GSResModule module, GSResID listId, std::int32_t index, std::string& utf8);

GSErrCode HostCallRegisterMenu(GSResID menuListId, GSResID promptListId, std::int32_t positionCode, GSFlags flags);
GSErrCode HostCallInstallMenuHandler(GSResID menuListId, MenuCommandHandler handler);
GSErrCode HostCallGetMenuItemFlags(const MenuItemRef& item, GSFlags& flags);
GSErrCode HostCallSetMenuItemFlags(const MenuItemRef& item, GSFlags flags);

GSErrCode HostCallReportMessage(std::string_view utf8Text, bool attention);
GSErrCode HostCallGetEditionFlags(HostEditionFlags& flags);
GSErrCode HostCallGetAddOnPreferences(std::int32_t* version, std::uint32_t* size, void* buffer);

GSErrCode HostCallRegisterAddOnCommand(std::uint32_t selector, std::int32_t version);
GSErrCode HostCallInstallAddOnCommandHandler(std::uint32_t selector, std::int32_t version, AddOnCommandHandler handler);
GSErrCode HostCallCallFromEventLoop(const HostModuleId& target, std::uint32_t selector, std::int32_t version,
                                    const void* params, bool silentMode, AddOnCommandCompletion completion);

GSErrCode HostCallRegisterPalette(std::int32_t reference, PaletteControlCallback callback, GSFlags flags,
                                  const GS::Guid& guid);
GSErrCode HostCallRegisterProjectEventHandler(GSFlags eventMask, ProjectEventHandler handler);
GSErrCode HostCallSetAddOnFlag(bool keepLoaded);
