// The metrics file: the figures counted from the program's events, the waiting lines read from
// the output queue, and each write a whole file that replaces the old one whole.
#include "metrics/MetricsFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/COutputQueue.h"
#include "platform/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"

namespace {

// The sample lines of a metrics text (no comments).
std::vector<std::string> Samples(const std::string& text) {
  // For "a 1\n# b\n\nc 2" this gives "a 1" and "c 2": comments and empty lines are dropped, and a
  // last line without a line feed still counts.
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    // Without a further line feed nl is npos; nl - pos is then a huge count, which substr cuts at
    // the end of the text.
    const std::string line = text.substr(pos, nl - pos);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    // npos + 1 would wrap round to 0 and start the loop over, so the end is set explicitly.
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return lines;
}

// Compares whole lines, because a plain search for a sample ending in 1 would also find one ending
// in 1234.
bool HasSample(const std::string& text, const std::string& sample) {
  for (const std::string& line : Samples(text)) {
    if (line == sample) return true;
  }
  return false;
}

// A metrics file of counter "lab1" in a temporary folder, over a file system that can fail,
// with a clock the test sets and the notices it tells.
class MetricsFileTest : public ::testing::Test {
 protected:
  // The clock reads now at the moment it is called, so a test moves the time by changing that
  // member.
  MetricsFileTest() : faulty(posix), dataDisk(posix), queue(dataDisk), metrics(events, faulty, queue, [this] { return now; }) {
    metrics.SetNotice([this](const std::string& text) { notices.push_back(text); });
  }

  // Fields that fill does not touch keep their defaults. The tests read the figures straight after
  // this call, so they count on Publish reaching the metrics file before it returns.
  void Tell(EventKind kind, const std::function<void(ProgramEvent&)>& fill = {}) {
    ProgramEvent event{kind};
    if (fill) fill(event);
    events.Publish(event);
  }
  // Reads the path directly and not through faulty, so a failure set there cannot disturb the
  // check itself.
  [[nodiscard]] std::string OnDisk() const { return ReadFileBytes(path); }

  // Members are built in this order and destroyed in reverse. The metrics file stands after the
  // file systems, the queue, the events and the clock value it is given, and has to stay there.
  TempDir dir;
  // The counter label lab1 in the expected samples comes from this file name.
  std::string path = dir / "quorvix-lab1.prom";
  PosixFileSystem posix;
  FaultyFileSystem faulty;    // the metrics file's
  FaultyFileSystem dataDisk;  // the output queue's
  COutputQueue queue;
  ProgramEvents events;
  std::int64_t now = 1766653200;
  MetricsFile metrics;
  std::vector<std::string> notices;
};

// ---- Counting from the events ----

struct CountCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters and
  // digits.
  const char* name;
  // The events, told in order; the clock advances 5 s before each.
  std::vector<std::function<void(ProgramEvents&)>> events;
  std::vector<std::string> samples;  // each must be in the file, counter label left out
};

// Builds a step to be run later. The kind and the fill function are captured by value, because the
// step outlives this call and runs when its test does.
std::function<void(ProgramEvents&)> Event(EventKind kind, std::function<void(ProgramEvent&)> fill = {}) {
  return [kind, fill](ProgramEvents& events) {
    ProgramEvent event{kind};
    if (fill) fill(event);
    events.Publish(event);
  };
}
// The number is the index of the format label: 0 plain, 1 excel, 2 multicalc, 3 multicalc-dual.
std::function<void(ProgramEvents&)> Finished(int format) {
  return Event(EventKind::kProtocolFinished, [format](ProgramEvent& e) { e.format = format; });
}
std::function<void(ProgramEvents&)> WithLines(EventKind kind, std::uint64_t lines) {
  return Event(kind, [lines](ProgramEvent& e) { e.lines = lines; });
}

class MetricsCountTest : public MetricsFileTest, public ::testing::WithParamInterface<CountCase> {};

