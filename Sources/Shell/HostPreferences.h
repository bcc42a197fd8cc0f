#pragma once
// The preferences block the host stores for the add-on: little-endian, version 2, then
// four texts each as a 32-bit byte count and its bytes, then two flag bytes. The block is
// outside input: every count is checked against what remains before anything is read.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvane {

struct HostPreferences {
  std::string webAppUrl;
  std::string apiBaseUrl;
  std::string lastLoginEmail;
  std::string displayStyle;
  bool includeMask = false;
  bool useCurrentViewSettings = false;

  // Reads the block over a cursor; false on any shortfall.
  class Reader {
   public:
    Reader(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}
    [[nodiscard]] bool ReadU32(std::uint32_t& value);
    [[nodiscard]] bool ReadText(std::string& text);
    [[nodiscard]] bool ReadFlag(bool& flag);
    bool ok() const { return ok_; }

   private:
    std::size_t Remaining() const { return count_ - pos_; }
    const std::uint8_t* bytes_;
    std::size_t count_;
    std::size_t pos_ = 0;
    bool ok_ = true;
  };
};

inline constexpr std::uint32_t kHostPreferencesVersion = 2;

// False when the block is shorter than its fields or of another version.
[[nodiscard]] bool ParseHostPreferences(const void* bytes, std::size_t count, HostPreferences& out);

}  // namespace Korvane
