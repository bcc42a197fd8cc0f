/*
 * Keeps one shared table pointer; the release store pairs with the acquire load, so readers see
 * the table's earlier-written contents.
 */
#include "Platform/Host/HostTable.h"

#include <atomic>

namespace Platform {
namespace {
std::atomic<const HostFunctionTable*> g_table{nullptr};
}

const HostFunctionTable* CurrentHostTable() { return g_table.load(std::memory_order_acquire); }

void SetCurrentHostTable(const HostFunctionTable* table) { g_table.store(table, std::memory_order_release); }
}  // namespace Platform
