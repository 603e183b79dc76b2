// The captions, control texts and static texts of every dialog, by control id.
#include <functional>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include "DialogTestSupport.h"
#include "dialogs/CComSettingsDlg.h"
#include "dialogs/CHeaderDlg.h"
#include "dialogs/CLogDlg.h"
#include "dialogs/CLogOptionsDlg.h"
#include "dialogs/COutputDirDlg.h"
#include "dialogs/COutputFormatsDlg.h"

namespace {

// The id is the Qt object name under which Child looks the control up.
struct ControlText {
  const char* id;
  const char* text;
};

struct DialogTexts {
  const char* id;
  const char* caption;
  std::vector<ControlText> controls;  // buttons, check boxes and radio buttons
  std::vector<const char*> statics;   // static texts and group boxes
};

class DialogTextsTest : public DialogTest {
 protected:
  // Builds the dialog for a resource id and hands it to the caller, without a parent. Any id not
  // listed gives the log options dialog, which is how "113" gets its one. A new entry in Texts()
  // therefore needs a line here too; without it the object name check fails.
  std::unique_ptr<QDialog> Make(const std::string& id) {
    if (id == "103") return std::make_unique<COutputDirDlg>();
    if (id == "104") return std::make_unique<CComSettingsDlg>();
    if (id == "106") return std::make_unique<COutputFormatsDlg>();
    if (id == "110") return std::make_unique<CHeaderDlg>(m_ui);
    if (id == "112") return std::make_unique<CLogDlg>(m_files, m_ui);
    return std::make_unique<CLogOptionsDlg>();
  }
};

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<DialogTexts>& Texts() {
  static const std::vector<DialogTexts> texts = {
      {"103", "Output directory", {{"1", "OK"}, {"2", "Cancel"}},
       {"Please enter the directory for your data files:"}},
      {"104", "COM Settings",
       {{"1", "OK"}, {"2", "Cancel"}, {"1003", "1200"}, {"1004", "2400"}, {"1005", "9600"},
        {"1006", "None"}, {"1007", "Even"}, {"1008", "Odd"}, {"1010", "1"}, {"1011", "1.5"},
        {"1012", "2"}, {"1013", "7"}, {"1014", "8"}, {"1015", "COM1"}, {"1016", "COM2"}},
       {"Baud rate", "Parity", "Stop bits", "Data bits", "Port"}},
      {"106", "Output formats", {{"1", "OK"}, {"2", "Cancel"}},
       {"Select the appropriate output format for the", "individual counter programs", "1", "2",
        "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"}},
      {"110", "Header",
       {{"1", "OK"}, {"2", "Cancel"}, {"1041", "Tab"}, {"1044", "cr/lf"}, {"1043", "cr"},
        {"1042", "none"}, {"1040", "Clear String"}},
       {"Output format", "Edit header string"}},
      {"112", "Log",
       {{"1", "OK"}, {"2", "Cancel"}, {"1053", "Delete"}, {"1054", "Delete All"}},
       {"Time", "Event"}},
      {"113", "Log options",
       {{"1", "OK"}, {"2", "Cancel"}, {"1046", "Online/offline"}, {"1047", "Powerfail"},
        {"1048", "Start/end protocol"}, {"1049", "Transmission errors"}, {"1050", "Output errors"},
        {"1052", "Convert errors"}, {"1055", "Limit number of entries to"}},
       {"Log events", "List options"}},
  };
  return texts;
}

// The dialogs are never shown, so the texts and window flags must be in place once the constructor
// has run.
TEST_F(DialogTextsTest, EveryDialogCarriesItsTexts) {
  for (const DialogTexts& expected : Texts()) {
    // All the dialogs share one test body; the trace adds the caption to a failure, so it can be
    // told which dialog it came from.
    SCOPED_TRACE(expected.caption);
    std::unique_ptr<QDialog> dlg = Make(expected.id);
    EXPECT_EQ(dlg->objectName(), QString::fromLatin1(expected.id));
    EXPECT_EQ(dlg->windowTitle(), QString::fromLatin1(expected.caption));
    for (const ControlText& control : expected.controls) {
      // A missing control is already reported by Child. Skipping it here lets the remaining
      // controls still be checked.
      if (auto* button = Child<QAbstractButton>(*dlg, control.id)) {
        EXPECT_EQ(button->text(), QString::fromLatin1(control.text)) << control.id;
      }
    }
    // A group box is not a label, so its title needs a second search. findChildren goes down
    // through all levels and also finds labels placed inside group boxes.
    QStringList statics;
    for (const QLabel* label : dlg->findChildren<QLabel*>()) statics << label->text();
    for (const QGroupBox* box : dlg->findChildren<QGroupBox*>()) statics << box->title();
    for (const char* text : expected.statics) {
      // Exactly once: a missing text counts 0 and a doubled one 2, and both fail. Texts on the
      // dialog that the table does not list are not noticed.
      EXPECT_EQ(statics.count(QString::fromLatin1(text)), 1) << text;
    }
    // The default button is the one that Enter presses in a dialog.
    if (auto* ok = Child<QPushButton>(*dlg, "1")) {
      EXPECT_TRUE(ok->isDefault());
    }
    // A dialog's frame: title and close button, no minimise or maximise button.
    const Qt::WindowFlags flags = dlg->windowFlags();
    // The window types share bits: Qt::Tool contains those of Qt::Dialog, so testFlag(Qt::Dialog)
    // would accept a tool window as well. Masking and comparing the whole type does not.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    // With this hint Qt no longer adds its default title bar parts, so the title and the close
    // button have to be asked for by name.
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  }
}

}  // namespace
