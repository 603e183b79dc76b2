#include "output/COutputQueue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "OutputFixture.h"
#include "output/CMultiCalcOutputFile.h"
#include "output/CPlainOutputFile.h"
#include "output/OutputFormat.h"
#include "support/PowerCutFileSystem.h"

namespace {

namespace fs = std::filesystem;

// Records what the queue tells, in order.
class RecordingListener final : public IOutputListener {
 public:
  void OnOutputWaiting(const std::string& path, int error) override {
    events.push_back("waiting " + Name(path) + " " + std::to_string(error));
  }
  void OnOutputResumed(const std::string& path, std::uint64_t dropped) override {
    events.push_back("resumed " + Name(path) + " " + std::to_string(dropped));
  }
  void OnOutputLost(const std::string& path, int count, int error) override {
    events.push_back("lost " + Name(path) + " " + std::to_string(count) + " " +
                     std::to_string(error));
  }
  void OnOutputChanged() override { ++changes; }
  void OnWaitingFileMade(const std::string& chosen, const std::string& made,
                         const std::string& fault) override {
    events.push_back("made " + Name(chosen) + " as " + Name(made) + (fault.empty() ? "" : " " + fault));
  }

  std::vector<std::string> events;
  int changes = 0;

 private:
  static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
};

class OutputQueueTest : public OutputFixture {
 protected:
  OutputQueueTest() {
    MakeFolder05();
    WriteFileBytes(A(), "");
    WriteFileBytes(B(), "");
    m_queue.SetListener(&m_listener);
  }
  [[nodiscard]] std::string A() const { return Folder05() + "A.TXT"; }
  [[nodiscard]] std::string B() const { return Folder05() + "B.TXT"; }
  COutputQueue::Fate Line(const std::string& path, const std::string& text) {
    return m_queue.Append(path, text, true, false);
  }

  COutputQueue m_queue{m_files};
  RecordingListener m_listener;
};

using Fate = COutputQueue::Fate;

// The outages that pass, as the disk shows them.
struct OutageCase {
  const char* name;
  int FaultyFileSystem::*knob;
  int error;
};

class PassingOutageTest : public OutputQueueTest,
                          public ::testing::WithParamInterface<OutageCase> {};

TEST_P(PassingOutageTest, LinesWaitAndReachTheFileWholeAndInOrder) {
  const OutageCase& c = GetParam();
  ASSERT_EQ(Line(A(), "line 1\r\n"), Fate::kWritten);
  m_files.*c.knob = c.error;
  EXPECT_EQ(Line(A(), "line 2\r\n"), Fate::kWaiting);
  EXPECT_EQ(Line(A(), "line 3\r\n"), Fate::kWaiting);
  EXPECT_EQ(m_queue.Flush(), 0) << "the retry while it lasts loses nothing";
  EXPECT_TRUE(BytesEqual("line 1\r\n", ReadFileBytes(A()))) << "no torn line is left behind";
  EXPECT_EQ(m_queue.WaitingLines(), 2u);
  ASSERT_EQ(m_queue.Outages().size(), 1u);
  EXPECT_EQ(m_queue.Outages()[0].error, c.error);
  EXPECT_EQ(m_queue.Outages()[0].lines, 2u);

  m_files.*c.knob = 0;
  EXPECT_EQ(Line(A(), "line 4\r\n"), Fate::kWritten);
  EXPECT_TRUE(BytesEqual("line 1\r\nline 2\r\nline 3\r\nline 4\r\n", ReadFileBytes(A())));
  EXPECT_FALSE(m_queue.HasWaiting());
  EXPECT_TRUE(m_queue.Outages().empty());
  EXPECT_EQ(m_listener.events, (std::vector<std::string>{"waiting A.TXT " + std::to_string(c.error),
                                                         "resumed A.TXT 0"}))
      << "told once when it starts and once when it ends";
}

TEST_P(PassingOutageTest, TheRetryWritesWithoutANewLine) {
  const OutageCase& c = GetParam();
  m_files.*c.knob = c.error;
  EXPECT_EQ(Line(A(), "line 1\r\n"), Fate::kWaiting);
  m_files.*c.knob = 0;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_TRUE(BytesEqual("line 1\r\n", ReadFileBytes(A())));
  EXPECT_FALSE(m_queue.HasWaiting());
}

INSTANTIATE_TEST_SUITE_P(
    Outages, PassingOutageTest,
    ::testing::Values(OutageCase{"DiskFull", &FaultyFileSystem::failWritesWith, ENOSPC},
                      OutageCase{"QuotaFull", &FaultyFileSystem::failWritesWith, EDQUOT},
                      OutageCase{"IoError", &FaultyFileSystem::failWritesWith, EIO},
                      OutageCase{"ReadOnly", &FaultyFileSystem::failOpensWith, EROFS},
                      OutageCase{"Locked", &FaultyFileSystem::failOpensWith, EWOULDBLOCK}),
    [](const ::testing::TestParamInfo<OutageCase>& param) { return param.param.name; });

TEST_F(OutputQueueTest, ALineForAFileThatIsGoneIsLostAndEarlierOnesAreTold) {
  m_files.failOpensWith = EROFS;
  EXPECT_EQ(Line(A(), "line 1\r\n"), Fate::kWaiting);
  EXPECT_EQ(Line(A(), "line 2\r\n"), Fate::kWaiting);
  m_files.failOpensWith = 0;
  ASSERT_EQ(::unlink(A().c_str()), 0);
  EXPECT_EQ(Line(A(), "line 3\r\n"), Fate::kLost) << "this line's loss is the caller's to log";
  EXPECT_EQ(m_listener.events, (std::vector<std::string>{"waiting A.TXT " + std::to_string(EROFS),
                                                         "lost A.TXT 2 " + std::to_string(ENOENT)}));
  EXPECT_FALSE(m_queue.HasWaiting());
  ASSERT_EQ(m_queue.Losses().size(), 1u);
  EXPECT_EQ(m_queue.Losses()[0].lines, 3u);
  EXPECT_FALSE(fs::exists(A())) << "a file that is gone is not made again";
}

TEST_F(OutputQueueTest, AnotherFileGoesOnWhileOneIsHeldElsewhere) {
  {
    auto holder = m_disk.Open(A(), OpenMode::kWriteExisting);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(Line(A(), "a1\r\n"), Fate::kWaiting);
    EXPECT_EQ(Line(B(), "b1\r\n"), Fate::kWritten);
    EXPECT_EQ(Line(A(), "a2\r\n"), Fate::kWaiting);
  }
  EXPECT_TRUE(BytesEqual("b1\r\n", ReadFileBytes(B())));
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_TRUE(BytesEqual("a1\r\na2\r\n", ReadFileBytes(A())));
}

TEST_F(OutputQueueTest, WhileDeferredADrainsLinesGoToEachFileWithOneOpen) {
  m_queue.SetDeferred(true);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Line(A(), "a\r\n"), Fate::kQueued);
    EXPECT_EQ(Line(B(), "b\r\n"), Fate::kQueued);
  }
  const int opens = m_files.opens;
  const int syncs = m_files.syncs;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(m_files.opens, opens + 2);
  EXPECT_EQ(m_files.syncs, syncs + 2);
  EXPECT_EQ(ReadFileBytes(A()), "a\r\na\r\na\r\na\r\na\r\n");
  EXPECT_EQ(ReadFileBytes(B()), "b\r\nb\r\nb\r\nb\r\nb\r\n");
}

