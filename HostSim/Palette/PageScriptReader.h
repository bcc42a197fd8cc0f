#pragma once
// What a script that the add-on runs in its page does, as far as the simulated page can
// tell without a JavaScript engine: the DOM event pushes and page actions the add-on
// writes are recognised by their shape; anything else is just a script.

#include <optional>
#include <string>
#include <string_view>

namespace HostSim {

struct PageScriptEffect {
  enum class Kind { Script, DomEvent, PostMessage };
  Kind kind = Kind::Script;
  std::string eventName;  // DomEvent: the CustomEvent's name
  std::string json;       // DomEvent: the detail; PostMessage: the posted object; as JSON text
};

PageScriptEffect ReadPageScript(std::string_view script);

// The content of one JSON string literal (all standard escapes, \u with surrogate pairs),
// as UTF-8; nothing when the text is not exactly one literal.
std::optional<std::string> DecodeJsonStringLiteral(std::string_view literal);

}  // namespace HostSim
