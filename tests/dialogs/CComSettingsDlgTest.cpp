/*
 * Checks how the port settings dialog carries values between the program's settings, its radio
 * buttons and the path box for the device. Most tests store values in memory, open the dialog
 * through its command, click, and then compare the settings and the profile after OK or Cancel. A
 * setting is the position of the checked button in its group, and -1 stands for none. The path box
 * belongs to whichever port is checked, and each port keeps its own path. Tests that need detected
 * ports or preset paths build the dialog directly.
 */
#include "dialogs/CComSettingsDlg.h"

#include <array>
#include <ostream>

#include <QComboBox>
#include <QRadioButton>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"

namespace {

// Positions in the button groups, not the quantities themselves: baud 0 is 1200 and stopBits 1 is
// 1.5 stop bits.
struct ComValues {
  std::int16_t baud, parity, stopBits, dataBits, port;
};

// One row per group, in the order of the fields of ComValues, with the button for value 0 first.
// Groups of two are filled up with nullptr, which a loop over a row must stop at.
const char* const kGroups[5][3] = {{"1003", "1004", "1005"},
                                   {"1006", "1007", "1008"},
                                   {"1010", "1011", "1012"},
                                   {"1013", "1014", nullptr},
                                   {"1015", "1016", nullptr}};

// GoogleTest prints the parameter of a failed case with this, for example "2,2,2,1,1". It has to
// stay in the namespace of ComValues to be found.
std::ostream& operator<<(std::ostream& out, const ComValues& v) {
  return out << v.baud << ',' << v.parity << ',' << v.stopBits << ',' << v.dataBits << ',' << v.port;
}

class ComSettingsTest : public DialogTest {
 protected:
  // Changes the settings in memory only. The tests that expect no profile on the disk after Cancel
  // depend on that.
  void Store(const ComValues& v) {
    m_app.EditSettings()->m_nBaud = v.baud;
    m_app.EditSettings()->m_nParity = v.parity;
    m_app.EditSettings()->m_nStopBits = v.stopBits;
    m_app.EditSettings()->m_nDataBits = v.dataBits;
    m_app.EditSettings()->m_nPort = v.port;
  }
  [[nodiscard]] ComValues Stored() const {
    return {m_app.Settings().m_nBaud, m_app.Settings().m_nParity, m_app.Settings().m_nStopBits, m_app.Settings().m_nDataBits, m_app.Settings().m_nPort};
  }
  void Run(const std::function<void(QDialog&)>& drive) {
    RunModal([this] { RunComSettingsCommand(m_app, nullptr); }, drive);
  }
};

// Compares field by field, so that a failure names the setting that differs.
void ExpectValues(const ComValues& expected, const ComValues& actual) {
  EXPECT_EQ(actual.baud, expected.baud);
  EXPECT_EQ(actual.parity, expected.parity);
  EXPECT_EQ(actual.stopBits, expected.stopBits);
  EXPECT_EQ(actual.dataBits, expected.dataBits);
  EXPECT_EQ(actual.port, expected.port);
}

class ComSettingsRoundTrip : public ComSettingsTest, public ::testing::WithParamInterface<ComValues> {};

TEST_P(ComSettingsRoundTrip, OkWithoutChangesReturnsWhatWasShown) {
  const ComValues v = GetParam();
  Store(v);
  Run([&](QDialog& dlg) {
    const std::int16_t values[5] = {v.baud, v.parity, v.stopBits, v.dataBits, v.port};
    for (int g = 0; g < 5; ++g) {
      for (int b = 0; b < 3 && kGroups[g][b] != nullptr; ++b) {
        // Checks the other buttons as well: in each group the one at the stored position is on and
        // the rest are off.
        EXPECT_EQ(Child<QRadioButton>(dlg, kGroups[g][b])->isChecked(), b == values[g]) << kGroups[g][b];
      }
    }
    Click(dlg, "1");
  });
  ExpectValues(v, Stored());
}

// Together the three cases put every button of every group to use once or more.
INSTANTIATE_TEST_SUITE_P(Values, ComSettingsRoundTrip,
                         ::testing::Values(ComValues{0, 0, 0, 0, 0}, ComValues{2, 2, 2, 1, 1},
                                           ComValues{1, 1, 1, 0, 1}));

TEST_F(ComSettingsTest, ParityOutsideItsGroupShowsNoneCheckedAndComesBackAsMinusOne) {
  // Parity has positions 0 to 2, so 5 matches no button. OK reads the group back as -1 and does
  // not keep the 5, while the other four settings return unchanged.
  Store({2, 5, 0, 0, 0});
  Run([&](QDialog& dlg) {
    for (const char* id : kGroups[1]) EXPECT_FALSE(Child<QRadioButton>(dlg, id)->isChecked()) << id;
    Click(dlg, "1");
  });
  ExpectValues({2, -1, 0, 0, 0}, Stored());
}

TEST_F(ComSettingsTest, ClicksAreTakenAtOkAndDroppedAtCancel) {
  Store({2, 1, 0, 0, 0});
  Run([&](QDialog& dlg) {
    Click(dlg, "1011");  // 1.5 stop bits
    Click(dlg, "1003");  // 1200
    Click(dlg, "2");
  });
  ExpectValues({2, 1, 0, 0, 0}, Stored());
  // Store wrote nothing to the disk, so a profile here could only come from the cancelled dialog.
  EXPECT_FALSE(FileExists(m_home / "QUORVIX.INI"));

  Run([&](QDialog& dlg) {
    Click(dlg, "1011");
    Click(dlg, "1003");
    Click(dlg, "1014");
    Click(dlg, "1");
  });
  // The three clicks set stop bits to 1, baud to 0 and data bits to 1; parity 1 and port 0 were
  // not touched and stay.
  ExpectValues({0, 1, 1, 1, 0}, Stored());
  EXPECT_EQ(m_app.Profile().GetInt("COMSettings", "Stopbits", -1), 1);
  // rfind from position 0 tests for a prefix. Port 0, baud 0, parity 1 and data bits 1 give
  // "COM1:1200,e,8,"; what follows is left open.
  EXPECT_EQ(m_app.m_szComMode.rfind("COM1:1200,e,8,", 0), 0u) << m_app.m_szComMode;
}

TEST_F(ComSettingsTest, DevicePathFollowsThePortAndIsWrittenOnlyAtOk) {
  Store({2, 1, 0, 0, 0});
  Run([&](QDialog& dlg) {
    QComboBox* device = Child<QComboBox>(dlg, "device");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->isEditable());
    EXPECT_EQ(device->currentText(), QStringLiteral("/dev/ttyS0"));
    device->setEditText(QStringLiteral("/dev/ttyUSB0"));
    // Changing the port must put the typed path aside for COM1 before the box shows the path of
    // COM2; two lines further on it comes back.
    Click(dlg, "1016");
    EXPECT_EQ(device->currentText(), QStringLiteral("/dev/ttyS1"));
    Click(dlg, "1015");
    EXPECT_EQ(device->currentText(), QStringLiteral("/dev/ttyUSB0"));
    Click(dlg, "2");
  });
  // "none" is the fallback for a missing key, so this shows that Cancel wrote no path.
  EXPECT_EQ(m_app.Profile().GetString("Devices", "COM1", "none"), "none");

