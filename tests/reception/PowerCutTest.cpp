// Power cuts at every step that changes the disk: the program runs over a file system in memory
// that keeps only what was synced, the plug is pulled at the N-th change, and the program starts
// again over what the disk held. Whatever a finished drain had filed must still be there after
// the restart, once, in order and in the right file, and the profile and the log must make sense.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "app/IniStore.h"
#include "raw/RawArchive.h"
#include "raw/RawFormat.h"
#include "raw/RecordingSerialDevice.h"
#include "reception/CCommReceiver.h"
#include "support/AppFixture.h"
#include "support/FakeAuditClock.h"
#include "support/PowerCutFileSystem.h"
#include "support/PowerCutRun.h"

namespace {

const std::string kData = "/lab/data/";
const std::string kProfile = "/lab/config/QUORVIX.INI";

// What the counter prints, one read of the device after another. Every line carries a number
// of its own; a read may hold several lines, or part of one.
struct Delivery {
  std::string bytes;
  std::vector<int> completes;  // the lines whose line feed is in this read
  bool startsLine = true;      // begins at the start of a line
};

std::string Line(int number, int seq, bool end) {
  char text[64];
  if (end) {
    std::snprintf(text, sizeof text, "%02d,EOP,%d\r\n", number, seq);
  } else {
    std::snprintf(text, sizeof text, "%02d,%d,1,100,2\r\n", number, seq);
  }
  return text;
}

std::vector<Delivery> CounterOutput(std::map<int, int>& protocolOf) {
  std::vector<Delivery> out;
  int seq = 0;
  // (protocol number, lines with the EOP line, lines per read; 0 = the whole protocol and the
  // next one in one read)
  const struct {
    int number, lines, perRead;
  } protocols[] = {{5, 4, 1}, {3, 3, 0}, {7, 2, 0}, {12, 5, 2}, {5, 3, 1}, {1, 2, 1}};
  std::string burst;
  std::vector<int> burstLines;
  for (const auto& p : protocols) {
    for (int i = 1; i <= p.lines; ++i) {
      const int s = ++seq;
      protocolOf[s] = p.number;
      const std::string text = Line(p.number, s, i == p.lines);
      burst += text;
      burstLines.push_back(s);
      const bool flush = p.perRead == 0 ? (burstLines.size() >= 4 && i == p.lines)
                                        : static_cast<int>(burstLines.size()) >= p.perRead;
      if (flush) {
        out.push_back({burst, burstLines, true});
        burst.clear();
        burstLines.clear();
      }
    }
  }
  if (!burst.empty()) out.push_back({burst, burstLines, true});
  // One line arrives in two reads.
  const std::string split = Line(1, ++seq, false);
  protocolOf[seq] = 1;
  out.push_back({split.substr(0, 5), {}, true});
  out.push_back({split.substr(5) + Line(1, seq + 1, true), {seq, seq + 1}, false});
  protocolOf[seq + 1] = 1;
  return out;
}

// One run of the program, from start-up to the power cut or to the end of the feed.
class ProgramRun : public PowerCutRun {
 public:
  explicit ProgramRun(PowerCutFileSystem& disk) : PowerCutRun(disk, kProfile) { Start(); }
};

class PowerCutTest : public ::testing::Test {
 protected:
  PowerCutTest() {
    for (const char* dir : {"/lab", "/lab/data", "/lab/home", "/lab/config"}) files.PutDirectory(dir);
    files.PutFile(kProfile, "[Data]\nDir=" + kData + "\n[Devices]\nCOM1=/dev/fake-counter\n");
    output = CounterOutput(protocolOf);
  }