// Starts the file, tells the case's events and looks for the samples after one explicit write.
// With 5 s before each event, the third one falls at 1766653200 + 15 = 1766653215, the time the
// line case expects.
TEST_P(MetricsCountTest, TheEventsGiveTheFigures) {
  metrics.Start(path);
  for (const auto& tell : GetParam().events) {
    now += 5;
    tell(events);
  }
  ASSERT_TRUE(metrics.Write());
  const std::string text = OnDisk();
  // A copy, since the counter label is inserted into it below.
  for (std::string sample : GetParam().samples) {
    const std::size_t brace = sample.find('{');
    const std::size_t blank = sample.find(' ');
    // Some samples have labels of their own. There the counter goes in front, so {format="plain"}
    // becomes {counter="lab1",format="plain"}; quorvix_up 1 has none and becomes
    // quorvix_up{counter="lab1"} 1.
    if (brace != std::string::npos && brace < blank) {
      sample.insert(brace + 1, "counter=\"lab1\",");
    } else {
      sample.insert(blank, "{counter=\"lab1\"}");
    }
    EXPECT_TRUE(HasSample(text, sample)) << sample << "\n" << text;
  }
}

// The less obvious sums: format 7 has no label and must leave the four counts at 1, 0, 2 and 1.
// Faults are counted where they start, which gives 2, while lost lines add up over three kinds of
// event: 3 + 0 + 2 + 4 = 9. Device lost takes online back to 0 until the device returns. Silent
// ends with a resumed counter, a finished protocol or a closed port, idle with a started protocol
// or going offline.
INSTANTIATE_TEST_SUITE_P(
    Events, MetricsCountTest,
    ::testing::Values(
        CountCase{"AtTheStart",
                  {},
                  {"quorvix_up 1", "quorvix_online 0", "quorvix_device_lost 0",
                   "quorvix_start_time_seconds 1766653200", "quorvix_last_line_timestamp_seconds 0",
                   "quorvix_lines_received_total 0", "quorvix_protocols_filed_total{format=\"plain\"} 0",
                   "quorvix_output_stalled 0", "quorvix_silent 0",
                   "quorvix_build_info{version=\"" QUORVIX_VERSION "\"} 1"}},
        CountCase{"Online", {Event(EventKind::kOnline)}, {"quorvix_online 1", "quorvix_device_lost 0"}},
        CountCase{"DeviceLost",
                  {Event(EventKind::kOnline), Event(EventKind::kDeviceLost)},
                  {"quorvix_online 0", "quorvix_device_lost 1"}},
        CountCase{"DeviceBack",
                  {Event(EventKind::kOnline), Event(EventKind::kDeviceLost), Event(EventKind::kDeviceBack)},
                  {"quorvix_online 1", "quorvix_device_lost 0"}},
        CountCase{"OfflineWhileTheDeviceIsLost",
                  {Event(EventKind::kOnline), Event(EventKind::kDeviceLost), Event(EventKind::kPortClosed),
                   Event(EventKind::kOffline)},
                  {"quorvix_online 0", "quorvix_device_lost 0"}},
        CountCase{"EveryLineCountsAndTheLastGivesTheTime",
                  {Event(EventKind::kLineFiled, [](ProgramEvent& e) { e.filed = true; }),
                   Event(EventKind::kLineFiled),  // a line no protocol took is received all the same
                   Event(EventKind::kLineFiled, [](ProgramEvent& e) { e.filed = true; })},
                  {"quorvix_lines_received_total 3", "quorvix_last_line_timestamp_seconds 1766653215"}},
        CountCase{"ProtocolsByFormat",
                  {Finished(0), Finished(2), Finished(2), Finished(3), Finished(7)},
                  {"quorvix_protocols_filed_total{format=\"plain\"} 1",
                   "quorvix_protocols_filed_total{format=\"excel\"} 0",
                   "quorvix_protocols_filed_total{format=\"multicalc\"} 2",
                   "quorvix_protocols_filed_total{format=\"multicalc-dual\"} 1"}},
        CountCase{"AStartedProtocolIsNotFiledYet",
                  {Event(EventKind::kProtocolStarted), Event(EventKind::kProtocolNotStarted)},
                  {"quorvix_protocols_filed_total{format=\"plain\"} 0"}},
        CountCase{"TransmissionErrors",
                  {Event(EventKind::kTransmissionError), Event(EventKind::kTransmissionError)},
                  {"quorvix_transmission_errors_total 2"}},
        CountCase{"OutputFaultsAndEveryWayALineIsLost",
                  {Event(EventKind::kOutputFaultStarted), Event(EventKind::kOutputFaultStarted),
                   WithLines(EventKind::kOutputFaultEnded, 3), WithLines(EventKind::kOutputFaultEnded, 0),
                   WithLines(EventKind::kOutputLost, 2), WithLines(EventKind::kBacklogDropped, 4)},
                  {"quorvix_output_faults_total 2", "quorvix_output_lost_lines_total 9"}},
        CountCase{"Silent", {Event(EventKind::kCounterSilent)}, {"quorvix_silent 1"}},
        CountCase{"SilentThenResumed",
                  {Event(EventKind::kCounterSilent), Event(EventKind::kCounterResumed)},
                  {"quorvix_silent 0"}},
        CountCase{"SilentUntilTheProtocolEnds",
                  {Event(EventKind::kCounterSilent), Finished(0)},
                  {"quorvix_silent 0"}},
        CountCase{"SilentUntilOffline",
                  {Event(EventKind::kCounterSilent), Event(EventKind::kPortClosed)},
                  {"quorvix_silent 0"}},
        CountCase{"AnEntryOfTheLogChangesNothing",
                  {Event(EventKind::kCounterSilent), Event(EventKind::kLogEntryWritten)},
                  {"quorvix_silent 1"}},
        CountCase{"Idle", {Event(EventKind::kCounterIdle)}, {"quorvix_idle 1"}},
        CountCase{"IdleUntilAProtocolStarts",
                  {Event(EventKind::kCounterIdle), Event(EventKind::kProtocolStarted)},
                  {"quorvix_idle 0"}},
        CountCase{"IdleUntilOffline",
                  {Event(EventKind::kCounterIdle), Event(EventKind::kOffline)},
                  {"quorvix_idle 0"}}),
    [](const ::testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

// The object counts from its construction on. Start writes at once, so both figures are in the
// file without a call to Write.
TEST_F(MetricsFileTest, EventsBeforeTheStartAreCounted) {
  Tell(EventKind::kOnline);
  Tell(EventKind::kLineFiled);
  metrics.Start(path);
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_online{counter=\"lab1\"} 1")) << OnDisk();
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_lines_received_total{counter=\"lab1\"} 1")) << OnDisk();
}

