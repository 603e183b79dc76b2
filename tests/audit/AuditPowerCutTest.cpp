#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audit/AuditFormat.h"
#include "audit/AuditJournal.h"
#include "audit/AuditRecorder.h"
#include "support/FakeAuditClock.h"
#include "support/PowerCutFileSystem.h"

// Power cuts at every disk change of the audit journal: what is on the disk afterwards is a
// whole chain up to its last complete entry, and the next start records the cut.
namespace {

using nlohmann::json;

const std::string kData = "/lab/data/";

class Source final : public IAuditSource {
 public:
  [[nodiscard]] std::string DataDir() const override { return kData; }
  [[nodiscard]] std::vector<IniEntry> Settings() const override {
    return {{"Data", "Dir", kData}, {"COMSettings", "Baud", "9600"}};
  }
};

ProgramEvent Setting() {
  ProgramEvent event(EventKind::kSettingChanged);
  // A setting the source does not hold: the next start finds nothing changed on disk.
  event.section = "OutputSettings";
  event.key = "Out5";
  event.oldValue = "0";
  event.newValue = "2";
  return event;
}

class AuditPowerCutTest : public ::testing::Test {
 protected:
  void Prepare(PowerCutFileSystem& disk) const {
    disk.Reset();
    disk.PutDirectory("/lab");
    disk.PutDirectory("/lab/data");
    disk.PutDirectory("/lab/data/05");
    disk.PutFile("/lab/data/05/05122500.TXT", "05,1,001,1,100,2\r\n05,EOP\r\n");
  }

  // One run of the program as the recorder hears it; the clock moves a second an event and
  // crosses into December, so that a new month's file is made too.
  void Run(PowerCutFileSystem& disk, bool whole) {
    AuditJournal journal(disk, clock, {"lab", "bench-1", "quorvix-capture", "1.0.0"});
    AuditRecorder recorder(journal, source, disk);
    ProgramEvents events;
    events.Subscribe(&recorder);
    ProgramEvent started(EventKind::kStarted);
    ProgramEvent protocol(EventKind::kProtocolStarted);
    protocol.protocol = 5;
    protocol.path = "/lab/data/05/05122500.TXT";
    ProgramEvent finished(EventKind::kProtocolFinished);
    finished.protocol = 5;
    finished.path = protocol.path;
    const std::vector<ProgramEvent> run = {started, ProgramEvent(EventKind::kOnline), protocol,
                                           finished, Setting(), ProgramEvent(EventKind::kOffline),
                                           ProgramEvent(EventKind::kStopped)};
    for (const ProgramEvent& event : run) {
      events.Publish(event);
      clock.ms += 1000;
      if (!whole) break;
    }
  }

  std::vector<audit::Entry> CheckWhole(PowerCutFileSystem& disk, const std::string& when) {
    AuditJournal reader(disk, clock, {});
    std::vector<std::string> paths;
    {
      std::vector<DirectoryEntry> found;
      if (disk.ListDirectory(kData + "AUDIT", found)) {
        for (const DirectoryEntry& entry : found) {
          if (entry.name.size() == 12) paths.push_back(kData + "AUDIT/" + entry.name);
        }
      }
      std::sort(paths.begin(), paths.end());
    }
    std::vector<audit::Entry> entries;
    const audit::Check check = audit::Verify(disk, paths, &entries);
    EXPECT_TRUE(check.whole) << when << ": " << check.reason << " at " << check.file << ":"
                             << check.line;
    return entries;
  }

  static std::vector<std::string> Events(const std::vector<audit::Entry>& entries) {
    std::vector<std::string> events;
    for (const audit::Entry& entry : entries) events.push_back(entry.event);
    return events;
  }

