#include "HostSim/Main/DemoMode.h"

#include "HostSim/Core/HostEnvironment.h"
#include "HostSim/Core/HostSimOptions.h"
#include "HostSim/Core/SimHost.h"
#include "HostSim/Main/AddOnRun.h"
#include "HostSim/Core/ChildProcess.h"
#include "HostSim/Palette/LineJson.h"
#include "HostSim/Palette/PageSession.h"
#include "HostSim/Project/SampleProject.h"
#include "HostSim/Render/SimRender.h"

#include "KorvaneTrustedKey.h"
#include "Platform/OS/Environment.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace HostSim {
namespace {

struct DemoOptions {
  HostSimOptions host;
  std::string outFolder = "korvane-demo";
  std::string browser = "chromium";  // or "line": the scripted page without a browser
  std::string driver = KORVANE_DEMO_DIR "/driver.mjs";
  std::string signingKey = KORVANE_TEST_SIGNING_KEY_PEM;  // empty when the build was given its key
  std::string keyId = Korvane::CadV2::BuildKey::kKeyId;
  int timeoutSeconds = 300;
};

const char* DemoUsage() {
  return "usage: hostsim demo --module PATH [--resources PATH] [--out DIR] [--browser chromium|line]\n"
         "                    [--driver FILE] [--signing-key PEM] [--key-id ID] [--timeout-s N]\n"
         "  Opens the sample house, shows the demo web application in the palette (headless Chromium,\n"
         "  or a scripted page with --browser line) and runs its signed steps and a view extraction; writes\n"
         "  pictures, the model, the receipts and index.html into DIR (default ./korvane-demo).\n";
}

// The demo's own flags; everything else is hostsim's.
bool ParseDemoOptions(int argc, char** argv, DemoOptions& options, std::string& error) {
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string* text = arg == "--out"           ? &options.outFolder
                        : arg == "--browser"     ? &options.browser
                        : arg == "--driver"      ? &options.driver
                        : arg == "--signing-key" ? &options.signingKey
                        : arg == "--key-id"      ? &options.keyId
                                                 : nullptr;
    const bool timeout = arg == "--timeout-s";
    if (text == nullptr && !timeout) {
      rest.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) {
      error = std::string(arg) + " needs a value";
      return false;
    }
    const std::string_view value = argv[++i];
    if (text != nullptr) {
      text->assign(value);
    } else {
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.timeoutSeconds);
      if (ec != std::errc() || end != value.data() + value.size() || options.timeoutSeconds < 1) {
        error = "--timeout-s needs a number of seconds";
        return false;
      }
    }
  }
  if (options.browser != "chromium" && options.browser != "line") {
    error = "--browser must be chromium or line";
    return false;
  }
  if (options.outFolder.empty()) {
    error = "--out needs a folder";
    return false;
  }
  if (!ParseHostSimOptions(static_cast<int>(rest.size()), rest.data(), options.host, error)) return false;
  if (options.host.generate != 0) {
    error = "--generate is for hostsim and hostsim page; the demo runs on the sample house";
    return false;
  }
  return true;
}

// A folder of this run for the add-on's settings, logs and snapshots and for the project,
// so that every run starts from the same state and leaves the user's own folders alone.
// Its settings give the consent to save the project before a snapshot, which the demo's
// snapshot step needs once earlier steps have changed the project.
fs::path MakeStateFolder(std::string& error) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return {};
  }
  std::string pattern = (base / "korvane-demo-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a folder under " + base.string();
    return {};
  }
  const fs::path folder = pattern;
  for (const char* sub : {"Roaming/KorvaneAI/Archicad", "Local", "project"}) fs::create_directories(folder / sub, ec);
  std::ofstream settings(folder / "Roaming" / "KorvaneAI" / "Archicad" / "settings.cfg");
  settings << "saveBeforePlan = 1\n" << std::flush;
  if (!settings) {
    error = "cannot write the add-on's settings under " + folder.string();
    fs::remove_all(folder, ec);
    return {};
  }
  Platform::OS::SetEnv("APPDATA", (folder / "Roaming").c_str());
  Platform::OS::SetEnv("LOCALAPPDATA", (folder / "Local").c_str());
  return folder;
}

// The add-on's two logs go into the output folder; the rest of the state is dropped.
void KeepLogsAndRemove(const fs::path& state, const fs::path& out) {
  std::error_code ec;
  const fs::path logs = state / "Roaming" / "KorvaneAI" / "Archicad" / "logs";
  fs::create_directories(out / "logs", ec);
  for (const char* name : {"korvane.log", "production-build.log"}) {
    fs::copy_file(logs / name, out / "logs" / name, fs::copy_options::overwrite_existing, ec);
  }
  fs::remove_all(state, ec);
}

