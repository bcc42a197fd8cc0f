#include "Platform/OS/CLocaleFormat.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace Platform::OS {
namespace {

// Made once and kept for the life of the process; (locale_t)0 when it cannot be made.
locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// The calling thread formats in the "C" locale while this lives, and in its own again after.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(CLocale() != static_cast<locale_t>(0) ? ::uselocale(CLocale()) : static_cast<locale_t>(0)) {}
  ~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(0)) ::uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

}  // namespace

std::string FormatCLocale(const char* format, ...) {
  const CLocaleScope scope;
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(length));
  } else if (length >= 0) {
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text.assign(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace Platform::OS
