#pragma once
// SHA-256 block compression on the processor's SHA extensions (x86-64 SHA-NI).

#include <cstddef>
#include <cstdint>

namespace Platform::Cpu {

// Asked of the processor (cpuid) once; false on other architectures.
bool HasSha256Extensions();
// Compresses `count` 64-byte blocks into the eight chaining words. Only when
// HasSha256Extensions() is true.
void Sha256ExtensionBlocks(std::uint32_t state[8], const std::uint8_t* blocks, std::size_t count);

}  // namespace Platform::Cpu