// ---- The waiting lines, from the output queue ----

TEST_F(MetricsFileTest, LinesThatWaitForTheDiskStallTheOutputUntilTheyAreWritten) {
  metrics.Start(path);
  const std::string data = dir / "05.TXT";
  WriteFileBytes(data, "");
  // Only the queue's file system fails. The metrics file goes through faulty and can still be
  // written while the data waits.
  dataDisk.failWritesWith = ENOSPC;
  // The third argument tells a line from other text. Four appends wait after the next statement,
  // yet the figure must be 3.
  for (int i = 0; i < 3; ++i) (void)queue.Append(data, "05,1\r\n", true, false);
  (void)queue.Append(data, "header\r\n", false, false);  // not a line
  ASSERT_TRUE(metrics.Write());
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_output_waiting_lines{counter=\"lab1\"} 3")) << OnDisk();
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_output_stalled{counter=\"lab1\"} 1")) << OnDisk();

  // No event is told between the two writes, so the return to 0 has to come from asking the queue
  // again at the second one.
  dataDisk.failWritesWith = 0;
  (void)queue.Flush();
  ASSERT_TRUE(metrics.Write());
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_output_waiting_lines{counter=\"lab1\"} 0")) << OnDisk();
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_output_stalled{counter=\"lab1\"} 0")) << OnDisk();
}

