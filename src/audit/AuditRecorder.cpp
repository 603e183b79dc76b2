/*
 * Turns the program's events into journal entries: OnEvent() picks the entry by the event's kind,
 * builds its details as JSON and hands them to the journal. The start event opens the journal and
 * compares the current settings with those replayed from the entries already in it. A recovery is
 * held back in a flag until a later event names its file or ends the wait. The results of Append()
 * are dropped, because the journal keeps an entry it could not write and puts it before the next
 * one.
 */
#include "audit/AuditRecorder.h"

#include <cstring>

#include "app/CQuorvixApp.h"
#include "audit/Sha256.h"
#include "platform/FileSystem.h"

using nlohmann::json;

std::string AppAuditSource::DataDir() const { return m_app.GetDataDir(); }

std::vector<IniEntry> AppAuditSource::Settings() const { return m_app.ProfileEntries(); }

AuditRecorder::AuditRecorder(AuditJournal& journal, const IAuditSource& source,
                             IFileSystem& files)
    : m_journal(journal), m_source(source), m_files(files) {}

// The directory ends in '/', so the prefix test does not mistake a sibling: with "/data/",
// "/data/LOG/a.txt" becomes "LOG/a.txt" while "/database/a.txt" stays whole.
std::string AuditRecorder::Relative(std::string_view path) const {
  const std::string& dir = m_journal.DataDir();
  if (!dir.empty() && path.substr(0, dir.size()) == dir) return std::string(path.substr(dir.size()));
  return std::string(path);
}

// Replays the entries in order, so a later value replaces an earlier one: a start with Baud 2400
// and then a change to 9600 leaves 9600.
AuditRecorder::SettingTexts AuditRecorder::LastRecordedSettings(
    const std::vector<audit::Entry>& entries) {
  SettingTexts known;
  for (const audit::Entry& entry : entries) {
    if (entry.event != "start" && entry.event != "setting-changed") continue;
    // With exceptions off, text that does not parse gives a discarded value, which is no object,
    // so the entry is skipped.
    const json details = json::parse(entry.details, nullptr, false);
    if (!details.is_object()) continue;
    if (entry.event == "start") {
      const auto settings = details.find("settings");
      if (settings == details.end() || !settings->is_object()) continue;
      // A start holds a full snapshot, so older keys it lacks must go. Clearing waits until the
      // settings prove to be an object; a start without them leaves what is known.
      known.clear();
      for (const auto& [section, keys] : settings->items()) {
        if (!keys.is_object()) continue;
        for (const auto& [key, value] : keys.items()) {
          if (value.is_string()) known[section][key] = value.get<std::string>();
        }
      }
    } else {
      const auto section = details.find("section");
      const auto key = details.find("key");
      const auto value = details.find("new");
      if (section == details.end() || key == details.end() || value == details.end() ||
          !section->is_string() || !key->is_string() || !value->is_string()) {
        continue;
      }
      known[section->get<std::string>()][key->get<std::string>()] = value->get<std::string>();
    }
  }
  return known;
}

void AuditRecorder::Start() {
  std::vector<audit::Entry> entries;
  // Opening comes before the first Append() and yields the earlier entries, which the comparison
  // needs as they were before this start.
  m_journal.Open(m_source.DataDir(), &entries);
  const SettingTexts known = LastRecordedSettings(entries);
  const std::vector<IniEntry> settings = m_source.Settings();
  json snapshot = json::object();
  for (const IniEntry& setting : settings) snapshot[setting.section][setting.key] = setting.value;
  // Whether the run before recorded its stop (null: no run before): a cut or a kill shows.
  json stopped = nullptr;
  if (!entries.empty()) stopped = entries.back().event == "stop";
  (void)m_journal.Append("start", {{"settings", snapshot}, {"stopped", stopped}});
  for (const IniEntry& setting : settings) {
    const auto section = known.find(setting.section);
    // A section or key the journal has not recorded has no old text to report; the snapshot in the
    // start entry records it.
    if (section == known.end()) continue;
    const auto key = section->second.find(setting.key);
    if (key == section->second.end() || key->second == setting.value) continue;
    (void)m_journal.Append("setting-changed", {{"section", setting.section},
                                               {"key", setting.key},
                                               {"old", key->second},
                                               {"new", setting.value},
                                               {"via", "profile"}});
  }
}

