/*
 * Holds the process's settings and sign-in token, and moves the settings between memory,
 * settings.cfg and the host's stored preferences. Both loaders change only the values they find,
 * so a later source overrides an earlier one and the rest stay. Save writes the file anew from
 * memory, so changes must be in the object before it is called. The token never passes through
 * either store; it and its generation change together under the mutex, while the other fields have
 * no lock.
 */
#include "Shell/Settings.h"

#include "Shell/BuildAddresses.h"
#include "Shell/EnvGuard.h"
#include "Shell/FileReplace.h"
#include "Shell/HostPreferences.h"

#include "Platform/Host/ShellCalls.h"
#include "Platform/OS/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace Korvane {

const std::string& ProductionWebAppUrl() {
  // Built on first call, so the Settings constructor can rely on it however early it runs.
  static const std::string url(BuildAddresses::kWebAppPageUrl);
  return url;
}

const std::string& ProductionApiBaseUrl() {
  static const std::string url(BuildAddresses::kApiBaseUrl);
  return url;
}

Settings::Settings() : webAppUrl(ProductionWebAppUrl()), apiBaseUrl(ProductionApiBaseUrl()) {}

void Settings::ResetToDefaults() {
  webAppUrl = ProductionWebAppUrl();
  apiBaseUrl = ProductionApiBaseUrl();
  extract = ExtractOptions{};
  includeSiteMesh = false;
  buildingOnly = true;
  excludeVegetation = true;
  lastLoginEmail_.clear();
  // The lock covers only the token and its generation, the two fields other threads may read.
  std::lock_guard<std::mutex> lock(mutex_);
  token_.clear();
  tokenGeneration_ = 0;
}