  // The profile parses, and "Recover" 1 always names a file that is there.
  void CheckProfile(const std::string& when) {
    std::string text;
    ASSERT_TRUE(files.ReadLive(kProfile, text)) << when << ": the profile is gone";
    IniStore ini(files, kProfile);
    const int recover = ini.GetInt("PowRec", "Recover", 0);
    EXPECT_TRUE(recover == 0 || recover == 1) << when << "\n" << text;
    if (recover == 1) {
      const std::string last = ini.GetString("PowRec", "LastFile", "");
      std::string content;
      EXPECT_TRUE(files.ReadLive(last, content)) << when << ": Recover=1 names " << last;
    }
  }
  // The log's count covers whole entries only.
  void CheckLog(const std::string& when) {
    std::string log;
    if (!files.ReadLive(kData + "QUORVIX.LOG", log)) return;
    if (log.size() < 2) return;
    const int count = static_cast<std::int16_t>(static_cast<unsigned char>(log[0]) |
                                                (static_cast<unsigned char>(log[1]) << 8));
    EXPECT_GE(count, 0) << when;
    EXPECT_LE(2 + 80 * static_cast<std::size_t>(count), log.size()) << when;
  }
  // Every filed line is whole and printed like this, is in one place only, follows the lines
  // before it in its file, and belongs to the file's protocol or to the protocol resumed behind
  // a recovery line. Every line in `required` is filed.
  void CheckFiles(const std::set<int>& required, const std::string& when) {
    static const std::regex kLine(R"((\d\d),(?:(\d+),1,100,2|EOP,(\d+)))");
    std::map<int, std::string> where;
    for (const auto& [path, content] : files.Files()) {
      if (path.rfind(kData, 0) != 0 || path.find('/', kData.size()) == std::string::npos) {
        EXPECT_TRUE(path.rfind(kData + "QUORVIX.", 0) == 0 || path == kProfile)
            << when << ": a file nobody asked for: " << path;
        continue;
      }
      const int own = std::stoi(path.substr(kData.size(), 2));
      int segment = own;
      bool ended = false;
      int last = 0;
      std::size_t at = 0;
      while (at < content.size()) {
        const std::size_t end = content.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << when << ": " << path << " ends in mid-line";
        const std::string line = content.substr(at, end - at);
        at = end + 2;
        if (line == "POWERFAIL RECOVERY\t") {
          segment = 0;
          ended = false;
          continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << when << ": " << path << ": " << line;
        const int number = std::stoi(m[1]);
        const int seq = std::stoi(m[2].matched ? m[2].str() : m[3].str());
        EXPECT_EQ(protocolOf[seq], number) << when << ": " << line;
        EXPECT_EQ(where.count(seq), 0u) << when << ": line " << seq << " in " << where[seq]
                                        << " and " << path;
        where[seq] = path;
        EXPECT_GT(seq, last) << when << ": " << path;
        last = seq;
        EXPECT_FALSE(ended) << when << ": " << path << ": line " << seq << " after the end";
        if (segment == 0) segment = number;
        EXPECT_EQ(number, segment) << when << ": " << path << ": line " << seq;
        ended = m[3].matched;
      }
    }
    for (const int seq : required) {
      EXPECT_EQ(where.count(seq), 1u) << when << ": line " << seq << " was accepted, then lost";
    }
  }

  PowerCutFileSystem files;
  std::vector<Delivery> output;
  std::map<int, int> protocolOf;
};

TEST_F(PowerCutTest, EveryCutKeepsWhatWasFiledAndTheRestartContinues) {
  // An uncut run counts the changes of the first run.
  int changes = 0;
  {
    PowerCutFileSystem probe;
    for (const char* dir : {"/lab", "/lab/data", "/lab/home", "/lab/config"}) probe.PutDirectory(dir);
    probe.PutFile(kProfile, "[Data]\nDir=" + kData + "\n[Devices]\nCOM1=/dev/fake-counter\n");
    probe.CutAt(0);
    ProgramRun run(probe);
    for (const Delivery& d : output) run.Receive(d.bytes);
    changes = probe.Changes();
  }
  ASSERT_GT(changes, 20);

  for (int cut = 1; cut <= changes; ++cut) {
    files.Reset();
    for (const char* dir : {"/lab", "/lab/data", "/lab/home", "/lab/config"}) files.PutDirectory(dir);
    files.PutFile(kProfile, "[Data]\nDir=" + kData + "\n[Devices]\nCOM1=/dev/fake-counter\n");
    const std::string when = "cut at change " + std::to_string(cut);

    std::set<int> required;
    std::size_t next = 0;
    files.CutAt(cut);
    {
      ProgramRun run(files);
      for (; next < output.size() && !files.IsCut(); ++next) {
        run.Receive(output[next].bytes);
        if (!files.IsCut()) required.insert(output[next].completes.begin(), output[next].completes.end());
      }
      // The power is gone: no exit step, the objects just go.
    }
    files.Restore();
    CheckProfile(when + ", after the cut");
    CheckLog(when + ", after the cut");

    // The counter printed on while the computer was off; the program picks up at a line start.
    while (next < output.size() && !output[next].startsLine) ++next;
    {
      ProgramRun run(files);
      bool first = true;
      for (; next < output.size(); ++next) {
        const std::string& bytes = output[next].bytes;
        run.Receive(bytes);
        for (const int seq : output[next].completes) {
          // A start that meets an end of protocol first files nothing of it.
          const bool lonelyEnd = first && bytes.substr(0, bytes.find('\n')).find("EOP") != std::string::npos;
          if (!lonelyEnd) required.insert(seq);
          first = false;
        }
      }
      (void)run.app->GoOffline();
      run.app->WriteProfile();
    }
    CheckProfile(when + ", at the end");
    CheckLog(when + ", at the end");
    CheckFiles(required, when);
    if (HasFailure()) break;
  }
}

// Protocols back to back in one read, each file with a header: the profile names a file only
// once the file's folder entry and its header are on the disk, whichever change the power
// goes at.
TEST_F(PowerCutTest, AFileTheProfileNamesHoldsItsHeaderAfterEveryCut) {
  const std::string profile =
      "[Data]\nDir=" + kData + "\n[Devices]\nCOM1=/dev/fake-counter\n[Headers]\nHead0=Head\n";
  const std::vector<std::string> reads = {
      "05,1,1,100,2\r\n05,EOP,2\r\n03,3,1,100,2\r\n03,EOP,4\r\n07,5,1,100,2\r\n",
      "07,6,1,100,2\r\n07,EOP,7\r\n"};
  auto prepare = [&](PowerCutFileSystem& disk) {
    disk.Reset();
    for (const char* dir : {"/lab", "/lab/data", "/lab/home", "/lab/config"}) disk.PutDirectory(dir);
    disk.PutFile(kProfile, profile);
  };
  int changes = 0;
  {
    PowerCutFileSystem probe;
    prepare(probe);
    probe.CutAt(0);
    ProgramRun run(probe);
    for (const std::string& bytes : reads) run.Receive(bytes);
    changes = probe.Changes();
  }
  ASSERT_GT(changes, 10);

  std::set<std::string> named;
  for (int cut = 1; cut <= changes; ++cut) {
    prepare(files);
    files.CutAt(cut);
    {
      ProgramRun run(files);
      for (std::size_t i = 0; i < reads.size() && !files.IsCut(); ++i) run.Receive(reads[i]);
    }
    files.Restore();
    const std::string when = "cut at change " + std::to_string(cut);
    IniStore ini(files, kProfile);
    if (ini.GetInt("PowRec", "Recover", 0) != 1) continue;
    const std::string last = ini.GetString("PowRec", "LastFile", "");
    named.insert(last);
    std::string content;
    ASSERT_TRUE(files.ReadLive(last, content)) << when << ": Recover=1 names " << last;
    EXPECT_EQ(content.substr(0, 6), "Head\r\n") << when << ": " << last;
  }
  // Each protocol's file was named at some cut.
  EXPECT_EQ(named.size(), 3u);
}

// The program with its raw archive, as the front ends run it: the receiver reads through the
// recording device; the archive's clock goes on a second a read, across the runs.
class ArchivedRun : public PowerCutRun {
 public:
  ArchivedRun(PowerCutFileSystem& disk, FakeAuditClock& utc) : PowerCutRun(disk, kProfile) {
    serialDevice = &m_recording;
    Start([&] {
      archive = std::make_unique<RawArchive>(*app, utc);
      m_recording.SetArchive(archive.get());
    });
  }
  ~ArchivedRun() { m_recording.SetArchive(nullptr); }
  using PowerCutRun::Receive;
  void Receive(const std::string& bytes, FakeAuditClock& utc) {
    utc.ms += 1000;
    Receive(bytes);
  }

