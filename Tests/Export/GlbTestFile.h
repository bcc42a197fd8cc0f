#pragma once
// Reads a .glb back for the tests: checks its container and its JSON's structure against
// the BIN data, and gives access to the JSON and to the values the accessors point at.

#include <cstdint>
#include <string>
#include <vector>

#include "Foundation/JsonValue.h"

namespace Korvane::Testing {

struct GlbFile {
  std::string jsonChunk;  // the JSON chunk with its padding
  std::string jsonText;   // without the padding
  std::vector<std::uint8_t> binChunk;  // the BIN chunk with its padding
  JsonValue json;

  // Accessor k's values read as floats (VEC2/VEC3) or as unsigned integers (SCALAR).
  std::vector<float> Floats(std::int64_t accessor) const;
  std::vector<std::uint32_t> Indices(std::int64_t accessor) const;
  std::int64_t Int(const JsonValue& object, const char* key) const;
};

// Empty when the bytes are a structurally sound .glb (magic "glTF", version 2, lengths,
// chunk types, JSON that parses, views inside the buffer, accessors that fit their views,
// primitives whose references and indices are in range); else the first fault found.
std::string CheckGlb(const std::vector<std::uint8_t>& bytes, GlbFile& file);

}  // namespace Korvane::Testing
