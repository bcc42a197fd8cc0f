/*
 * Runs DeleteOurs against a fake host to pin how a rollback removes elements. Ids are first looked
 * up by a header read; those that are gone drop out, and what remains goes to the host in a single
 * delete inside one undoable command. The fakes record these calls in a FakeHost that they reach
 * through g_fake, since they are plain functions with no object of their own. The fixture connects
 * both before a test and disconnects them after it.
 */
#include "Engine/DeleteOurs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Foundation/GuidText.h"
#include "Platform/Host/ElementCalls.h"
#include "Platform/Host/HostTable.h"
#include "Platform/Host/ProjectCalls.h"

namespace Korvane::CadV2::AcHost {
namespace {

// A host of a few elements, each answering its header read with a chosen code.
struct FakeHost {
  std::map<std::string, GSErrCode> headerCodes;  // element -> code of its header read
  GSErrCode undoableCode = 0;                   // non-zero: the host refuses without running the body
  GSErrCode deleteCode = 0;
  int headerReads = 0;
  std::vector<std::string> undoNames;
  std::vector<std::vector<std::string>> deletes;
};

// Valid only between SetUp and TearDown; the fakes use it without a check.
FakeHost* g_fake = nullptr;

GSErrCode FakeHeader(API_Elem_Head* head, std::uint32_t) {
  ++g_fake->headerReads;
  auto it = g_fake->headerCodes.find(GuidToText(head->guid));
  // An element missing from the map answers with an error that DeleteOurs takes as no longer
  // there, as it does for 0x8106012E. The code 0x81060001, by contrast, counts as unreadable.
  if (it == g_fake->headerCodes.end()) return static_cast<GSErrCode>(0x81060065u);
  head->modiStamp = 7;
  return it->second;
}

GSErrCode FakeDelete(const std::vector<API_Guid>* guids) {
  std::vector<std::string> texts;
  for (const API_Guid& guid : *guids) texts.push_back(GuidToText(guid));
  g_fake->deletes.push_back(texts);
  return g_fake->deleteCode;
}

GSErrCode FakeUndoable(const GS::UniString* name, HostUndoableBody body, void* context) {
  g_fake->undoNames.push_back(name->ToUtf8());
  if (g_fake->undoableCode != 0) return g_fake->undoableCode;
  // The body's code becomes the code of the whole command, so a failed delete shows up twice in
  // the error text: once for the command and once for the delete.
  return body(context);
}

class DeleteOursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    elements.getElementHeader = &FakeHeader;
    elements.deleteElements = &FakeDelete;
    project.runUndoableCommand = &FakeUndoable;
    table.elements = &elements;
    table.project = &project;
    // The old table must be read before it is replaced; TearDown puts it back, because the new one
    // lives in this fixture and dies with it.
    previous = Platform::CurrentHostTable();
    Platform::SetCurrentHostTable(&table);
  }
  void TearDown() override {
    Platform::SetCurrentHostTable(previous);
    g_fake = nullptr;
  }

  FakeHost fake;
  HostElementCalls elements;
  HostProjectCalls project;
  HostFunctionTable table;
  const HostFunctionTable* previous = nullptr;
};

const std::string kA = "AAAAAAAA-0000-0000-0000-000000000001";
const std::string kB = "BBBBBBBB-0000-0000-0000-000000000002";
const std::string kC = "CCCCCCCC-0000-0000-0000-000000000003";

TEST_F(DeleteOursTest, NothingToDeleteMakesNoDeleteCall) {
  std::string error;
  EXPECT_TRUE(DeleteOurs({}, "KOR\\VANE: rollback x", error));
  EXPECT_EQ(fake.headerReads, 0);

  fake.headerCodes[kB] = static_cast<GSErrCode>(0x8106012Eu);  // deleted since
  EXPECT_TRUE(DeleteOurs({kA, kB, "not a guid"}, "KOR\\VANE: rollback x", error));
  EXPECT_EQ(fake.headerReads, 2);  // the text that is no GUID is not asked about
  EXPECT_TRUE(fake.undoNames.empty());
  EXPECT_TRUE(fake.deletes.empty());
  EXPECT_EQ(error, "");
}

TEST_F(DeleteOursTest, DeletesWhatStillExistsInOneNamedUndoStep) {
  fake.headerCodes[kA] = 0;
  fake.headerCodes[kC] = 0;
  std::string error;
  // The first id has braces and lower case and still matches kA. kB is absent from the fake, so
  // the delete gets kA and kC in the order given.
  EXPECT_TRUE(DeleteOurs({"{aaaaaaaa-0000-0000-0000-000000000001}", kB, kC}, "KOR\\VANE: rollback walls", error));
  EXPECT_EQ(fake.undoNames, (std::vector<std::string>{"KOR\\VANE: rollback walls"}));
  ASSERT_EQ(fake.deletes.size(), 1u);
  EXPECT_EQ(fake.deletes[0], (std::vector<std::string>{kA, kC}));
}

TEST_F(DeleteOursTest, AnUnreadableElementStopsBeforeAnyDelete) {
  fake.headerCodes[kA] = 0;
  fake.headerCodes[kB] = static_cast<GSErrCode>(0x81060001u);
  fake.headerCodes[kC] = 0;
  std::string error;
  // The scan ends at kB, so kC is not read and two reads are counted. Deleting only after the full
  // scan keeps an unreadable element from leaving the rollback half done.
  EXPECT_FALSE(DeleteOurs({kA, kB, kC}, "n", error));
  EXPECT_EQ(error, "element " + kB + " could not be read (ARCHICAD error -2130313215), so nothing was deleted");
  EXPECT_EQ(fake.headerReads, 2);
  EXPECT_TRUE(fake.deletes.empty());
}

TEST_F(DeleteOursTest, HostRefusals) {
  fake.headerCodes[kA] = 0;
  std::string error;
  fake.undoableCode = static_cast<GSErrCode>(0x8106006Fu);
  EXPECT_FALSE(DeleteOurs({kA}, "n", error));
  // The codes print as signed numbers: 0x8106006F is -2130313105. The delete part stays 0 because
  // its body never ran.
  EXPECT_EQ(error, "ARCHICAD refused the delete (undoable command -2130313105, delete 0)");
  EXPECT_TRUE(fake.deletes.empty());

  fake.undoableCode = 0;
  fake.deleteCode = static_cast<GSErrCode>(0x81060068u);
  EXPECT_FALSE(DeleteOurs({kA}, "n", error));
  EXPECT_EQ(error, "ARCHICAD refused the delete (undoable command -2130313112, delete -2130313112)");
}

}  // namespace
}  // namespace Korvane::CadV2::AcHost
