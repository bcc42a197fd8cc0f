/*
 * Implements JSON values as small cells that hold scalars and short texts themselves and refer to
 * storage for longer texts and for children. Copying lays a whole tree out in one arena block
 * through JsonStorage::Compact; the first change to such a tree passes through MakeBuilt, which
 * gives each container and long text a heap block of its own so that it can grow. A cell's flags
 * say who frees its storage, and a cell nested in an arena frees nothing itself. Turning a tree
 * into the built form ends every pointer, reference and view into its old storage.
 */
#include "Foundation/JsonValue.h"

#include "Foundation/JsonStorage.h"
#include "Foundation/JsonWrite.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace Korvane {

namespace {

const JsonValue& SharedNull() {
  static const JsonValue kNull;  // initialised once, thread-safe, never modified
  return kNull;
}

void* HeapBlock(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

std::size_t ElementBytes(JsonType type) { return type == JsonType::Object ? sizeof(JsonMember) : sizeof(JsonValue); }

JsonStorage::Cell EmptyContainer(std::uint8_t kind) {
  JsonStorage::Cell cell{};
  cell.kind = kind;
  return cell;
}

}  // namespace

// ---- storage ----

std::uint32_t JsonStorage::CountOf(std::size_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON text or container too large");
  return static_cast<std::uint32_t>(count);
}

JsonStorage::Cell JsonStorage::TextCell(std::string_view text, JsonArena* arena) {
  if (text.size() <= kShortBytes) {
    // ShortTextCell reads kShortBytes bytes whatever the length, so the text is first put into a
    // zeroed buffer of that size; reading from the view could run past its end.
    char padded[kShortBytes] = {};
    if (!text.empty()) std::memcpy(padded, text.data(), text.size());
    return ShortTextCell(padded, text.size());
  }
  Cell cell{};
  cell.kind = static_cast<std::uint8_t>(JsonType::String);
  // Checked before the storage is taken, so a text that is too long throws with nothing to
  // release.
  cell.size = CountOf(text.size());
  char* chars = arena != nullptr ? arena->AllocateText(text.size()) : static_cast<char*>(HeapBlock(text.size()));
  std::memcpy(chars, text.data(), text.size());
  cell.chars = chars;
  cell.flags = arena != nullptr ? JsonValue::kInArena : JsonValue::kOwnsHeap;
  return cell;
}

// Has to count exactly what FillChildren and InArena take from the arena, because Compact sizes
// its single block by it. The value's own cell is left out, since its holder has room for it. An
// array of a number and a 40-byte text counts two cells of 16 bytes and the 40 bytes, so 72.
std::size_t JsonStorage::TreeBytes(const JsonValue& value) {
  switch (value.Type()) {
    case JsonType::String:
      return (value.cell_.flags & JsonValue::kShort) != 0 ? 0 : value.cell_.size;
    case JsonType::Array: {
      std::size_t bytes = value.Size() * sizeof(JsonValue);
      for (const JsonValue& item : value.Items()) bytes += TreeBytes(item);
      return bytes;
    }
    case JsonType::Object: {
      std::size_t bytes = value.Size() * sizeof(JsonMember);
      for (const JsonMember& member : value.Members()) bytes += TreeBytes(member.key_) + TreeBytes(member.value_);
      return bytes;
    }
    default:
      return 0;
  }
}

void JsonStorage::FillChildren(const JsonValue& from, void* storage, JsonArena& arena) {
  if (from.IsArray()) {
    auto* items = static_cast<JsonValue*>(storage);
    for (const JsonValue& item : from.Items()) new (items++) JsonValue(JsonValue::AdoptTag{}, InArena(item, arena));
    return;
  }
  auto* members = static_cast<JsonMember*>(storage);
  for (const JsonMember& member : from.Members()) {
    new (members++) JsonMember(JsonValue::AdoptTag{}, InArena(member.key_, arena), InArena(member.value_, arena));
  }
}

// Kind and size carry over from the source cell, while the pointer and the ownership flags are
// replaced. Capacity 0 means that the storage holds exactly size elements, which Capacity() relies
// on.
JsonStorage::Cell JsonStorage::Holding(const JsonValue& container, void* storage, std::uint8_t flags) {
  Cell cell = container.cell_;
  if (container.IsArray()) {
    cell.items = static_cast<JsonValue*>(storage);
  } else {
    cell.members = static_cast<JsonMember*>(storage);
  }
  cell.capacity = 0;
  cell.flags = flags;
  return cell;
}

JsonStorage::Cell JsonStorage::InArena(const JsonValue& value, JsonArena& arena) {
  Cell cell = value.cell_;
  switch (value.Type()) {
    case JsonType::String:
      return (cell.flags & JsonValue::kShort) != 0 ? cell : TextCell(value.Text(), &arena);
    case JsonType::Array:
    case JsonType::Object: {
      // An empty container may still own a reserved heap block. Copying its cell as it is would
      // give that block two owners, so a fresh cell is made.
      if (cell.size == 0) return EmptyContainer(cell.kind);
      void* storage = arena.Allocate(cell.size * ElementBytes(value.Type()));
      FillChildren(value, storage, arena);
      return Holding(value, storage, JsonValue::kInArena);
    }
    default:
      return cell;
  }
}

JsonStorage::Cell JsonStorage::Compact(const JsonValue& value) {
  if (value.IsString()) return TextCell(value.Text(), nullptr);
  if (!value.IsArray() && !value.IsObject()) return value.cell_;  // a scalar: nothing to own
  if (value.cell_.size == 0) return EmptyContainer(value.cell_.kind);
  // Measured first, so that the whole tree fits the arena's first and only block.
  JsonArena arena(JsonArena::RootPayload(TreeBytes(value)));
  // From here on the arena's destructor releases nothing; the cell returned with kOwnsArena
  // answers for the block.
  void* storage = arena.AllocateRoot(value.cell_.size * ElementBytes(value.Type()));
  FillChildren(value, storage, arena);
  return Holding(value, storage, JsonValue::kOwnsArena);
}

JsonStorage::Cell JsonStorage::Built(const JsonValue& value) {
  switch (value.Type()) {
    case JsonType::String:
      return (value.cell_.flags & JsonValue::kShort) != 0 ? value.cell_ : TextCell(value.Text(), nullptr);
    case JsonType::Array:
    case JsonType::Object: {
      if (value.cell_.size == 0) return EmptyContainer(value.cell_.kind);
      // Owned from the start, with size counting the children made so far, so that a failed
      // allocation releases what was built.
      JsonValue built(JsonValue::AdoptTag{}, EmptyContainer(value.cell_.kind));
      void* storage = HeapBlock(value.cell_.size * ElementBytes(value.Type()));
      if (value.IsArray()) {
        built.cell_.items = static_cast<JsonValue*>(storage);
        built.cell_.flags = JsonValue::kOwnsHeap;
        for (const JsonValue& item : value.Items()) {
          new (built.cell_.items + built.cell_.size) JsonValue(JsonValue::AdoptTag{}, Built(item));
          ++built.cell_.size;
        }
      } else {
        built.cell_.members = static_cast<JsonMember*>(storage);
        built.cell_.flags = JsonValue::kOwnsHeap;
        for (const JsonMember& member : value.Members()) {
          // Key and value are complete before the member is constructed, so if building the value
          // throws, the finished key is released by its own destructor.
          JsonValue key(JsonValue::AdoptTag{}, Built(member.key_));
          JsonValue item(JsonValue::AdoptTag{}, Built(member.value_));
          new (built.cell_.members + built.cell_.size) JsonMember(std::move(key), std::move(item));
          ++built.cell_.size;
        }
      }
      // The tree changes hands: blanking the local cell keeps its destructor from freeing what the
      // result now owns.
      const Cell out = built.cell_;
      built.cell_ = Cell{};
      return out;
    }
    default:
      return value.cell_;
  }
}

// ---- the value ----

JsonValue::Cell JsonValue::CopyOf(const JsonValue& value) { return JsonStorage::Compact(value); }

// Call it only for a cell that owns storage, as a short text has characters where the pointer
// would be. An arena root frees its chain without visiting the children, which all lie inside it;
// a heap container destroys each child first, so that nested blocks go too.
void JsonValue::Release(const Cell& cell) noexcept {
  const auto type = static_cast<JsonType>(cell.kind);
  if ((cell.flags & kOwnsArena) != 0) {
    JsonArena::Release(type == JsonType::Array ? static_cast<const void*>(cell.items) : cell.members);
    return;
  }
  switch (type) {
    case JsonType::String:
      std::free(const_cast<char*>(cell.chars));
      return;
    case JsonType::Array:
      for (std::uint32_t i = 0; i < cell.size; ++i) cell.items[i].~JsonValue();
      std::free(cell.items);
      return;
    case JsonType::Object:
      for (std::uint32_t i = 0; i < cell.size; ++i) cell.members[i].~JsonMember();
      std::free(cell.members);
      return;
    default:
      return;
  }
}

JsonValue& JsonValue::operator=(const JsonValue& other) {
  if (this == &other) return *this;
  // Copied before the old tree goes: other may lie inside it, and a failed allocation leaves this
  // value as it was.
  const Cell copy = CopyOf(other);
  const Cell old = cell_;
  cell_ = copy;
  if ((old.flags & kOwnsStorage) != 0) Release(old);
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
  if (this == &other) return *this;
  Cell taken = other.cell_;
  // A cell inside an arena does not own its storage, which goes with the root, so its content is
  // copied instead of taken over and other keeps its own.
  if ((taken.flags & kInArena) != 0) {
    taken = CopyOf(other);
  } else {
    other.ForgetStorage();  // before the old tree goes: other may lie inside it
  }
  const Cell old = cell_;
  cell_ = taken;
  if ((old.flags & kOwnsStorage) != 0) Release(old);
  return *this;
}

JsonValue JsonValue::MakeBool(bool value) {
  JsonValue v;
  v.cell_.kind = static_cast<std::uint8_t>(JsonType::Bool);
  v.cell_.flags = value ? kTrue : 0;
  return v;
}

JsonValue JsonValue::MakeInt(std::int64_t value) {
  JsonValue v;
  v.cell_.kind = static_cast<std::uint8_t>(JsonType::Number);
  v.cell_.integer = value;
  v.cell_.flags = kExactInteger;
  return v;
}

JsonValue JsonValue::MakeNumber(double value) {
  JsonValue v;
  v.cell_.kind = static_cast<std::uint8_t>(JsonType::Number);
  // Below 9e15 every whole double converts to int64 exactly and back; only the sign of a
  // zero needs keeping apart.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9e15) {
    v.cell_.integer = static_cast<std::int64_t>(value);
    v.cell_.flags = kExactInteger | (std::signbit(value) && value == 0.0 ? kNegativeZero : 0);
  } else {
    v.cell_.number = value;
  }
  return v;
}

