#pragma once
// The write host's only way to the page: four callbacks that the palette fills. Main thread.
// An empty callback is never called and counts as: no page, not delivered, no announced id,
// nothing to announce.

#include <functional>
#include <optional>
#include <string>

#include "Protocol/Message.h"

namespace Korvane::CadV2::AcHost {

struct Transport {
  std::function<std::optional<Host>()> currentHost;
  std::function<bool(const std::string& text, const Host& to)> sendToPage;
  std::function<std::string()> pageDocumentId;
  std::function<void()> announceReady;

  Transport() = default;
  Transport(Transport&&) = default;
  Transport& operator=(Transport&&) = default;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;
  // Members are destroyed in reverse order: announceReady first.
  ~Transport() = default;
};

}  // namespace Korvane::CadV2::AcHost