TEST_F(MetricsFileTest, LinesQueuedInADrainDoNotStallTheOutput) {
  metrics.Start(path);
  const std::string data = dir / "05.TXT";
  WriteFileBytes(data, "");
  // Deferred appends are held back with a healthy disk. They must not count as waiting, or an
  // ordinary drain would look like a stalled output.
  queue.SetDeferred(true);
  (void)queue.Append(data, "05,1\r\n", true, false);
  ASSERT_TRUE(metrics.Write());
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_output_waiting_lines{counter=\"lab1\"} 0")) << OnDisk();
  EXPECT_TRUE(HasSample(OnDisk(), "quorvix_output_stalled{counter=\"lab1\"} 0")) << OnDisk();
}

// ---- When it writes ----

TEST_F(MetricsFileTest, WithoutAPathNothingIsWritten) {
  int changes = 0;
  metrics.SetChangeListener([&] { ++changes; });
  // The start is made without a file to write. Events and even Stop must then leave the folder
  // empty and the listener uncalled.
  metrics.Start("");
  Tell(EventKind::kOnline);
  EXPECT_FALSE(metrics.IsStarted());
  EXPECT_FALSE(metrics.Write());
  metrics.Stop();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{});
}

TEST_F(MetricsFileTest, TheStartWritesAtOnceAndRemovesWhatAKilledWriterLeft) {
  // A half-written temporary file under a name this path's own writer would use; Start must remove
  // it.
  const std::string leftOver = TemporaryNameFor(path);
  WriteFileBytes(leftOver, "# HELP quorvix_up half");
  // A temporary file that belongs to another metrics file in the same folder must stay.
  WriteFileBytes(dir / "other.prom.tmp0123456789", "not ours");
  metrics.Start(path);
  EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"other.prom.tmp0123456789", "quorvix-lab1.prom"}));
  EXPECT_EQ(OnDisk(), metrics.Text());
}

TEST_F(MetricsFileTest, AChangeIsToldOnceUntilTheNextWrite) {
  int changes = 0;
  metrics.SetChangeListener([&] { ++changes; });
  Tell(EventKind::kOnline);  // not started: counted, but nobody needs to write
  EXPECT_EQ(changes, 0);
  metrics.Start(path);
  // 51 events follow the start and the listener hears of one change. It is called again only after
  // a write, so whoever listens can plan a single write for a burst of events.
  for (int i = 0; i < 50; ++i) Tell(EventKind::kLineFiled);
  Tell(EventKind::kFaultsChanged);
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(metrics.Write());
  // These two kinds alter no figure, so they must not ask for a write, although the write above
  // has made the listener ready again.
  Tell(EventKind::kLogEntryWritten);  // no figure of ours
  Tell(EventKind::kSettingChanged);
  EXPECT_EQ(changes, 1);
  Tell(EventKind::kBacklogChanged);
  EXPECT_EQ(changes, 2);
}

TEST_F(MetricsFileTest, TheStopWritesUpZeroOfflineAndIsTheLastWrite) {
  metrics.Start(path);
  Tell(EventKind::kOnline);
  Tell(EventKind::kLineFiled);
  // Stop writes a last time by itself, with up and online at 0 and the totals kept. From then on
  // Write refuses and events no longer reach the listener, so the file stays at that state.
  metrics.Stop();
  const std::string last = OnDisk();
  EXPECT_TRUE(HasSample(last, "quorvix_up{counter=\"lab1\"} 0")) << last;
  EXPECT_TRUE(HasSample(last, "quorvix_online{counter=\"lab1\"} 0")) << last;
  EXPECT_TRUE(HasSample(last, "quorvix_lines_received_total{counter=\"lab1\"} 1")) << last;
  int changes = 0;
  metrics.SetChangeListener([&] { ++changes; });
  Tell(EventKind::kLineFiled);
  EXPECT_FALSE(metrics.Write());
  EXPECT_EQ(OnDisk(), last);
  EXPECT_EQ(changes, 0);
}

