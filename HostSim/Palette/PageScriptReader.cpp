/*
 * Classifies a script by comparing it with fixed text shapes, without running it. ReadPageScript
 * tries the wrapped event push, then the plain event push, then the posted message, and leaves the
 * kind as Script when none fits. The helpers cut the fixed text away from both ends, so what
 * remains is the event name and the JSON. The string decoder undoes the quoting of the wrapped
 * push and also serves the line parser.
 */
#include "HostSim/Palette/PageScriptReader.h"

#include "Platform/GS/UniString.h"

#include <cstdint>

namespace HostSim {
namespace {

bool StripAround(std::string_view text, std::string_view head, std::string_view tail, std::string_view& middle) {
  // The size check keeps head and tail from sharing characters; without it a short text could
  // match both and the length below would wrap around.
  if (text.size() < head.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail)) return false;
  middle = text.substr(head.size(), text.size() - head.size() - tail.size());
  return true;
}

// The event name of "...CustomEvent('<name>',{detail:" at the start, and what follows.
bool ReadEventName(std::string_view text, std::string_view head, std::string& name, std::string_view& rest) {
  if (!text.starts_with(head)) return false;
  text.remove_prefix(head.size());
  const std::size_t end = text.find("',{detail:");
  if (end == std::string_view::npos) return false;
  name.assign(text.substr(0, end));
  // The separator is 10 characters long, so rest starts at the first character of the detail.
  rest = text.substr(end + 10);
  return true;
}

bool ReadHex4(std::string_view text, std::size_t at, std::uint32_t& value) {
  // Leaves value untouched when fewer than four characters remain; a bad digit further on leaves
  // it partly built, so callers use it only on true.
  if (at + 4 > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

}  // namespace

std::optional<std::string> DecodeJsonStringLiteral(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // A bare quote inside the body means the text holds more than one literal, as in "a","b".
    if (c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i >= body.size()) return std::nullopt;
    switch (body[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!ReadHex4(body, i + 1, cp)) return std::nullopt;
        // Moves to the last hex digit; the loop's own ++i then steps past the escape.
        i += 4;
        std::uint32_t low = 0;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 < body.size() + 1 && body.substr(i + 1, 2) == "\\u" &&
            ReadHex4(body, i + 3, low) && low >= 0xDC00 && low < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        }
        GS::AppendUtf8(cp, out);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

PageScriptEffect ReadPageScript(std::string_view script) {
  PageScriptEffect effect;
  std::string name;
  std::string_view rest;
  std::string_view middle;
  // The protocol 2.1 push: the detail is parsed from a string literal inside the page.
  if (ReadEventName(script, "(function(){window.dispatchEvent(new CustomEvent('", name, rest) &&
      StripAround(rest, "JSON.parse(", ")}));})();", middle)) {
    // When the literal does not decode, the effect keeps its default kind and the script is
    // reported as a plain script.
    if (auto detail = DecodeJsonStringLiteral(middle)) {
      effect.kind = PageScriptEffect::Kind::DomEvent;
      effect.eventName = name;
      effect.json = std::move(*detail);
    }
    return effect;
  }
  // The protocol 1 push: the detail stands in the script as an object expression.
  if (ReadEventName(script, "window.dispatchEvent(new CustomEvent('", name, rest) && StripAround(rest, "", "}));", middle)) {
    // Here the detail is copied as it stands, with no decoding or check that it is valid JSON.
    effect.kind = PageScriptEffect::Kind::DomEvent;
    effect.eventName = name;
    effect.json.assign(middle);
    return effect;
  }
  if (StripAround(script, "window.postMessage(", ",\"*\");", middle)) {
    effect.kind = PageScriptEffect::Kind::PostMessage;
    effect.json.assign(middle);
  }
  return effect;
}

}  // namespace HostSim
