#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QStringList>

#include "dialogs/CQuorvixDialog.h"

class QComboBox;
class QRadioButton;

// The COM Settings dialog: five radio groups, each member the position of the group's checked
// button (-1 when none is checked), and the device path that each port opens, chosen among
// the serial ports found on the machine or typed by hand. The path box shows the path of the
// checked port; checking the other port keeps what was typed for the first.
class CComSettingsDlg final : public CQuorvixDialog {
  Q_OBJECT
 public:
  explicit CComSettingsDlg(QWidget* parent = nullptr);

  std::int16_t m_nBaud = -1;      // 1003 1200, 1004 2400, 1005 9600
  std::int16_t m_nParity = -1;    // 1006 none, 1007 even, 1008 odd
  std::int16_t m_nStopBits = -1;  // 1010 1, 1011 1.5, 1012 2
  std::int16_t m_nDataBits = -1;  // 1013 7, 1014 8
  std::int16_t m_nPort = -1;      // 1015 COM1, 1016 COM2
  std::array<std::string, 2> m_strDevice;  // device path of COM1 and COM2 ("device")

  // The device paths of the serial ports found on the machine, offered in the path box. Set
  // before the dialog opens; the constructor fills it from the system.
  QStringList m_detectedPorts;

  bool UpdateData(bool bSaveAndValidate) override;

 private:
  void OnPortClicked();
  void ShowDevice();
  void KeepTypedDevice();

  std::vector<QRadioButton*> m_radioBaud;
  std::vector<QRadioButton*> m_radioParity;
  std::vector<QRadioButton*> m_radioStopBits;
  std::vector<QRadioButton*> m_radioDataBits;
  std::vector<QRadioButton*> m_radioPort;
  QComboBox* m_comboDevice = nullptr;
  int m_nShownPort = -1;  // whose path the box shows
};