void AuditRecorder::RecordRecovery(const json& file) {
  // Cleared here so that one recovery gives one entry, at whichever comes first of protocol start,
  // offline and stop.
  m_bRecoveryPending = false;
  (void)m_journal.Append("recovery", {{"file", file}});
}

void AuditRecorder::OnEvent(const ProgramEvent& event) {
  switch (event.kind) {
    case EventKind::kStarted:
      Start();
      break;
    case EventKind::kStopped:
      if (m_bRecoveryPending) RecordRecovery(nullptr);
      (void)m_journal.Append("stop", {{"exit", event.error}});
      break;
    case EventKind::kOnline:
      (void)m_journal.Append("online", json::object());
      break;
    case EventKind::kOffline:
      if (m_bRecoveryPending) RecordRecovery(nullptr);
      (void)m_journal.Append("offline", json::object());
      break;
    case EventKind::kDeviceLost:
      (void)m_journal.Append("device-lost", json::object());
      break;
    case EventKind::kDeviceBack:
      (void)m_journal.Append("device-back", json::object());
      break;
    case EventKind::kPowerFailRecovery:
      // The profile names the file; it is read at the protocol that continues it rather than
      // read here once more.
      m_bRecoveryPending = true;
      break;
    case EventKind::kProtocolStarted:
      // The recovery goes ahead of the protocol that continues it, and both entries carry the same
      // relative file.
      if (m_bRecoveryPending) RecordRecovery(Relative(event.path));
      (void)m_journal.Append("protocol-started", {{"protocol", event.protocol},
                                                  {"format", event.format},
                                                  {"file", Relative(event.path)}});
      break;
    case EventKind::kProtocolFinished: {
      json details = {{"protocol", event.protocol}, {"file", Relative(event.path)}};
      std::string hex;
      std::int64_t size = 0;
      // Reads the file as it stands now; size and hash are recorded together or, on failure,
      // replaced by the error.
      if (audit::Sha256OfFile(m_files, std::string(event.path), hex, &size)) {
        details["size"] = size;
        details["sha256"] = hex;
      } else {
        details["error"] = m_files.LastError();
      }
      (void)m_journal.Append("protocol-finished", details);
      break;
    }
    case EventKind::kOutputFaultStarted:
      (void)m_journal.Append("output-fault", {{"file", Relative(event.path)},
                                              {"error", event.error},
                                              {"reason", std::strerror(event.error)}});
      break;
    case EventKind::kOutputFaultEnded:
      (void)m_journal.Append("output-resumed",
                             {{"file", Relative(event.path)}, {"lost", event.lines}});
      break;
    case EventKind::kSettingChanged: {
      const json details = {{"section", event.section},
                            {"key", event.key},
                            {"old", event.oldValue},
                            {"new", event.newValue},
                            {"via", "dialog"}};
      (void)m_journal.Append("setting-changed", details);
      // The entry above went to the old journal; the same details are repeated in the new one. The
      // IsOpen() test keeps a change told before the start from opening a journal early.
      if (event.section == "Data" && event.key == "Dir" && m_journal.IsOpen()) {
        m_journal.Open(std::string(event.newValue));
        (void)m_journal.Append("setting-changed", details);
      }
      break;
    }
    case EventKind::kLogEntriesDeleted:
      (void)m_journal.Append("log-entries-deleted",
                             {{"count", event.lines}, {"first", event.text}, {"last", event.lastText}});
      break;
    default:
      break;
  }
}
