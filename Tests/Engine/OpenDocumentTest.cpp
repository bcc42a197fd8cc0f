/*
 * Covers how the open document's key, id and revision are made from the identity and the undo
 * ledger, and when a revision counts as changed.
 */
#include "Engine/OpenDocument.h"

#include "Protocol/TextRules.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane::CadV2 {
namespace {

TEST(OpenDocument, AFreshEngineAlwaysHasADocumentWithARevision) {
  DocumentIdentity identity;
  // A fixed generator makes the revision prefix predictable: "r", these eight digits, then a dash.
  UndoLedger ledger([] { return std::string("0a1b2c3d"); });
  const std::string id = CurrentDocumentIdOf(identity);
  EXPECT_EQ(DocumentKeyOf(identity, ledger), "1:" + id);
  EXPECT_TRUE(ledger.HasDocument("1:" + id));
  const auto document = CurrentDocumentOf(identity, ledger);
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ(document->id, id);
  EXPECT_TRUE(IsRevision(document->revision)) << document->revision;
  EXPECT_EQ(document->revision.substr(0, 10), "r0a1b2c3d-");
  EXPECT_EQ(CurrentRevisionOf(identity, ledger), document->revision);

  identity.Clear();
  // Clearing gives the document a new id and a higher number in front of its key, so old keys no
  // longer match.
  const std::string key = DocumentKeyOf(identity, ledger);
  EXPECT_EQ(key, "3:" + identity.Id());
  EXPECT_NE(identity.Id(), id);
}

TEST(OpenDocument, ARevisionIsReportedOnlyWhenItChanges) {
  std::string last;
  EXPECT_TRUE(RevisionChanged(last, "r0a1b2c3d-1"));
  EXPECT_FALSE(RevisionChanged(last, "r0a1b2c3d-1"));
  // An empty revision is no change and must not overwrite the last one reported.
  EXPECT_FALSE(RevisionChanged(last, ""));
  EXPECT_EQ(last, "r0a1b2c3d-1");
  EXPECT_TRUE(RevisionChanged(last, "r0a1b2c3d-2"));
}

}  // namespace
}  // namespace Korvane::CadV2