// A long drain never holds more than two bounded batches (one on its way to the disk, one
// queueing behind it): what passes the bound is written on the way, in order, with one open
// per file and batch, and the file ends the same as with one write.
TEST_F(OutputQueueTest, ALongDrainHoldsABoundedBatchAndFilesEveryLineInOrder) {
  m_queue.SetDeferred(true);
  const std::size_t lines = 4 * COutputQueue::kMaxBatchBytes / 40;
  std::string wantA;
  std::string wantB;
  std::size_t held = 0;
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string text = "05,1," + std::to_string(i) + ",1,100.00,1.00,100.00\r\n";
    ASSERT_EQ(Line(i % 3 == 0 ? B() : A(), text), Fate::kQueued);
    (i % 3 == 0 ? wantB : wantA) += text;
    held = std::max(held, m_queue.WaitingBytes());
    ASSERT_LE(m_queue.UntriedBytes(), COutputQueue::kMaxBatchBytes);
  }
  EXPECT_LE(held, 2 * COutputQueue::kMaxBatchBytes);
  EXPECT_GT(m_files.opens, 2) << "written on the way, not only at the end";
  EXPECT_LT(m_files.opens, 2 * static_cast<int>((wantA.size() + wantB.size()) /
                                                COutputQueue::kMaxBatchBytes + 2));
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_FALSE(m_queue.HasWaiting());
  EXPECT_TRUE(BytesEqual(wantA, ReadFileBytes(A())));
  EXPECT_TRUE(BytesEqual(wantB, ReadFileBytes(B())));
}

