/*
 * Turns numeric codes into fixed protocol words and elements into hashed ids. The unit names share
 * one bounds-checked table lookup, while view kinds use a switch because their codes have gaps.
 * The returned names are static text that callers must not free.
 */
#include "Palette/V1Names.h"

#include <cstdio>

namespace Korvane {
namespace {

// N is deduced from the table, so the bound follows when a name is added. The negative test comes
// before the cast, which would turn -1 into a huge index.
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], std::int32_t code, const char* otherwise) {
  return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : otherwise;
}

}  // namespace

const char* LengthUnitName(std::int32_t code) {
  // The position is the code: 3 gives "mm". Inserting or reordering names changes the meaning of
  // the codes behind them.
  static const char* const kNames[] = {"m", "dm", "cm", "mm", "ft-in", "ft-dec-in", "ft", "in", "in-dec", "km", "yd"};
  return NameOf(kNames, code, "unknown");
}

const char* AreaUnitName(std::int32_t code) {
  static const char* const kNames[] = {"m2", "km2", "dm2", "cm2", "mm2", "ft2", "in2", "yd2"};
  return NameOf(kNames, code, "unknown");
}

const char* VolumeUnitName(std::int32_t code) {
  static const char* const kNames[] = {"m3", "km3", "l", "cm3", "mm3", "ft3", "in3", "yd3", "gal"};
  return NameOf(kNames, code, "unknown");
}

const char* AngleUnitName(std::int32_t code) {
  static const char* const kNames[] = {"deg", "deg-min-sec", "grad", "rad", "surveyor"};
  return NameOf(kNames, code, "unknown");
}

const char* ViewKindName(std::int32_t databaseKind) {
  switch (databaseKind) {
    case 1: return "floor_plan";
    case 2: return "section";
    case 3: return "detail";
    case 4: return "model_3d";
    case 5: return "layout";
    case 6: return "drawing";
    case 9: return "master_layout";
    case 10: return "elevation";
    case 11: return "interior_elevation";
    case 12: return "worksheet";
    default: return "other";
  }
}

std::string SelectionItemIds(const GS::Guid& element, const std::string& bridgeInstanceId) {
  const std::string text = bridgeInstanceId + ":" + element.ToUniString().ToUtf8();
  // The offset basis differs from FNV's usual one; the ids are this add-on's own.
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : text) {
    // Without the unsigned cast, a negative char would be sign-extended and flip the upper bits
    // too.
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // Four characters of prefix, 16 digits and the terminator need 21.
  char id[24];
  std::snprintf(id, sizeof id, "sel-%016llx", static_cast<unsigned long long>(hash));
  return id;
}

}  // namespace Korvane