TEST(MetricsFileLabel, TheCounterLabelIsTheFileName) {
  struct Case {
    const char* path;
    const char* label;
  };
  // The folder is dropped, then one .prom at the end, then a leading quorvix-. A part stays if
  // removing it would leave nothing: quorvix-.prom gives quorvix- and .prom stays as it is.
  // a.prom.prom loses one ending, and a path without a file name gives quorvix.
  const Case cases[] = {
      {"/var/lib/prometheus/node-exporter/quorvix-lab1.prom", "lab1"},
      {"quorvix-lab1.prom", "lab1"},
      {"/x/beta counter.prom", "beta counter"},
      {"/x/lab2", "lab2"},
      {"/x/quorvix.prom", "quorvix"},
      {"/x/quorvix-.prom", "quorvix-"},
      {"/x/.prom", ".prom"},
      {"/x/a.prom.prom", "a.prom"},
      {"/x/", "quorvix"},
  };
  for (const Case& c : cases) EXPECT_EQ(MetricsFile::CounterLabelOf(c.path), c.label) << c.path;
}

// ---- A whole file, always ----

// Checks the file at `path` before and after every call a write makes, on the file system and
// on the temporary file: it must be missing (before the first write) or one of the texts
// allowed, which the test allows as whole texts to come.
class WholeFileChecker final : public FileSystemWrapper {
 public:
  WholeFileChecker(IFileSystem& target, std::string path) : FileSystemWrapper(target), m_path(std::move(path)) {}

  // Must be called before the write that brings this text. Earlier texts stay allowed, as the old
  // file remains in place until the rename.
  void Allow(const std::string& text) { m_allowed.insert(text); }
  void Check() {
    ++checks;
    // A missing file is accepted while at most one text is allowed, which is the time around the
    // first write. Once a second text is allowed, the file has to exist at each check.
    if (!FileExists(m_path)) {
      EXPECT_TRUE(m_allowed.size() <= 1) << "the file is gone";
      return;
    }
    // Reads the real file past the wrapped file system, so injected failures do not affect what is
    // seen.
    const std::string now = ReadFileBytes(m_path);
    EXPECT_TRUE(m_allowed.count(now) == 1) << "not a whole file:\n" << now;
  }

  std::unique_ptr<IFile> CreateTemporary(const std::string& beside, std::string& tempPath) override {
    Check();
    auto file = target().CreateTemporary(beside, tempPath);
    Check();
    // A failed creation is passed on as null and not wrapped, so the caller sees the failure as it
    // would without the checker.
    if (!file) return file;
    return std::make_unique<CheckedFile>(std::move(file), *this);
  }
  // The step where the new text takes the place of the old: the check before it should find the
  // old file whole, the check after it the old or the new one.
  bool Rename(const std::string& from, const std::string& to) override {
    Check();
    const bool ok = target().Rename(from, to);
    Check();
    return ok;
  }
  bool Remove(const std::string& path) override {
    Check();
    const bool ok = target().Remove(path);
    Check();
    return ok;
  }

  // Lets the test prove that the checks really ran.
  int checks = 0;

 private:
  // Carries the checks on to the temporary file's own calls. It refers to the checker, which must
  // outlive it.
  class CheckedFile final : public FileWrapper {
   public:
    CheckedFile(std::unique_ptr<IFile> file, WholeFileChecker& checker) : FileWrapper(std::move(file)), m_checker(checker) {}
    bool Write(const void* data, std::size_t size) override {
      m_checker.Check();
      const bool ok = target().Write(data, size);
      m_checker.Check();
      return ok;
    }
    bool Close() override {
      m_checker.Check();
      const bool ok = target().Close();
      m_checker.Check();
      return ok;
    }

   private:
    WholeFileChecker& m_checker;
  };

  std::string m_path;
  std::set<std::string> m_allowed;
};