  std::unique_ptr<RawArchive> archive;

 private:
  RecordingSerialDevice m_recording{serial};
};

// The bytes of the archive's reads, in order; `torn` gets the bytes after its last whole record.
std::string ArchivedBytes(const PowerCutFileSystem& disk, const std::string& path, std::size_t& torn, bool& header) {
  std::string content;
  torn = 0;
  header = true;
  if (!disk.ReadLive(path, content)) return {};
  const raw::RawContent archive = raw::Decode(content);
  if (!archive.bArchive) {
    // Only a header the cut tore may stand there.
    header = content.size() < raw::kHeaderSize && raw::EncodeHeader().compare(0, content.size(), content) == 0;
    torn = content.size();
    return {};
  }
  torn = archive.nTornBytes;
  std::string bytes;
  for (const raw::RawRecord& record : archive.records) {
    if (record.kind == raw::RawKind::kRead) bytes += record.bytes;
  }
  return bytes;
}

// After a cut the archive holds, whole and once, every read up to some point: at least those of
// the drains that had finished, at most what was read; the next start cuts a torn tail off and
// appends the next run's reads behind it.
TEST_F(PowerCutTest, EveryCutLeavesTheArchiveWholeUpToItsLastRecordAndTheRestartContinuesIt) {
  FakeAuditClock utc;
  const std::string archive = kData + "RAW/" + raw::DayName(utc.ms + 1000) + ".QRW";
  auto prepare = [&](PowerCutFileSystem& disk) {
    disk.Reset();
    for (const char* dir : {"/lab", "/lab/data", "/lab/home", "/lab/config"}) disk.PutDirectory(dir);
    disk.PutFile(kProfile, "[Data]\nDir=" + kData + "\n[Devices]\nCOM1=/dev/fake-counter\n");
  };
  int changes = 0;
  {
    PowerCutFileSystem probe;
    prepare(probe);
    probe.CutAt(0);
    FakeAuditClock clock;
    ArchivedRun run(probe, clock);
    for (const Delivery& d : output) run.Receive(d.bytes, clock);
    changes = probe.Changes();
  }
  ASSERT_GT(changes, 20);

  for (int cut = 1; cut <= changes; ++cut) {
    prepare(files);
    const std::string when = "cut at change " + std::to_string(cut);
    FakeAuditClock clock;
    std::string finished;  // the reads of the drains that ended before the cut
    std::string read;      // every read
    std::size_t next = 0;
    files.CutAt(cut);
    {
      ArchivedRun run(files, clock);
      for (; next < output.size() && !files.IsCut(); ++next) {
        run.Receive(output[next].bytes, clock);
        read += output[next].bytes;
        if (!files.IsCut()) finished = read;
      }
    }
    files.Restore();
    std::size_t torn = 0;
    bool header = true;
    const std::string kept = ArchivedBytes(files, archive, torn, header);
    EXPECT_TRUE(header) << when << ": the file holds something else than the archive's header";
    EXPECT_EQ(read.compare(0, kept.size(), kept), 0) << when << ": the archive holds what was never read, or twice";
    EXPECT_EQ(kept.compare(0, finished.size(), finished), 0) << when << ": a finished drain's reads are gone";

    while (next < output.size() && !output[next].startsLine) ++next;
    std::string later;
    {
      ArchivedRun run(files, clock);
      for (; next < output.size(); ++next) {
        run.Receive(output[next].bytes, clock);
        later += output[next].bytes;
      }
      (void)run.app->GoOffline();
    }
    const std::string all = ArchivedBytes(files, archive, torn, header);
    EXPECT_EQ(torn, 0u) << when << ": the torn tail is still there";
    EXPECT_TRUE(BytesEqual(kept + later, all)) << when;
    if (HasFailure()) break;
  }
}

}  // namespace
