#pragma once
// Stand-in of GSRoot's GS::Guid: 16 bytes, with the host's text form and generation.

#include "Platform/GS/UniString.h"
#include "Platform/Host/HostTable.h"

#include <array>
#include <cstdint>

namespace GS {

class Guid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  Guid() = default;  // the null GUID, all zero
  explicit Guid(const Bytes& bytes) : bytes_(bytes) {}

  // A fresh random (version 4) GUID.
  static Guid Generate();

  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper-case hex of the bytes in order.
  UniString ToUniString() const;
  // Reads 8-4-4-4-12 hex of either case, with or without braces; 0 on success, an error
  // code (and the GUID unchanged) otherwise.
  GSErrCode ConvertFromString(const char* text);

  const Bytes& GetBytes() const { return bytes_; }
  bool IsNull() const;
  void Clear() { bytes_ = {}; }

  friend bool operator==(const Guid& a, const Guid& b) { return a.bytes_ == b.bytes_; }
  friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
  friend bool operator<(const Guid& a, const Guid& b) { return a.bytes_ < b.bytes_; }

 private:
  Bytes bytes_{};
};

}  // namespace GS
