// The writer thread: calls in their order with their answers, and a disk that stops answering:
// the callers go on, nothing is made twice, and what an unanswered call did is taken back.
#include "platform/DiskWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "output/COutputQueue.h"
#include "platform/PosixFileSystem.h"
#include "support/GatedFileSystem.h"
#include "support/RecordingFileSystem.h"
#include "support/TestFiles.h"

namespace {

using namespace std::chrono_literals;

class DiskWriterTest : public ::testing::Test {
 protected:
  ~DiskWriterTest() override { m_gate.Open(); }

  std::unique_ptr<DiskWriter> MakeWriter() {
    auto writer = std::make_unique<DiskWriter>(
        [this] { return std::make_unique<GatedFileSystem>(m_posix, m_gate); }, 100ms);
    writer->SetOnAnswered([this] { ++m_answers; });
    writer->SetOnUnanswered([this] { ++m_unanswered; });
    return writer;
  }
  // Appends `bytes` to the file at `path` as the output queue does; true when written.
  static bool Append(IFileSystem& files, const std::string& path, const std::string& bytes) {
    auto file = files.Open(path, OpenMode::kWriteExisting);
    return file && file->SeekToEnd() && file->Write(bytes.data(), bytes.size()) && file->Sync() &&
           file->Close();
  }
  // Waits for the writer to answer, then for the calls it takes back to be done.
  static void Answered(DiskWriter& writer) {
    ASSERT_TRUE(writer.WaitForAnswer(DiskWriter::Clock::now() + 10s));
    EXPECT_FALSE(writer.Hung());
  }

  TempDir m_dir;
  PosixFileSystem m_posix;
  Gate m_gate;
  std::atomic<int> m_answers{0};
  std::atomic<int> m_unanswered{0};
};

TEST_F(DiskWriterTest, CallsReachTheDiskInTheirOrderWithTheirAnswers) {
  // The same steps, once straight on the disk and once through the writer thread.
  const auto steps = [this](IFileSystem& files, const std::string& name) {
    const std::string path = m_dir / name;
    EXPECT_TRUE(WriteFileAtomically(files, path, "first\n"));
    EXPECT_TRUE(Append(files, path, "second\n"));
    EXPECT_TRUE(files.MakeDirectory(path + ".d"));
    EXPECT_FALSE(files.Open(m_dir / "missing", OpenMode::kReadExisting));
    EXPECT_EQ(files.LastError(), ENOENT);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(files, path, content));
    EXPECT_EQ(content, "first\nsecond\n");
    std::vector<DirectoryEntry> entries;
    EXPECT_TRUE(files.ListDirectory(path + ".d", entries));
    EXPECT_TRUE(entries.empty());
  };
  RecordingFileSystem straight(m_posix, m_dir.Path());
  steps(straight, "a");

  std::vector<std::string> written;
  {
    RecordingFileSystem* recording = nullptr;
    DiskWriter writer([&] {
      auto made = std::make_unique<RecordingFileSystem>(m_posix, m_dir.Path());
      if (recording == nullptr) recording = made.get();  // the writer thread's own
      return made;
    });
    steps(writer, "b");
    // A call answered after every earlier one: the closes of the files let go are done too.
    (void)writer.Exists(m_dir.Path());
    written = recording->calls;
  }
  std::vector<std::string> expected = straight.calls;
  for (std::string& call : expected) {
    for (std::size_t at = call.find(" a"); at != std::string::npos; at = call.find(" a", at + 1)) {
      call[at + 1] = 'b';
    }
  }
  // The temporary file's name is its own each time.
  const auto masked = [](std::vector<std::string> calls) {
    for (std::string& call : calls) {
      const std::size_t tmp = call.find(".tmp");
      if (tmp != std::string::npos) call.replace(tmp, kTemporarySuffixLength + 4, ".tmp*");
    }
    return calls;
  };
  EXPECT_EQ(masked(written), masked(expected));
  EXPECT_EQ(m_answers, 0);
}

