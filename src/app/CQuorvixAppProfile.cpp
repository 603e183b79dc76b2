#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/CQuorvixApp.h"
#include "common/TextRules.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"

// Values outside the ranges the dialogs store come only from a hand-edited profile. They are
// kept as read, so that the dialogs can show them as "nothing chosen" and the connection and
// the writers can refuse them where they are used, with two exceptions: an integer beyond the
// 16-bit range is held at the nearest 16-bit limit (wrapping round could turn 65536 into a
// valid-looking 0), and a header is cut to its 80 characters.

namespace {

std::int16_t ToInt16(int value) {
  return static_cast<std::int16_t>(std::clamp(value, INT16_MIN, INT16_MAX));
}

std::string Replace(std::string text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
  return text;
}

const char* const kLogKeys[] = {"OutErrors", "ComErrors", "Online", "Powerfail",
                                "Protocol",  "Convert",   "LimitLog"};

}  // namespace

bool CQuorvixApp::ReadProfile() {
  // One reading of the file for all settings, however long the profile is. A profile that is
  // there but cannot be read is never taken as empty: the program would run on the default
  // port and folders, which may be another counter's.
  IniStore::Snapshot ini({});
  if (int error = 0; !m_profile.ReadForStart(ini, error)) {
    (void)Ui().MessageBox(IniStore::ReadErrorText(m_profile.Path(), error), MsgButtons::kOk, MsgIcon::kStop);
    return false;
  }
  m_strDataDir = ini.GetString("Data", "Dir", m_platform.homeDir);

  m_nBaud = ToInt16(ini.GetInt("COMSettings", "Baud", 2));
  m_nParity = ToInt16(ini.GetInt("COMSettings", "Parity", 1));
  m_nStopBits = ToInt16(ini.GetInt("COMSettings", "Stopbits", 0));
  m_nDataBits = ToInt16(ini.GetInt("COMSettings", "Databits", 0));
  m_nPort = ToInt16(ini.GetInt("COMSettings", "Port", 0));

  for (int n = 0; n < kProtocols; ++n) {
    m_nOutFormat[static_cast<std::size_t>(n)] =
        ToInt16(ini.GetInt("OutputSettings", "Out" + std::to_string(n + 1), 0));
  }
  for (int n = 0; n < kFormats; ++n) {
    std::string header = Replace(ini.GetString("Headers", "Head" + std::to_string(n), ""), '@', '\t');
    header.resize(BytesOfCharacters(header, static_cast<std::size_t>(kMaxHeader)));
    m_szHeader[static_cast<std::size_t>(n)] = std::move(header);
  }
  for (int n = 0; n < kFormats; ++n) {
    m_nTerminator[static_cast<std::size_t>(n)] =
        ToInt16(ini.GetInt("OutputSettings", "Term" + std::to_string(n), 0));
  }
  m_bRecover = ToInt16(ini.GetInt("PowRec", "Recover", 0));

  BOOL* const logFields[] = {&m_bLogOutErrors, &m_bLogComErrors, &m_bLogOnline, &m_bLogPowerfail,
                             &m_bLogProtocol,  &m_bLogConvert,   &m_bLimitLog};
  for (std::size_t i = 0; i < std::size(kLogKeys); ++i) {
    *logFields[i] = ToInt16(ini.GetInt("LogOptions", kLogKeys[i], 1));
  }
  m_nLimitNumber = ToInt16(ini.GetInt("LogOptions", "LimitNumber", 100));

  m_watch.nSilentMinutes = std::max(0, ini.GetInt("Watch", "SilentMinutes", 15));
  m_watch.nIdleHours = std::max(0, ini.GetInt("Watch", "IdleHours", 0));
  m_watch.strMetrics = ini.GetString("Watch", "Metrics", "");
  m_bChecksums = ini.GetInt("Output", "Checksums", 0) != 0 ? 1 : 0;
  m_raw.bOn = ini.GetInt("Raw", "On", 1) != 0;
  m_raw.nKeepDays = std::max(0, ini.GetInt("Raw", "Keep", 90));
  ApplySettings();
  return true;
}

void CQuorvixApp::ApplySettings() {
  BuildComMode();
  // Below the data directory the files are never reached through a symbolic link.
  Files().SetDataDirectory(m_strDataDir);
  m_log.SetDataDir(m_strDataDir);
  m_log.SetOptions(LogOptions{m_bLogOutErrors, m_bLogComErrors, m_bLogOnline, m_bLogPowerfail,
                              m_bLogProtocol, m_bLogConvert});
}

