#pragma once
// Small readers and builders over JsonValue for the simulated host's data: numbers with a
// default, coordinates, GUID ids ({"guid": text}) and the like.

#include "Foundation/JsonValue.h"
#include "Platform/Host/ElementCalls.h"

#include <optional>
#include <string>
#include <string_view>

namespace HostSim {

using Korvane::JsonValue;

double NumberOr(const JsonValue& object, std::string_view key, double fallback);
std::string TextOr(const JsonValue& object, std::string_view key, const std::string& fallback);
bool BoolOr(const JsonValue& object, std::string_view key, bool fallback);
bool IsNumber(const JsonValue* value);

JsonValue Coordinate2D(double x, double y);
JsonValue Coordinate3D(double x, double y, double z);

// {"guid": "XXXXXXXX-..."}; and the GUID of such an object, when it holds one.
JsonValue GuidObject(const API_Guid& guid);
std::optional<API_Guid> GuidOf(const JsonValue* idObject);
std::string GuidText(const API_Guid& guid);

// {"code": code, "message": message}
JsonValue ErrorObject(int code, const std::string& message);

}  // namespace HostSim
