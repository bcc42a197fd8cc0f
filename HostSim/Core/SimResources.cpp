/*
 * Reads a line-based text file into string lists, module ids and a file version, and derives the
 * path of that file from the module's path. The parser trims each line and goes by how it starts:
 * a STRS line opens a list, and the quoted lines after it add items until another record begins.
 * The first bad line ends the parse with its number in the error, and the file reader puts the
 * path in front.
 */
#include "HostSim/Core/SimResources.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>

namespace HostSim {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes one number off the front of rest, so calls can be chained: from "7 12 34" it reads 7 and
// leaves " 12 34". A word that is not wholly a number fails.
template <typename Int>
bool ReadNumber(std::string_view& rest, Int& out) {
  rest = Trim(rest);
  std::size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) {
    return false;
  }
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return true;
}

bool Unquote(std::string_view line, std::string& out) {
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') {
    return false;
  }
  out.clear();
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      return false;
    }
    if (c == '\\') {
      // The first test catches a backslash right before the closing quote, which would otherwise
      // be taken as the escaped character.
      if (i + 2 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"')) {
        return false;
      }
      c = line[++i];
    }
    out.push_back(c);
  }
  return true;
}

// Four numbers of 1 to 5 digits separated by '.', as a file version resource holds them.
bool IsFileVersion(std::string_view text) {
  int fields = 1;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '.') {
      if (digits == 0) return false;
      ++fields;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 5) {
      ++digits;
    } else {
      return false;
    }
  }
  return fields == 4 && digits > 0;
}

}  // namespace

std::optional<std::string> SimResources::String(GSResID listId, std::int32_t index) const {
  auto it = stringLists.find(listId);
  // Testing for below 1 first keeps a negative index from turning into a huge unsigned number.
  if (it == stringLists.end() || index < 1 || static_cast<std::size_t>(index) > it->second.size()) {
    return std::nullopt;
  }
  return it->second[static_cast<std::size_t>(index) - 1];
}

SimResourcesResult ParseSimResources(std::string_view text) {
  SimResourcesResult result;
  // The list that quoted lines go to, null when none is open. It points into a std::map, whose
  // elements stay put as others are added.
  std::vector<std::string>* list = nullptr;
  std::size_t lineNo = 0;
  auto fail = [&](const std::string& why) {
    result.ok = false;
    result.error = "line " + std::to_string(lineNo) + ": " + why;
    return result;
  };
  while (!text.empty()) {
    ++lineNo;
    const std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() == '"') {
      std::string item;
      if (list == nullptr) return fail("a string outside a string list");
      if (!Unquote(line, item)) return fail("a malformed quoted string");
      list->push_back(std::move(item));
      continue;
    }
    std::string_view rest = line;
    // Trimming has removed trailing blanks, so a bare STRS does not match here and ends as an
    // unknown line.
    if (line.substr(0, 5) == "STRS ") {
      rest.remove_prefix(5);
      GSResID id = 0;
      if (!ReadNumber(rest, id) || !Trim(rest).empty()) return fail("STRS needs one id");
      if (result.resources.stringLists.count(id) != 0) return fail("string list " + std::to_string(id) + " twice");
      list = &result.resources.stringLists[id];
      continue;
    }
    if (line.substr(0, 5) == "MDID ") {
      rest.remove_prefix(5);
      GSResID id = 0;
      HostModuleId mdid;
      if (!ReadNumber(rest, id) || !ReadNumber(rest, mdid.developerId) || !ReadNumber(rest, mdid.localId) ||
          !Trim(rest).empty()) {
        return fail("MDID needs an id and two numbers");
      }
      result.resources.moduleIds[id] = mdid;
      // Closes the list, so a quoted line after this record is an error.
      list = nullptr;
      continue;
    }
    if (line.substr(0, 5) == "VERS ") {
      const std::string_view version = Trim(rest.substr(5));
      if (!IsFileVersion(version)) return fail("VERS needs four dotted numbers");
      if (!result.resources.fileVersion.empty()) return fail("VERS twice");
      result.resources.fileVersion = std::string(version);
      list = nullptr;
      continue;
    }
    return fail("unknown line");
  }
  result.ok = true;
  return result;
}

SimResourcesResult ReadSimResources(const std::string& path) {
  // Binary mode can leave a carriage return at the end of a line; the parser trims it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SimResourcesResult result;
    result.error = "cannot open " + path;
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  SimResourcesResult result = ParseSimResources(text.str());
  if (!result.ok) {
    result.error = path + ": " + result.error;
  }
  return result;
}

std::string ResourcePathForModule(const std::string& modulePath) {
  const std::size_t slash = modulePath.find_last_of('/');
  const std::size_t dot = modulePath.find_last_of('.');
  // A dot before the last slash belongs to a folder: "/a.b/mod" gives "/a.b/mod.rsrc", while
  // "/a/mod.so" gives "/a/mod.rsrc".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return modulePath + ".rsrc";
  }
  return modulePath.substr(0, dot) + ".rsrc";
}

}  // namespace HostSim
