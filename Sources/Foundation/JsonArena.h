#pragma once
// The storage of one parsed or copied JSON document: a chain of large blocks from which the
// document's texts, items and members are carved. Items and members are taken from the front
// of a block and texts from its back, so neither needs padding. The root container's storage
// is preceded by a small header that names the chain, so the root alone (16 bytes that may be
// moved anywhere) owns and releases it, without walking the tree. Used by JsonValue and
// ParseJson only.

#include <cstddef>

namespace Korvane {

class JsonArena {
 public:
  // Nothing is allocated before the first request; the first block has room for
  // firstBlockPayload bytes, later ones for more.
  explicit JsonArena(std::size_t firstBlockPayload);
  // The first block's payload for a parse of a text of this size.
  static std::size_t FirstBlockForText(std::size_t textBytes);
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;
  // Releases every block unless the chain was handed to a root.
  ~JsonArena();

  // Storage for items or members: bytes is a multiple of 8, the result 8-aligned.
  void* Allocate(std::size_t bytes);
  char* AllocateText(std::size_t bytes);
  // The root container's storage, after which the root owns the chain: the arena may still
  // be allocated from (the header follows every new block) but releases nothing itself.
  void* AllocateRoot(std::size_t bytes);

  // The payload of a block that holds a root's header and content bytes exactly: a copy lays
  // out a whole tree in one such block. BlockBytes is what a block of the payload takes.
  static std::size_t RootPayload(std::size_t content);
  static std::size_t BlockBytes(std::size_t payload);
  // Releases the chain of the root whose storage AllocateRoot answered.
  static void Release(const void* rootStorage) noexcept;

 private:
  struct Block;
  struct RootHeader;

  // Null once the current block has room for bytes; else a new block of their own.
  char* Room(std::size_t bytes);
  Block* AddBlock(std::size_t payload, bool behindCurrent);

  Block* newest_ = nullptr;   // the block allocations come from
  char* front_ = nullptr;     // next free byte for items and members
  char* back_ = nullptr;      // one past the last free byte; texts grow down from here
  std::size_t nextBlockBytes_;
  RootHeader* root_ = nullptr;
};

}  // namespace Korvane
