/*
 * Builds the serial port dialog and moves its settings between the public members and the
 * controls. Each radio group is a vector of buttons whose order gives the stored number, so
 * UpdateData can treat the five groups alike. One path box serves both ports: m_nShownPort
 * remembers whose path is in it, KeepTypedDevice writes the box back to that port, and ShowDevice
 * loads the box for the port now checked.
 */
#include "dialogs/CComSettingsDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

#include "dialogs/DialogExchange.h"

namespace {

struct RadioDef {
  const char* text;
  const char* id;
};

// The order of radios fixes the number a group stores: with 1200, 2400 and 9600, a checked 9600
// reads as 2. Inserting or reordering entries changes the meaning of stored settings. The box as
// common parent makes the buttons of one group exclude each other.
QGroupBox* MakeGroup(const char* title, std::initializer_list<RadioDef> radios,
                     std::vector<QRadioButton*>& out, QWidget* parent) {
  auto* box = new QGroupBox(QString::fromLatin1(title), parent);
  auto* layout = new QVBoxLayout(box);
  for (const RadioDef& def : radios) {
    auto* button = new QRadioButton(QString::fromLatin1(def.text), box);
    button->setObjectName(QString::fromLatin1(def.id));
    layout->addWidget(button);
    out.push_back(button);
  }
  layout->addStretch(1);
  return box;
}

}  // namespace

CComSettingsDlg::CComSettingsDlg(QWidget* parent) : CQuorvixDialog(parent) {
  setObjectName(QStringLiteral("104"));
  setWindowTitle(QStringLiteral("COM Settings"));

  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    m_detectedPorts.append(info.systemLocation());
  }

  auto* baud = MakeGroup("Baud rate", {{"1200", "1003"}, {"2400", "1004"}, {"9600", "1005"}}, m_radioBaud, this);
  auto* parity = MakeGroup("Parity", {{"None", "1006"}, {"Even", "1007"}, {"Odd", "1008"}}, m_radioParity, this);
  auto* stop = MakeGroup("Stop bits", {{"1", "1010"}, {"1.5", "1011"}, {"2", "1012"}}, m_radioStopBits, this);
  auto* dataBits = MakeGroup("Data bits", {{"7", "1013"}, {"8", "1014"}}, m_radioDataBits, this);
  auto* portGroup = MakeGroup("Port", {{"COM1", "1015"}, {"COM2", "1016"}}, m_radioPort, this);

  auto* deviceLabel = new QLabel(QStringLiteral("Device:"), this);
  m_comboDevice = new QComboBox(this);
  m_comboDevice->setObjectName(QStringLiteral("device"));
  m_comboDevice->setEditable(true);
  // Without this, Enter in the box would add the typed text to the list of detected ports.
  m_comboDevice->setInsertPolicy(QComboBox::NoInsert);
  m_comboDevice->setMinimumWidth(200);
  deviceLabel->setBuddy(m_comboDevice);

  auto* device = new QHBoxLayout;
  device->addWidget(deviceLabel);
  device->addWidget(m_comboDevice, 1);

  auto* layout = new QGridLayout(this);
  layout->addWidget(baud, 0, 0);
  layout->addWidget(parity, 0, 1);
  layout->addWidget(stop, 0, 2);
  layout->addWidget(dataBits, 1, 0);
  layout->addWidget(portGroup, 1, 1);
  layout->addLayout(MakeOkCancelColumn(Qt::AlignBottom), 1, 2);
  layout->addLayout(device, 2, 0, 1, 3);

  // Checking a button with setChecked does not emit clicked, so only a click by the user swaps the
  // path.
  for (QRadioButton* button : m_radioPort) {
    connect(button, &QRadioButton::clicked, this, &CComSettingsDlg::OnPortClicked);
  }
}

bool CComSettingsDlg::UpdateData(bool bSaveAndValidate) {
  struct Pair {
    const std::vector<QRadioButton*>* group;
    std::int16_t* member;
  };
  const Pair pairs[] = {{&m_radioBaud, &m_nBaud},
                        {&m_radioParity, &m_nParity},
                        {&m_radioStopBits, &m_nStopBits},
                        {&m_radioDataBits, &m_nDataBits},
                        {&m_radioPort, &m_nPort}};
  for (const Pair& pair : pairs) {
    if (bSaveAndValidate) {
      *pair.member = dlgx::ReadRadioGroup(*pair.group);
    } else {
      dlgx::ShowRadioGroup(*pair.group, *pair.member);
    }
  }
  if (bSaveAndValidate) {
    KeepTypedDevice();
  } else {
    // Has to follow the loop above, because ShowDevice takes the port from the radio buttons and
    // not from m_nPort.
    ShowDevice();
  }
  return true;
}

void CComSettingsDlg::KeepTypedDevice() {
  if (m_nShownPort < 0) return;
  const std::string typed = dlgx::ToPath(m_comboDevice->currentText().trimmed());
  // An empty box keeps the path the port had: a port without a device cannot be opened.
  if (!typed.empty()) m_strDevice[static_cast<std::size_t>(m_nShownPort)] = typed;
}

void CComSettingsDlg::ShowDevice() {
  const int port = dlgx::ReadRadioGroup(m_radioPort);
  m_nShownPort = port >= 0 && port < static_cast<int>(m_strDevice.size()) ? port : -1;
  m_comboDevice->clear();
  // Adding items to an empty combo box makes the first one current and puts it into the edit
  // field, so the text of the port is set after this.
  m_comboDevice->addItems(m_detectedPorts);
  if (m_nShownPort < 0) {
    m_comboDevice->setEditText(QString());
    m_comboDevice->setEnabled(false);
    return;
  }
  m_comboDevice->setEnabled(true);
  m_comboDevice->setEditText(dlgx::FromPath(m_strDevice[static_cast<std::size_t>(m_nShownPort)]));
}

// The click has already moved the check mark, but m_nShownPort still names the port left behind.
// With COM1 shown and COM2 clicked, the typed path goes to m_strDevice[0], then m_nShownPort
// becomes 1 and m_strDevice[1] is shown. In the other order the typed path would be lost.
void CComSettingsDlg::OnPortClicked() {
  KeepTypedDevice();
  ShowDevice();
}
