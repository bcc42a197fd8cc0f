/*
 * Plays whole host cycles around the add-on module and prints what happened. Run prepares the
 * environment once, then each cycle builds its own host, loads and attaches the module, starts a
 * session, reports the registrations, plays the menu choices and the event loop, and stops and
 * unloads again. The log files outlive the cycles, so their sizes are marked before the module
 * loads and only what was added since is printed at the end.
 */
#include "HostSim/Main/HostSimApp.h"

#include "HostSim/Core/AddOnModule.h"
#include "HostSim/Core/AddOnSession.h"
#include "HostSim/Core/HostEnvironment.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Core/SimResources.h"
#include "HostSim/Project/StartUpProject.h"

#include "Platform/OS/Environment.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace fs = std::filesystem;

namespace HostSim {
namespace {

// The add-on's logs folder under the roaming application data the host process has.
fs::path LogsFolder() {
  // Without APPDATA the result is an empty path, and the log names appended to it are then
  // relative to the working directory.
  const char* appData = Platform::OS::GetEnv("APPDATA");
  return appData ? fs::path(appData) / "KorvaneAI" / "Archicad" / "logs" : fs::path();
}

struct LogMark {
  fs::path path;
  std::uintmax_t offset = 0;
};

// A log that does not exist yet is marked at 0, so everything written to it later counts as new.
LogMark MarkLog(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return LogMark{path, ec ? 0 : size};
}

void PrintSince(std::ostream& out, const char* title, const LogMark& mark) {
  out << title << " (" << mark.path.string() << "):\n";
  std::ifstream in(mark.path, std::ios::binary);
  if (!in) {
    out << "  (not written)\n";
    return;
  }
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uintmax_t>(in.tellg());
  // With a mark of 500, a file of 800 bytes is printed from byte 500, while one of 200 bytes is
  // printed from its start.
  in.seekg(static_cast<std::streamoff>(size >= mark.offset ? mark.offset : 0));  // a rotated log starts anew
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    out << "  " << line << "\n";
    any = true;
  }
  if (!any) out << "  (nothing new)\n";
}

std::string Hex(std::uint32_t value) {
  char buffer[16];
  // The longest result, 0xffffffff, takes 11 characters with its terminator, so it fits the
  // buffer.
  std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(value));
  return buffer;
}

}  // namespace

HostSimApp::HostSimApp(HostSimOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err) {}

int HostSimApp::Run() {
  for (const auto& set : PrepareHostEnvironment()) {
    out_ << "hostsim: " << set << "\n";
  }
  bool ok = true;
  for (int cycle = 1; cycle <= options_.cycles; ++cycle) {
    // RunCycle stands left of the && so that later cycles still run after one has failed; one
    // failure is enough for exit code 1.
    ok = RunCycle(cycle) && ok;
  }
  return ok ? 0 : 1;
}

