#include "raw/RawArchive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveHarness.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Every read exactly as the receiver got it, every error word where the device reported it,
// and the port's steps, in order.
TEST(RawArchive, KeepsEveryReadEveryErrorAndThePortsSteps) {
  ArchiveHarness h;
  h.app->OnOnline();
  h.Receive("05,1,001,1,100,2\r\n05,1,00");
  h.Receive("2,2,99", CE_RXPARITY);
  h.serial.looseErrors.push_back(CE_OVERRUN);
  h.Receive(",1\r\n");
  h.serial.Deliver("05,EOP\r\n");
  h.serial.Vanish();
  (void)h.app->TryReopenDevice();
  h.Receive("03,1\r\n");
  (void)h.app->GoOffline();
  EXPECT_EQ(ArchiveHarness::Words(h.Archive()),
            (Words{"opened /dev/fake-counter", "read 05,1,001,1,100,2\r\n05,1,00", "read! 2,2,99", "error 4",
                   "read ,1\r\n", "error 2", "lost", "read 05,EOP\r\n", "opened /dev/fake-counter", "read 03,1\r\n",
                   "closed"}));
  EXPECT_EQ(h.Archive().nTornBytes, 0u);
  // What the receiver made of it is filed as without the archive.
  std::string filed;
  for (const auto& [name, content] : ArchiveHarness::TreeOf(h.DataDir())) {
    if (name.rfind("05/", 0) == 0) filed = content;
  }
  EXPECT_EQ(filed, "05,1,001,1,100,2\r\n05,1,002,2,99,1\r\n<CE-4>05,EOP\r\n");
}

// The reads of one millisecond go in one record, up to a record's payload; a read that came
// with an error ends its record, and so does the next millisecond.
TEST(RawArchive, TheReadsOfOneMillisecondGoInOneRecord) {
  ArchiveHarness h;
  h.app->OnOnline();
  h.Tick(250);
  h.serial.Deliver("05,1,001,");
  h.serial.Deliver("1,100,2\r\n");
  h.serial.Deliver("05,1,002,2,99", CE_RXPARITY);
  h.serial.Deliver(",1\r\n");
  h.serial.Notify();
  h.Idle();
  h.Receive("05,1,003,1,100,2\r\n");
  EXPECT_EQ(ArchiveHarness::Words(h.Archive()),
            (Words{"opened /dev/fake-counter", "read 05,1,001,1,100,2\r\n", "read! 05,1,002,2,99", "error 4",
                   "read ,1\r\n", "read 05,1,003,1,100,2\r\n"}));

  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "05,1," + std::to_string(100 + i) + ",1,100,2\r\n";
  ASSERT_GT(lines.size(), raw::kMaxPayload);
  const std::size_t before = h.Archive().records.size();
  h.Tick(250);
  h.serial.DeliverInPieces(lines, 256);
  h.serial.Notify();
  h.Idle();
  const raw::RawContent archive = h.Archive();
  ASSERT_EQ(archive.records.size(), before + 2);
  std::string kept;
  for (std::size_t i = before; i < archive.records.size(); ++i) {
    EXPECT_LE(archive.records[i].bytes.size(), raw::kMaxPayload);
    kept += archive.records[i].bytes;
  }
  EXPECT_TRUE(BytesEqual(lines, kept));
}

// A drain's records are in the queue before its lines: one open (one write and sync) of the
// archive, then one of the protocol's file, in the same flush.
TEST(RawArchive, ADrainsRecordsReachTheDiskInItsFlushBeforeItsLines) {
  for (const bool on : {false, true}) {
    ArchiveHarness h(on ? "" : "[Raw]\nOn=0\n");
    h.app->OnOnline();
    h.Receive("05,1,001,1,100,2\r\n");
    std::string proto;
    for (const auto& [name, content] : ArchiveHarness::TreeOf(h.DataDir())) {
      if (name.rfind("05/", 0) == 0) proto = name.substr(3);
    }
    ASSERT_FALSE(proto.empty());
    h.Trace().clear();
    const int syncs = h.faulty.syncs;
    h.Receive("05,1,002,1,100,2\r\n05,1,003,1,100,2\r\n05,1,004,1,100,2\r\n");
    const std::string day = raw::DayName(h.utc.ms) + ".QRW";
    Words opens;
    for (const std::string& step : h.Trace()) {
      if (step.rfind("open ", 0) == 0 && step.find("QUORVIX") == std::string::npos) opens.push_back(step);
    }
    EXPECT_EQ(opens, on ? (Words{"open " + day, "open " + proto}) : (Words{"open " + proto})) << on;
    EXPECT_EQ(h.faulty.syncs - syncs, on ? 2 : 1) << "one sync a file and drain";
    EXPECT_EQ(fs::exists(h.RawDir()), on);
  }
}