  Run([&](QDialog& dlg) {
    QComboBox* device = Child<QComboBox>(dlg, "device");
    // The port is chosen before the path is typed, because the text counts for the port that is
    // checked at that moment.
    Click(dlg, "1016");
    device->setEditText(QStringLiteral("/dev/pts/7"));
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Settings().m_nPort, 1);
  EXPECT_EQ(m_app.Profile().GetString("Devices", "COM2", "none"), "/dev/pts/7");
  // The path of COM1 was not edited in this run, and OK does not write its default into the
  // profile.
  EXPECT_EQ(m_app.Profile().GetString("Devices", "COM1", "none"), "none");
}

// A port the dialog has no button for (a hand-edited profile, Port=5): no port is checked, so
// the path box belongs to none. It is empty and cannot be typed into (whatever ports were
// found), until a port is checked.
TEST_F(ComSettingsTest, APortWithoutAButtonLeavesThePathBoxEmptyAndDisabled) {
  CComSettingsDlg dlg;
  dlg.m_nPort = 5;
  dlg.m_strDevice = {"/dev/ttyUSB3", "/dev/ttyUSB4"};
  // An editable combo box takes its first item as its text when it is filled, so detected ports
  // are given here to show that the box stays empty all the same.
  dlg.m_detectedPorts = {QStringLiteral("/dev/ttyACM0"), QStringLiteral("/dev/ttyUSB3")};
  dlg.show();
  QComboBox* device = Child<QComboBox>(dlg, "device");
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(Child<QRadioButton>(dlg, "1015")->isChecked());
  EXPECT_FALSE(Child<QRadioButton>(dlg, "1016")->isChecked());
  EXPECT_FALSE(device->isEnabled());
  EXPECT_EQ(device->currentText().toStdString(), "");
  Click(dlg, "1016");
  EXPECT_TRUE(device->isEnabled());
  // Port 1 is the second element: checking its button enables the box and fills it with that
  // port's own path.
  EXPECT_EQ(device->currentText().toStdString(), "/dev/ttyUSB4");
  dlg.accept();
  EXPECT_EQ(dlg.m_nPort, 1);
  EXPECT_EQ(dlg.m_strDevice, (std::array<std::string, 2>{"/dev/ttyUSB3", "/dev/ttyUSB4"}));
}

// OK on such a port changes no port's path.
TEST_F(ComSettingsTest, OkOnAPortWithoutAButtonKeepsBothPaths) {
  Store({2, 1, 0, 0, 5});
  // Both paths are in the profile beforehand, so an OK that wrote the empty box to either port
  // would show.
  ASSERT_TRUE(m_app.Profile().WriteStrings({{"Devices", "COM1", "/dev/ttyUSB3"}, {"Devices", "COM2", "/dev/ttyUSB4"}}));
  Run([&](QDialog& dlg) {
    EXPECT_FALSE(Child<QComboBox>(dlg, "device")->isEnabled());
    Click(dlg, "1");
  });
  EXPECT_EQ(m_app.Profile().GetString("Devices", "COM1", "none"), "/dev/ttyUSB3");
  EXPECT_EQ(m_app.Profile().GetString("Devices", "COM2", "none"), "/dev/ttyUSB4");
}

TEST_F(ComSettingsTest, EmptyDevicePathKeepsThePreviousOne) {
  CComSettingsDlg dlg;
  dlg.m_nPort = 0;
  dlg.m_strDevice = {"/dev/ttyUSB3", "/dev/ttyS1"};
  dlg.show();
  // Blanks alone count as empty, so OK must not replace a usable path with them.
  Child<QComboBox>(dlg, "device")->setEditText(QStringLiteral("  "));
  dlg.accept();
  EXPECT_EQ(dlg.m_strDevice[0], "/dev/ttyUSB3");
}

}  // namespace
