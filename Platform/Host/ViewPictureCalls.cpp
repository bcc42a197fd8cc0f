/*
 * Forwards requests about windows, the 3D view, the plan's zoom, picture saves and highlights to
 * function pointers that the host supplies. Each wrapper asks Domain() for the current group of
 * pointers, tests its own entry, then calls it with the addresses of the caller's records. The
 * host's error code comes back unchanged, and nothing is kept between calls. Where the group or
 * the entry is null, the wrapper returns NotAvailable before touching the caller's record, so an
 * output argument then still holds what the caller put there.
 */
#include "Platform/Host/ViewPictureCalls.h"

#include "Platform/Host/ViewCalls.h"

namespace {

// Looked up anew on each call, so a wrapper follows whatever table is current at that moment. The
// result may be null even when the view domain exists, because pictures is returned untested.
const HostViewPictureCalls* Domain() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  if (table == nullptr || table->view == nullptr) return nullptr;
  return table->view->pictures;
}

}  // namespace

GSErrCode HostCallGetCurrentWindow(API_WindowInfo& window) {
  const HostViewPictureCalls* calls = Domain();
  // The order of the tests matters: || stops at a null group before the entry is read through it.
  // Entries are tested one by one, so one call can be unavailable while its neighbours work.
  if (calls == nullptr || calls->getCurrentWindow == nullptr) return HostErr::NotAvailable;
  return calls->getCurrentWindow(&window);
}

GSErrCode HostCallChangeWindow(const API_WindowInfo& window) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->changeWindow == nullptr) return HostErr::NotAvailable;
  return calls->changeWindow(&window);
}

GSErrCode HostCallGet3DProjectionSets(API_3DProjectionInfo& projection) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->get3DProjectionSets == nullptr) return HostErr::NotAvailable;
  return calls->get3DProjectionSets(&projection);
}

GSErrCode HostCallChange3DProjection(const API_3DProjectionInfo& projection, std::int32_t flags) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->change3DProjection == nullptr) return HostErr::NotAvailable;
  // The host gets the whole 352-byte record, opaque blocks included. Start from a record filled by
  // HostCallGet3DProjectionSets; a fresh one would send zeros in those blocks.
  return calls->change3DProjection(&projection, flags);
}

GSErrCode HostCallGet3DWindowSets(API_3DWindowInfo& window) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->get3DWindowSets == nullptr) return HostErr::NotAvailable;
  return calls->get3DWindowSets(&window);
}

GSErrCode HostCallChange3DWindowSets(const API_3DWindowInfo& window) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->change3DWindowSets == nullptr) return HostErr::NotAvailable;
  return calls->change3DWindowSets(&window);
}

GSErrCode HostCallGet3DStyle(API_3DStyle& style) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->get3DStyle == nullptr) return HostErr::NotAvailable;
  return calls->get3DStyle(&style);
}

GSErrCode HostCallChange3DStyle(const API_3DStyle& style) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->change3DStyle == nullptr) return HostErr::NotAvailable;
  return calls->change3DStyle(&style);
}

GSErrCode HostCallZoomToElements(const std::vector<API_Guid>& elements) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->zoomToElements == nullptr) return HostErr::NotAvailable;
  // Passes the address of the vector object, not of its elements. An empty list is forwarded too.
  return calls->zoomToElements(&elements);
}

GSErrCode HostCallRebuildDatabase() {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->rebuildDatabase == nullptr) return HostErr::NotAvailable;
  return calls->rebuildDatabase();
}

GSErrCode HostCallRedraw() {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->redraw == nullptr) return HostErr::NotAvailable;
  return calls->redraw();
}

GSErrCode HostCallGetZoom(API_Box& box) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->getZoom == nullptr) return HostErr::NotAvailable;
  return calls->getZoom(&box);
}

GSErrCode HostCallSetZoom(const API_Box& box) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->setZoom == nullptr) return HostErr::NotAvailable;
  return calls->setZoom(&box);
}

GSErrCode HostCallGetSpecialFolder(std::int32_t kind, GS::UniString& path) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->getSpecialFolder == nullptr) return HostErr::NotAvailable;
  return calls->getSpecialFolder(kind, &path);
}

GSErrCode HostCallSavePicture(const API_FileSavePars& file, const API_SavePars_Picture& pars) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->savePicture == nullptr) return HostErr::NotAvailable;
  return calls->savePicture(&file, &pars);
}

GSErrCode HostCallGetRenderingSets(std::int32_t selector, API_RendImage& settings) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->getRenderingSets == nullptr) return HostErr::NotAvailable;
  // The selector is not checked here, and a bkgPictFile the host sets is not freed here.
  return calls->getRenderingSets(selector, &settings);
}

GSErrCode HostCallSetElementHighlight(const std::map<API_Guid, API_RGBAColor>& highlighted, const bool* wireframe3D,
                                      const API_RGBAColor* nonHighlighted) {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->setElementHighlight == nullptr) return HostErr::NotAvailable;
  // The last two arguments stay pointers because null has a meaning for them, so they are
  // forwarded untested.
  return calls->setElementHighlight(&highlighted, wireframe3D, nonHighlighted);
}

GSErrCode HostCallClearElementHighlight() {
  const HostViewPictureCalls* calls = Domain();
  if (calls == nullptr || calls->clearElementHighlight == nullptr) return HostErr::NotAvailable;
  // Clearing has an entry of its own; an empty map given to HostCallSetElementHighlight still goes
  // to the set entry.
  return calls->clearElementHighlight();
}
