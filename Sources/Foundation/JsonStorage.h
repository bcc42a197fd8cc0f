#pragma once
// How JsonValue's cells get their storage: texts inline, on the heap or in an arena, compact
// copies laid out in one block, and the built copy a document turns into when it is changed.
// Shared by JsonValue.cpp and ParseJson.cpp; callers use JsonValue alone.

#include "Foundation/JsonArena.h"
#include "Foundation/JsonValue.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Korvane {

class JsonStorage {
 public:
  using Cell = JsonValue::Cell;

  // A count that fits a cell's 32 bits; past it building fails loudly (std::length_error).
  static std::uint32_t CountOf(std::size_t count);
  // A String cell: inline when short, else in the arena, or in a heap block when arena is null.
  static Cell TextCell(std::string_view text, JsonArena* arena);
  // An inline String cell of the first length (at most kShortBytes) of the kShortBytes bytes
  // at from, all of which must be readable: a copy of fixed size, without a call.
  static Cell ShortTextCell(const char* from, std::size_t length) {
    Cell cell;
    std::memcpy(&cell, from, kShortBytes);
    cell.flags = static_cast<std::uint8_t>(JsonValue::kShort | length);
    cell.kind = static_cast<std::uint8_t>(JsonType::String);
    return cell;
  }
  static constexpr std::size_t kShortBytes = JsonValue::kShortBytes;
  // A cell that owns a compact copy: one block for all texts, items and members below it.
  static Cell Compact(const JsonValue& value);
  // A cell that owns a built copy: a heap block per long text and container.
  static Cell Built(const JsonValue& value);
  // The bytes of the value's own text, items or members and of everything below them.
  static std::size_t TreeBytes(const JsonValue& value);

 private:
  static Cell InArena(const JsonValue& value, JsonArena& arena);
  // The container's cell with its children in storage, which the flags say who owns.
  static Cell Holding(const JsonValue& container, void* storage, std::uint8_t flags);
  static void FillChildren(const JsonValue& from, void* storage, JsonArena& arena);
};

}  // namespace Korvane
