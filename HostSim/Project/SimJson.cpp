/*
 * Reads optional values out of JSON and builds the small objects the simulated host exchanges. The
 * readers treat a missing member and one of the wrong type alike, answering a fallback or nothing
 * instead of failing.
 */
#include "HostSim/Project/SimJson.h"

#include "Foundation/GuidText.h"

namespace HostSim {

bool IsNumber(const JsonValue* value) { return value != nullptr && value->IsNumber(); }

// No conversion takes place: a number written as text, such as "5", gives the fallback.
double NumberOr(const JsonValue& object, std::string_view key, double fallback) {
  const JsonValue* value = object.Find(key);
  return IsNumber(value) ? value->AsNumber() : fallback;
}

std::string TextOr(const JsonValue& object, std::string_view key, const std::string& fallback) {
  const JsonValue* value = object.Find(key);
  return value != nullptr && value->IsString() ? std::string(value->Text()) : fallback;
}

bool BoolOr(const JsonValue& object, std::string_view key, bool fallback) {
  const JsonValue* value = object.Find(key);
  return value != nullptr && value->IsBool() ? value->AsBool() : fallback;
}

JsonValue Coordinate2D(double x, double y) {
  JsonValue c = JsonValue::MakeObject();
  c.Set("x", JsonValue::MakeNumber(x));
  c.Set("y", JsonValue::MakeNumber(y));
  return c;
}

JsonValue Coordinate3D(double x, double y, double z) {
  // Extends the flat coordinate, so both forms share the members x and y.
  JsonValue c = Coordinate2D(x, y);
  c.Set("z", JsonValue::MakeNumber(z));
  return c;
}

std::string GuidText(const API_Guid& guid) { return Korvane::GuidToText(guid); }

JsonValue GuidObject(const API_Guid& guid) {
  JsonValue id = JsonValue::MakeObject();
  id.Set("guid", JsonValue::MakeString(GuidText(guid)));
  return id;
}

// A null pointer, a missing or non-text "guid" and text that does not parse all give nullopt, so a
// caller can pass the result of Find directly and test once.
std::optional<API_Guid> GuidOf(const JsonValue* idObject) {
  if (idObject == nullptr) return std::nullopt;
  const JsonValue* text = idObject->Find("guid");
  if (text == nullptr || !text->IsString()) return std::nullopt;
  API_Guid guid;
  if (!Korvane::ParseGuidText(text->Text(), guid)) return std::nullopt;
  return guid;
}

JsonValue ErrorObject(int code, const std::string& message) {
  JsonValue error = JsonValue::MakeObject();
  error.Set("code", JsonValue::MakeInt(code));
  error.Set("message", JsonValue::MakeString(message));
  return error;
}

}  // namespace HostSim
