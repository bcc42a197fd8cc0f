#pragma once
// The view domain of the host's table: which database (floor plan, section, 3D, layout,
// ...) is the active window, and the project's working units. Records are plain values
// the caller makes value-initialised. Main thread only; NotAvailable without an entry.

#include "Platform/GS/UniString.h"
#include "Platform/Host/HostTable.h"

#include <cstdint>

// The active database: its kind (1 floor plan, 2 section, 3 detail, 4 3D model, 5 layout,
// 6 drawing, 9 master layout, 10 elevation, 11 interior elevation, 12 worksheet) and title.
struct API_DatabaseInfo {
  std::int32_t typeID = 0;
  GS::UniString title;
};

// Working units (the host's preferences of kind 0), as the host's unit codes.
struct API_WorkingUnitPrefs {
  std::int32_t lengthUnit = 0;
  std::int32_t areaUnit = 0;
  std::int32_t volumeUnit = 0;
  std::int32_t angleUnit = 0;
};

inline constexpr std::int32_t kHostPrefsWorkingUnits = 0;

struct HostViewPictureCalls;  // Platform/Host/ViewPictureCalls.h

struct HostViewCalls {
  std::uint32_t structSize = sizeof(HostViewCalls);

  GSErrCode (*getCurrentDatabase)(API_DatabaseInfo* info) = nullptr;
  // Preferences of the given kind; only kind 0 (working units) is offered.
  GSErrCode (*getPreferences)(std::int32_t kind, API_WorkingUnitPrefs* prefs) = nullptr;
  // Windows, the 3D view's settings, the plan's zoom, picture saves.
  const HostViewPictureCalls* pictures = nullptr;
};

GSErrCode HostCallGetDatabaseInfo(API_DatabaseInfo& info);
GSErrCode HostCallGetPreferences(API_WorkingUnitPrefs& prefs);
