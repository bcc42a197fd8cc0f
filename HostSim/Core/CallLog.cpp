/*
 * Stores each distinct text once and the sequence of calls as indexes into texts_, all under one
 * mutex.
 */
#include "HostSim/Core/CallLog.h"

namespace HostSim {

void CallLog::Add(std::string_view entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = numbers_.find(entry);
  if (it == numbers_.end()) {
    // The new number is the index texts_ is about to fill: adding a, b, a gives entries_ 0, 1, 0.
    it = numbers_.emplace(std::string(entry), static_cast<std::uint32_t>(texts_.size())).first;
    texts_.emplace_back(entry);
  }
  entries_.push_back(it->second);
}

std::vector<std::string> CallLog::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> entries;
  entries.reserve(entries_.size());
  for (const std::uint32_t number : entries_) entries.push_back(texts_[number]);
  return entries;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
  numbers_.clear();
  entries_.clear();
}

}  // namespace HostSim