JsonValue JsonValue::MakeString(std::string_view value) { return JsonValue(AdoptTag{}, JsonStorage::TextCell(value, nullptr)); }

JsonValue JsonValue::MakeArray() {
  JsonValue v;
  v.cell_.kind = static_cast<std::uint8_t>(JsonType::Array);
  return v;
}

JsonValue JsonValue::MakeObject() {
  JsonValue v;
  v.cell_.kind = static_cast<std::uint8_t>(JsonType::Object);
  return v;
}

const JsonValue& JsonValue::ItemOrNull(std::size_t index) const {
  return IsArray() && index < cell_.size ? cell_.items[index] : SharedNull();
}

// A linear search that answers the first match, so of the duplicates AddMember can create only the
// first is found. The pointer lasts until the value is changed.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const JsonMember& member : Members()) {
    if (member.Key() == key) return &member.value_;
  }
  return nullptr;
}

const JsonValue& JsonValue::MemberOrNull(std::string_view name) const {
  const JsonValue* found = Find(name);
  return found != nullptr ? *found : SharedNull();
}

bool JsonValue::GetInt64(std::int64_t& out) const {
  if (!IsInteger()) return false;
  out = cell_.integer;
  return true;
}

bool JsonValue::GetInt32(std::int32_t& out) const {
  std::int64_t value = 0;
  if (!GetInt64(value)) return false;
  // 2147483648 is refused here, and out keeps its former value.
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// ---- changing ----

void JsonValue::MakeBuilt() {
  // Arena storage cannot be freed or grown piece by piece, so every method that changes children
  // comes through here first. Values already built return at once and keep their storage.
  if ((cell_.flags & kOwnsArena) == 0) return;
  // Built copies the whole tree below, so no descendant still points into the arena when it is
  // released. If the copy throws, the document is unchanged.
  const Cell built = JsonStorage::Built(*this);
  const Cell old = cell_;
  cell_ = built;
  Release(old);
}

std::size_t JsonValue::Capacity() const {
  // The field holds the exponent plus one, so that 0 can mean "as many as size": a stored 4 reads
  // as 1 << 3, room for 8.
  return cell_.capacity == 0 ? cell_.size : std::size_t{1} << (cell_.capacity - 1);
}

void JsonValue::GrowTo(std::size_t count, std::size_t elementBytes) {
  if (count <= Capacity()) return;
  // Called only for its exception, before anything is changed.
  JsonStorage::CountOf(count);
  // Rounding up to a power of two keeps repeated appending cheap: a count of 5 takes room for 8, a
  // count of 1 takes 4.
  const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(count, 4));
  void* storage = HeapBlock(capacity * elementBytes);
  // Built values hold no pointer into themselves, so their bytes move as they are.
  if (IsArray()) {
    // The old elements are not destroyed, only their block is freed: the new cells now own the
    // same nested storage, and a destructor would free it under them.
    for (std::uint32_t i = 0; i < cell_.size; ++i) new (static_cast<JsonValue*>(storage) + i) JsonValue(AdoptTag{}, cell_.items[i].cell_);
    std::free(cell_.items);
    cell_.items = static_cast<JsonValue*>(storage);
  } else {
    for (std::uint32_t i = 0; i < cell_.size; ++i) {
      new (static_cast<JsonMember*>(storage) + i) JsonMember(AdoptTag{}, cell_.members[i].key_.cell_, cell_.members[i].value_.cell_);
    }
    std::free(cell_.members);
    cell_.members = static_cast<JsonMember*>(storage);
  }
  cell_.flags = kOwnsHeap;
  cell_.capacity = static_cast<std::uint16_t>(std::countr_zero(capacity) + 1);
}

