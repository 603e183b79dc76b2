/*
 * Holds the enabling and check-mark rules of the commands as a table and compares the application
 * with it in four states. A state's number carries the online flag in bit 0 and the administrator
 * flag in bit 1, and the same number indexes both arrays of a rule. The tests write the two flags
 * straight into the application, so no port is opened to reach a state. The reasons for greyed
 * commands have no column of their own: they are checked against what GetCommandUi() answers when
 * the flags are changed.
 */
#include <array>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/CQuorvixApp.h"
#include "app/CommandIds.h"
#include "support/AppFixture.h"

namespace {

// The four states, in this order: offline, online, offline with the administrator switch,
// online with it.
struct Rule {
  int id;
  // Indexed by the state's number: {false, false, true, false} allows a command in state 2,
  // offline with the administrator switch, and in no other.
  std::array<bool, 4> enabled;
  std::array<bool, 4> checked;
};
constexpr std::array<bool, 4> kAlways = {true, true, true, true};
constexpr std::array<bool, 4> kNever = {false, false, false, false};
const Rule kRules[] = {
    {ID_ONLINE, kAlways, {false, true, false, true}},
    {ID_OFFLINE, kAlways, {true, false, true, false}},
    {ID_OUTPUT_DIRECTORY, {false, false, true, false}, kNever},
    {ID_COM_SETTINGS, {false, false, true, false}, kNever},
    {ID_OUTPUT_FORMATS, {true, false, true, false}, kNever},
    {ID_HEADERS, {true, false, true, false}, kNever},
    {ID_LOG_FILE, kAlways, kNever},
    {ID_AUDIT_TRAIL, kAlways, kNever},
    {ID_LOG_OPTIONS, {false, false, true, true}, kNever},
    {ID_WHERE_FILES, kAlways, kNever},
    {ID_APP_ABOUT, kAlways, kNever},
    {ID_APP_EXIT, kAlways, kNever},
    {ID_FILE_OPEN, kAlways, kNever},
    {ID_FILE_SAVE, kAlways, kNever},
    {ID_HELP_INDEX, kAlways, kNever},
    {ID_CONTEXT_HELP, kAlways, kNever},
    // A new document while online would cut the running protocol's file short.
    {ID_FILE_NEW, {true, false, true, false}, kNever},
    // No handler anywhere: the keys do nothing.
    {ID_EDIT_COPY, kNever, kNever},
    {ID_EDIT_PASTE, kNever, kNever},
    {ID_NEXT_PANE, kNever, kNever},
};

class CommandRulesTest : public ::testing::Test {
 protected:
  AppFixture m_parts{"QUORVIX.INI", ""};
  // Declared behind m_parts, because members are built in order: the fixture must be complete
  // before MakeApp() runs, and the application is destroyed ahead of it.
  std::unique_ptr<CQuorvixApp> m_pApp = m_parts.MakeApp();
  CQuorvixApp& m_app = *m_pApp;
};

TEST_F(CommandRulesTest, EnablesAndChecksByStateAndAdministratorSwitch) {
  for (int state = 0; state < 4; ++state) {
    m_app.m_bOnline = (state & 1) != 0 ? 1 : 0;
    m_app.m_bAdmin = (state & 2) != 0 ? 1 : 0;
    for (const Rule& rule : kRules) {
      const CQuorvixApp::CommandUi ui = m_app.GetCommandUi(rule.id);
      const auto i = static_cast<std::size_t>(state);
      EXPECT_EQ(ui.enabled, rule.enabled[i]) << "command " << rule.id << " state " << state;
      EXPECT_EQ(ui.checked, rule.checked[i]) << "command " << rule.id << " state " << state;
    }
  }
}

// A greyed command names what would enable it, and only that: going offline, or starting as
// the administrator (offline). A command that something enables is never greyed without a
// reason; the reason of a command that is enabled is none.
TEST_F(CommandRulesTest, AGreyedCommandNamesWhatWouldEnableIt) {
  using Reason = CQuorvixApp::DisabledReason;
  // Leaves both flags as it set them, so the latest call decides the state that a later query of
  // m_app sees.
  const auto enabled = [this](int id, bool online, bool admin) {
    m_app.m_bOnline = online ? 1 : 0;
    m_app.m_bAdmin = admin ? 1 : 0;
    return m_app.GetCommandUi(id).enabled;
  };
  for (const Rule& rule : kRules) {
    bool somewhere = false;
    // Stays false for a command such as ID_EDIT_COPY, which is greyed in all four states; such a
    // command may answer kNone although it is greyed.
    for (int state = 0; state < 4; ++state) somewhere = somewhere || enabled(rule.id, (state & 1) != 0, (state & 2) != 0);
    for (int state = 0; state < 4; ++state) {
      const bool online = (state & 1) != 0;
      const bool admin = (state & 2) != 0;
      SCOPED_TRACE("command " + std::to_string(rule.id) + " state " + std::to_string(state));
      // Must run just before WhyDisabled(): the search above left the flags in another state, and
      // this call puts the current one back.
      const bool now = enabled(rule.id, online, admin);
      const Reason reason = m_app.WhyDisabled(rule.id);
      EXPECT_EQ(reason, CQuorvixApp::WhyDisabledWhen(rule.id, online, admin));
      switch (reason) {
        case Reason::kNone: EXPECT_TRUE(now || !somewhere) << "greyed without a reason"; break;
        case Reason::kOnline:
          EXPECT_FALSE(now);
          EXPECT_TRUE(online);
          EXPECT_TRUE(enabled(rule.id, false, admin)) << "going offline enables it";
          break;
        case Reason::kNotAdministrator:
          EXPECT_FALSE(now);
          EXPECT_FALSE(admin);
          // Tells the two reasons apart. ID_COM_SETTINGS online without the switch stays greyed
          // after going offline, so its reason is the administrator; online with the switch, going
          // offline is enough.
          EXPECT_FALSE(enabled(rule.id, false, false)) << "going offline alone would do";
          EXPECT_TRUE(enabled(rule.id, false, true)) << "the administrator's start enables it";
          break;
      }
    }
  }
}

TEST_F(CommandRulesTest, FlagValuesOtherThanOneCountAsSet) {
  // A comparison with 1 would take 5 for offline and -1 for no administrator. ID_COM_SETTINGS
  // would then fail the test one way and ID_LOG_OPTIONS the other.
  m_app.m_bOnline = 5;
  m_app.m_bAdmin = -1;
  EXPECT_TRUE(m_app.GetCommandUi(ID_ONLINE).checked);
  EXPECT_FALSE(m_app.GetCommandUi(ID_COM_SETTINGS).enabled);
  EXPECT_TRUE(m_app.GetCommandUi(ID_LOG_OPTIONS).enabled);
}

TEST_F(CommandRulesTest, WhereFilesNamesTheDataDirectoryOnTheFirstLine) {
  m_app.EditSettings()->m_strDataDir = "/srv/counter/";
  EXPECT_EQ(m_app.WhereFilesText(),
            "The data directory is: /srv/counter/\nWithin this directory, the output files are stored in "
            "subdirectories according to the counter protocol. If in doubt, consult the Log file to see "
            "the most recently created files.");
}

TEST_F(CommandRulesTest, WhereFilesCutsAVeryLongDirectoryAtTheBoxSize) {
  // The directory alone has 602 characters, so the cut falls inside it and the sentences behind it
  // are lost; the start of the text stays.
  m_app.EditSettings()->m_strDataDir = "/" + std::string(600, 'd') + "/";
  const std::string text = m_app.WhereFilesText();
  EXPECT_EQ(text.size(), 511u);
  EXPECT_EQ(text.rfind("The data directory is: /ddd", 0), 0u);
}

}  // namespace
