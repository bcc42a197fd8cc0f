/*
 * Reads the active database and the working units through the table's view domain, looked up
 * afresh on each call.
 */
#include "Platform/Host/ViewCalls.h"

namespace {

// Null covers both a missing table and a table without this domain.
const HostViewCalls* Domain() {
  const HostFunctionTable* table = Platform::CurrentHostTable();
  return table != nullptr ? table->view : nullptr;
}

}  // namespace

GSErrCode HostCallGetDatabaseInfo(API_DatabaseInfo& info) {
  const HostViewCalls* view = Domain();
  if (view == nullptr || view->getCurrentDatabase == nullptr) return HostErr::NotAvailable;
  return view->getCurrentDatabase(&info);
}

GSErrCode HostCallGetPreferences(API_WorkingUnitPrefs& prefs) {
  const HostViewCalls* view = Domain();
  if (view == nullptr || view->getPreferences == nullptr) return HostErr::NotAvailable;
  // The selector and the record type belong together, so change them as a pair.
  return view->getPreferences(kHostPrefsWorkingUnits, &prefs);
}