TEST_F(DiskWriterTest, AWriteThatHangsFailsInTimeAndWhatItDidIsTakenBackWhenItAnswers) {
  const std::string path = m_dir / "05122400.TXT";
  WriteFileBytes(path, "00000003\r\nold\r\n");
  auto writer = MakeWriter();
  {
    auto file = writer->Open(path, OpenMode::kReadWriteExisting);
    ASSERT_TRUE(file);
    // The count at the start is written over and a line appended, as the event log does.
    ASSERT_TRUE(file->Seek(0));
    ASSERT_TRUE(file->Write("00000004", 8));
    ASSERT_TRUE(file->SeekToEnd());
    m_gate.Shut({"write", "sync"});
    EXPECT_FALSE(file->Write("new\r\n", 5));
    EXPECT_EQ(file->LastError(), ETIMEDOUT);
    EXPECT_TRUE(IsPassingError(file->LastError()));
    // The file is given up: nothing more of it reaches the disk.
    EXPECT_FALSE(file->Truncate(15));
  }
  ASSERT_TRUE(writer->Hung());
  EXPECT_EQ(writer->Hung()->path, path);
  EXPECT_EQ(m_unanswered, 1);

  // Every call fails at once meanwhile and is never made.
  const int made = m_gate.calls;
  EXPECT_FALSE(writer->Exists(path));
  EXPECT_EQ(writer->LastError(), ETIMEDOUT);
  EXPECT_FALSE(Append(*writer, path, "later\r\n"));
  EXPECT_FALSE(WriteFileAtomically(*writer, m_dir / "other", "x"));
  EXPECT_EQ(m_gate.calls, made);

  m_gate.Open();
  Answered(*writer);
  EXPECT_EQ(m_answers, 1);
  EXPECT_EQ(ReadFileBytes(path), "00000003\r\nold\r\n");
  // And the writer goes on.
  EXPECT_TRUE(Append(*writer, path, "again\r\n"));
  EXPECT_EQ(ReadFileBytes(path), "00000003\r\nold\r\nagain\r\n");
}