bool HostSimApp::RunCycle(int cycle) {
  out_ << "== cycle " << cycle << " of " << options_.cycles << "\n";
  const fs::path logs = LogsFolder();
  const LogMark appLog = MarkLog(logs / "korvane.log");
  const LogMark productionLog = MarkLog(logs / "production-build.log");

  // Declared outside the inner block, so the host outlives the module and can still be asked about
  // off-thread calls after the unload.
  SimHost host;
  const std::string resources =
      options_.resourcePath.empty() ? ResourcePathForModule(options_.modulePath) : options_.resourcePath;
  std::string error;
  if (!host.LoadResources(resources, &error)) {
    err_ << "hostsim: " << error << "\n";
    return false;
  }
  bool ok = true;
  {
    std::unique_ptr<AddOnModule> module = AddOnModule::Load(options_.modulePath, error);
    if (!module) {
      err_ << "hostsim: " << error << "\n";
      return false;
    }
    out_ << "hostsim: loaded " << module->Path() << "\n";
    if (module->Attach(host.Table()) != HostErr::NoError) {
      err_ << "hostsim: the module refused the host's table\n";
      return false;
    }
    // Declared after the module, so on leaving the block the session is destroyed first, while the
    // module is still loaded.
    AddOnSession session(host, module->Entries());
    ok = session.Start();
    // Used again after Stop to read freeDataResult, so the session has to stay in scope until
    // then.
    const AddOnRun& run = session.Run();
    out_ << "add-on: " << run.name << " - " << run.description << "\n";
    ReportStartUp(host);
    out_ << "start-up: CheckEnvironment -> " << run.addOnType;
    if (run.registerResult) out_ << ", RegisterInterface -> " << *run.registerResult;
    if (run.initializeResult) out_ << ", Initialize -> " << *run.initializeResult;
    out_ << (ok ? " (running)\n" : " (not running)\n");

    // The project is opened even when the add-on did not start; only the menu choices and the
    // timed loop depend on ok.
    out_ << "project: " << OpenStartUpProject(host.Project(), options_.generate) << "\n";
    if (ok) {
      ChooseMenuItems(host);
      host.Loop().RunFor(std::chrono::milliseconds(options_.runMs));
    }
    // This is a copy taken before Stop, so messages raised during the shut-down are not in the
    // list.
    const auto reports = host.Shell().Reports();
    out_ << "messages to the user: " << reports.size() << "\n";
    for (const auto& r : reports) {
      out_ << "  " << (r.attention ? "[alert] " : "") << r.text << "\n";
    }

    session.Stop();
    if (run.freeDataResult) out_ << "shut-down: FreeData -> " << *run.freeDataResult << "\n";
    module->Detach();
  }  // the module is unloaded here
  out_ << "hostsim: module unloaded\n";
  RemoveStartUpProjectFolder();
  if (host.OffMainThreadCalls() != 0) {
    err_ << "hostsim: " << host.OffMainThreadCalls() << " host call(s) came from another thread\n";
    ok = false;
  }
  PrintSince(out_, "korvane.log", appLog);
  PrintSince(out_, "production-build.log", productionLog);
  return ok;
}

void HostSimApp::ChooseMenuItems(SimHost& host) {
  for (const auto& [list, item] : options_.menuChoices) {
    const GSErrCode err = host.Shell().ChooseMenuItem(list, item);
    out_ << "menu " << list << ":" << item << " -> " << err << "\n";
    // Work posted by one menu choice is finished before the next item is chosen, which keeps the
    // choices from overlapping.
    host.Loop().RunUntilIdle();
  }
}

// Runs after Start whether or not it succeeded, so a failed start still shows what had been
// registered by then. The shell's lists are copies.
void HostSimApp::ReportStartUp(SimHost& host) {
  SimShell& shell = host.Shell();
  out_ << "menus registered:\n";
  for (const SimMenu& menu : shell.Menus()) {
    out_ << "  " << menu.listId << " \"" << menu.title << "\"";
    if (menu.place != menu.title) out_ << " > \"" << menu.place << "\"";
    out_ << (menu.handler ? "" : " (no handler)") << ":";
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      out_ << (i ? ", " : " ") << menu.items[i].text << ((menu.items[i].flags & kMenuItemChecked) ? " [x]" : "");
    }
    out_ << "\n";
  }
  for (const SimAddOnCommand& c : shell.AddOnCommands()) {
    std::string selector;
    // The selector is four characters packed with the first in the highest byte: 0x41424344 prints
    // as ABCD.
    for (int shift = 24; shift >= 0; shift -= 8) selector.push_back(static_cast<char>((c.selector >> shift) & 0xFF));
    out_ << "add-on command: " << selector << " version " << c.version
         << (c.handler ? " (handler installed)" : " (no handler)") << "\n";
  }
  for (const SimPalette& p : shell.Palettes()) {
    out_ << "palette: reference " << p.reference << ", flags " << Hex(static_cast<std::uint32_t>(p.flags)) << ", "
         << p.guid.ToUniString().ToUtf8() << "\n";
  }
  for (const SimEventHandler& h : shell.EventHandlers()) {
    out_ << "project events: mask " << Hex(static_cast<std::uint32_t>(h.mask)) << "\n";
  }
}

}  // namespace HostSim
