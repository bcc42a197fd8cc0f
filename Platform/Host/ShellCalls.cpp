/*
 * Forwards resource, menu, message, preference, command, palette and event calls to the host's
 * shell domain, fetched from the current table on each call. Most wrappers check the entry and
 * pass their arguments straight on. Reading a resource string takes more work, since the host
 * fills a fixed-size buffer and may need a second call with a larger one.
 */
#include "Platform/Host/ShellCalls.h"

#include <vector>

namespace {
const HostShellCalls* Shell() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  return table ? table->shell : nullptr;
}
}  // namespace

// Each wrapper answers NotAvailable when the host offers no such call.
#define KORVANE_SHELL_CALL(member, ...)                 \
  const HostShellCalls* shell = Shell();                \
  if (shell == nullptr || shell->member == nullptr) {   \
    return HostErr::NotAvailable;                       \
  }                                                     \
  return shell->member(__VA_ARGS__)

// Answers a handle, not an error code, so a missing entry gives 0 where the other wrappers give
// NotAvailable.
GSResModule HostCallGetResourceModule() {
  const HostShellCalls* shell = Shell();
  if (shell == nullptr || shell->getResourceModule == nullptr) {
    return 0;
  }
  return shell->getResourceModule();
}

GSErrCode HostCallGetIndString(GSResModule module, GSResID listId, std::int32_t index, std::string& utf8) {
  // Emptied first and filled only at the end, so every failure leaves utf8 empty.
  utf8.clear();
  const HostShellCalls* shell = Shell();
  if (shell == nullptr || shell->getIndString == nullptr) {
    return HostErr::NotAvailable;
  }
  std::vector<char> buffer(256);
  std::size_t length = 0;
  GSErrCode err = shell->getIndString(module, listId, index, buffer.data(), buffer.size(), &length);
  // The length leaves out the terminating zero, so a string fits only when length is below the
  // capacity. With 256 bytes, a length of 255 fits; a length of 300 was cut and is read again into
  // 301 bytes.
  if (err == HostErr::NoError && length >= buffer.size()) {
    buffer.resize(length + 1);
    err = shell->getIndString(module, listId, index, buffer.data(), buffer.size(), &length);
  }
  if (err != HostErr::NoError) {
    return err;
  }
  // A length that still does not fit means the text was cut again; failing here also keeps the
  // copy below inside the buffer.
  if (length >= buffer.size()) {
    return HostErr::GeneralError;  // the string changed between the two calls
  }
  utf8.assign(buffer.data(), length);
  return HostErr::NoError;
}

GSErrCode HostCallRegisterMenu(GSResID menuListId, GSResID promptListId, std::int32_t positionCode, GSFlags flags) {
  KORVANE_SHELL_CALL(registerMenu, menuListId, promptListId, positionCode, flags);
}

GSErrCode HostCallInstallMenuHandler(GSResID menuListId, MenuCommandHandler handler) {
  KORVANE_SHELL_CALL(installMenuHandler, menuListId, handler);
}

GSErrCode HostCallGetMenuItemFlags(const MenuItemRef& item, GSFlags& flags) {
  KORVANE_SHELL_CALL(getMenuItemFlags, &item, &flags);
}

// The host's entry takes the flags by address, so it gets a pointer to this by-value copy, valid
// only during the call.
GSErrCode HostCallSetMenuItemFlags(const MenuItemRef& item, GSFlags flags) {
  KORVANE_SHELL_CALL(setMenuItemFlags, &item, &flags);
}

GSErrCode HostCallReportMessage(std::string_view utf8Text, bool attention) {
  // A string_view need not end in a zero, but the host reads a C string, so the text is copied. A
  // zero byte inside the text would end the message early.
  const std::string text(utf8Text);
  KORVANE_SHELL_CALL(reportMessage, text.c_str(), attention);
}

GSErrCode HostCallGetEditionFlags(HostEditionFlags& flags) {
  KORVANE_SHELL_CALL(getEditionFlags, &flags);
}

// Pointers go through unchanged, so a null buffer asks for version and size only. When copying,
// *size must hold the buffer's capacity on entry.
GSErrCode HostCallGetAddOnPreferences(std::int32_t* version, std::uint32_t* size, void* buffer) {
  KORVANE_SHELL_CALL(getAddOnPreferences, version, size, buffer);
}

GSErrCode HostCallRegisterAddOnCommand(std::uint32_t selector, std::int32_t version) {
  KORVANE_SHELL_CALL(registerAddOnCommand, selector, version);
}

GSErrCode HostCallInstallAddOnCommandHandler(std::uint32_t selector, std::int32_t version, AddOnCommandHandler handler) {
  KORVANE_SHELL_CALL(installAddOnCommandHandler, selector, version, handler);
}

GSErrCode HostCallCallFromEventLoop(const HostModuleId& target, std::uint32_t selector, std::int32_t version,
                                    const void* params, bool silentMode, AddOnCommandCompletion completion) {
  KORVANE_SHELL_CALL(callFromEventLoop, &target, selector, version, params, silentMode, completion);
}

GSErrCode HostCallRegisterPalette(std::int32_t reference, PaletteControlCallback callback, GSFlags flags,
                                  const GS::Guid& guid) {
  KORVANE_SHELL_CALL(registerPalette, reference, callback, flags, &guid);
}

// Events combine with bitwise or: Open and Close together give 4 | 32 = 36.
GSErrCode HostCallRegisterProjectEventHandler(GSFlags eventMask, ProjectEventHandler handler) {
  KORVANE_SHELL_CALL(registerProjectEventHandler, eventMask, handler);
}

GSErrCode HostCallSetAddOnFlag(bool keepLoaded) {
  KORVANE_SHELL_CALL(setAddOnFlag, keepLoaded);
}

#undef KORVANE_SHELL_CALL
