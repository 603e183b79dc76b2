// Connection control: the COM settings turned into device name and mode text, opening and
// closing the port, the Online and Offline commands, the shutdown question, and a device that
// goes away while online.
#include <cstdio>
#include <cstdlib>

#include "app/CQuorvixApp.h"
#include "app/CommandIds.h"
#include "platform/SerialModeText.h"
#include "platform/SerialDevice.h"
#include "platform/SerialOpenError.h"
#include "platform/UserInterface.h"
#include "reception/CommTarget.h"

namespace {

constexpr const char* kMsgCannotOpen =
    "COM port could not be initialized. Close or disconnect other apps addressing this COM port "
    "and try again";
constexpr const char* kMsgBadSettings = "COM port could not be initialized. Check the COM settings.";
constexpr const char* kMsgCannotClose = "COM port could not be closed properly";
constexpr const char* kMsgStillConnected = "Quorvix is still connected. Do you really want to quit?";

// Choices the dialog never stores give values the mode text reader refuses, so they end in
// "Check the COM settings." instead of a guessed setting.
int BaudOf(int choice) {
  switch (choice) {
    case 0: return 1200;
    case 1: return 2400;
    case 2: return 9600;
    default: return 0;
  }
}
char ParityOf(int choice) {
  switch (choice) {
    case 0: return 'n';
    case 1: return 'e';
    case 2: return 'o';
    default: return '?';
  }
}
int DataBitsOf(int choice) { return choice == 0 ? 7 : 8; }
int StopBitsOf(int choice) {
  switch (choice) {
    case 0:
    case 1: return 1;  // 1.5 is written as 1: the mode text carries whole stop bits
    case 2: return 2;
    default: return 0;
  }
}

// The last step of opening: the device tells the application of a loss and the comm target of
// line feeds.
void EnableNotifications(CQuorvixApp& app) {
  app.Serial().SetLostHandler([&app] { app.OnDeviceLost(); });
  app.Serial().EnableNotification([&app] {
    if (ICommTarget* target = app.GetCommTarget(); target != nullptr) target->OnCommNotify();
  });
}

}  // namespace

void CQuorvixApp::BuildComMode() {
  const int port = m_nPort + 1;
  char text[64];
  std::snprintf(text, sizeof text, "COM%i", port);
  m_szComPort = text;
  std::snprintf(text, sizeof text, "COM%i:%i,%c,%i,%i", port, BaudOf(m_nBaud), ParityOf(m_nParity),
                DataBitsOf(m_nDataBits), StopBitsOf(m_nStopBits));
  m_szComMode = text;
}

std::string CQuorvixApp::DevicePath() {
  std::string fallback = "/dev/ttyS0";
  if (m_szComPort.size() > 3) {
    const int n = std::atoi(m_szComPort.c_str() + 3);
    if (n >= 1) fallback = "/dev/ttyS" + std::to_string(n - 1);
  }
  return Profile().GetString("Devices", m_szComPort, fallback);
}

std::string CQuorvixApp::DeviceText() {
  std::string text = DevicePath();
  SerialMode mode;
  if (ParseModeText(m_szComMode, mode)) {
    const char parity[] = {'N', 'E', 'O', 'M', 'S'};
    const char* stop = mode.stopBits == SerialMode::StopBits::kTwo          ? "2"
                       : mode.stopBits == SerialMode::StopBits::kOneAndHalf ? "1.5"
                                                                             : "1";
    text += " " + std::to_string(mode.nBaud) + " " + std::to_string(mode.nDataBits) +
            parity[static_cast<int>(mode.parity)] + stop;
  }
  return text;
}

std::string CQuorvixApp::ConnectionText() {
  const std::string text = DeviceText();
  if (m_bOnline == 0) return text + ": offline";
  if (m_bDeviceLost != 0) return text + ": lost, retrying";
  return text + ": online";
}