  FakeAuditClock clock;
  Source source;
};

TEST_F(AuditPowerCutTest, EveryCutLeavesAWholeChainAndTheNextStartRecordsIt) {
  const std::int64_t beforeMidnight = 1796083197000;  // 2026-11-30T23:59:57Z
  int changes = 0;
  std::vector<std::string> uncut;
  {
    PowerCutFileSystem probe;
    Prepare(probe);
    probe.CutAt(0);
    clock.ms = beforeMidnight;
    Run(probe, true);
    changes = probe.Changes();
    uncut = Events(CheckWhole(probe, "uncut"));
  }
  ASSERT_EQ(uncut, (std::vector<std::string>{"start", "online", "protocol-started",
                                             "protocol-finished", "setting-changed", "offline",
                                             "stop"}));
  ASSERT_GT(changes, 10);

  for (int cut = 1; cut <= changes; ++cut) {
    const std::string when = "cut at change " + std::to_string(cut);
    PowerCutFileSystem disk;
    Prepare(disk);
    disk.CutAt(cut);
    clock.ms = beforeMidnight;
    Run(disk, true);
    disk.Restore();
    const std::vector<audit::Entry> kept = CheckWhole(disk, when);
    // A prefix of what the run recorded.
    ASSERT_LE(kept.size(), uncut.size()) << when;
    const std::vector<std::string> events = Events(kept);
    EXPECT_TRUE(std::equal(events.begin(), events.end(), uncut.begin())) << when;

    Run(disk, false);  // the next start
    const std::vector<audit::Entry> after = CheckWhole(disk, when + ", restarted");
    ASSERT_EQ(after.size(), kept.size() + 1) << when;
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(after[i].hash, kept[i].hash) << when;
    EXPECT_EQ(after.back().event, "start") << when;
    const json stopped = json::parse(after.back().details)["stopped"];
    if (kept.empty()) {
      EXPECT_TRUE(stopped.is_null()) << when;
    } else {
      EXPECT_EQ(stopped, false) << when;  // the run was cut before its stop was on the disk
    }
  }
}

// The start that finds a torn entry, cut at each of its own changes: the torn bytes are never
// lost (in the journal or kept aside), and the start after it ends with a whole chain.
TEST_F(AuditPowerCutTest, KeepingATornEntryAsideSurvivesACutAtEveryStep) {
  std::string whole;
  const auto prepare = [&](PowerCutFileSystem& disk) {
    Prepare(disk);
    disk.CutAt(0);
    clock.ms = 1798207353123;
    Run(disk, true);
    std::string bytes;
    ASSERT_TRUE(disk.ReadLive(kData + "AUDIT/202612.jsonl", bytes));
    whole = bytes;
    disk.PutFile(kData + "AUDIT/202612.jsonl", bytes + R"({"details":{},"ev)");
  };
  const std::string tail = R"({"details":{},"ev)";
  int changes = 0;
  {
    PowerCutFileSystem probe;
    prepare(probe);
    probe.CutAt(0);
    Run(probe, false);
    changes = probe.Changes();
    const std::vector<std::string> events = Events(CheckWhole(probe, "uncut"));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "audit-torn");
  }
  ASSERT_GT(changes, 3);
  for (int cut = 1; cut <= changes; ++cut) {
    const std::string when = "cut at change " + std::to_string(cut);
    PowerCutFileSystem disk;
    prepare(disk);
    disk.CutAt(cut);
    Run(disk, false);
    disk.Restore();
    // The torn bytes are still at the journal's end or in a file beside it.
    std::string journal;
    ASSERT_TRUE(disk.ReadLive(kData + "AUDIT/202612.jsonl", journal)) << when;
    bool aside = false;
    for (const auto& [path, content] : disk.Files()) {
      if (path.find(".torn-") != std::string::npos && content == tail) aside = true;
    }
    EXPECT_TRUE(aside || journal == whole + tail) << when;

    Run(disk, false);
    const std::vector<audit::Entry> after = CheckWhole(disk, when + ", restarted");
    ASSERT_GE(after.size(), 9u) << when;  // the seven of the run, then at least the torn entry's
    EXPECT_EQ(after.back().event, "start") << when;
    bool recorded = false;
    for (std::size_t i = 7; i < after.size(); ++i) recorded |= after[i].event == "audit-torn";
    EXPECT_TRUE(recorded) << when;
  }
}

}  // namespace