void CQuorvixApp::ChangeSettings(const AppSettings& next) {
  const std::vector<IniEntry> before = ProfileEntries();
  static_cast<AppSettings&>(*this) = next;
  ApplySettings();
  const std::vector<IniEntry> after = ProfileEntries();
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (before[i].value != after[i].value) {
      TellSettingChanged(after[i].section, after[i].key, before[i].value, after[i].value);
    }
  }
}

void CQuorvixApp::TellSettingChanged(const std::string& section, const std::string& key,
                                     const std::string& oldValue, const std::string& newValue) {
  ProgramEvent changed{EventKind::kSettingChanged};
  changed.section = section;
  changed.key = key;
  changed.oldValue = oldValue;
  changed.newValue = newValue;
  m_events.Publish(changed);
}

bool CQuorvixApp::ChangeProfileString(const std::string& section, const std::string& key,
                                      const std::string& value, const std::string& defaultValue) {
  const std::string before = m_profile.GetString(section, key, defaultValue);
  // Told before it is written, as every setting is (ChangeSettings, then WriteProfile): a
  // listener that records it (the audit journal) has it on the disk before the profile does.
  if (before != value) TellSettingChanged(section, key, before, value);
  return m_profile.WriteString(section, key, value);
}

void CQuorvixApp::WriteProfile() { NoteProfileWrite(m_profile.WriteStrings(ProfileEntries())); }

std::vector<IniEntry> CQuorvixApp::ProfileEntries() const {
  // One atomic replacement holding every write in the order below, so that a profile written
  // from scratch has its sections and keys in this order and a power cut in the middle
  // leaves the whole old profile.
  std::vector<IniEntry> w;
  w.push_back({"Data", "Dir", m_strDataDir});
  w.push_back({"COMSettings", "Baud", std::to_string(m_nBaud)});
  w.push_back({"COMSettings", "Parity", std::to_string(m_nParity)});
  w.push_back({"COMSettings", "Stopbits", std::to_string(m_nStopBits)});
  w.push_back({"COMSettings", "Databits", std::to_string(m_nDataBits)});
  w.push_back({"COMSettings", "Port", std::to_string(m_nPort)});
  for (int n = 0; n < kProtocols; ++n) {
    w.push_back({"OutputSettings", "Out" + std::to_string(n + 1),
                 std::to_string(m_nOutFormat[static_cast<std::size_t>(n)])});
  }
  for (int n = 0; n < kFormats; ++n) {
    w.push_back({"Headers", "Head" + std::to_string(n),
                 Replace(m_szHeader[static_cast<std::size_t>(n)], '\t', '@')});
  }
  for (int n = 0; n < kFormats; ++n) {
    w.push_back({"OutputSettings", "Term" + std::to_string(n),
                 std::to_string(m_nTerminator[static_cast<std::size_t>(n)])});
  }
  const BOOL logFields[] = {m_bLogOutErrors, m_bLogComErrors, m_bLogOnline, m_bLogPowerfail,
                            m_bLogProtocol,  m_bLogConvert,   m_bLimitLog};
  for (std::size_t i = 0; i < std::size(kLogKeys); ++i) {
    w.push_back({"LogOptions", kLogKeys[i], std::to_string(logFields[i])});
  }
  w.push_back({"LogOptions", "LimitNumber", std::to_string(m_nLimitNumber)});
  return w;
}

void CQuorvixApp::MarkPowerFailFile(const std::string& path) {
  // Both keys in one atomic replacement: a power cut leaves the old pair or the new one, never
  // "Recover" 1 beside the previous protocol's "LastFile".
  const bool written =
      m_profile.WriteStrings({{"PowRec", "LastFile", path}, {"PowRec", "Recover", "1"}});
  NoteProfileWrite(written);
  // A mark that did not reach the disk must not leave the ended protocol's file named.
  if (!written) ResetDuePowerFailKeys();
  m_bKeysResetDue = 0;
}

void CQuorvixApp::ResetDuePowerFailKeys() {
  if (m_bKeysResetDue != 0) ResetPowerFailKeys();
}

std::string CQuorvixApp::PowerFailFile() const {
  return m_profile.GetString("PowRec", "LastFile", RecoverFilePath());
}

void CQuorvixApp::ResetPowerFailKeys() {
  m_bKeysResetDue = 0;
  // Both keys in one replacement: "Recover" = 0 never lies on disk beside a stale "LastFile"
  // or the other way round.
  NoteProfileWrite(m_profile.WriteStrings(
      {{"PowRec", "Recover", "0"}, {"PowRec", "LastFile", RecoverFilePath()}}));
}
