/*
 * Gathers the project, view and application names for an export result and derives the .glb file
 * name from them. The host's texts become UTF-8, the project name loses its extension, and the
 * result is cleaned for use as a file name, with fallbacks when nothing usable remains.
 */
#include "Export/ModelExport.h"

#include "Platform/Host/Model3DCalls.h"
#include "Platform/Host/ProjectCalls.h"
#include "Platform/Host/ViewCalls.h"

#include <cctype>
#include <string>

namespace Korvane {

std::string UniStringToText(const GS::UniString& text) { return text.IsEmpty() ? std::string() : text.ToUtf8(); }

std::string StripProjectExtension(const std::string& name) {
  static const char* const kExtensions[] = {".pln", ".plp", ".pla", ".mod", ".tpl"};
  for (const char* extension : kExtensions) {
    const std::string ext(extension);
    // A name that is nothing but the extension, such as ".pln", is kept, so stripping never
    // empties a name.
    if (name.size() <= ext.size()) continue;
    std::string tail = name.substr(name.size() - ext.size());
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the lowered copy is compared; the returned part keeps its case, so "House.PLN" gives
    // "House".
    if (tail == ext) return name.substr(0, name.size() - ext.size());
  }
  return name;
}

std::string SafeFileName(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    // Tested as unsigned, because bytes of multi-byte UTF-8 characters can be negative as char and
    // would pass for control characters.
    if (b < 32 || b == 127) continue;
    switch (c) {
      // Replaced and not dropped, so "A/B" becomes "A_B" and stays distinct from "AB".
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        out.push_back('_');
        break;
      default:
        out.push_back(c);
    }
  }
  // Only the ends are trimmed; a text made of dots and blanks alone comes out empty.
  auto trimmed = [](char c) { return c == '\t' || c == ' ' || c == '.'; };
  std::size_t begin = 0, end = out.size();
  while (begin < end && trimmed(out[begin])) ++begin;
  while (end > begin && trimmed(out[end - 1])) --end;
  out = out.substr(begin, end - begin);
  if (out.size() > 80) {
    // Cut at a character boundary so the name stays valid UTF-8.
    std::size_t cut = 80;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    // Here out[cut] begins a character. With a three-byte character at bytes 78 to 80, the cut
    // moves from 80 back to 78 and drops it whole.
    out.resize(cut);
  }
  return out;
}

namespace ModelExport {

// The three host queries are independent: one that fails leaves its own field empty and the others
// still run.
void FillVersionInfo(ModelExportResult& result) {
  API_ProjectInfo project{};
  if (HostCallGetProjectInfo(project) == HostErr::NoError && !project.untitled && !project.projectName.IsEmpty()) {
    result.projectName = StripProjectExtension(UniStringToText(project.projectName));
  }
  API_DatabaseInfo window{};
  if (HostCallGetDatabaseInfo(window) == HostErr::NoError && window.typeID == 4 && !window.title.IsEmpty()) {
    result.viewName = UniStringToText(window.title);
  }
  API_ApplicationInfo application{};
  if (HostCallGetApplicationInfo(application) == HostErr::NoError) {
    result.appVersion = "Archicad " + std::to_string(application.majorVersion) + "." +
                        std::to_string(application.minorVersion) + " build " +
                        std::to_string(application.buildNumber);
  }
  // Emptiness is tested after cleaning, since a project named "..." has a name but no usable file
  // name.
  std::string name = SafeFileName(result.projectName);
  if (name.empty()) name = SafeFileName(result.viewName);
  if (name.empty()) name = "archicad-model";
  // Added after the 80-byte limit, so the full file name can reach 84 bytes.
  result.fileName = name + ".glb";
}

}  // namespace ModelExport
}  // namespace Korvane