// The records of a file of records (the raw archive) ride with the lines of a drain: they
// make no batch of lines shorter, so a drain costs the same syncs of the lines' file with them.
TEST_F(OutputQueueTest, RecordsBesideTheLinesLeaveTheLinesBatchAsItIs) {
  const std::string records = Folder05() + "R.QRW";
  WriteFileBytes(records, "");
  const std::size_t lines = 4 * COutputQueue::kMaxBatchBytes / 40;
  const auto drain = [&](bool withRecords) {
    m_queue.SetDeferred(true);
    const int before = m_files.opens;
    for (std::size_t i = 0; i < lines; ++i) {
      const std::string text = "05,1," + std::to_string(i) + ",1,100.00,1.00,100.00\r\n";
      if (withRecords) {
        EXPECT_EQ(m_queue.Append(records, std::string(16, 'r') + text, false, false), Fate::kQueued);
      }
      EXPECT_EQ(Line(A(), text), Fate::kQueued);
    }
    EXPECT_EQ(m_queue.Flush(), 0);
    m_queue.SetDeferred(false);
    return m_files.opens - before;
  };
  const int alone = drain(false);
  m_queue.SetRecordFile(records, "HEAD");
  const int beside = drain(true);
  // Every batch opens the lines' file; the records' file joins some of them.
  EXPECT_LE(beside, 2 * alone);
  EXPECT_GE(beside, alone + 1);
  EXPECT_EQ(ReadFileBytes(records).size(), ReadFileBytes(A()).size() / 2 + 16 * lines);
}

// Files written together are taken in one after another: a listener that appends to a later
// one of them meanwhile has its unit written after it, once, not forgotten with the units the
// common write wrote.
TEST_F(OutputQueueTest, AUnitAppendedWhileFilesWrittenTogetherAreTakenInIsWrittenOnce) {
  class AppendOnResume final : public IOutputListener {
   public:
    AppendOnResume(COutputQueue& queue, std::string path) : m_queue(queue), m_path(std::move(path)) {}
    void OnOutputWaiting(const std::string&, int) override {}
    void OnOutputResumed(const std::string&, std::uint64_t) override {
      fate = m_queue.Append(m_path, "told\r\n", true, false);
    }
    void OnOutputLost(const std::string&, int, int) override {}
    void OnOutputChanged() override {}
    Fate fate = Fate::kDropped;

   private:
    COutputQueue& m_queue;
    std::string m_path;
  } listener(m_queue, B());
  m_queue.SetListener(&listener);
  m_files.failPathsContaining = "A.TXT";
  m_files.error = ENOSPC;
  EXPECT_EQ(Line(A(), "a1\r\n"), Fate::kWaiting);
  m_files.failPathsContaining.clear();
  m_queue.SetDeferred(true);
  EXPECT_EQ(Line(A(), "a2\r\n"), Fate::kQueued);
  EXPECT_EQ(Line(B(), "b1\r\n"), Fate::kQueued);
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(listener.fate, Fate::kQueued);
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_FALSE(m_queue.HasWaiting());
  EXPECT_EQ(ReadFileBytes(A()), "a1\r\na2\r\n");
  EXPECT_EQ(ReadFileBytes(B()), "b1\r\ntold\r\n");
}

// The batch bound is not the backlog's: while a file cannot be written, its lines all wait
// (up to kMaxWaitingBytes) and reach it when it can.
TEST_F(OutputQueueTest, TheBacklogOfAFailingFileOutgrowsTheBatchAndIsKept) {
  m_queue.SetDeferred(true);
  m_files.failOpensWith = ENOSPC;
  const std::string line(1000, 'x');
  const std::size_t lines = 3 * COutputQueue::kMaxBatchBytes / line.size();
  for (std::size_t i = 0; i < lines; ++i) ASSERT_EQ(Line(A(), line), Fate::kQueued);
  EXPECT_GT(m_queue.WaitingBytes(), COutputQueue::kMaxBatchBytes);
  EXPECT_EQ(m_queue.WaitingLines(), lines);
  m_files.failOpensWith = 0;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(fs::file_size(A()), lines * line.size());
}

// Lines a batch lost on the way count in the next Flush(), as at the end of the drain.
TEST_F(OutputQueueTest, LinesABatchLostOnTheWayAreCountedByTheFlush) {
  m_queue.SetDeferred(true);
  ASSERT_EQ(::unlink(A().c_str()), 0);
  const std::string line(1000, 'x');
  const std::size_t lines = COutputQueue::kMaxBatchBytes / line.size() + 1;
  for (std::size_t i = 0; i < lines; ++i) ASSERT_EQ(Line(A(), line), Fate::kQueued);
  EXPECT_EQ(m_queue.Flush(), static_cast<int>(lines));
  ASSERT_EQ(m_queue.Losses().size(), 1u);
  EXPECT_EQ(m_queue.Losses()[0].lines, lines);
}

TEST_F(OutputQueueTest, AFailedSyncThatPassesIsWrittenAgainNotAssumed) {
  ASSERT_EQ(Line(A(), "line 1\r\n"), Fate::kWritten);
  m_files.error = EIO;
  m_files.failSyncAt = m_files.syncs + 1;
  EXPECT_EQ(Line(A(), "line 2\r\n"), Fate::kWaiting);
  EXPECT_TRUE(BytesEqual("line 1\r\n", ReadFileBytes(A())));
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_TRUE(BytesEqual("line 1\r\nline 2\r\n", ReadFileBytes(A()))) << "once, not twice";
}

