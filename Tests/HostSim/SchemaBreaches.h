#pragma once
// Requests that break a command's input schema one rule at a time, made from a request that
// fits it by walking the two side by side: a required member removed, a member of the wrong
// type, a member where the schema allows no more, a value outside an enum. Each breaks the
// schema by the way it was made, so a test can expect every one refused without asking the
// checker under test. Under a oneOf the walk follows the one branch whose members hold all
// of the value's; only the first item of an array is walked.

#include "Foundation/JsonValue.h"

#include <string>
#include <vector>

namespace HostSimTest {

struct SchemaBreach {
  std::string what;  // "without height", "wrong type: \"7\" for number", ...
  std::string path;  // where the rule is broken: "$", then ".member" and "[index]"
  Korvane::JsonValue request;
};

// schema: the command's input schema (null: the command takes no parameters); definitions:
// the object its "#/Name" references resolve in.
std::vector<SchemaBreach> BreachesOf(const Korvane::JsonValue& schema, const Korvane::JsonValue& definitions,
                                     const Korvane::JsonValue& request);

}  // namespace HostSimTest