TEST_F(MetricsFileTest, AWriteThatFailsAtAnyStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  struct Step {
    const char* name;
    std::function<void(FaultyFileSystem&)> fail;
    const char* reason;
  };
  // One entry for each step of a write, with the error text the notice must end in. The close
  // entry aims at the next close: after 5 closes it sets failCloseAt to 6.
  const Step steps[] = {
      {"create", [](FaultyFileSystem& f) { f.failOpensWith = ENOSPC; }, "No space left on device"},
      {"write", [](FaultyFileSystem& f) { f.failWritesWith = ENOSPC; }, "No space left on device"},
      {"close", [](FaultyFileSystem& f) { f.failCloseAt = f.closes + 1; f.error = EIO; }, "Input/output error"},
      {"rename", [](FaultyFileSystem& f) { f.failRename = true; f.error = EACCES; }, "Permission denied"},
  };
  WholeFileChecker checker(faulty, path);
  // A second metrics file, over the checker. The fixture's own one hears the same events but is
  // not started here, so it writes nothing.
  MetricsFile checked(events, checker, queue, [this] { return now; });
  checked.SetNotice([this](const std::string& text) { notices.push_back(text); });
  // Start writes at once, so its text has to be allowed beforehand. The counter label is not known
  // until the start takes it from the path, hence the name filled in by hand.
  MetricsFigures first = checked.Figures();
  first.counter = "lab1";  // as the start names it
  checker.Allow(RenderMetrics(first));
  checked.Start(path);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    notices.clear();
    const std::string before = OnDisk();
    // Changes a figure, so the new text differs from the old and a file replaced too early would
    // be noticed.
    Tell(EventKind::kLineFiled);
    checker.Allow(checked.Text());
    for (int attempt = 0; attempt < 2; ++attempt) {  // told once
      // Set again for each attempt, because the close failure is tied to one particular close and
      // would not hit the second attempt.
      step.fail(faulty);
      EXPECT_FALSE(checked.Write());
    }
    EXPECT_EQ(OnDisk(), before);
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"quorvix-lab1.prom"});
    // Clears every failure a step may have set, so the next write succeeds and the following step
    // starts from a working file system.
    faulty.failOpensWith = faulty.failWritesWith = faulty.failCloseAt = 0;
    faulty.failRename = false;
    EXPECT_TRUE(checked.Write());
    EXPECT_EQ(OnDisk(), checked.Text());
    // Two failed attempts give one notice, and the first success after them gives the other.
    EXPECT_EQ(notices, (std::vector<std::string>{"The metrics file " + path + " cannot be written: " + step.reason,
                                                 "The metrics file " + path + " is written again."}));
  }
  // A successful write makes at least 8 checks: two each for create, write, close and rename. The
  // start and the four recoveries come to 40, and the failed attempts add more.
  EXPECT_GT(checker.checks, 40);
}

TEST_F(MetricsFileTest, AReaderInALoopNeverSeesAPartOfTheFile) {
  metrics.Start(path);
  // The last line of the text. A read that has the right beginning and this ending is taken as
  // whole.
  const std::string end = "quorvix_build_info{counter=\"lab1\",version=\"" QUORVIX_VERSION "\"} 1\n";
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> halves{0};
  std::thread reader([&] {
    while (!done) {
      const std::string text = ReadFileBytes(path);
      ++reads;
      // The 16 characters are the start of the first HELP line. The size is tested before the
      // subtraction below, which would wrap round for a text shorter than the ending.
      if (text.compare(0, 16, "# HELP quorvix_u") != 0 || text.size() < end.size() ||
          text.compare(text.size() - end.size(), end.size(), end) != 0) {
        ++halves;
      }
    }
  });
  // Figures of changing widths, so every write has another length.
  for (int i = 0; i < 2000; ++i) {
    // Tells 0 to 1800 lines a round, 6300 over seven rounds, so the line total gains digits as the
    // loop goes on.
    for (int n = 0; n < (i % 7) * 300; ++n) Tell(EventKind::kLineFiled);
    // Leaves the loop and not the test: returning here would destroy a thread that is still
    // joinable, which ends the whole process.
    if (!metrics.Write()) break;
  }
  done = true;
  reader.join();
  // Without a single read, a count of 0 halves would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(halves.load(), 0);
  EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"quorvix-lab1.prom"});
}

}  // namespace
