#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/CaptureOutput.h"
#include "events/ProgramEvents.h"

class CQuorvixApp;

// Under the journal, the events an administrator filters for are journal entries of their own,
// beside the messages of standard error: QUORVIX_EVENT (below), QUORVIX_PROTOCOL ("05"),
// QUORVIX_FILE (the protocol's file) where they are known, and a MESSAGE_ID per event that the
// catalog quorvix.catalog explains (`journalctl -x`). Its ids are the table below; the catalog
// holds one entry per id.
//
// A listener of the events that writes only to the journal: outside it nothing is subscribed.
class JournalEvents final : public IProgramObserver {
 public:
  struct Kind {
    EventKind event;
    const char* name;       // QUORVIX_EVENT
    const char* messageId;  // MESSAGE_ID, 32 hexadecimal digits
    Severity severity;
  };
  // Every event that makes an entry, in the order of the catalog.
  static const std::vector<Kind>& Kinds();

  struct Entry {
    Severity severity = Severity::kInfo;
    std::string message;
    std::vector<std::string> fields;  // QUORVIX_EVENT, MESSAGE_ID, QUORVIX_PROTOCOL, QUORVIX_FILE
  };

  // `device` gives CQuorvixApp::DeviceText().
  explicit JournalEvents(std::function<std::string()> device);
  // Subscribed to `app` when `out` writes to the journal.
  [[nodiscard]] static std::unique_ptr<JournalEvents> ForJournal(CQuorvixApp& app, CaptureOutput& out);
  ~JournalEvents() override;
  JournalEvents(const JournalEvents&) = delete;
  JournalEvents& operator=(const JournalEvents&) = delete;

  // The entry of an event, or none; remembers the protocol being filed.
  [[nodiscard]] std::optional<Entry> EntryOf(const ProgramEvent& event);
  void OnEvent(const ProgramEvent& event) override;

 private:
  std::function<std::string()> m_fnDevice;
  std::string m_protocol;  // of the protocol being filed
  std::string m_path;
  ProgramEvents* m_pEvents = nullptr;
  CaptureOutput* m_pOut = nullptr;
};