// [Raw] Keep: at the first record of a day the archives older than Keep days go; other files
// stay.
TEST(RawArchive, KeepRemovesTheOlderArchivesAtTheFirstRecordOfADay) {
  const struct {
    const char* profile;
    std::vector<int> ages;  // days before today of the archives there
    std::vector<int> kept;
  } cases[] = {
      {"", {1, 89, 90, 400}, {0, 1, 89}},
      {"[Raw]\nKeep=2\n", {1, 2, 5}, {0, 1}},
      {"[Raw]\nKeep=0\n", {1, 90, 4000}, {0, 1, 90, 4000}},
  };
  for (const auto& c : cases) {
    ArchiveHarness h(c.profile);
    fs::create_directories(h.RawDir());
    for (const int age : c.ages) WriteFileBytes(h.RawDir() + raw::DayName(h.utc.ms - age * 86400000LL) + ".QRW", "x");
    WriteFileBytes(h.RawDir() + "notes.txt", "mine");
    h.app->OnOnline();
    std::vector<std::string> expected{"notes.txt"};
    for (const int age : c.kept) expected.push_back(raw::DayName(h.utc.ms - age * 86400000LL) + ".QRW");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(h.RawDir())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.profile;
  }
}

// What a power cut left at the end of the day's file is cut off at the first record of the
// next run; a file that is no archive is not written to.
TEST(RawArchive, TheNextRunCutsATornTailAndRemakesATornHeader) {
  raw::RawRecord earlier;
  earlier.ms = 5;
  earlier.bytes = "07,EOP\r\n";
  const std::string whole = raw::EncodeHeader() + raw::EncodeRecord(earlier);
  const struct {
    const char* what;
    std::string before;
    std::string kept;  // the start of the file after the run
    bool written;
  } cases[] = {
      {"a torn record", whole + raw::EncodeRecord(earlier).substr(0, 13), whole, true},
      {"a whole file", whole, whole, true},
      {"a torn header", raw::EncodeHeader().substr(0, 7), raw::EncodeHeader(), true},
      {"an empty file", "", raw::EncodeHeader(), true},
      {"another file", "not an archive", "not an archive", false},
  };
  for (const auto& c : cases) {
    ArchiveHarness h;
    fs::create_directories(h.RawDir());
    WriteFileBytes(h.ArchivePath(), c.before);
    h.app->OnOnline();
    h.Receive("05,1\r\n");
    const std::string after = ReadFileBytes(h.ArchivePath());
    EXPECT_EQ(after.substr(0, c.kept.size()), c.kept) << c.what;
    if (!c.written) {
      EXPECT_EQ(after, c.before) << c.what;
      EXPECT_TRUE(h.archive->IsBlocked()) << c.what;
      continue;
    }
    const raw::RawContent content = raw::Decode(after);
    EXPECT_EQ(content.nTornBytes, 0u) << c.what;
    const Words words = ArchiveHarness::Words(content);
    ASSERT_GE(words.size(), 2u) << c.what;
    EXPECT_EQ(Words(words.end() - 2, words.end()), (Words{"opened /dev/fake-counter", "read 05,1\r\n"})) << c.what;
  }
}

// A full disk holds the records in the backlog with the lines; they follow in order, once.
TEST(RawArchive, AFullDiskHoldsTheRecordsUntilThereIsRoom) {
  ArchiveHarness h;
  h.app->OnOnline();
  h.Receive("05,1,001\r\n");
  h.faulty.failWritesWith = ENOSPC;
  h.Receive("05,1,002\r\n");
  h.Receive("05,1,003\r\n");
  EXPECT_TRUE(h.app->HasBacklog());
  h.faulty.failWritesWith = 0;
  h.app->RetryBacklog();
  EXPECT_FALSE(h.app->HasBacklog());
  EXPECT_EQ(ArchiveHarness::Words(h.Archive()),
            (Words{"opened /dev/fake-counter", "read 05,1,001\r\n", "read 05,1,002\r\n", "read 05,1,003\r\n"}));
  EXPECT_EQ(h.Archive().nTornBytes, 0u);
}