// The driver's first line names the way to its backend at the build's own backend address:
// a proxy on loopback and the throw-away CA whose certificate that backend shows. They
// reach the add-on as the system's proxy setting and trust store, set here before the
// module is loaded, so that no thread of it reads the environment while it changes; the
// driver's loopback receiver of the model is reached directly, whatever proxy the user set.
bool UseDriverNetwork(ChildProcess& driver, std::string& error) {
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  ChildProcess::ReadOutcome outcome = ChildProcess::ReadOutcome::Timeout;
  while (outcome == ChildProcess::ReadOutcome::Timeout && std::chrono::steady_clock::now() < until) {
    outcome = driver.ReadLine(line, std::chrono::milliseconds(100));
  }
  if (outcome != ChildProcess::ReadOutcome::Line) {
    error = "the page's driver named no way to its backend";
    return false;
  }
  const std::optional<LineValue> network = ParseLineJson(line);
  const std::string proxy = network ? network->StringOr("httpsProxy", "") : "";
  const std::string trust = network ? network->StringOr("trustFile", "") : "";
  std::error_code ec;
  if (!network || network->StringOr("op", "") != "network" || proxy.rfind("http://127.0.0.1:", 0) != 0 ||
      !fs::is_regular_file(trust, ec)) {
    error = "the page's driver began with no loopback proxy and trust file: " + line.substr(0, 200);
    return false;
  }
  Platform::OS::SetEnv("https_proxy", proxy.c_str());
  Platform::OS::SetEnv("no_proxy", "127.0.0.1,localhost");
  Platform::OS::SetEnv("SSL_CERT_FILE", trust.c_str());
  return true;
}

// Lines from the driver go to the page session until it quits, hangs up or runs out of
// time; the host's event loop runs whenever the driver is quiet, so that work the add-on
// posted (receipts among it) goes out without waiting for the page's next line.
bool PlayPage(SimHost& host, PageSession& page, ChildProcess& driver, std::chrono::seconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    std::string line;
    switch (driver.ReadLine(line, std::chrono::milliseconds(5))) {
      case ChildProcess::ReadOutcome::Line:
        if (!page.HandleLine(line)) return true;
        break;
      case ChildProcess::ReadOutcome::Timeout:
        host.Loop().RunUntilIdle();
        break;
      case ChildProcess::ReadOutcome::Closed:
        return true;
    }
  }
  return false;
}

int RunDemo(const DemoOptions& options, const fs::path& state, const fs::path& out, std::ostream& console,
            std::ostream& err) {
  std::string error;
  std::unique_ptr<ChildProcess> driver =
      ChildProcess::Start({"node", options.driver, "--browser", options.browser, "--out", out.string(), "--state",
                           state.string(), "--signing-key", options.signingKey, "--key-id", options.keyId},
                          error);
  if (!driver) {
    err << "hostsim demo: the page's driver could not be started (" << error
        << "); it needs node on PATH (tools/setup.sh installs it)\n";
    return 1;
  }
  if (!UseDriverNetwork(*driver, error)) {
    err << "hostsim demo: " << error << "\n";
    return 1;
  }
  return RunAddOn(options.host, "hostsim demo", err, [&](SimHost& host) {
    const GSErrCode opened = OpenSampleProject(host.Project(), (state / "project").string());
    if (opened != 0) {
      err << "hostsim demo: the sample project could not be opened (error " << opened << ")\n";
      return 1;
    }
    // The view extraction takes the 3D window in front; the captures bring up the window
    // they need and put this one back.
    RenderState().windowKind = HostWindowKind::Model3D;
    console << "hostsim demo: opened " << kSampleProjectFileName << " (" << host.Project().Model().elements.size()
            << " elements), its 3D window in front\n"
            << std::flush;

    PageSession page(host, [&driver](const std::string& line) { driver->WriteLine(line); });
    if (!page.Open(error)) {
      err << "hostsim demo: " << error << "\n";
      return 1;
    }
    const bool finished = PlayPage(host, page, *driver, std::chrono::seconds(options.timeoutSeconds));
    page.Close();
    const int code = driver->Finish(std::chrono::seconds(10));
    if (!finished) {
      err << "hostsim demo: the page did not finish within " << options.timeoutSeconds << " s\n";
      return 1;
    }
    return code;
  });
}

}  // namespace

int RunDemoMode(int argc, char** argv, std::ostream& out, std::ostream& err) {
  DemoOptions options;
  std::string error;
  if (!ParseDemoOptions(argc, argv, options, error)) {
    err << "hostsim demo: " << error << "\n" << DemoUsage();
    return 2;
  }
  if (options.host.help) {
    out << DemoUsage();
    return 0;
  }
  std::error_code ec;
  const fs::path outFolder = fs::absolute(options.outFolder, ec);
  fs::create_directories(outFolder, ec);
  if (!fs::is_directory(outFolder, ec)) {
    err << "hostsim demo: cannot make the output folder " << options.outFolder << "\n";
    return 1;
  }
  const fs::path state = MakeStateFolder(error);
  if (state.empty()) {
    err << "hostsim demo: " << error << "\n";
    return 1;
  }
  PrepareHostEnvironment();
  const int code = RunDemo(options, state, outFolder, out, err);
  KeepLogsAndRemove(state, outFolder);
  out << "hostsim demo: " << (code == 0 ? "done" : "FAILED") << "; output in " << outFolder.string() << "\n";
  return code;
}

}  // namespace HostSim
