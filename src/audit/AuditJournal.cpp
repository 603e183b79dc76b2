/*
 * Appends chained entries to month files and recovers the end of the chain at the start. Open has
 * to come first: it finds the last entry, sets a torn one aside and records what it found through
 * Append itself. Append numbers and links an entry in memory, then queues its finished line;
 * WriteWaiting puts the queue on disk in order. The hash and number of the last entry therefore
 * describe the last one queued, which may not be on disk yet.
 */
#include "audit/AuditJournal.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/FileSystem.h"

namespace {

// "202612.jsonl": six digits and the extension.
bool IsMonthFileName(const std::string& name) {
  static const std::string kExtension = ".jsonl";
  if (name.size() != 6 + kExtension.size()) return false;
  if (name.compare(6, std::string::npos, kExtension) != 0) return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

AuditIdentity SystemAuditIdentity(const std::string& program) {
  AuditIdentity identity;
  identity.program = program;
  identity.version = QUORVIX_VERSION;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The account of the effective user comes first; the login name of the terminal session is only
  // the fallback.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    identity.user = found->pw_name;
  } else if (const char* login = getlogin(); login != nullptr) {
    identity.user = login;
  }
  char host[256] = {};
  // One byte less than the zeroed buffer is offered, so the name stays terminated even when it is
  // cut.
  if (gethostname(host, sizeof host - 1) == 0) identity.host = host;
  return identity;
}

AuditJournal::AuditJournal(IFileSystem& files, const IAuditClock& clock, AuditIdentity identity)
    : m_files(files), m_clock(clock), m_identity(std::move(identity)) {}

std::vector<std::string> AuditJournal::MonthFiles() const {
  std::vector<std::string> paths;
  std::vector<DirectoryEntry> found;
  // A folder that cannot be listed, as before the first entry, gives no files.
  if (!m_files.ListDirectory(m_dataDir + audit::kFolder, found)) return paths;
  for (const DirectoryEntry& entry : found) {
    if (entry.bRegular && IsMonthFileName(entry.name)) {
      paths.push_back(m_dataDir + audit::kFolder + "/" + entry.name);
    }
  }
  // Open and Verify need the oldest file first; the fixed-width names make text order the order of
  // time.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Entries record paths without the data directory: with "/data/" as that directory,
// "/data/AUDIT/202612.jsonl" becomes "AUDIT/202612.jsonl". Open compares recorded breaks in this
// form.
std::string AuditJournal::Relative(const std::string& path) const {
  if (!m_dataDir.empty() && path.compare(0, m_dataDir.size(), m_dataDir) == 0) {
    return path.substr(m_dataDir.size());
  }
  return path;
}

// Starts afresh: lines still waiting from before are dropped, and the chain's end is taken from
// the files. `entries` receives what was read, without the entries this call appends itself.
void AuditJournal::Open(const std::string& dataDir, std::vector<audit::Entry>* entries) {
  m_dataDir = dataDir;
  if (!m_dataDir.empty() && m_dataDir.back() != '/') m_dataDir += '/';
  m_bOpen = true;
  m_lastHash = audit::kZeroHash;
  m_lastSeq = 0;
  m_waiting.clear();
  m_lineFeedFirst.clear();

  const std::vector<std::string> paths = MonthFiles();
  nlohmann::json torn;
  // Every line that parses, for the caller and for the chain's end; the last file's last line
  // is looked at for a torn entry.
  audit::Entry last;
  bool haveLast = false;
  std::vector<audit::Entry> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string content;
    // Skipped here, but Verify below reports the file as one that cannot be read.
    if (!ReadWholeFile(m_files, paths[i], content, OpenMode::kReadUnlocked)) continue;
    std::size_t start = 0;
    std::uint64_t lineNo = 0;
    while (start < content.size()) {
      ++lineNo;
      const std::size_t end = content.find('\n', start);
      const std::string line =
          content.substr(start, end == std::string::npos ? std::string::npos : end - start);
      audit::Entry entry;
      const bool parses = audit::ParseLine(line, entry);
      const bool lastLine = end == std::string::npos || end + 1 == content.size();
      // A final line without its line feed counts as torn even if it parses, because the write did
      // not finish.
      if (i + 1 == paths.size() && lastLine && (end == std::string::npos || !parses)) {
        // The number the torn entry should have had; it names the file kept aside: after entry 41
        // the name ends in ".torn-42".
        const std::uint64_t seq = (haveLast ? last.seq : 0) + 1;
        torn = {{"file", Relative(paths[i])},
                {"line", lineNo},
                {"bytes", content.size() - start},
                {"kept", Relative(KeepTornEntryAside(paths[i], content, start, seq))}};
        break;
      }
      if (parses) {
        last = entry;
        haveLast = true;
        seen.push_back(std::move(entry));
      }
      start = end + 1;
    }
  }

  // Runs after the torn bytes were dealt with, so a successful cut is not reported as a break. If
  // the cut failed, the bytes are still there and are found.
  const audit::Check check = audit::Verify(m_files, paths);
  if (entries) *entries = seen;
  // The chain goes on from the last entry that parses, even beyond a break, so new entries link to
  // what is on disk and numbers are not used again. This must be set before the first Append
  // below.
  if (haveLast) {
    m_lastHash = last.hash;
    m_lastSeq = last.seq;
  } else if (!check.whole) {
    m_lastHash = check.lastHash;
    m_lastSeq = check.lastSeq;
  }
  if (!torn.is_null()) (void)Append("audit-torn", torn);
  // Torn entries kept aside by a start that was cut before it could record them.
  std::set<std::string> recorded;
  // The entry just appended is not in `seen`, so its file is added by hand; otherwise the loop
  // over the folder would record it a second time.
  if (!torn.is_null()) recorded.insert(torn["kept"].get<std::string>());
  for (const audit::Entry& entry : seen) {
    if (entry.event != "audit-torn") continue;
    const nlohmann::json details = nlohmann::json::parse(entry.details, nullptr, false);
    if (details.is_object() && details.contains("kept") && details["kept"].is_string()) {
      recorded.insert(details["kept"].get<std::string>());
    }
  }
  std::vector<DirectoryEntry> found;
  if (m_files.ListDirectory(m_dataDir + audit::kFolder, found)) {
    std::sort(found.begin(), found.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    for (const DirectoryEntry& file : found) {
      // "202612.jsonl.torn-42" is split at the mark, and the part before it must be a month file's
      // name.
      const std::size_t mark = file.name.find(".torn-");
      if (!file.bRegular || mark == std::string::npos || !IsMonthFileName(file.name.substr(0, mark))) {
        continue;
      }
      const std::string kept = std::string(audit::kFolder) + "/" + file.name;
      if (recorded.count(kept) != 0) continue;
      (void)Append("audit-torn", {{"file", std::string(audit::kFolder) + "/" + file.name.substr(0, mark)},
                                  {"bytes", file.nSize},
                                  {"kept", kept}});
    }
  }
  // A break that an earlier start recorded is not recorded again at every start.
  const auto alreadyRecorded = [&] {
    // Verify stops at the first break, so the same one turns up at each start. File, line and
    // reason together identify it.
    for (const audit::Entry& entry : seen) {
      if (entry.event != "audit-broken") continue;
      const nlohmann::json details = nlohmann::json::parse(entry.details, nullptr, false);
      if (details.is_object() && details.value("file", "") == Relative(check.file) &&
          details.value("line", std::uint64_t{0}) == check.line &&
          details.value("reason", "") == check.reason) {
        return true;
      }
    }
    return false;
  };
  if (!check.whole && !alreadyRecorded()) {
    (void)Append("audit-broken", {{"file", Relative(check.file)},
                                  {"line", check.line},
                                  {"seq", check.seq},
                                  {"reason", check.reason}});
  }
}

// `goodLength` is the offset where the torn line begins. Returns the path of the file kept aside,
// also when the journal could not be cut afterwards, or an empty string when that file could not
// be created.
std::string AuditJournal::KeepTornEntryAside(const std::string& path, const std::string& content,
                                             std::size_t goodLength, std::uint64_t seq) {
  // The torn bytes go to a file of their own first; only once that is on the disk is the
  // journal cut back to its last whole entry. A cut in between leaves both: the next start
  // keeps the same bytes aside again, under the next free name.
  std::string aside = path + ".torn-" + std::to_string(seq);
  for (int n = 2; m_files.Exists(aside); ++n) {
    aside = path + ".torn-" + std::to_string(seq) + "-" + std::to_string(n);
  }
  // Until the cut is made, the next entry starts on a line of its own.
  m_lineFeedFirst = path;
  std::unique_ptr<IFile> kept = m_files.Open(aside, OpenMode::kCreateNew);
  if (!kept) return "";
  const bool written = kept->Write(content.data() + goodLength, content.size() - goodLength) &&
                       kept->Sync();
  (void)kept->Close();
  // Leaving here keeps the journal uncut, because the copy is not yet certain to survive a power
  // cut.
  if (!written || !SyncFolderOf(m_files, aside)) return aside;
  std::unique_ptr<IFile> journal = m_files.Open(path, OpenMode::kWriteExisting);
  if (!journal) return aside;
  // Only a cut that has reached the disk lifts the mark; until then the next line written to this
  // file gets a line feed in front.
  if (journal->Truncate(static_cast<std::int64_t>(goodLength)) && journal->Sync()) {
    m_lineFeedFirst.clear();
  }
  (void)journal->Close();
  return aside;
}

// False after Open does not mean that the entry is lost: it stays queued, and the next call tries
// again. Before Open nothing is queued.
bool AuditJournal::Append(const std::string& event, const nlohmann::json& details) {
  if (!m_bOpen) return false;
  const std::int64_t ms = m_clock.NowMs();
  const audit::Moment moment = audit::MomentOf(ms, m_clock.OffsetSeconds(ms));
  audit::Entry entry;
  entry.seq = m_lastSeq + 1;
  entry.time = moment.utc;
  entry.local = moment.local;
  entry.user = m_identity.user;
  entry.host = m_identity.host;
  entry.program = m_identity.program;
  entry.version = m_identity.version;
  entry.event = event;
  // Anything but an object becomes {}, since ParseLine accepts only an object as details.
  entry.details = (details.is_object() ? details : nlohmann::json::object())
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  entry.prev = m_lastHash;
  entry.hash = audit::HashOf(entry);
  // Advanced before the write, so that an entry made while the disk fails links to the one still
  // waiting ahead of it.
  m_lastHash = entry.hash;
  m_lastSeq = entry.seq;
  // The file is fixed now, by the UTC month of the entry: one made in the last minute of December
  // still goes to December's file when it is written in January.
  m_waiting.push_back({m_dataDir + audit::MonthFileName(moment.year, moment.month),
                       audit::LineOf(entry) + "\n"});
  return WriteWaiting();
}

// Works from the front and stops at the first failure, keeping the order the chain depends on.
// True means that the queue is empty.
bool AuditJournal::WriteWaiting() {
  const std::string folder = m_dataDir + audit::kFolder;
  while (!m_waiting.empty()) {
    const Waiting& next = m_waiting.front();
    if (!m_files.IsDirectory(folder)) {
      // The second look accepts a folder that appeared between the first check and the attempt to
      // make it.
      if (!m_files.MakeDirectory(folder) && !m_files.IsDirectory(folder)) return false;
      if (!SyncFolderOf(m_files, folder)) return false;
    }
    const bool isNew = !m_files.Exists(next.path);
    std::unique_ptr<IFile> file =
        m_files.Open(next.path, isNew ? OpenMode::kCreateNew : OpenMode::kWriteExisting);
    if (!file || !file->SeekToEnd()) return false;
    // The length to cut back to if the write or its sync fails.
    const std::int64_t before = file->Size();
    const std::string line = (next.path == m_lineFeedFirst ? "\n" : "") + next.line;
    if (!file->Write(line.data(), line.size()) || !file->Sync()) {
      // Nothing half-written stays behind a later entry.
      if (before >= 0 && file->Truncate(before)) (void)file->Sync();
      (void)file->Close();
      return false;
    }
    if (next.path == m_lineFeedFirst) m_lineFeedFirst.clear();
    const bool closed = file->Close();
    // Copied because `next` refers to the element erased below.
    const std::string path = next.path;
    // The line is already synced, so it leaves the queue even if closing or syncing the folder
    // fails; kept, it would be written twice.
    m_waiting.erase(m_waiting.begin());
    if (!closed || (isNew && !SyncFolderOf(m_files, path))) return false;
  }
  return true;
}