// What still waits for the disk when the port closes is saved beside the profile, as the
// lines are, and never written twice.
// What waits for a full disk at Offline is saved beside the profile as an archive of its own,
// header first, whether the day's file was on the disk already or still waited to be made:
// read with the day's file, it holds every record once, in order. Its bytes are told.
TEST(RawArchive, RecordsStillWaitingAtOfflineAreSavedBesideTheProfileAsAnArchive) {
  struct Case {
    const char* name;
    bool fullFromTheStart;  // the day's file (and its header) wait too
    Words onTheDisk;
    Words saved;
  };
  const Case cases[] = {
      {"the day's file was made", false, {"opened /dev/fake-counter", "read 05,1,001\r\n"},
       {"read 05,1,002\r\n", "closed"}},
      {"the day's file waited to be made", true, {},
       {"opened /dev/fake-counter", "read 05,1,001\r\n", "read 05,1,002\r\n", "closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveHarness h;
    h.faulty.error = ENOSPC;
    // The data's disk is full; the profile's is not.
    if (c.fullFromTheStart) h.faulty.failPathsContaining = h.RawDir();
    h.app->OnOnline();
    h.Receive("05,1,001\r\n");
    h.faulty.failPathsContaining = h.RawDir();
    h.Receive("05,1,002\r\n");
    EXPECT_NE(h.ui.fault.find("Output error in " + h.ArchivePath() + ": " + std::strerror(ENOSPC) + "; "),
              std::string::npos) << h.ui.fault;
    EXPECT_NE(h.ui.fault.find(" bytes waiting"), std::string::npos) << "records are no lines: " << h.ui.fault;
    (void)h.app->GoOffline();
    h.faulty.failPathsContaining.clear();
    std::string savedAs;
    for (const auto& entry : fs::directory_iterator(h.dir / "config")) {
      const std::string name = entry.path().filename().string();
      if (name.find("-RAW-" + raw::DayName(h.utc.ms) + ".QRW") != std::string::npos) savedAs = entry.path().string();
    }
    ASSERT_FALSE(savedAs.empty());
    const std::string saved = ReadFileBytes(savedAs);
    const raw::RawContent spilled = raw::Decode(saved);
    EXPECT_TRUE(spilled.bArchive) << "it begins with the header, once";
    EXPECT_EQ(ArchiveHarness::Words(spilled), c.saved);
    EXPECT_EQ(spilled.nTornBytes, 0u);
    EXPECT_EQ(ArchiveHarness::Words(h.Archive()), c.onTheDisk);
    const std::size_t waited = c.fullFromTheStart ? saved.size() : saved.size() - raw::kHeaderSize;
    ASSERT_FALSE(h.ui.messages.empty());
    EXPECT_EQ(h.ui.messages.back().text, std::to_string(waited) + " bytes could not be written to " +
                                             h.ArchivePath() + "; they were saved in " + savedAs + ".");
  }
}

// The day is the UTC day: the first record after midnight starts the next day's file.
TEST(RawArchive, MidnightUtcStartsTheNextDaysFile) {
  ArchiveHarness h;
  h.utc.ms = 1798243199000;  // 2026-12-25T23:59:59Z
  h.app->OnOnline();
  const std::string first = h.ArchivePath();
  h.Receive("05,1,001\r\n");
  h.Tick(1000);
  h.Receive("05,1,002\r\n");
  ASSERT_NE(h.ArchivePath(), first);
  EXPECT_EQ(fs::path(first).filename(), "20261225.QRW");
  EXPECT_EQ(fs::path(h.ArchivePath()).filename(), "20261226.QRW");
  EXPECT_EQ(ArchiveHarness::Words(raw::Decode(ReadFileBytes(first))), (Words{"opened /dev/fake-counter", "read 05,1,001\r\n"}));
  EXPECT_EQ(ArchiveHarness::Words(h.Archive()), (Words{"read 05,1,002\r\n"}));
}

// RAW/ as a link to another folder is not followed, as no folder of the data directory is.
TEST(RawArchive, ALinkedRawFolderIsNeverWrittenThrough) {
  ArchiveHarness h;
  const std::string elsewhere = h.dir / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, h.DataDir() + "RAW");
  h.app->OnOnline();
  h.Receive("05,1,001\r\n05,EOP\r\n");
  EXPECT_TRUE(fs::is_empty(elsewhere));
  bool filed = false;
  for (const auto& [name, content] : ArchiveHarness::TreeOf(h.DataDir())) filed = filed || name.rfind("05/", 0) == 0;
  EXPECT_TRUE(filed) << "the protocol is filed all the same";
}

}  // namespace
