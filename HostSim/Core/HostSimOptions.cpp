/*
 * Turns the command line into an options struct in one pass from left to right, then checks what
 * the line as a whole must contain. Values are stored as they are read, so after a failure the
 * struct may hold part of the line, and the error text says what stopped it. A repeated option
 * takes its last value, except that menu choices add up in order.
 */
#include "HostSim/Core/HostSimOptions.h"

#include "HostSim/Project/GeneratedProject.h"

#include <charconv>
#include <string_view>

namespace HostSim {
namespace {
// Accepts the text only if the number uses up all of it: "12" passes, while "12x", "" and a value
// too big for Int fail. A failed read can still change out, as "12x" leaves 12 there.
template <typename Int>
bool ReadInt(std::string_view text, Int& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && ptr == text.data() + text.size();
}
}  // namespace

const char* HostSimUsage() {
  return "usage: hostsim --module PATH [--resources PATH] [--cycles N] [--run-ms N] [--choose LIST:ITEM]...\n"
         "               [--generate N]\n"
         "  Loads the add-on module, hands it the host's table, runs its entry points in the\n"
         "  host's order, runs the event loop, reports what the add-on did and unloads it.\n"
         "usage: hostsim page --module PATH [--resources PATH] [--sample-3d] [--generate N]\n"
         "  Plays the palette's page over standard input and output, in an untitled project or,\n"
         "  with --sample-3d, in the sample house with its 3D window in front.\n"
         "  --generate N opens a generated project of N elements (rooms of walls, a slab, a door,\n"
         "  a window and an opening, on stories) instead of the sample house, or in hostsim page\n"
         "  instead of an empty untitled project.\n";
}

bool ParseHostSimOptions(int argc, char** argv, HostSimOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      // Moves i on as well, so the loop does not take the value for an option. The next argument
      // is taken even if it starts with dashes.
      out = argv[++i];
      return true;
    };
    std::string_view v;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--module") {
      if (!value(v)) return false;
      options.modulePath = v;
    } else if (arg == "--resources") {
      if (!value(v)) return false;
      options.resourcePath = v;
    } else if (arg == "--cycles") {
      // This message replaces the one value() set, so a missing value and a bad one read alike.
      if (!value(v) || !ReadInt(v, options.cycles) || options.cycles < 1) {
        error = "--cycles needs a count of 1 or more";
        return false;
      }
    } else if (arg == "--run-ms") {
      if (!value(v) || !ReadInt(v, options.runMs) || options.runMs < 0) {
        error = "--run-ms needs a number of milliseconds";
        return false;
      }
    } else if (arg == "--sample-3d") {
      options.sampleIn3D = true;
    } else if (arg == "--choose") {
      if (!value(v)) return false;
      // "32501:1" splits at the first colon into list 32501 and item 1.
      const std::size_t colon = v.find(':');
      GSResID list = 0;
      std::int32_t item = 0;
      if (colon == std::string_view::npos || !ReadInt(v.substr(0, colon), list) ||
          !ReadInt(v.substr(colon + 1), item)) {
        error = "--choose needs LIST:ITEM, for example 32501:1";
        return false;
      }
      options.menuChoices.emplace_back(list, item);
    } else if (arg == "--generate") {
      if (!value(v) || !ReadInt(v, options.generate) || options.generate < 1 ||
          options.generate > kMaxGeneratedElements) {
        error = "--generate needs a count of elements from 1 to " + std::to_string(kMaxGeneratedElements);
        return false;
      }
    } else {
      error = "unknown argument " + std::string(arg);
      return false;
    }
  }
  // Help needs no module, but it does not end the loop, so a bad argument beside it still fails.
  if (!options.help && options.modulePath.empty()) {
    error = "--module is required";
    return false;
  }
  return true;
}

}  // namespace HostSim
