#include "Foundation/JsonArena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Korvane {

struct JsonArena::Block {
  Block* previous;
  std::size_t payload;  // bytes after this header
  char* Begin() { return reinterpret_cast<char*>(this + 1); }
  char* End() { return Begin() + payload; }
};

// Sits right before the root container's storage.
struct JsonArena::RootHeader {
  Block* newest;
};

namespace {

constexpr std::size_t kSmallestBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{1} << 20;
// A request above this share of the usual block size gets a block of its own, so that a
// large array never leaves most of a block unused.
constexpr std::size_t kOwnBlockDivisor = 4;

}  // namespace

JsonArena::JsonArena(std::size_t firstBlockPayload) : nextBlockBytes_(firstBlockPayload) {}

std::size_t JsonArena::FirstBlockForText(std::size_t textBytes) {
  return std::clamp(textBytes * 2, kSmallestBlock, kLargestBlock / 16);
}

JsonArena::~JsonArena() {
  if (root_ != nullptr) return;
  for (Block* block = newest_; block != nullptr;) {
    Block* previous = block->previous;
    std::free(block);
    block = previous;
  }
}

std::size_t JsonArena::RootPayload(std::size_t content) { return sizeof(RootHeader) + content; }

std::size_t JsonArena::BlockBytes(std::size_t payload) { return sizeof(Block) + payload; }

void JsonArena::Release(const void* rootStorage) noexcept {
  const auto* header = static_cast<const RootHeader*>(rootStorage) - 1;
  for (Block* block = header->newest; block != nullptr;) {
    Block* previous = block->previous;
    std::free(block);
    block = previous;
  }
}

JsonArena::Block* JsonArena::AddBlock(std::size_t payload, bool behindCurrent) {
  auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + payload));
  if (block == nullptr) throw std::bad_alloc();
  block->payload = payload;
  if (behindCurrent && newest_ != nullptr) {
    // A block of one allocation goes behind the current one, which stays in use.
    block->previous = newest_->previous;
    newest_->previous = block;
    return block;
  }
  block->previous = newest_;
  newest_ = block;
  front_ = block->Begin();
  back_ = block->End();
  if (root_ != nullptr) root_->newest = newest_;
  return block;
}

char* JsonArena::Room(std::size_t bytes) {
  if (static_cast<std::size_t>(back_ - front_) >= bytes) return nullptr;
  if (bytes > nextBlockBytes_ / kOwnBlockDivisor && newest_ != nullptr) return AddBlock(bytes, true)->Begin();
  AddBlock(std::max(nextBlockBytes_, bytes), false);
  nextBlockBytes_ = std::clamp(nextBlockBytes_ * 2, kSmallestBlock, kLargestBlock);
  return nullptr;
}

void* JsonArena::Allocate(std::size_t bytes) {
  if (char* own = Room(bytes)) return own;
  void* taken = front_;
  front_ += bytes;
  return taken;
}

char* JsonArena::AllocateText(std::size_t bytes) {
  if (char* own = Room(bytes)) return own;
  back_ -= bytes;
  return back_;
}

void* JsonArena::AllocateRoot(std::size_t bytes) {
  auto* header = static_cast<RootHeader*>(Allocate(sizeof(RootHeader) + bytes));
  header->newest = newest_;
  root_ = header;
  return header + 1;
}

}  // namespace Korvane