BOOL CQuorvixApp::OpenPort() {
  const std::string path = DevicePath();
  while (!Serial().Open(path)) {
    std::string details = Serial().LastOpenError().details;
    if (m_bComSettingsOffered && !GetCommandUi(ID_COM_SETTINGS).enabled) {
      details = AskingTheAdministratorForThePort(details);
    }
    if (Ui().MessageBoxWithDetails(kMsgCannotOpen, details,
                                   MsgButtons::kRetryCancel, MsgIcon::kNone) !=
        MsgAnswer::kRetry) {
      return 0;
    }
  }
  m_idComDev = 1;
  if (Serial().Configure(m_szComMode) != ConfigureResult::kOk) {
    (void)Serial().Close();
    m_idComDev = -1;
    Ui().MessageBox(kMsgBadSettings, MsgButtons::kOk, MsgIcon::kExclamation);
    return 0;
  }
  EnableNotifications(*this);
  return 1;
}

BOOL CQuorvixApp::ClosePort() {
  if (m_bDeviceLost != 0) {
    // The device is gone and "Offline" was logged then: hand on what was received, clear the
    // power-fail keys, and stop reopening.
    m_bDeviceLost = 0;
    if (m_pCommTarget != nullptr) m_pCommTarget->OnPortClosing();
    ResetPowerFailKeys();
    (void)Serial().Close();
    m_idComDev = -1;
    return 1;
  }
  if (m_idComDev < 0) return 1;  // closed already (the shutdown question closed it)
  Serial().DisableNotification();
  if (m_pCommTarget != nullptr) m_pCommTarget->OnPortClosing();
  ResetPowerFailKeys();
  m_events.Publish(ProgramEvent{EventKind::kPortClosed});
  const bool closed = Serial().Close();
  m_idComDev = -1;
  if (!closed) {
    Ui().MessageBox(kMsgCannotClose, MsgButtons::kOk, MsgIcon::kExclamation);
    return 0;
  }
  return 1;
}

void CQuorvixApp::OnOnline() {
  if (m_bOnline != 0) return;
  if (OpenPort() == 0) return;
  m_bOnline = 1;
  m_events.Publish(ProgramEvent{EventKind::kOnline});
  NewDocument(NewDocumentFor::kGoingOnline);
}

void CQuorvixApp::OnOffline() { (void)GoOffline(); }

bool CQuorvixApp::GoOffline() {
  if (m_bOnline == 0) return true;
  const bool closed = ClosePort() != 0;
  m_bOnline = 0;
  m_events.Publish(ProgramEvent{EventKind::kOffline});
  SaveBacklog();
  return closed;
}

BOOL CQuorvixApp::OnQueryEndSession() {
  if (IsOnline() == 0) return 1;
  if (Ui().MessageBox(kMsgStillConnected, MsgButtons::kYesNo, MsgIcon::kQuestion) !=
      MsgAnswer::kYes) {
    return 0;
  }
  (void)ClosePort();
  return 1;
}

void CQuorvixApp::OnDeviceLost() {
  if (m_bOnline == 0 || m_bDeviceLost != 0 || m_idComDev < 0) return;
  m_bDeviceLost = 1;
  Serial().DisableNotification();
  if (m_pCommTarget != nullptr) m_pCommTarget->OnDeviceLost();
  (void)Serial().Close();
  m_idComDev = -1;
  m_events.Publish(ProgramEvent{EventKind::kDeviceLost});
}

BOOL CQuorvixApp::TryReopenDevice() {
  if (m_bDeviceLost == 0) return 0;
  if (!Serial().Open(DevicePath())) return 0;
  if (Serial().Configure(m_szComMode) != ConfigureResult::kOk) {
    (void)Serial().Close();
    return 0;
  }
  m_idComDev = 1;
  m_bDeviceLost = 0;
  EnableNotifications(*this);
  m_events.Publish(ProgramEvent{EventKind::kDeviceBack});
  return 1;
}