TEST_F(OutputQueueTest, WhatDoesNotFitIsCountedAndToldWhenTheFileIsWrittenAgain) {
  m_files.failOpensWith = ENOSPC;
  const std::string big(std::size_t{1} << 20, 'x');
  std::size_t dropped = 0;
  const std::size_t appended = COutputQueue::kMaxWaitingBytes / big.size() + 2;
  for (std::size_t i = 0; i < appended; ++i) {
    if (Line(A(), big) == Fate::kDropped) ++dropped;
  }
  // The bound holds the bytes and their bookkeeping: 64 lines of 1 MiB do not all fit.
  EXPECT_EQ(dropped, 3u);
  EXPECT_LE(m_queue.OccupiedBytes(), COutputQueue::kMaxWaitingBytes);
  EXPECT_GE(m_queue.OccupiedBytes(), m_queue.WaitingBytes());
  ASSERT_EQ(m_queue.Outages().size(), 1u);
  EXPECT_EQ(m_queue.Outages()[0].dropped, dropped);
  m_files.failOpensWith = 0;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(m_listener.events.back(), "resumed A.TXT " + std::to_string(dropped));
  EXPECT_EQ(fs::file_size(A()), (appended - dropped) * big.size());
  EXPECT_EQ(m_queue.OccupiedBytes(), 0u);
}

// The bound is what the backlog holds of the memory, and a waiting line costs its bytes: the
// bookkeeping of many short lines is a few chunks, not a record a line.
TEST_F(OutputQueueTest, WaitingLinesOccupyTheirBytesAndLittleMore) {
  m_files.failOpensWith = ENOSPC;
  const std::string line = "05,1,000123,1,004567,2\r\n";
  const std::size_t lines = 200000;
  for (std::size_t i = 0; i < lines; ++i) ASSERT_EQ(Line(A(), line), Fate::kWaiting);
  EXPECT_EQ(m_queue.WaitingBytes(), lines * line.size());
  EXPECT_LT(m_queue.OccupiedBytes(), m_queue.WaitingBytes() + COutputQueue::kChunkBytes + 4096);
  ASSERT_EQ(m_queue.Outages().size(), 1u);
  EXPECT_EQ(m_queue.Outages()[0].lines, lines);
  m_files.failOpensWith = 0;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(fs::file_size(A()), lines * line.size());
  EXPECT_EQ(m_queue.OccupiedBytes(), 0u);
}

// A full backlog drops only the lines of files that wait: another file is written at once,
// deferred or not.
TEST_F(OutputQueueTest, AtTheBoundAFileWithNothingWaitingIsStillWritten) {
  // Four units that leave no room for the bookkeeping of another file.
  const std::string quarter(COutputQueue::kMaxWaitingBytes / 4 - 200, 'x');
  m_files.failPathsContaining = "A.TXT";
  m_files.error = EROFS;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Line(A(), quarter), Fate::kWaiting);
  ASSERT_EQ(Line(A(), "a\r\n"), Fate::kDropped);
  EXPECT_EQ(Line(B(), "b1\r\n"), Fate::kWritten);
  m_queue.SetDeferred(true);
  EXPECT_EQ(Line(B(), "b2\r\n"), Fate::kWritten);
  EXPECT_EQ(Line(A(), "a\r\n"), Fate::kDropped);
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(ReadFileBytes(B()), "b1\r\nb2\r\n");
  ASSERT_EQ(m_queue.Outages().size(), 1u);
  EXPECT_EQ(m_queue.Outages()[0].dropped, 2u);
  EXPECT_LE(m_queue.OccupiedBytes(), COutputQueue::kMaxWaitingBytes);
}

// A loss's end is told with its total, what did not fit before the error included.
class LossRecordingListener final : public IOutputListener {
 public:
  void OnOutputWaiting(const std::string&, int) override {}
  void OnOutputResumed(const std::string&, std::uint64_t) override {}
  void OnOutputLost(const std::string&, int count, int) override { lost += count; }
  void OnOutputChanged() override {}
  void OnLossEnded(const std::string& path, std::uint64_t lines, int error) override {
    ended.push_back(path.substr(path.rfind('/') + 1) + " " + std::to_string(lines) + " " +
                    std::to_string(error));
  }
  int lost = 0;
  std::vector<std::string> ended;
};

