#pragma once
// The simulated host's record of the calls the add-on made, in order, so tests can check
// the order of start-up and shut-down. A model read makes a call per element, so each
// distinct entry is kept once and the record holds only its number. Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace HostSim {

class CallLog {
 public:
  void Add(std::string_view entry);
  std::vector<std::string> Entries() const;
  void Clear();

 private:
  // Looks up strings by view without making one.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> numbers_;
  std::vector<std::uint32_t> entries_;
};

}  // namespace HostSim
