#pragma once
// The id the engine announces for the open project, with a generation counter that changes
// whenever the identity changes; together they form the document key under which the undo
// ledger keeps the document's session and revisions. Also the revision read cache of the
// hello answer, the reconciliation with the id the page saw over protocol 1, and the
// revision filler for protocol 1 texts. Main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Korvane::CadV2 {

// "archicad-" + a lower-case version-4 UUID (45 characters).
std::string NewArchicadDocumentId();

class DocumentIdentity {
 public:
  // An empty maker means NewArchicadDocumentId.
  explicit DocumentIdentity(std::function<std::string()> idMaker = {});

  // With create, makes an id first when there is none. Without create it CLEARS the id
  // (Get(false) always leaves the identity without an id): to look without changing
  // anything, use Id().
  const std::string& Get(bool create);
  // The current id, empty when there is none; never changes the identity.
  const std::string& Id() const { return id; }
  std::int32_t Generation() const { return generation; }

  void Generate();                      // a new id; generation + 1
  void Clear();                         // no id; generation + 1
  void Adopt(const std::string& newId);  // a non-empty id is taken, generation + 1; empty changes nothing
  // The generation in decimal, ':' and the id; empty when there is no id.
  std::string Key() const;

 private:
  std::function<std::string()> idMaker;
  std::string id;
  std::int32_t generation = 0;
};

// Empty when both ids are present and equal; else the sentence that names the conflict.
std::string ReconcileDocumentIds(const std::string& v1Id, const std::string& v2Id);

// The last full model read of one document, which decides whether the hello answer reads the
// model again.
class RevisionCache {
 public:
  struct Entry {
    std::int64_t lastReadMs = 0;
    std::int64_t storedAtMs = 0;
  };

  bool ShouldRead(const std::string& key, bool allowed, std::int64_t nowMs) const;
  [[nodiscard]] std::optional<Entry> Lookup(const std::string& key) const;
  void Store(const std::string& key, std::int64_t readMs, std::int64_t atMs);

 private:
  std::string documentKey;
  std::int64_t lastReadMs = 0;
  std::int64_t storedAtMs = 0;
  bool valid = false;
};

// Every "\"revision\":null" of a protocol 1 text filled with the revision (none when empty).
std::string FillRevision(const std::string& text, const std::string& revision);

}  // namespace Korvane::CadV2