TEST_F(OutputQueueTest, ALossEndsWithItsTotalWhenTheFileIsWrittenAgainOrANewProtocolStarts) {
  LossRecordingListener listener;
  m_queue.SetListener(&listener);
  const std::string quarter(COutputQueue::kMaxWaitingBytes / 4 - 4096, 'x');
  m_files.failPathsContaining = "A.TXT";
  m_files.error = EROFS;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Line(A(), quarter), Fate::kWaiting);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Line(A(), "a\r\n"), Fate::kDropped);
  m_files.error = EACCES;  // now it does not pass
  EXPECT_EQ(m_queue.Flush(), 4);
  EXPECT_EQ(listener.lost, 4);
  ASSERT_EQ(m_queue.Losses().size(), 1u);
  EXPECT_EQ(m_queue.Losses()[0].lines, 9u) << "the dropped lines are lost with the rest";
  EXPECT_EQ(Line(A(), "a\r\n"), Fate::kLost);
  m_files.failPathsContaining.clear();
  EXPECT_EQ(Line(A(), "a\r\n"), Fate::kWritten);
  EXPECT_EQ(listener.ended, (std::vector<std::string>{"A.TXT 10 " + std::to_string(EACCES)}));
  m_files.failPathsContaining = "B.TXT";
  EXPECT_EQ(Line(B(), "b\r\n"), Fate::kLost);
  m_queue.ClearLosses();
  EXPECT_EQ(listener.ended.back(), "B.TXT 1 " + std::to_string(EACCES));
  EXPECT_TRUE(m_queue.Losses().empty());
  m_queue.SetListener(&m_listener);
}

TEST_F(OutputQueueTest, LeftoversAreSavedPerFileAndTheQueueEmptied) {
  m_files.failOpensWith = EROFS;
  (void)Line(A(), "a1\r\n");
  (void)Line(B(), "b1\r\n");
  (void)Line(A(), "a2\r\n");
  m_files.failOpensWith = 0;
  ::mkdir((m_tmp.Path() + "cfg").c_str(), 0755);
  const auto leftovers = m_queue.SaveLeftovers(m_tmp.Path() + "cfg/", "19960521-140233");
  ASSERT_EQ(leftovers.size(), 2u);
  EXPECT_EQ(leftovers[0].target, A());
  EXPECT_EQ(leftovers[0].lines, 2u);
  EXPECT_EQ(leftovers[0].savedAs, m_tmp.Path() + "cfg/QUORVIX-19960521-140233-05-A.TXT");
  EXPECT_EQ(ReadFileBytes(leftovers[0].savedAs), "a1\r\na2\r\n");
  EXPECT_EQ(ReadFileBytes(leftovers[1].savedAs), "b1\r\n");
  EXPECT_FALSE(m_queue.HasWaiting());
  EXPECT_TRUE(ReadFileBytes(A()).empty()) << "the real file is left alone";
}

// A file of that name from an earlier stop (the clock set back, two stops in one second) is
// never written over: its bytes stay, and the lines are told as not saved.
TEST_F(OutputQueueTest, ALeftoverFileNeverReplacesAnExistingOne) {
  m_files.failOpensWith = EROFS;
  (void)Line(A(), "a1\r\n");
  (void)Line(A(), "a2\r\n");
  m_files.failOpensWith = 0;
  ::mkdir((m_tmp.Path() + "cfg").c_str(), 0755);
  const std::string earlier = m_tmp.Path() + "cfg/QUORVIX-19960521-140233-05-A.TXT";
  WriteFileBytes(earlier, "saved at the stop before\r\n");
  const auto leftovers = m_queue.SaveLeftovers(m_tmp.Path() + "cfg/", "19960521-140233");
  ASSERT_EQ(leftovers.size(), 1u);
  EXPECT_EQ(leftovers[0].lines, 2u);
  EXPECT_EQ(leftovers[0].savedAs, "");
  EXPECT_TRUE(BytesEqual("saved at the stop before\r\n", ReadFileBytes(earlier)));
  EXPECT_EQ(NamesIn(m_tmp.Path() + "cfg"), std::vector<std::string>{"QUORVIX-19960521-140233-05-A.TXT"});
}

// The saved lines are on the disk when SaveLeftovers returns: a power cut right after the
// stop keeps them, not an empty file.
TEST(OutputQueuePowerCut, LeftoversSavedAtAStopSurviveAPowerCutRightAfterIt) {
  PowerCutFileSystem disk;
  for (const char* folder : {"/cfg", "/data", "/data/05"}) disk.PutDirectory(folder);
  disk.PutFile("/data/05/A.TXT", "");
  FaultyFileSystem files(disk);
  COutputQueue queue(files);
  files.failOpensWith = EROFS;
  EXPECT_EQ(queue.Append("/data/05/A.TXT", "a1\r\n", true, false), Fate::kWaiting);
  EXPECT_EQ(queue.Append("/data/05/A.TXT", "a2\r\n", true, false), Fate::kWaiting);
  files.failOpensWith = 0;
  const auto leftovers = queue.SaveLeftovers("/cfg/", "19960521-140233");
  ASSERT_EQ(leftovers.size(), 1u);
  ASSERT_EQ(leftovers[0].savedAs, "/cfg/QUORVIX-19960521-140233-05-A.TXT");
  disk.Restore();  // the power goes now
  const auto kept = disk.Files();
  ASSERT_EQ(kept.count(leftovers[0].savedAs), 1u) << "its folder entry is on the disk";
  EXPECT_TRUE(BytesEqual("a1\r\na2\r\n", kept.at(leftovers[0].savedAs)));
}