Settings& Settings::Instance() {
  static Settings settings;
  return settings;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view TrimSettingsText(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Only the listed spellings count: "TRUE" is known but "True" is not, so "True" leaves the setting
// at its current value.
bool ParseSettingsBool(std::string_view value, bool current) {
  value = TrimSettingsText(value);
  if (value == "1" || value == "true" || value == "TRUE" || value == "yes" || value == "on") return true;
  if (value == "0" || value == "false" || value == "FALSE" || value == "no" || value == "off") return false;
  return current;
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // character without this cast.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return true;
  }
  return false;
}

bool Settings::SetLastLoginEmail(std::string_view email) {
  if (HasControlCharacter(email)) {
    return false;
  }
  lastLoginEmail_.assign(email);
  return true;
}

std::string Settings::FilePath() {
  const char* appData = GetEnvGuarded("APPDATA");
  if (appData == nullptr || *appData == '\0') {
    return {};
  }
  const fs::path folder = fs::path(appData) / "KorvaneAI" / "Archicad";
  // With an error code, a folder that cannot be created does not throw; the path is still
  // returned, and opening or writing the file then fails.
  std::error_code ec;
  fs::create_directories(folder, ec);
  return (folder / "settings.cfg").string();
}

// Applies the file line by line over the values in memory. A missing key keeps its value, an
// unknown one is skipped, and of two valid lines with the same key the last wins. Values read
// before an I/O error stay applied even though the answer is false.
bool Settings::Load() {
  const std::string path = FilePath();
  if (path.empty()) {
    return false;
  }
  // Opened as binary, so a carriage return before the line feed can remain; the trimming below
  // removes it.
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    return false;
  }
  std::string raw;
  while (std::getline(in, raw)) {
    // This view, and the key and value cut from it, point into raw and end with the next getline.
    const std::string_view line = TrimSettingsText(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Splits at the first '=', so a value may contain more: "webAppUrl=page?a=b" gives "page?a=b".
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = TrimSettingsText(line.substr(0, eq));
    const std::string_view value = TrimSettingsText(line.substr(eq + 1));

    if (key == "webAppUrl") {
      // An empty value keeps the address already held.
      if (!value.empty()) webAppUrl.assign(value);
    } else if (key == "apiBaseUrl") {
      if (!value.empty()) apiBaseUrl.assign(value);
    } else if (key == "lastLoginEmail") {
      (void)SetLastLoginEmail(value);  // a refused value keeps the stored one
    } else if (key == "includeMask") {
      extract.includeMask = ParseSettingsBool(value, extract.includeMask);
    } else if (key == "maskSplitInstances") {
      extract.maskSplitInstances = ParseSettingsBool(value, extract.maskSplitInstances);
    } else if (key == "highResLongEdge") {
      if (!value.empty()) {
        // strtol needs a terminating zero, which a string_view does not promise.
        const std::string text(value);
        // strtol sets errno on overflow but does not clear it, so an old error would otherwise
        // reject a good number.
        errno = 0;
        const long n = std::strtol(text.c_str(), nullptr, 10);
        // Values outside 256 to 32767 keep the current edge. "4096" is taken, "200" is not, and
        // text without leading digits reads as 0 and is refused as well.
        if (errno == 0 && n >= 256 && n <= 32767) extract.highResLongEdge = static_cast<std::int32_t>(n);
      }
    } else if (key == "debugDump") {
      extract.debugDump = ParseSettingsBool(value, extract.debugDump);
    } else if (key == "includeSiteMesh") {
      includeSiteMesh = ParseSettingsBool(value, includeSiteMesh);
    } else if (key == "buildingOnly") {
      buildingOnly = ParseSettingsBool(value, buildingOnly);
    } else if (key == "excludeVegetation") {
      excludeVegetation = ParseSettingsBool(value, excludeVegetation);
    }
  }
  // A file that opened but could not be read (a folder of that name, an I/O error) was
  // not loaded; the end of the file is the only good way out of the loop.
  return !in.bad();
}

bool Settings::Save() {
  const std::string path = FilePath();
  if (path.empty()) {
    return false;
  }
  std::ostringstream out;
  // The file is read back with strtol: no locale of the host's may group the digits.
  out.imbue(std::locale::classic());
  // Writes only words that ParseSettingsBool recognises, so a saved flag reads back the same.
  const auto b = [](bool v) { return v ? "true" : "false"; };
  // The whole file is produced here, so comments or unknown keys a user added are lost on the next
  // save. A new setting needs a line here and a branch in Load.
  out << "# KOR\\VANE for ARCHICAD - machine-local settings\n"
      << "# Edit these values, save, then restart ARCHICAD (or reopen the panel).\n"
      << "# NEVER put secrets here (the auth token is never stored on disk).\n"
      << "# webAppUrl and apiBaseUrl are fixed in a production build (" << ProductionWebAppUrl() << ", "
      << ProductionApiBaseUrl() << "); values set here are ignored.\n"
      << "lastLoginEmail=" << lastLoginEmail_ << "\n"
      << "includeMask=" << b(extract.includeMask) << "\n"
      << "# maskSplitInstances: true = every element gets its own mask colour (select\n"
      << "# single elements in the webapp); false = one colour per category.\n"
      << "maskSplitInstances=" << b(extract.maskSplitInstances) << "\n"
      << "# highResLongEdge: long-edge target of every extract. When the native save\n"
      << "# ships less, the capture tiles the view (shifted-affine tiles at the native\n"
      << "# window size, stitched; same look/framing, window never resized) up to this\n"
      << "# size. Set it at or below your window's native long edge to disable tiling.\n"
      << "highResLongEdge=" << extract.highResLongEdge << "\n"
      << "# debugDump: when true, writes a copy of each capture into the logs folder\n"
      << "# as last_extract.jpg (+ last_mask.png when the mask is on).\n"
      << "debugDump=" << b(extract.debugDump) << "\n"
      << "# includeSiteMesh: 'Extract 3D Model' only. false (default) drops the\n"
      << "# site/terrain Mesh from the exported .glb - the Location Placement widget\n"
      << "# already renders the model on map tiles, and an exported terrain dominates\n"
      << "# the bounding box, shifts the model off the placement pin and buries ground\n"
      << "# level (demo project: a 366 x 369 x 20 m terrain around a 21 m building).\n"
      << "# Set true only if you model real building geometry with the Mesh tool.\n"
      << "includeSiteMesh=" << b(includeSiteMesh) << "\n"
      << "# buildingOnly: 'Extract 3D Model' only. true (default) exports the building\n"
      << "# being worked on and drops site slabs/morphs/objects around it: the wall,\n"
      << "# window, door, curtain-wall, column, beam, roof, stair and railing elements\n"
      << "# define a building envelope, and an ambiguous element is kept only when most\n"
      << "# of its plan area falls inside it. Set false to export everything visible.\n"
      << "buildingOnly=" << b(buildingOnly) << "\n"
      << "# excludeVegetation: drops entourage trees/plants (billboard foliage on\n"
      << "# Object elements). true by default - the Location Placement map tiles\n"
      << "# already contain the real vegetation. Set false to keep ARCHICAD's.\n"
      << "excludeVegetation=" << b(excludeVegetation) << "\n";
  // The text is complete before the file is touched.
  return ReplaceFileWith(path, out.str());
}

bool Settings::LoadHostPreferences() {
  std::int32_t version = 0;
  std::uint32_t size = 0;
  // The first call passes no buffer and only asks for the size; zero means there is nothing to
  // load.
  if (HostCallGetAddOnPreferences(&version, &size, nullptr) != HostErr::NoError || size == 0) {
    return false;
  }
  std::vector<std::uint8_t> buffer;
  try {
    // The size comes from the host, so an allocation that fails is answered as "not loaded"
    // instead of throwing.
    buffer.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Goes in as the buffer's size and may come back changed, so the original size is kept for the
  // comparison below.
  std::uint32_t got = size;
  if (HostCallGetAddOnPreferences(&version, &got, buffer.data()) != HostErr::NoError) {
    return false;
  }
  // Never trust a reported size beyond the buffer that was handed over.
  return ApplyHostPreferences(buffer.data(), got < size ? got : size);
}

bool Settings::ApplyHostPreferences(const void* bytes, std::size_t count) {
  // Parsed into a local first: if the bytes are refused, no setting has been changed.
  HostPreferences prefs;
  if (!ParseHostPreferences(bytes, count, prefs)) {
    return false;
  }
  webAppUrl = prefs.webAppUrl;
  apiBaseUrl = prefs.apiBaseUrl;
  (void)SetLastLoginEmail(prefs.lastLoginEmail);  // a refused value keeps the stored one
  // Of the extraction block only these three fields are stored by the host; debugDump,
  // maskSplitInstances and highResLongEdge keep their values.
  extract.displayStyle = prefs.displayStyle;
  extract.includeMask = prefs.includeMask;
  extract.useCurrentViewSettings = prefs.useCurrentViewSettings;
  return true;
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// token.
std::string Settings::AuthToken() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return token_;
}

// A caller can keep this number and compare it later to see whether the token was set or cleared
// in between. Reading the token and the generation takes two locks, so a change may fall between
// the two calls.
std::uint32_t Settings::TokenGeneration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tokenGeneration_;
}

void Settings::SetAuthToken(std::string token) {
  std::lock_guard<std::mutex> lock(mutex_);
  token_ = std::move(token);
  // Counts every call, even one that sets the same token again, and under the same lock, so no
  // reader sees a new token with the old number.
  ++tokenGeneration_;
}

void Settings::ClearAuthToken() {
  std::lock_guard<std::mutex> lock(mutex_);
  token_.clear();
  // Clearing counts as a change too, even when the token was already empty.
  ++tokenGeneration_;
}

}  // namespace Korvane
