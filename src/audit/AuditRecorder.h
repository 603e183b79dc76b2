#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/IniStore.h"
#include "audit/AuditJournal.h"
#include "events/ProgramEvents.h"

class CQuorvixApp;
class IFileSystem;

// What the recorder asks of the program: the data directory and the settings as the profile
// holds them (section, key, text), at the moment it asks.
class IAuditSource {
 public:
  virtual ~IAuditSource() = default;
  [[nodiscard]] virtual std::string DataDir() const = 0;
  [[nodiscard]] virtual std::vector<IniEntry> Settings() const = 0;
};

// The application as the recorder's source.
class AppAuditSource final : public IAuditSource {
 public:
  explicit AppAuditSource(const CQuorvixApp& app) : m_app(app) {}
  [[nodiscard]] std::string DataDir() const override;
  [[nodiscard]] std::vector<IniEntry> Settings() const override;

 private:
  const CQuorvixApp& m_app;
};

// The listener of the program's events that records them in the audit journal. Each entry is
// on the disk when OnEvent returns, so before the program goes on with what it told (a setting
// is told before the profile is written). The entries and their details:
//
//   kStarted            "start"  {"settings": {"Section": {"Key": "text", ...}, ...},
//                       "stopped": whether the run before recorded its "stop" (null when the
//                       journal was empty)}, after the journal is opened and checked
//                       ("audit-torn", "audit-broken"); then a
//                       "setting-changed" {"section","key","old","new","via":"profile"} for each
//                       setting whose text differs from what the journal last recorded (the last
//                       "start"'s settings with the setting changes after it)
//   kStopped            "stop" {"exit": code}
//   kOnline             "online" {}
//   kOffline            "offline" {}
//   kDeviceLost/Back    "device-lost" {}, "device-back" {}
//   kPowerFailRecovery  "recovery" {"file": the continued file}, recorded at the protocol that
//                       continues it (the next kProtocolStarted), or {"file": null} when the
//                       program goes offline or stops first
//   kProtocolStarted    "protocol-started" {"protocol","format","file"}
//   kProtocolFinished   "protocol-finished" {"protocol","file","size","sha256"}, the file's bytes
//                       as filed (it is synced when the event is told); {"error": errno} instead
//                       of size and sha256 when it cannot be read
//   kOutputFaultStarted "output-fault" {"file","error","reason"}
//   kOutputFaultEnded   "output-resumed" {"file","lost"}
//   kSettingChanged     "setting-changed" {"section","key","old","new","via":"dialog"}; a change
//                       of [Data] Dir is recorded in the old journal, and in the new one, which
//                       the journal follows from then on
//   kLogEntriesDeleted  "log-entries-deleted" {"count","first","last"}
// A "file" is relative to the data directory when it lies below it.
class AuditRecorder final : public IProgramObserver {
 public:
  AuditRecorder(AuditJournal& journal, const IAuditSource& source, IFileSystem& files);
  void OnEvent(const ProgramEvent& event) override;

  // The settings that the entries, oldest first, last recorded.
  using SettingTexts = std::map<std::string, std::map<std::string, std::string>>;
  [[nodiscard]] static SettingTexts LastRecordedSettings(const std::vector<audit::Entry>& entries);

 private:
  void Start();
  void RecordRecovery(const nlohmann::json& file);
  [[nodiscard]] std::string Relative(std::string_view path) const;

  AuditJournal& m_journal;
  const IAuditSource& m_source;
  IFileSystem& m_files;
  bool m_bRecoveryPending = false;
};