JsonValue* JsonValue::FindMutable(std::string_view key) {
  if (!IsObject()) return nullptr;
  if ((cell_.flags & kOwnsArena) != 0) {
    const std::string wanted(key);  // the key may be a view into the storage that goes
    // The search has to follow the rebuild, as a pointer found earlier would lie in released
    // storage. The tree is rebuilt even when the key is missing.
    MakeBuilt();
    return const_cast<JsonValue*>(Find(wanted));
  }
  return const_cast<JsonValue*>(Find(key));
}

JsonValue& JsonValue::MutableItem(std::size_t index) {
  // The index is not checked: the value must be an array and the index below its size.
  MakeBuilt();
  return cell_.items[index];
}

std::span<JsonValue> JsonValue::MutableItems() {
  if (!IsArray()) return {};
  // The span points straight at the elements, so it ends with the next call that makes the array
  // grow.
  MakeBuilt();
  return {cell_.items, cell_.size};
}

std::span<JsonMember> JsonValue::MutableMembers() {
  if (!IsObject()) return {};
  MakeBuilt();
  return {cell_.members, cell_.size};
}

JsonValue& JsonValue::Set(std::string_view key, JsonValue value) {
  JsonValue name = MakeString(key);  // first: the key may be a view into this value
  // Any other kind of value is dropped and replaced by an empty object.
  if (!IsObject()) *this = MakeObject();
  // FindMutable has also brought the object into built form when it finds nothing, which GrowTo
  // and the construction below need. With duplicate keys only the first is replaced.
  if (JsonValue* existing = FindMutable(name.Text())) {
    *existing = std::move(value);
    return *this;
  }
  GrowTo(cell_.size + std::size_t{1}, sizeof(JsonMember));
  new (cell_.members + cell_.size) JsonMember(std::move(name), std::move(value));
  ++cell_.size;
  return *this;
}