// A protocol that starts while the disk refuses new files: the file is made, header first,
// as soon as it can be.
TEST_F(OutputQueueTest, AFileThatCannotBeMadeYetIsMadeWithItsLinesLater) {
  CMultiCalcOutputFile writer(
      OutputContext{&m_files, &m_clock, DataDir(), FallbackPath(), &m_queue}, 1);
  m_files.failOpensWith = EROFS;
  std::string path;
  EXPECT_EQ(writer.CreateOutputFile("05/", path), CreateResult::kPending);
  EXPECT_EQ(path, Folder05() + "5HL01001.DA");
  EXPECT_EQ(writer.WriteLine("05,1,12,3,100,0\r\n", path), LineResult::kHandled);
  EXPECT_FALSE(fs::exists(path));
  m_files.failOpensWith = 0;
  EXPECT_EQ(writer.WriteLine("05,1,12,3,100,0\r\n", path), LineResult::kHandled);
  EXPECT_EQ(fs::file_size(path), 80u);
}

// The same on a read-only disk for a protocol whose folder is not there yet: folder and file
// are made with the first line when the disk is writable again, not the fallback file.
TEST_F(OutputQueueTest, AFolderThatCannotBeMadeYetIsMadeWithItsFileLater) {
  CPlainOutputFile writer(OutputContext{&m_files, &m_clock, DataDir(), FallbackPath(), &m_queue});
  m_files.failOpensWith = EROFS;
  std::string path;
  EXPECT_EQ(writer.CreateOutputFile("03/", path), CreateResult::kPending);
  EXPECT_EQ(path, DataDir() + "03/03052100.TXT");
  EXPECT_TRUE(writer.FaultText().empty()) << "no fallback";
  EXPECT_EQ(writer.WriteHeader("H", path, 0), 1);
  EXPECT_EQ(writer.WriteLine("03,1\r\n", path), LineResult::kHandled);
  EXPECT_FALSE(fs::exists(DataDir() + "03"));
  EXPECT_FALSE(fs::exists(FallbackPath()));
  m_files.failOpensWith = 0;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_TRUE(BytesEqual("H\r\n03,1\r\n", ReadFileBytes(path)));
}

TEST_F(OutputQueueTest, ADataDirectoryThatIsGoneStillFallsBack) {
  CPlainOutputFile writer(OutputContext{&m_files, &m_clock, DataDir() + "gone/", FallbackPath(),
                                        &m_queue});
  std::string path;
  EXPECT_EQ(writer.CreateOutputFile("03/", path), CreateResult::kCreated);
  EXPECT_EQ(path, FallbackPath());
  EXPECT_EQ(writer.FaultText(), "cannot make " + DataDir() + "gone/03/: No such file or directory");
}

}  // namespace

// ---- Files that wait to be made ----

