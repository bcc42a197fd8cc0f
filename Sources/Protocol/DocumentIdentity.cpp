/*
 * Makes and tracks the id of the open project, and decides when its model must be read again. Each
 * change of identity raises a generation number that goes into the key, so data stored under an
 * old key no longer matches even if the same id returns. RevisionCache remembers one read for one
 * key, and Store replaces whatever it held.
 */
#include "Protocol/DocumentIdentity.h"

#include "Foundation/RandomHex.h"

namespace Korvane::CadV2 {

std::string NewArchicadDocumentId() {
  std::string hex = RandomHex(16);
  hex[12] = '4';
  const char c = hex[16];
  // Four random values share each variant digit: 'e' is 14, 14 % 4 is 2, which gives 'a'. The
  // arithmetic relies on lower-case hex.
  const int value = c <= '9' ? c - '0' : c - 'a' + 10;
  hex[16] = "89ab"[value % 4];
  return "archicad-" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20, 12);
}

DocumentIdentity::DocumentIdentity(std::function<std::string()> maker)
    : idMaker(maker ? std::move(maker) : std::function<std::string()>(NewArchicadDocumentId)) {}

const std::string& DocumentIdentity::Get(bool create) {
  if (create && id.empty()) Generate();
  // Clearing happens only when there is an id, so repeated calls without create do not raise the
  // generation again.
  if (!create && !id.empty()) Clear();
  return id;
}

void DocumentIdentity::Generate() {
  id = idMaker();
  ++generation;
}

void DocumentIdentity::Clear() {
  id.clear();
  ++generation;
}

void DocumentIdentity::Adopt(const std::string& newId) {
  if (newId.empty()) return;
  id = newId;
  ++generation;
}

std::string DocumentIdentity::Key() const {
  if (id.empty()) return {};
  return std::to_string(generation) + ":" + id;
}

std::string ReconcileDocumentIds(const std::string& v1Id, const std::string& v2Id) {
  // One missing id is reported as well, since equality cannot be shown without both.
  if (!v1Id.empty() && !v2Id.empty()) {
    if (v1Id == v2Id) return {};
    return "two document ids for one project: v1 context '" + v1Id + "', v2 hello '" + v2Id + "'";
  }
  return "a document id is missing (v1 '" + v1Id + "', v2 '" + v2Id + "')";
}

// A stored cost above 1000 ms means no further read for this key, and one up to 250 ms means
// reading every time. Between them, say 600 ms, the read is repeated once 30000 ms have passed. A
// clock that went backwards makes the age meaningless, so that also reads.
bool RevisionCache::ShouldRead(const std::string& key, bool allowed, std::int64_t nowMs) const {
  if (!allowed || key.empty() || !valid || key != documentKey) return true;
  if (lastReadMs > 1000) return false;
  if (nowMs < storedAtMs) return true;
  if (lastReadMs <= 250) return true;
  return nowMs - storedAtMs >= 30000;
}

std::optional<RevisionCache::Entry> RevisionCache::Lookup(const std::string& key) const {
  if (key.empty() || key != documentKey || !valid) return std::nullopt;
  return Entry{lastReadMs, storedAtMs};
}

void RevisionCache::Store(const std::string& key, std::int64_t readMs, std::int64_t atMs) {
  documentKey = key;
  lastReadMs = readMs;
  storedAtMs = atMs;
  valid = true;
}

std::string FillRevision(const std::string& text, const std::string& revision) {
  if (revision.empty()) return text;
  static const std::string kNull = "\"revision\":null";
  const std::string filled = "\"revision\":\"" + revision + "\"";
  std::string out;
  std::size_t from = 0;
  // The search continues in the original text behind each match, so inserted revisions are never
  // scanned themselves.
  for (std::size_t at = text.find(kNull); at != std::string::npos; at = text.find(kNull, from)) {
    out.append(text, from, at - from);
    out += filled;
    from = at + kNull.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

}  // namespace Korvane::CadV2