TEST_F(DiskWriterTest, WhatAnUnansweredCallMadeIsGoneOnceItAnswers) {
  struct Case {
    const char* name;
    std::set<std::string> shut;
    std::function<bool(IFileSystem&, const std::string&)> call;
  };
  const std::vector<Case> cases = {
      {"an exclusive create", {"open"},
       [](IFileSystem& files, const std::string& path) {
         return files.Open(path, OpenMode::kCreateNew) != nullptr;
       }},
      {"a create of a missing file", {"open"},
       [](IFileSystem& files, const std::string& path) {
         return files.Open(path, OpenMode::kCreateOrOpen) != nullptr;
       }},
      {"a replacement whose temporary file hangs", {"sync"},
       [](IFileSystem& files, const std::string& path) {
         return WriteFileAtomically(files, path, "content");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto writer = MakeWriter();
    m_gate.Shut(c.shut);
    EXPECT_FALSE(c.call(*writer, dir / "made"));
    m_gate.Open();
    Answered(*writer);
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{});
  }
}

TEST_F(DiskWriterTest, ACloseThatHangsKeepsWhatWasWrittenAndSynced) {
  const std::string path = m_dir / "05122400.TXT";
  WriteFileBytes(path, "old\n");
  auto writer = MakeWriter();
  auto file = writer->Open(path, OpenMode::kWriteExisting);
  ASSERT_TRUE(file && file->SeekToEnd() && file->Write("new\n", 4) && file->Sync());
  m_gate.Shut({"close"});
  EXPECT_FALSE(file->Close());
  EXPECT_EQ(file->LastError(), ETIMEDOUT);
  m_gate.Open();
  Answered(*writer);
  EXPECT_EQ(ReadFileBytes(path), "old\nnew\n");
}

TEST_F(DiskWriterTest, TheSecondLaneSavesElsewhereWhileTheFirstWaitsForItsDisk) {
  const std::string data = m_dir / "data/";
  ASSERT_TRUE(m_posix.MakeDirectory(data));
  const std::string hanging = data + "05122400.TXT";
  WriteFileBytes(hanging, "old\n");
  auto writer = MakeWriter();
  writer->SetDataDirectory(data);
  EXPECT_FALSE(writer->OpenSecondLane());  // nothing hangs
  m_gate.Shut({"write"}, data);
  EXPECT_FALSE(Append(*writer, hanging, "new\n"));
  ASSERT_TRUE(writer->Hung());
  EXPECT_FALSE(writer->WaitForAnswer(DiskWriter::Clock::now() + 50ms));

  ASSERT_TRUE(writer->OpenSecondLane());
  EXPECT_FALSE(writer->OpenSecondLane());
  // The data directory's disk stays out of reach; other folders are written.
  EXPECT_FALSE(writer->Exists(hanging));
  EXPECT_EQ(writer->LastError(), ETIMEDOUT);
  EXPECT_FALSE(writer->Open(data + "QUORVIX.LOG", OpenMode::kCreateOrOpen));
  EXPECT_TRUE(WriteFileAtomically(*writer, m_dir / "saved", "what waited\n"));
  EXPECT_EQ(ReadFileBytes(m_dir / "saved"), "what waited\n");
  EXPECT_EQ(writer->Hung()->path, hanging);

  m_gate.Open();
  Answered(*writer);
  EXPECT_EQ(ReadFileBytes(hanging), "old\n");
  EXPECT_TRUE(Append(*writer, hanging, "again\n"));
  EXPECT_EQ(ReadFileBytes(hanging), "old\nagain\n");
}

TEST_F(DiskWriterTest, AppendsTogetherSmallOrLargeLandWholeAndAreTakenBackWhenGivenUp) {
  const std::string lines = m_dir / "05122400.TXT";
  const std::string records = m_dir / "20261225.QRW";
  auto writer = MakeWriter();
  // Small ones and large ones (all written, then each synced); the disk stalls in either
  // file's sync.
  for (const std::size_t size : {std::size_t{10}, std::size_t{256} << 10}) {
    for (const std::string& stalled : {lines, records}) {
      SCOPED_TRACE(size);
      SCOPED_TRACE(stalled);
      WriteFileBytes(lines, "old\n");
      WriteFileBytes(records, "HEAD");
      const std::string a(size, 'a');
      const std::string r(size / 2, 'r');
      const std::vector<AppendRequest> requests = {
          {records, OpenMode::kWriteExisting, {{r.data(), r.size()}, {r.data(), r.size()}}, true},
          {lines, OpenMode::kWriteExisting, {{a.data(), a.size()}}, true}};
      const std::vector<AppendOutcome> outcomes = writer->AppendTogether(requests);
      ASSERT_EQ(outcomes.size(), 2u);
      for (const AppendOutcome& outcome : outcomes) {
        EXPECT_TRUE(outcome.bOpened);
        EXPECT_EQ(outcome.error, 0);
      }
      EXPECT_EQ(ReadFileBytes(lines), "old\n" + a);
      EXPECT_EQ(ReadFileBytes(records), "HEAD" + r + r);

      m_gate.Shut({"sync"}, stalled);
      const std::vector<AppendOutcome> unanswered = writer->AppendTogether(requests);
      for (const AppendOutcome& outcome : unanswered) EXPECT_EQ(outcome.error, ETIMEDOUT);
      m_gate.Open();
      Answered(*writer);
      EXPECT_EQ(ReadFileBytes(lines), "old\n" + a);
      EXPECT_EQ(ReadFileBytes(records), "HEAD" + r + r);
    }
  }
}

TEST_F(DiskWriterTest, FilesAppendedTogetherAreAllWrittenBeforeTheFirstIsSynced) {
  // So their syncs can share one journal commit; each is still synced before its outcome.
  WriteFileBytes(m_dir / "R.QRW", "HEAD");
  WriteFileBytes(m_dir / "L.TXT", "old\n");
  RecordingFileSystem* recording = nullptr;
  DiskWriter writer([&] {
    auto made = std::make_unique<RecordingFileSystem>(m_posix, m_dir.Path());
    if (recording == nullptr) recording = made.get();
    return made;
  });
  const std::string r = "rec";
  const std::string a = "line\n";
  const auto request = [](const std::string& path, const std::string& bytes) {
    return AppendRequest{path, OpenMode::kWriteExisting, {{bytes.data(), bytes.size()}}, true};
  };
  for (const AppendOutcome& outcome :
       writer.AppendTogether({request(m_dir / "R.QRW", r), request(m_dir / "L.TXT", a)})) {
    EXPECT_TRUE(outcome.bOpened);
    EXPECT_EQ(outcome.error, 0);
  }
  // One file alone is synced as ever.
  (void)writer.AppendTogether({request(m_dir / "L.TXT", a)});
  (void)writer.Exists(m_dir.Path());
  const std::vector<std::string> expected = {
      "open R.QRW", "write R.QRW 4 3", "writeback R.QRW",
      "open L.TXT", "write L.TXT 4 5", "writeback L.TXT",
      "sync R.QRW", "close R.QRW", "sync L.TXT", "close L.TXT",
      "open L.TXT", "write L.TXT 9 5", "sync L.TXT", "close L.TXT"};
  EXPECT_EQ(recording->calls, expected);
  EXPECT_EQ(ReadFileBytes(m_dir / "R.QRW"), "HEADrec");
  EXPECT_EQ(ReadFileBytes(m_dir / "L.TXT"), "old\nline\nline\n");
}

TEST_F(DiskWriterTest, TheOutputQueuesLinesThroughAStallAreFiledOnceAndInOrder) {
  const std::string path = m_dir / "05122400.TXT";
  WriteFileBytes(path, "");
  auto writer = MakeWriter();
  COutputQueue queue(*writer);
  std::string expected;
  const auto line = [&](int n) {
    const std::string text = "line " + std::to_string(n) + "\r\n";
    expected += text;
    return queue.Append(path, text, true, false);
  };
  EXPECT_EQ(line(1), COutputQueue::Fate::kWritten);
  m_gate.Shut({"write", "sync"});
  EXPECT_EQ(line(2), COutputQueue::Fate::kWaiting);
  for (int n = 3; n <= 50; ++n) EXPECT_EQ(line(n), COutputQueue::Fate::kWaiting) << n;
  EXPECT_EQ(queue.WaitingLines(), 49u);
  (void)queue.Flush();
  m_gate.Open();
  Answered(*writer);
  EXPECT_EQ(ReadFileBytes(path), "line 1\r\n");
  (void)queue.Flush();
  EXPECT_FALSE(queue.HasWaiting());
  EXPECT_EQ(ReadFileBytes(path), expected);
}

// A drain's batch on its way when the disk stops answering: it is given up in time and taken
// back once the disk answers, what queued behind it waits, and then every line and record is
// filed once and in order.
TEST_F(DiskWriterTest, ADrainsBatchOnItsWayThroughAStallIsFiledOnceAndInOrder) {
  const std::string path = m_dir / "05122400.TXT";
  const std::string records = m_dir / "20261225.QRW";
  WriteFileBytes(path, "");
  WriteFileBytes(records, "HEAD");
  auto writer = MakeWriter();
  COutputQueue queue(*writer);
  queue.SetRecordFile(records, "HEAD");
  queue.SetDeferred(true);
  std::string lines;
  std::string kept = "HEAD";
  const std::size_t count = 3 * COutputQueue::kMaxBatchBytes / 30;
  for (std::size_t i = 0; i < count; ++i) {
    if (i == count / 2) m_gate.Shut({"sync"});
    const std::string text = "05,1," + std::to_string(i) + ",1,100.00\r\n";
    EXPECT_EQ(queue.Append(records, "r" + text, false, false), COutputQueue::Fate::kQueued);
    EXPECT_EQ(queue.Append(path, text, true, false), COutputQueue::Fate::kQueued);
    lines += text;
    kept += "r" + text;
  }
  (void)queue.Flush();
  EXPECT_GT(m_unanswered, 0);
  EXPECT_TRUE(queue.HasWaiting());
  m_gate.Open();
  Answered(*writer);
  (void)queue.Flush();
  EXPECT_FALSE(queue.HasWaiting());
  EXPECT_TRUE(BytesEqual(lines, ReadFileBytes(path)));
  EXPECT_TRUE(BytesEqual(kept, ReadFileBytes(records)));
}

}  // namespace
