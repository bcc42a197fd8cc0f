#pragma once
// Paths of snapshot files. They are held as UTF-8 text; on the host's own platform each
// file-system call gets the wide form, with the long-path prefix once a path passes 240
// UTF-16 units. Here the file system takes the UTF-8 path unchanged, so the wide forms are
// pure conversions that only the host's platform would hand on.

#include <cstdint>
#include <string>
#include <string_view>

namespace Korvane::CadV2 {

// UTF-16 for the file system: unchanged up to 240 units or when already prefixed; longer
// drive paths get "\\?\", longer network paths "\\?\UNC\" in place of their leading "\\".
std::u16string ToLongWidePath(std::string_view utf8);
// UTF-8 without the long-path prefix ("\\?\UNC\" turns back into "\\").
std::string FromLongWidePath(std::u16string_view wide);

// b appended to a by the file system's rules (an absolute b replaces a).
std::string JoinPath(std::string_view a, std::string_view b);

// The lower-case hex SHA-256 of the whole file, in reads of 64 KiB; empty when the file
// cannot be opened or a read fails before its end (never the digest of a part).
std::string Sha256OfFile(const std::string& path);
// The whole content; false when the file cannot be opened or read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& out);
// 0 when the size cannot be read.
std::int64_t FileSizeOrZero(const std::string& path);
// The last-write time as 100-ns ticks since 1970 UTC in whole microseconds; 0 when unreadable.
std::int64_t LastWriteTicks(const std::string& path);

}  // namespace Korvane::CadV2
