/*
 * Checks that the fifteen lists of the output formats dialog show and store the right protocol's
 * format. A stored format is the position in its list, 0 to 3; any other number selects nothing,
 * and OK then stores -1. Settings count protocols from 0, while the profile keys and the messages
 * here count from 1.
 */
#include "dialogs/COutputFormatsDlg.h"

#include <QComboBox>

#include "DialogTestSupport.h"
#include "dialogs/DialogCommands.h"

namespace {

TEST_F(DialogTest, OutputFormatsShowEachProtocolsFormatInItsOwnList) {
  // The remainder gives neighbouring protocols different formats, so lists swapped with a
  // neighbour show up: index 4 holds 0, index 5 holds 1.
  for (int i = 0; i < 15; ++i) m_app.EditSettings()->m_nOutFormat[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 4);
  m_app.EditSettings()->m_nOutFormat[14] = 7;  // hand-edited profile
  RunModal([this] { RunOutputFormatsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Output formats"));
             for (int i = 0; i < 15; ++i) {
               // The control ids do not rise with the protocol number: "1034" belongs to protocol
               // 1 and "1026" to protocol 9. kComboIds gives the id for an index.
               QComboBox* combo = Child<QComboBox>(dlg, COutputFormatsDlg::kComboIds[static_cast<std::size_t>(i)]);
               ASSERT_NE(combo, nullptr);
               EXPECT_FALSE(combo->isEditable());
               ASSERT_EQ(combo->count(), 4);
               EXPECT_EQ(combo->itemText(3), QStringLiteral("MultiCalc dual"));
               EXPECT_EQ(combo->currentIndex(), i == 14 ? -1 : i % 4) << "protocol " << i + 1;
             }
             Click(dlg, "2");
           });
}

TEST_F(DialogTest, OutputFormatsOkStoresTheChoicesAndMinusOneForNone) {
  m_app.EditSettings()->m_nOutFormat.fill(0);
  m_app.EditSettings()->m_nOutFormat[14] = 9;
  RunModal([this] { RunOutputFormatsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Child<QComboBox>(dlg, "1026")->setCurrentIndex(3);  // protocol 9: MultiCalc dual
             Child<QComboBox>(dlg, "1034")->setCurrentIndex(1);  // protocol 1: Excel
             Click(dlg, "1");
           });
  EXPECT_EQ(m_app.Settings().m_nOutFormat[8], 3);
  EXPECT_EQ(m_app.Settings().m_nOutFormat[0], 1);
  EXPECT_EQ(m_app.Settings().m_nOutFormat[1], 0);
  // Nobody touched this list. The stored 9 had no entry to select, so OK wrote the empty selection
  // back as -1.
  EXPECT_EQ(m_app.Settings().m_nOutFormat[14], -1);
  // Protocol 9 is index 8 in the settings but "Out9" in the profile.
  EXPECT_EQ(m_app.Profile().GetInt("OutputSettings", "Out9", 0), 3);
}

TEST_F(DialogTest, OutputFormatsCancelChangesNothing) {
  m_app.EditSettings()->m_nOutFormat.fill(2);
  RunModal([this] { RunOutputFormatsCommand(m_app, nullptr); },
           [&](QDialog& dlg) {
             Child<QComboBox>(dlg, "1026")->setCurrentIndex(3);
             Click(dlg, "2");
           });
  EXPECT_EQ(m_app.Settings().m_nOutFormat[8], 2);
  EXPECT_FALSE(FileExists(m_home / "QUORVIX.INI"));
}

}  // namespace
