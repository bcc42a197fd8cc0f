#include "DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <string>

#include <unistd.h>

namespace Korvane::Testing {
namespace {

bool TryLocales() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_ALL, name) != nullptr) {
      const std::lconv* conventions = std::localeconv();
      if (conventions != nullptr && std::strcmp(conventions->decimal_point, ",") == 0) return true;
    }
  }
  return false;
}

}  // namespace

bool EnterDecimalCommaLocale() {
  if (TryLocales()) return true;
  static const bool built = [] {
    // One folder per process: CTest runs test cases side by side.
    static const std::string folder = ::testing::TempDir() + "korvane-locales-" + std::to_string(::getpid());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    const std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" + folder +
                                "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    return ::setenv("LOCPATH", folder.c_str(), 1) == 0;
  }();
  return built && TryLocales();
}

bool EnterDecimalCommaGlobalLocale() {
  if (!EnterDecimalCommaLocale()) return false;
  // The numbers of a German locale, built here rather than by name: a named C++ locale would
  // make glibc read LOCPATH again, which leaks a little each time.
  struct GermanNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  std::locale::global(std::locale(std::locale::classic(), new GermanNumbers));
  return true;
}

void LeaveDecimalCommaLocale() {
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, "C");
}

}  // namespace Korvane::Testing
