#pragma once
// The 3D model domain of the host's table: private 3D sights, generating the 3D model of
// chosen elements in the selected sight and reading it as a ModelerAPI model, and the
// application's version. Main thread only; NotAvailable without an entry.

#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/HostTable.h"
#include "Platform/Modeler/ModelerAPI.h"

#include <cstdint>
#include <vector>

// A 3D sight of the host; 0 is none.
using API_SightID = std::int32_t;

struct API_ApplicationInfo {
  std::int32_t majorVersion = 0;
  std::int32_t minorVersion = 0;
  std::int32_t buildNumber = 0;
};

struct HostModel3DCalls {
  std::uint32_t structSize = sizeof(HostModel3DCalls);

  GSErrCode (*create3DSight)(API_SightID* sight) = nullptr;
  // Makes the sight the one models are generated in; *previous receives the one it replaced.
  GSErrCode (*select3DSight)(API_SightID sight, API_SightID* previous) = nullptr;
  GSErrCode (*delete3DSight)(API_SightID sight) = nullptr;
  // Builds the 3D model of these elements in the selected sight.
  GSErrCode (*generate3DModel)(const std::vector<API_Guid>* elements) = nullptr;
  // The model last generated in the selected sight; the caller owns the copy.
  GSErrCode (*read3DModel)(ModelerAPI::Model* model) = nullptr;
  GSErrCode (*getApplicationInfo)(API_ApplicationInfo* info) = nullptr;
};

GSErrCode HostCallCreate3DSight(API_SightID& sight);
GSErrCode HostCallSelect3DSight(API_SightID sight, API_SightID& previous);
GSErrCode HostCallDelete3DSight(API_SightID sight);
GSErrCode HostCallGenerate3DModel(const std::vector<API_Guid>& elements);
GSErrCode HostCallRead3DModel(ModelerAPI::Model& model);
GSErrCode HostCallGetApplicationInfo(API_ApplicationInfo& info);