namespace {

class WaitingCreateTest : public OutputQueueTest {
 protected:
  [[nodiscard]] std::string C() const { return Folder05() + "C.TXT"; }
  [[nodiscard]] std::string D() const { return Folder05() + "D.TXT"; }
  // The next names a waiting create is given, in turn ("" when they are used up).
  COutputQueue::NextName Names(std::vector<std::string> names) {
    return [this, names, n = std::size_t{0}](const std::string& taken) mutable {
      asked.push_back(taken.substr(taken.rfind('/') + 1));
      COutputQueue::NewName next;
      if (n < names.size()) next.path = names[n++];
      return next;
    };
  }
  std::vector<std::string> asked;
};

// The try that makes the file is exclusive, and only that one: a file this program made is
// appended to however often its writes fail after.
TEST_F(WaitingCreateTest, AFileMadeByThisProgramIsAppendedToAfterAFailedWrite) {
  m_queue.QueueCreate(C(), Names({D()}));
  m_files.failWritesWith = ENOSPC;
  EXPECT_EQ(Line(C(), "line 1\r\n"), Fate::kWaiting);
  ASSERT_TRUE(fs::exists(C())) << "made, then the write failed";
  EXPECT_EQ(Line(C(), "line 2\r\n"), Fate::kWaiting);
  m_files.failWritesWith = 0;
  EXPECT_EQ(m_queue.Flush(), 0);
  EXPECT_EQ(Line(C(), "line 3\r\n"), Fate::kWritten);
  EXPECT_TRUE(BytesEqual("line 1\r\nline 2\r\nline 3\r\n", ReadFileBytes(C())));
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(fs::exists(D()));
  EXPECT_EQ(m_listener.events, (std::vector<std::string>{"waiting C.TXT " + std::to_string(ENOSPC),
                                                         "made C.TXT as C.TXT",
                                                         "resumed C.TXT 0"}));
}

// A file of the waiting name appeared meanwhile (another program's): it is left alone, the
// units go to the next name, and so do later appends to the name first chosen.
TEST_F(WaitingCreateTest, ANameTakenMeanwhileSendsTheUnitsToTheNextName) {
  m_queue.QueueCreate(C(), Names({A(), D()}));
  m_files.failOpensWith = EROFS;
  EXPECT_EQ(m_queue.Append(C(), "head\r\n", false, true), Fate::kWaiting);
  EXPECT_EQ(Line(C(), "line 1\r\n"), Fate::kWaiting);
  WriteFileBytes(C(), "other\r\n");
  m_files.failOpensWith = 0;
  // A.TXT is there too: the next one.
  EXPECT_EQ(Line(C(), "line 2\r\n"), Fate::kWritten);
  EXPECT_EQ(Line(C(), "line 3\r\n"), Fate::kWritten);
  EXPECT_TRUE(BytesEqual("head\r\nline 1\r\nline 2\r\nline 3\r\n", ReadFileBytes(D())));
  EXPECT_TRUE(BytesEqual("other\r\n", ReadFileBytes(C())));
  EXPECT_TRUE(BytesEqual("", ReadFileBytes(A())));
  EXPECT_EQ(asked, (std::vector<std::string>{"C.TXT", "A.TXT"}));
  EXPECT_EQ(m_listener.events, (std::vector<std::string>{"waiting C.TXT " + std::to_string(EROFS),
                                                         "made C.TXT as D.TXT",
                                                         "resumed D.TXT 0"}));
}

// With no name to go to, the units are lost and told as a loss; the other file stays whole.
TEST_F(WaitingCreateTest, ANameTakenWithNoNextNameLosesTheUnits) {
  m_queue.QueueCreate(C());
  m_files.failOpensWith = EROFS;
  EXPECT_EQ(Line(C(), "line 1\r\n"), Fate::kWaiting);
  WriteFileBytes(C(), "other\r\n");
  m_files.failOpensWith = 0;
  EXPECT_EQ(m_queue.Flush(), 1);
  EXPECT_TRUE(BytesEqual("other\r\n", ReadFileBytes(C())));
  ASSERT_EQ(m_queue.Losses().size(), 1u);
  EXPECT_EQ(m_queue.Losses()[0].error, EEXIST);
}

}  // namespace

// A disk whose appends begun together are made only when their outcome is asked for, as a
// writer thread may still be making them.
class LateDisk final : public FileSystemWrapper {
 public:
  explicit LateDisk(IFileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<IAppendsUnderway> BeginAppendTogether(
      const std::vector<AppendRequest>& requests) override {
    ++begun;
    EXPECT_EQ(begun, finished + 1) << "one batch at a time on its way";
    auto late = std::make_unique<Late>(*this);
    for (const AppendRequest& request : requests) {
      std::string bytes;
      for (const AppendPiece& piece : request.pieces) bytes.append(piece.data, piece.size);
      late->copies.emplace_back(request, std::move(bytes));
    }
    return late;
  }
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    journal.push_back("open " + path.substr(path.rfind('/') + 1));
    return FileSystemWrapper::Open(path, mode);
  }

  int begun = 0;
  int finished = 0;
  std::vector<std::string> journal;

 private:
  struct Late final : IAppendsUnderway {
    explicit Late(LateDisk& owner) : disk(owner) {}
    std::vector<AppendOutcome> Finish() override {
      ++disk.finished;
      disk.journal.push_back("batch");
      std::vector<AppendRequest> requests;
      for (const auto& [request, bytes] : copies) {
        requests.push_back(request);
        requests.back().pieces = {{bytes.data(), bytes.size()}};
      }
      return disk.IFileSystem::AppendTogether(requests);
    }
    LateDisk& disk;
    std::vector<std::pair<AppendRequest, std::string>> copies;
  };
};

class OverlapTest : public OutputQueueTest {
 protected:
  OverlapTest() {
    WriteFileBytes(R(), "HEAD");
    m_late.SetListener(&m_listener);
    m_late.SetRecordFile(R(), "HEAD");
    m_late.SetDeferred(true);
  }
  [[nodiscard]] std::string R() const { return Folder05() + "R.QRW"; }
  // A line to A and its record, queued; the lines of the protocol's file and the archive's
  // records the disk should end with.
  void Queue(std::size_t i) {
    const std::string text = "05,1," + std::to_string(i) + ",1,100.00,1.00,100.00\r\n";
    EXPECT_EQ(m_late.Append(R(), "rec " + text, false, false), Fate::kQueued);
    EXPECT_EQ(m_late.Append(A(), text, true, false), Fate::kQueued);
    m_wantR += "rec " + text;
    m_wantA += text;
  }
  static constexpr std::size_t kLines = 4 * COutputQueue::kMaxBatchBytes / 40;

