#pragma once
// The bytes the C library's heap has handed out to the program right now, blocks of their
// own (mmap) included. Taken before and after a structure is built and while it lives, the
// difference is what the structure holds, measured the same way for every contender.

#include <cstddef>

#include <malloc.h>

namespace KorvaneBench {

inline std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace KorvaneBench