// Unlike Set it looks for no existing key, which saves the search on each call but leaves it to
// the caller to keep keys unique.
JsonValue& JsonValue::AddMember(std::string_view key, JsonValue value) {
  JsonValue name = MakeString(key);
  if (!IsObject()) *this = MakeObject();
  MakeBuilt();
  GrowTo(cell_.size + std::size_t{1}, sizeof(JsonMember));
  new (cell_.members + cell_.size) JsonMember(std::move(name), std::move(value));
  ++cell_.size;
  return *this;
}

JsonValue& JsonValue::Push(JsonValue value) {
  if (!IsArray()) *this = MakeArray();
  MakeBuilt();
  GrowTo(cell_.size + std::size_t{1}, sizeof(JsonValue));
  // The returned reference lasts until the array grows again, since GrowTo moves the elements to a
  // new block.
  JsonValue* item = new (cell_.items + cell_.size) JsonValue(std::move(value));
  ++cell_.size;
  return *item;
}

void JsonValue::Reserve(std::size_t count) {
  if (!IsArray() && !IsObject()) return;
  MakeBuilt();
  GrowTo(count, ElementBytes(Type()));
}

// Removes every member with the key and closes the gaps in one pass, keeping the order. Erasing
// "a" from a, b, a, c moves b to slot 0 and c to slot 1 and leaves a size of 2.
bool JsonValue::Erase(std::string_view key) {
  if (!IsObject()) return false;
  const std::string wanted(key);  // the key may be a view into this value
  MakeBuilt();
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < cell_.size; ++i) {
    JsonMember& member = cell_.members[i];
    if (member.Key() == wanted) {
      member.~JsonMember();
      continue;
    }
    // The target slot was destroyed or moved from earlier, so the bytes go over it without a
    // destructor call. The slot at i is then dead and must not be destroyed either.
    if (kept != i) new (cell_.members + kept) JsonMember(AdoptTag{}, member.key_.cell_, member.value_.cell_);
    ++kept;
  }
  const bool erased = kept != cell_.size;
  cell_.size = kept;
  return erased;
}

