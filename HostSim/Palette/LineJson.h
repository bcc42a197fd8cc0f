#pragma once
// A small JSON reader and writer for the line protocol of `hostsim page`: one object per
// line from the page's side, one per line to it. Nesting is bounded; errors are values.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace HostSim {

struct LineMember;

struct LineValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0.0;
  std::string text;  // a string's content
  std::vector<LineValue> items;
  std::vector<LineMember> members;
  std::string raw;  // the value's own JSON text, as written

  const LineValue* Find(std::string_view key) const;
  std::string StringOr(std::string_view key, const std::string& otherwise) const;
};

struct LineMember {
  std::string key;
  LineValue value;
};

// Nothing (and the reason) when the text is not one JSON value.
std::optional<LineValue> ParseLineJson(std::string_view text, std::string* error = nullptr);

}  // namespace HostSim
