/*
 * Checks that reading, digesting and exclusive creation report failure plainly, with no partial
 * result passed off as a whole one. The tests work in their own temporary folders, and the fault
 * cases arm one fault at a byte position just before the call that should meet it. In the read
 * tests a further call on the same path shows that the fault is spent.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/OS/FileSystem.h"
#include "Snapshots/SnapshotPaths.h"
#include "SnapshotTestFiles.h"

namespace Korvane::CadV2 {
namespace {

using Platform::OS::FileFaultPoint;
using Testing::TempFolder;

// Fixed, uneven content: the values run 7, 138, 13 and on, repeating only after 256 bytes, so a
// copy cut short or shifted by a few bytes does not match.
std::string Bytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return bytes;
}

TEST(Sha256OfFile, MatchesTheSystemsDigestOverSeveralReads) {
  TempFolder folder("digest");
  const std::string path = folder / "data.pln";
  Testing::WriteFile(path, Bytes(3 * 65536 + 17));
  const std::string expected = Testing::Sha256Sum(path);
  ASSERT_EQ(expected.size(), 64u);
  EXPECT_EQ(Sha256OfFile(path), expected);
  EXPECT_EQ(Sha256OfFile(folder / "missing.pln"), "");
}

TEST(Sha256OfFile, AReadErrorPartWayGivesNoDigestAtAll) {
  TempFolder folder("digest-fault");
  const std::string path = folder / "data.pln";
  Testing::WriteFile(path, Bytes(3 * 65536));
  // Byte 65636 lies past the first 64 KiB, so part of the file has gone into the digest when the
  // error comes; a digest of that part must not get out.
  Platform::OS::InjectFileFault(FileFaultPoint::Read, 65536 + 100, std::errc::io_error);
  EXPECT_EQ(Sha256OfFile(path), "");
  EXPECT_EQ(Sha256OfFile(path), Testing::Sha256Sum(path));  // the fault was one read only
}

TEST(ReadWholeFile, AReadErrorIsAFailure) {
  TempFolder folder("whole");
  const std::string path = folder / "x.json";
  Testing::WriteFile(path, "{\"a\":1}");
  // A marker to show that a failed read leaves the caller's string as it was.
  std::string text = "kept";
  EXPECT_FALSE(ReadWholeFile(folder / "none.json", text));
  Platform::OS::InjectFileFault(FileFaultPoint::Read, 3, std::errc::io_error);
  EXPECT_FALSE(ReadWholeFile(path, text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(ReadWholeFile(path, text));
  EXPECT_EQ(text, "{\"a\":1}");
}

TEST(FileSystemSeam, ExclusiveCopyAndWriteLeaveAnExistingFileAlone) {
  TempFolder folder("exclusive");
  const std::string from = folder / "from.pln";
  const std::string to = folder / "to.pln";
  Testing::WriteFile(from, Bytes(100));
  Testing::WriteFile(to, "theirs");
  Platform::OS::FileCreateResult copied = Platform::OS::CopyFileExclusive(from, to);
  EXPECT_EQ(copied.error, std::errc::file_exists);
  EXPECT_FALSE(copied.created);
  Platform::OS::FileCreateResult written = Platform::OS::WriteFileExclusive(to, "mine");
  EXPECT_EQ(written.error, std::errc::file_exists);
  EXPECT_FALSE(written.created);
  EXPECT_EQ(Testing::ReadFile(to), "theirs");

  // A full disk part-way: the call made the file and says so, with what got through.
  Platform::OS::InjectFileFault(FileFaultPoint::CopyWrite, 40, std::errc::no_space_on_device);
  copied = Platform::OS::CopyFileExclusive(from, folder / "half.pln");
  EXPECT_EQ(copied.error, std::errc::no_space_on_device);
  // Here created is true, unlike the file_exists cases above, so a caller can tell its own
  // half-written file from somebody else's.
  EXPECT_TRUE(copied.created);
  EXPECT_EQ(Testing::ReadFile(folder / "half.pln"), Bytes(40));
}

}  // namespace
}  // namespace Korvane::CadV2
