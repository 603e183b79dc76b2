/*
 * Runs the two commands that work on raw archives. Printing decodes one archive and writes it as
 * text; replaying joins the records of several archives and plays them through a whole CQuorvixApp
 * whose clock and serial device are driven by the records. Both read their archives through
 * Load(), which tells its own failure, and return kExitUsage for wrong arguments so that the
 * caller can show the usage text. A torn end stops neither: the whole records are used and the
 * exit code becomes kExitTorn.
 */
#include "capture/RawCommands.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "app/CQuorvixApp.h"
#include "app/IniStore.h"
#include "audit/AuditClock.h"
#include "capture/CaptureOutput.h"
#include "capture/HeadlessUserInterface.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PosixFileSystem.h"
#include "raw/RawFormat.h"
#include "raw/RawPrint.h"
#include "raw/RawReplay.h"
#include "reception/CCommReceiver.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitTorn = 3;
constexpr int kFinishMs = 500;
constexpr auto kProgressEvery = std::chrono::seconds(5);

// Ends a command with its reason. Finish() gives the text up to kFinishMs to get out, so the
// caller returns the code straight away and writes nothing more.
int Fail(CaptureOutput& errors, const std::string& text, int code = 1) {
  errors.Message(Severity::kError, text);
  errors.Finish(kFinishMs);
  return code;
}

// The archive at `path`; false (told) when it cannot be read or is none.
bool Load(PosixFileSystem& files, const std::string& path, raw::RawContent& content, CaptureOutput& errors) {
  std::string bytes;
  // Read without a lock, so an archive that is still being written can be read too.
  if (!ReadWholeFile(files, path, bytes, OpenMode::kReadUnlocked)) {
    errors.Message(Severity::kError, path + ": cannot be read");
    return false;
  }
  content = raw::Decode(bytes);
  if (!content.bArchive) {
    errors.Message(Severity::kError, path + ": not a raw archive (its header is missing or damaged)");
    return false;
  }
  return true;
}

// The count of whole records is also the number of the last one: 12 whole records and 7 bytes left
// over read "7 bytes after record 12".
void TellTorn(const std::string& path, const raw::RawContent& content, CaptureOutput& errors) {
  errors.Message(Severity::kError, path + ": ends in a torn record (" + std::to_string(content.nTornBytes) +
                                       " bytes after record " + std::to_string(content.records.size()) + ")");
}

// Resolves links, relative parts and a trailing slash so that two spellings of one folder compare
// equal. A path that cannot be resolved, such as one that does not exist, comes back as given.
// realpath() allocates the result, hence the free().
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

}  // namespace

int PrintRawCommand(const std::vector<std::string>& args, CaptureOutput& errors) {
  std::string path;
  raw::PrintOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--hex") {
      options.bHex = true;
    } else if (arg == "--from" || arg == "--to") {
      if (i + 1 >= args.size()) return kExitUsage;
      // The reference picks the bound to fill. The ++i below consumes the value, so the loop does
      // not take it for the file, and args[i] in the message is then the value itself.
      std::int64_t& ms = arg == "--from" ? options.fromMs : options.toMs;
      if (!raw::ParseTime(args[++i], ms)) return Fail(errors, args[i] + ": not a time (2026-12-25T14:02:33)", kExitUsage);
    } else if (path.empty() && arg.rfind("--", 0) != 0) {
      // Once a file is named, a second plain argument falls through to the usage error.
      path = arg;
    } else {
      return kExitUsage;
    }
  }
  if (path.empty()) return kExitUsage;
  PosixFileSystem files;
  raw::RawContent content;
  if (!Load(files, path, content, errors)) return Fail(errors, "nothing printed");
  const SystemAuditClock zone;
  const std::string text = raw::PrintText(content, options, zone);
  // Written by length, so a zero byte would not cut the text short. The flush below puts the
  // listing out before the message on a torn end.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (content.nTornBytes != 0) {
    TellTorn(path, content, errors);
    errors.Finish(kFinishMs);
    return kExitTorn;
  }
  errors.Finish(kFinishMs);
  return 0;
}