  LateDisk m_disk{m_files};
  COutputQueue m_late{m_disk};
  std::string m_wantA;
  std::string m_wantR = "HEAD";
};

// A long drain's batches go on their way one at a time while it queues the next: each is taken
// in before the next goes, and every line and record reaches its file once and in order.
TEST_F(OverlapTest, ADrainsBatchesGoOnTheirWayAndEveryUnitLandsOnceInOrder) {
  for (std::size_t i = 0; i < kLines; ++i) {
    const int before = m_disk.begun;
    Queue(i);
    if (m_disk.begun != before) {
      EXPECT_TRUE(m_late.HasUntried()) << "lines on their way are not on the disk yet";
      EXPECT_EQ(m_disk.finished, before) << "what was on its way before is taken in first";
    }
  }
  EXPECT_GE(m_disk.begun, 3);
  EXPECT_EQ(m_late.Flush(), 0);
  EXPECT_EQ(m_disk.finished, m_disk.begun);
  EXPECT_FALSE(m_late.HasUntried());
  EXPECT_FALSE(m_late.HasWaiting());
  EXPECT_TRUE(BytesEqual(m_wantA, ReadFileBytes(A())));
  EXPECT_TRUE(BytesEqual(m_wantR, ReadFileBytes(R())));
}

// A batch that fails on its way with an error that passes keeps its units ahead of those that
// queued behind it; once the disk is back they all land once and in order, or, at a stop, are
// saved in that order.
TEST_F(OverlapTest, ABatchThatFailsOnItsWayKeepsItsUnitsAheadOfThoseBehindIt) {
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "saved at a stop" : "written once the disk is back");
    WriteFileBytes(A(), "");
    WriteFileBytes(DataDir() + "C.TXT", "");
    WriteFileBytes(R(), "HEAD");
    m_wantA.clear();
    m_wantR = "HEAD";
    m_listener.events.clear();
    std::size_t i = 0;
    const int first = m_disk.begun;
    while (m_disk.begun == first) Queue(i++);
    m_files.failPathsContaining = "/05/";
    m_files.error = ENOSPC;
    for (std::size_t more = 0; more < 100; ++more) Queue(i++);
    m_late.SetDeferred(false);  // a unit written at once takes in the batch on its way first
    EXPECT_EQ(m_late.Append(DataDir() + "C.TXT", "now\r\n", true, false), Fate::kWritten);
    EXPECT_EQ(m_late.WaitingLines(), i);
    EXPECT_TRUE(BytesEqual("", ReadFileBytes(A())));
    const std::string waiting = " " + std::to_string(ENOSPC);
    EXPECT_EQ(m_listener.events,
              (std::vector<std::string>{"waiting R.QRW" + waiting, "waiting A.TXT" + waiting}));
    m_files.failPathsContaining.clear();
    if (stop) {
      const std::vector<COutputQueue::Leftover> saved =
          m_late.SaveLeftovers(DataDir(), "19960521-140233");
      ASSERT_EQ(saved.size(), 2u);
      for (const COutputQueue::Leftover& leftover : saved) {
        const bool records = leftover.target == R();
        EXPECT_TRUE(BytesEqual(records ? m_wantR : m_wantA, ReadFileBytes(leftover.savedAs)));
        EXPECT_EQ(leftover.lines, records ? 0 : i);
      }
    } else {
      EXPECT_EQ(m_late.Flush(), 0);
      EXPECT_FALSE(m_late.HasWaiting());
      EXPECT_TRUE(BytesEqual(m_wantA, ReadFileBytes(A())));
      EXPECT_TRUE(BytesEqual(m_wantR, ReadFileBytes(R())));
    }
    m_late.SetDeferred(true);
  }
}

// Units written at once (the event log's) reach the disk after the batch on its way is taken
// in, behind every unit queued before them, the batch's own file too.
TEST_F(OverlapTest, AUnitWrittenAtOnceLandsAfterTheBatchOnItsWay) {
  std::size_t i = 0;
  while (m_disk.begun == 0) Queue(i++);
  Queue(i++);  // behind the batch
  m_disk.journal.clear();
  EXPECT_EQ(m_late.Append(A(), "at once\r\n", false, true), Fate::kWritten);
  m_wantA += "at once\r\n";
  ASSERT_FALSE(m_disk.journal.empty());
  EXPECT_EQ(m_disk.journal.front(), "batch");
  EXPECT_TRUE(BytesEqual(m_wantA, ReadFileBytes(A())));
  EXPECT_EQ(m_late.Flush(), 0);
  EXPECT_TRUE(BytesEqual(m_wantR, ReadFileBytes(R())));
}
