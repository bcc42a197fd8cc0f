/*
 * Forwards the 3D sight, model and version calls to the host, passing the caller's objects by
 * address and returning the host's code unchanged. The table is looked up afresh on each call, so
 * a replaced or withdrawn table takes effect at the next one.
 */
#include "Platform/Host/Model3DCalls.h"

namespace {
const HostModel3DCalls* Model3D() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  return table ? table->model3D : nullptr;
}
}  // namespace

// Each wrapper answers NotAvailable when the host offers no such call.
#define KORVANE_MODEL3D_CALL(member, ...)                 \
  const HostModel3DCalls* calls = Model3D();             \
  if (calls == nullptr || calls->member == nullptr) {    \
    return HostErr::NotAvailable;                        \
  }                                                      \
  return calls->member(__VA_ARGS__)

GSErrCode HostCallCreate3DSight(API_SightID& sight) { KORVANE_MODEL3D_CALL(create3DSight, &sight); }

// When NotAvailable is returned, previous keeps the caller's value, so check the code before
// restoring that sight.
GSErrCode HostCallSelect3DSight(API_SightID sight, API_SightID& previous) {
  KORVANE_MODEL3D_CALL(select3DSight, sight, &previous);
}

GSErrCode HostCallDelete3DSight(API_SightID sight) { KORVANE_MODEL3D_CALL(delete3DSight, sight); }

GSErrCode HostCallGenerate3DModel(const std::vector<API_Guid>& elements) {
  KORVANE_MODEL3D_CALL(generate3DModel, &elements);
}

GSErrCode HostCallRead3DModel(ModelerAPI::Model& model) {
  // Reset before the lookup, so NotAvailable leaves a default model instead of an earlier one.
  model = ModelerAPI::Model();
  KORVANE_MODEL3D_CALL(read3DModel, &model);
}

GSErrCode HostCallGetApplicationInfo(API_ApplicationInfo& info) { KORVANE_MODEL3D_CALL(getApplicationInfo, &info); }