int ReplayCommand(const std::vector<std::string>& args, CaptureOutput& errors) {
  std::vector<std::string> archives;
  std::string dataDir;
  std::string profilePath = DefaultProfilePath();
  bool intoLive = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--data" || arg == "--profile") {
      // An empty value counts as wrong usage, as a missing one does; for --data, an empty string
      // means "not given" further down.
      if (i + 1 >= args.size() || args[i + 1].empty()) return kExitUsage;
      (arg == "--data" ? dataDir : profilePath) = args[++i];
    } else if (arg == "--into-live") {
      intoLive = true;
    } else if (arg.rfind("--", 0) != 0) {
      archives.push_back(arg);
    } else {
      return kExitUsage;
    }
  }
  if (archives.empty() || dataDir.empty()) return kExitUsage;
  // back() needs a string that is not empty, which the check above ensures. "/tmp/x" becomes
  // "/tmp/x/".
  if (dataDir.back() != '/') dataDir += '/';

  PosixFileSystem files;
  std::vector<raw::RawRecord> records;
  bool torn = false;
  // Every archive is loaded before any folder is made, so one that cannot be read leaves the disk
  // as it was. Records are joined in the order of the arguments and not sorted here, which is why
  // the oldest archive must come first.
  for (const std::string& path : archives) {
    raw::RawContent content;
    if (!Load(files, path, content, errors)) return Fail(errors, "nothing replayed");
    if (content.nTornBytes != 0) {
      TellTorn(path, content, errors);
      torn = true;
    }
    for (raw::RawRecord& record : content.records) records.push_back(std::move(record));
  }

  // The profile's output settings, in a copy that names DIR and resumes nothing: the replay
  // never writes the profile it was given.
  std::string profileText;
  // A missing profile is no error: the text stays empty and the copy holds only the keys set
  // below. One that exists but cannot be read ends the replay.
  if (files.Exists(profilePath) && !ReadWholeFile(files, profilePath, profileText, OpenMode::kReadUnlocked)) {
    return Fail(errors, profilePath + ": cannot be read");
  }
  const std::string home = HomeDirectory();
  const std::string liveDir = IniStore(files, profilePath).GetString("Data", "Dir", home);
  // mkdir() also fails when the folder is already there, which is fine. It makes only the last
  // part of the path, so the parent must exist. This comes before the comparison below because
  // RealPath() can resolve only a folder that exists.
  if (::mkdir(dataDir.c_str(), 0777) != 0 && !files.IsDirectory(dataDir)) {
    return Fail(errors, dataDir + ": cannot be made");
  }
  if (RealPath(liveDir) == RealPath(dataDir) && !intoLive) {
    return Fail(errors, dataDir + " is the profile's data directory: give --into-live to replay into it");
  }
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp() replaces the six X in place, so from then on
  // scratch holds the name of the folder made.
  std::string scratch = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/quorvix-replay-XXXXXX";
  if (::mkdtemp(scratch.data()) == nullptr) return Fail(errors, "cannot make a folder for the replay's profile");
  const std::string replayProfile = scratch + "/QUORVIX.INI";
  {
    auto file = files.Open(replayProfile, OpenMode::kCreateNew);
    // Closed explicitly, so that a failing close is noticed and the text is complete before
    // IniStore changes the file.
    if (!file || !file->Write(profileText.data(), profileText.size()) || !file->Close()) {
      return Fail(errors, "cannot write the replay's profile");
    }
    IniStore copy(files, replayProfile);
    (void)copy.WriteStrings({{"Data", "Dir", dataDir}, {"PowRec", "Recover", "0"}});
  }

  int code = torn ? kExitTorn : 0;
  {
    // The application is given pointers to the clock, the device and the user interface, so they
    // are declared before it and destroyed after it. The block ends the application before its
    // profile is removed.
    ReplayClock clock;
    ReplaySerialDevice device(records, clock);
    HeadlessUserInterface ui(errors);
    CQuorvixApp app(AppPlatform{&files, &clock, &ui, &device, replayProfile, home});
    CCommReceiver receiver(app);
    app.SetCommTarget(&receiver);
    // Set before InitInstance(), so the start already runs at the time of the first record.
    // Without records front() must not be called.
    if (!records.empty()) clock.Set(records.front().ms);
    app.InitInstance("");
    RawReplay replay(app, device, clock);
    auto last = std::chrono::steady_clock::now();
    std::uint64_t finished = 0;
    // The count is kept on each call, even when no message is due. Progress is timed by the real
    // steady clock, as the replay's own clock follows the records: at most one message in five
    // seconds.
    replay.Play(records, [&](std::int64_t ms, std::uint64_t protocols) {
      finished = protocols;
      const auto now = std::chrono::steady_clock::now();
      if (now - last < kProgressEvery) return;
      last = now;
      errors.Message(Severity::kInfo, "replay: " + raw::DayName(ms) + ", " + std::to_string(protocols) +
                                          " protocols done");
    });
    (void)app.ExitInstance(0);
    errors.Message(Severity::kInfo, "replayed " + std::to_string(records.size()) + " records, " +
                                        std::to_string(finished) + " protocols into " + dataDir);
  }
  (void)files.Remove(replayProfile);
  (void)::rmdir(scratch.c_str());
  errors.Finish(kFinishMs);
  return code;
}
