#pragma once
// The add-on's machine-local settings and the in-memory sign-in token.
//
// Read at start-up from the host-stored preferences, then from settings.cfg (whose values
// win), and from settings.cfg again before every extraction and export. The token lives
// only in memory. Everything but the token is used on the main thread only; the token and
// its generation may be read from any thread, under the settings' mutex.

#include "Shell/ExtractOptions.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace Korvane {

class Settings {
 public:
  static Settings& Instance();

  // APPDATA / KorvaneAI / Archicad / settings.cfg (creating the folder), or empty.
  static std::string FilePath();

  [[nodiscard]] bool Load();
  // Replaces settings.cfg as a whole: a save that fails leaves the old file as it was.
  [[nodiscard]] bool Save();
  [[nodiscard]] bool LoadHostPreferences();
  [[nodiscard]] bool ApplyHostPreferences(const void* bytes, std::size_t count);

  const ExtractOptions& ExtractBlock() const { return extract; }
  void SetExtractOptions(const ExtractOptions& options) { extract = options; }

  const std::string& LastLoginEmail() const { return lastLoginEmail_; }
  // The page reports the address; it goes into settings.cfg as a line of its own, so a
  // value with a control character (a line break would end the line) is refused and the
  // stored one kept. Answers whether the value was taken.
  [[nodiscard]] bool SetLastLoginEmail(std::string_view email);

  std::string AuthToken() const;
  std::uint32_t TokenGeneration() const;
  void SetAuthToken(std::string token);
  void ClearAuthToken();

  // Main thread only.
  std::string webAppUrl;
  std::string apiBaseUrl;
  ExtractOptions extract;
  bool includeSiteMesh = false;
  bool buildingOnly = true;
  bool excludeVegetation = true;

  Settings();  // the defaults; the process uses Instance()
  // Back to the defaults, token and generation included.
  void ResetToDefaults();

 private:
  std::string lastLoginEmail_;
  std::string token_;               // guarded by mutex_
  std::uint32_t tokenGeneration_ = 0;  // guarded by mutex_
  mutable std::mutex mutex_;
};

// Booleans of settings.cfg; anything unrecognised keeps the current value.
bool ParseSettingsBool(std::string_view value, bool current);
// Without leading and trailing space, tab, carriage return and line feed.
std::string_view TrimSettingsText(std::string_view text);
// True when the text holds a byte below 0x20 or 0x7F.
bool HasControlCharacter(std::string_view text);

// The addresses fixed in the build.
const std::string& ProductionWebAppUrl();
const std::string& ProductionApiBaseUrl();

}  // namespace Korvane
