/*
 * Looks up one yes-or-no key in the user's settings file, reading it afresh on each call. Lines
 * are split at the first '=' and both sides trimmed; whatever goes wrong on the way counts as no
 * consent.
 */
#include "Snapshots/SaveBeforePlanConsent.h"

#include <cctype>
#include <filesystem>
#include <fstream>

#include "Shell/EnvGuard.h"

namespace Korvane::CadV2 {
namespace {

// The cast matters: isspace is undefined for negative values, which bytes of UTF-8 text can give
// where char is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::string TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool ReadSaveBeforePlanConsent() {
  try {
    const std::string appData = GetEnvText("APPDATA");
    if (appData.empty()) return false;
    // The same file the settings reader uses: APPDATA / KorvaneAI / Archicad / settings.cfg.
    const std::filesystem::path file = std::filesystem::path(appData) / "KorvaneAI" / "Archicad" / "settings.cfg";
    // Binary mode may leave a carriage return at the end of a line; TrimSpace removes it, so
    // "saveBeforePlan = 1" still matches.
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return false;
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t equals = line.find('=');
      if (line.empty() || equals == std::string::npos) continue;
      if (TrimSpace(std::string_view(line).substr(0, equals)) != "saveBeforePlan") continue;
      const std::string value = TrimSpace(std::string_view(line).substr(equals + 1));
      // The first matching line decides, even when its value is neither accepted word; later
      // duplicates are not read.
      return value == "1" || value == "true";
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace Korvane::CadV2