// ---- writing ----

void JsonValue::WriteTo(std::string& out) const {
  // Appends to out without clearing it, and calls itself for children, so stack use grows with the
  // depth of nesting.
  switch (Type()) {
    case JsonType::Null:
      out += "null";
      return;
    case JsonType::Bool:
      out += AsBool() ? "true" : "false";
      return;
    case JsonType::Number:
      if (IsInteger()) {
        // The longest int64, -9223372036854775808, takes 20 characters.
        char buffer[24];
        const auto result = std::to_chars(buffer, buffer + sizeof(buffer), cell_.integer);
        out.append(buffer, result.ptr);
      } else {
        WriteJsonDouble(cell_.number, out);
      }
      return;
    case JsonType::String:
      WriteJsonString(Text(), out);
      return;
    case JsonType::Array:
      out.push_back('[');
      for (std::uint32_t i = 0; i < cell_.size; ++i) {
        if (i != 0) out.push_back(',');
        cell_.items[i].WriteTo(out);
      }
      out.push_back(']');
      return;
    case JsonType::Object:
      out.push_back('{');
      for (std::uint32_t i = 0; i < cell_.size; ++i) {
        if (i != 0) out.push_back(',');
        WriteJsonString(cell_.members[i].Key(), out);
        out.push_back(':');
        cell_.members[i].value_.WriteTo(out);
      }
      out.push_back('}');
      return;
  }
}

std::string JsonValue::ToString() const {
  std::string out;
  WriteTo(out);
  return out;
}

// Follows what Compact allocates. Scalars, short texts and empty containers take the cell alone, a
// long text adds a plain heap block of its length, and a container with children adds one arena
// block with its two headers.
std::size_t JsonValue::CopyBytes() const {
  const std::size_t tree = JsonStorage::TreeBytes(*this);
  if (tree == 0 || IsString()) return sizeof(JsonValue) + tree;
  return sizeof(JsonValue) + JsonArena::BlockBytes(JsonArena::RootPayload(tree));
}

}  // namespace Korvane
