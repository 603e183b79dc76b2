/*
 * Drives the application through its connection: going online and offline, failed opens, refused
 * settings, shutdown, and a device that disappears and returns. The tests work on a
 * ReceptionHarness, script the fake port and the answers of the fake user interface before the
 * call, then compare messages, log entries, titles, profile keys and filed bytes. OnOnline comes
 * before Receive, and where a loss is tested Vanish follows and TryReopenDevice may end it. The
 * power-fail key Recover links the parts: a received line sets it and going offline resets it,
 * whereas losing the device leaves it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "support/ReceptionHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCannotOpen =
    "COM port could not be initialized. Close or disconnect other apps addressing this COM port "
    "and try again";
constexpr const char* kBadSettings = "COM port could not be initialized. Check the COM settings.";
constexpr const char* kCannotClose = "COM port could not be closed properly";

// The numbers are the choices as stored, counted from 0, not the values on the line: baud 2 stands
// for 9600.
struct ModeCase {
  int port, baud, parity, dataBits, stopBits;
  const char* device;
  const char* mode;
};

class BuildComMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(BuildComMode, FromTheStoredChoices) {
  const ModeCase& c = GetParam();
  ReceptionHarness h;
  h.app->EditSettings()->m_nPort = static_cast<std::int16_t>(c.port);
  h.app->EditSettings()->m_nBaud = static_cast<std::int16_t>(c.baud);
  h.app->EditSettings()->m_nParity = static_cast<std::int16_t>(c.parity);
  h.app->EditSettings()->m_nDataBits = static_cast<std::int16_t>(c.dataBits);
  h.app->EditSettings()->m_nStopBits = static_cast<std::int16_t>(c.stopBits);
  h.app->BuildComMode();
  EXPECT_EQ(h.app->m_szComPort, c.device);
  EXPECT_EQ(h.app->m_szComMode, c.mode);
}

// In the first row port 0, baud 2, parity 1, data bits 0 and stop bits 0 become COM1, 9600, e, 7
// and 1. Data bits 1, 2 and 5 all give 8. The last row goes out of range: baud 7 gives 0, parity 9
// gives ? and stop choice 4 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Choices, BuildComMode,
    ::testing::Values(ModeCase{0, 2, 1, 0, 0, "COM1", "COM1:9600,e,7,1"},  // the defaults
                      ModeCase{1, 0, 0, 1, 2, "COM2", "COM2:1200,n,8,2"},
                      ModeCase{0, 1, 2, 2, 1, "COM1", "COM1:2400,o,8,1"},  // 1.5 stop bits as 1
                      ModeCase{2, 2, 1, 5, 0, "COM3", "COM3:9600,e,8,1"},
                      // choices the dialog never stores give a text the port refuses
                      ModeCase{0, 7, 9, 0, 4, "COM1", "COM1:0,?,7,0"}));

TEST(Connection, DefaultsAndTheDeviceForEachPort) {
  ReceptionHarness h;
  EXPECT_EQ(h.app->m_szComMode, "COM1:9600,e,7,1");
  EXPECT_EQ(h.app->DevicePath(), "/dev/fake-counter");
  // Port choice 1 is COM2, for which the device is /dev/ttyS1, while choice 0 leads to the
  // harness's fake counter.
  h.app->EditSettings()->m_nPort = 1;
  h.app->BuildComMode();
  EXPECT_EQ(h.app->DevicePath(), "/dev/ttyS1");
}

// What the log and the title said when the document was made anew.
class NewDocumentWatch final : public IDocumentObserver {
 public:
  explicit NewDocumentWatch(ReceptionHarness& h) : m_h(h) { m_h.Doc().AddObserver(this); }
  void OnUpdate() override {}
  // Runs while OnOnline is still at work, which makes the order of its steps visible; the end
  // state alone would not show it.
  void OnInitialUpdate() override {
    log = m_h.Log();
    title = m_h.ui.Title();
  }
  std::vector<std::string> log;
  std::string title;

 private:
  ReceptionHarness& m_h;
};

TEST(Connection, OnlineOpensConfiguresLogsAndEmptiesTheMonitor) {
  ReceptionHarness h;
  NewDocumentWatch watch(h);
  h.app->GetDocument().AddLine() = "old text";
  h.app->OnOnline();
  EXPECT_EQ(watch.log, std::vector<std::string>{"Online"}) << "logged before the monitor is emptied";
  EXPECT_EQ(watch.title, "Quorvix Monitor - Offline") << "the title follows the new document";
  EXPECT_TRUE(h.app->IsOnline());
  EXPECT_EQ(h.serial.opens, std::vector<std::string>{"/dev/fake-counter"});
  EXPECT_EQ(h.serial.modes, std::vector<std::string>{"COM1:9600,e,7,1"});
  EXPECT_TRUE(h.serial.NotificationsOn());
  EXPECT_EQ(h.ui.Title(), "Quorvix Monitor - Online");
  EXPECT_EQ(h.Log(), std::vector<std::string>{"Online"});
  EXPECT_EQ(h.app->GetDocument().GetLineCount(), 1);
  h.app->OnOnline();  // online already: nothing
  EXPECT_EQ(h.serial.opens.size(), 1u);
  EXPECT_EQ(h.Log().size(), 1u);
}

TEST(Connection, APortInUseAsksRetryUntilItOpensOrIsCancelled) {
  ReceptionHarness h;
  // Two failures and two Retry answers lead to a third open that succeeds, hence two messages and
  // three opens below.
  h.serial.failOpens = 2;
  h.serial.openError = SerialOpenError{"/dev/x", ENOENT, "Device: /dev/x\nReason: it does not exist."};
  h.ui.answers = {MsgAnswer::kRetry, MsgAnswer::kRetry};
  h.app->OnOnline();
  EXPECT_TRUE(h.app->IsOnline());
  ASSERT_EQ(h.ui.messages.size(), 2u);
  EXPECT_EQ(h.ui.messages[0].text, kCannotOpen);
  EXPECT_EQ(h.ui.messages[0].buttons, MsgButtons::kRetryCancel);
  EXPECT_EQ(h.ui.messages[0].icon, MsgIcon::kNone);
  EXPECT_EQ(h.ui.messages[0].details, "Device: /dev/x\nReason: it does not exist.") << "the device's own words";
  EXPECT_EQ(h.serial.opens.size(), 3u);

  ReceptionHarness cancelled;
  cancelled.serial.failOpens = 5;
  cancelled.ui.answers = {MsgAnswer::kRetry, MsgAnswer::kCancel};
  const std::size_t titles = cancelled.ui.titles.size();
  cancelled.app->OnOnline();
  EXPECT_FALSE(cancelled.app->IsOnline());
  EXPECT_EQ(cancelled.ui.messages.size(), 2u);
  EXPECT_TRUE(cancelled.Log().empty());
  EXPECT_EQ(cancelled.ui.titles.size(), titles);
}

// The advice on a port that does not open names the COM settings to whom they are open, and
// the administrator to a user of the desktop for whom they are greyed. The headless program
// offers no COM settings: its advice stays as the device gave it.
TEST(Connection, ThePortAdviceAsksTheAdministratorWhereTheComSettingsAreGreyed) {
  // The two texts differ only in the last sentence, where the choice of the port is addressed to
  // the user or handed to the administrator.
  constexpr const char* kChoose =
      "Device: /dev/x\nReason: it does not exist (No such file or directory).\nNo serial port was found on this computer.\n"
      "Choose the port in the COM settings; the profile's [Devices] section names its device.";
  constexpr const char* kAsk =
      "Device: /dev/x\nReason: it does not exist (No such file or directory).\nNo serial port was found on this computer.\n"
      "Ask the administrator to choose the port in the COM settings; the profile's [Devices] section names its device.";
  struct Case {
    const char* name;
    bool offered;
    bool admin;
    const char* details;
  };
  const Case cases[] = {
      {"desktop, user", true, false, kAsk},
      {"desktop, administrator", true, true, kChoose},
      {"headless", false, false, kChoose},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReceptionHarness h;
    h.app->SetComSettingsOffered(c.offered);
    h.app->m_bAdmin = c.admin ? 1 : 0;
    h.serial.failOpens = 1;
    // The device gives the same advice in each case; the application rewrites it just where COM
    // settings are offered and the user is no administrator.
    h.serial.openError = SerialOpenError{"/dev/x", ENOENT, kChoose};
    h.ui.answers = {MsgAnswer::kCancel};
    h.app->OnOnline();
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_EQ(h.ui.messages[0].text, kCannotOpen);
    EXPECT_EQ(h.ui.messages[0].details, c.details);
  }
}

TEST(Connection, SettingsThePortRefusesCloseItAgainAndStayOffline) {
  for (ConfigureResult refusal : {ConfigureResult::kBadModeText, ConfigureResult::kRefused}) {
    ReceptionHarness h;
    // The open succeeds and the configuration fails, so OnOnline has to close the port itself;
    // unlike a failed open this offers no retry.
    h.serial.configureResult = refusal;
    h.app->OnOnline();
    EXPECT_FALSE(h.app->IsOnline());
    EXPECT_FALSE(h.serial.IsOpen());
    ASSERT_EQ(h.ui.messages.size(), 1u);
    EXPECT_EQ(h.ui.messages[0].text, kBadSettings);
    EXPECT_EQ(h.ui.messages[0].buttons, MsgButtons::kOk);
    EXPECT_EQ(h.ui.messages[0].icon, MsgIcon::kExclamation);
    EXPECT_TRUE(h.Log().empty());
    EXPECT_FALSE(h.serial.NotificationsOn());
  }
}

// ClosePort: notifications off, power-fail keys reset, "Offline" logged, port closed.
TEST(Connection, OfflineStopsNotificationsResetsTheKeysLogsAndCloses) {
  ReceptionHarness h("[OutputSettings]\nOut5=0\n");
  h.app->OnOnline();
  h.Receive("05,1,001,1,100,1\r\n");
  // The first received line marks the protocol as recoverable; without this check the Recover=0
  // below could be an untouched default.
  ASSERT_NE(h.ProfileText().find("Recover=1"), std::string::npos);
  h.serial.events.clear();
  h.Trace().clear();
  // Puts the close into the same list as the file operations, so that one sequence shows the order
  // of all three steps.
  h.serial.onClose = [&] { h.Trace().push_back("close"); };
  h.app->OnOffline();
  EXPECT_EQ(h.serial.events, (std::vector<std::string>{"disable", "close"}));
  // The keys are written, then "Offline" is logged, then the port is closed.
  const auto& trace = h.Trace();
  // The rename stands for the saved profile, and the opening of the log for the Offline entry. The
  // trace was cleared above, so entries from going online cannot be found instead.
  const auto keys = std::find(trace.begin(), trace.end(), "rename QUORVIX.INI");
  const auto offline = std::find(trace.begin(), trace.end(), "open QUORVIX.LOG");
  const auto close = std::find(trace.begin(), trace.end(), "close");
  // Only close needs this check: a missing rename or log open gives the end iterator, which is not
  // less than what follows it, and the comparisons fail.
  ASSERT_NE(close, trace.end());
  EXPECT_LT(keys, offline) << ::testing::PrintToString(trace);
  EXPECT_LT(offline, close) << ::testing::PrintToString(trace);
  EXPECT_FALSE(h.app->IsOnline());
  EXPECT_NE(h.ProfileText().find("Recover=0"), std::string::npos);
  EXPECT_EQ(h.Log().back(), "Offline");
  EXPECT_EQ(h.ui.Title(), "Quorvix Monitor - Offline");
  EXPECT_EQ(h.Lines().size(), 1u) << "the received text stays visible";
  const std::size_t entries = h.Log().size();
  h.app->OnOffline();  // offline already: nothing
  EXPECT_EQ(h.Log().size(), entries);
  h.app->OnOnline();
  EXPECT_TRUE(h.Lines().empty()) << "going online again empties the monitor";
}

TEST(Connection, WithOnlineLoggingOffTheKeysAreStillReset) {
  ReceptionHarness h("[LogOptions]\nOnline=0\n");
  h.app->OnOnline();
  h.Receive("05,1,001,1,100,1\r\n");
  ASSERT_NE(h.ProfileText().find("Recover=1"), std::string::npos);
  h.app->OnOffline();
  // The filing entry remains because it does not hang on the Online option, which covers both
  // Online and Offline.
  EXPECT_EQ(h.Log(), std::vector<std::string>{"Started writing 05/05052100.TXT"});
  EXPECT_NE(h.ProfileText().find("Recover=0"), std::string::npos);
}

TEST(Connection, APortThatDoesNotCloseProperlyIsReported) {
  ReceptionHarness h;
  h.app->OnOnline();
  h.serial.closeResult = false;
  // The 0 reports the failed close, yet the application counts as offline all the same.
  EXPECT_EQ(h.app->GoOffline(), 0);
  EXPECT_FALSE(h.app->IsOnline());
  ASSERT_EQ(h.ui.messages.size(), 1u);
  EXPECT_EQ(h.ui.messages[0].text, kCannotClose);
  EXPECT_EQ(h.ui.messages[0].icon, MsgIcon::kExclamation);
}

TEST(Connection, ShutdownQuestion) {
  ReceptionHarness offline;
  EXPECT_EQ(offline.app->OnQueryEndSession(), 1);
  EXPECT_TRUE(offline.ui.messages.empty());

  ReceptionHarness no;
  no.app->OnOnline();
  no.ui.answers = {MsgAnswer::kNo};
  EXPECT_EQ(no.app->OnQueryEndSession(), 0);
  EXPECT_EQ(no.ui.messages.at(0).text, "Quorvix is still connected. Do you really want to quit?");
  EXPECT_EQ(no.ui.messages.at(0).buttons, MsgButtons::kYesNo);
  EXPECT_EQ(no.ui.messages.at(0).icon, MsgIcon::kQuestion);
  EXPECT_TRUE(no.serial.IsOpen());

  ReceptionHarness yes;
  yes.app->OnOnline();
  // No answer is prepared, and the fake then lets the question pass as accepted.
  EXPECT_EQ(yes.app->OnQueryEndSession(), 1);
  EXPECT_FALSE(yes.serial.IsOpen());
  EXPECT_TRUE(yes.app->IsOnline()) << "flag and title stay";
  EXPECT_EQ(yes.Log().back(), "Offline");
  // The exit step that follows finds the port closed: no second entry, no failure.
  EXPECT_EQ(yes.app->ExitInstance(0), 0);
  EXPECT_EQ(yes.Log().size(), 2u);
  EXPECT_EQ(yes.ui.messages.size(), 1u);
}

class DeviceLost : public ::testing::Test {
 protected:
  void SetUp() override {
    // Subscribed before the connection is made, so the loss at the end of SetUp is counted.
    h.app->Events().Subscribe(&listener);
    h.app->OnOnline();
    // One whole line and the six characters of a second are received before the device vanishes;
    // the tests below build on this state.
    h.Receive("05,1,001,1,100,1\r\n05,1,0");
    h.serial.Vanish();
  }
  ReceptionHarness h;
  int told = 0;
  // Initialised from h, so it has to be declared after it; being destroyed first, it goes while
  // the event source still exists.
  EventListener<std::function<void(const ProgramEvent&)>> listener{
      h.app->Events(), [this](const ProgramEvent& event) {
        if (event.kind == EventKind::kDeviceLost) ++told;
      }};
};

TEST_F(DeviceLost, KeepsTheKeysLogsOfflineAndTellsTheFrontEnd) {
  EXPECT_TRUE(h.app->IsDeviceLost());
  // A lost device is a state within being online: the log says Offline, but the flag stays and the
  // key stays at 1, as the protocol has not ended.
  EXPECT_TRUE(h.app->IsOnline());
  EXPECT_EQ(told, 1);
  EXPECT_NE(h.ProfileText().find("Recover=1"), std::string::npos);
  EXPECT_EQ(h.Log().back(), "Offline");
  EXPECT_EQ(h.ui.Title(), "Quorvix Monitor - Device lost, reconnecting");
}

TEST_F(DeviceLost, ThePartLineIsFiledAsALineOfItsOwnAtOnce) {
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,0\r\n", h.DataFile("05/05052100.TXT")));
  // Nothing may stay pending, or the first text after a reopen would be joined to 05,1,0.
  EXPECT_EQ(h.receiver->PendingCharacters(), 0u);
}

TEST_F(DeviceLost, ReopensAndTheProtocolContinuesInItsFile) {
  // One failed open: the first attempt returns 0 and leaves the device lost, the second returns 1
  // and restores log and title.
  h.serial.failOpens = 1;
  EXPECT_EQ(h.app->TryReopenDevice(), 0);
  EXPECT_TRUE(h.app->IsDeviceLost());
  EXPECT_EQ(h.app->TryReopenDevice(), 1);
  EXPECT_FALSE(h.app->IsDeviceLost());
  EXPECT_EQ(h.Log().back(), "Online");
  EXPECT_EQ(h.ui.Title(), "Quorvix Monitor - Online");
  h.Receive("05,1,002,2,200,1\r\n05,EOP\r\n");
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,0\r\n05,1,002,2,200,1\r\n05,EOP\r\n",
                         h.DataFile("05/05052100.TXT")));
  EXPECT_NE(h.ProfileText().find("Recover=0"), std::string::npos);
}

// What the counter prints first after the reopen decides where it goes: another valid
// protocol number ends the running protocol there; anything else continues it.
struct AfterReopenCase {
  const char* name;
  const char* printed;
  const char* file05;  // protocol 5's file afterwards
  const char* file03;  // protocol 3's file ("" when none was made)
  bool finished05;     // "Finished writing 05/..." logged before the new protocol
};

class AfterReopen : public DeviceLost, public ::testing::WithParamInterface<AfterReopenCase> {};

TEST_P(AfterReopen, FilesEachLineWithItsOwnProtocol) {
  const AfterReopenCase& c = GetParam();
  ASSERT_EQ(h.app->TryReopenDevice(), 1);
  h.Receive(c.printed);
  EXPECT_TRUE(BytesEqual(c.file05, h.DataFile("05/05052100.TXT")));
  // An empty expectation means the file must not exist at all, so existence is compared before the
  // bytes.
  EXPECT_EQ(fs::exists(h.DataDir() + "03/03052100.TXT"), *c.file03 != '\0');
  if (*c.file03 != '\0') {
    EXPECT_TRUE(BytesEqual(c.file03, h.DataFile("03/03052100.TXT")));
  }
  const std::vector<std::string> log = h.Log();
  const bool finished =
      std::find(log.begin(), log.end(), "Finished writing 05/05052100.TXT") != log.end();
  EXPECT_EQ(finished, c.finished05);
}

// The file of protocol 5 begins with the whole line and the completed part line from SetUp in each
// case. With 03 first the protocol ends there and 03 gets its own file; with 16 or x3 the line is
// appended to file 5. When 05 comes first, a later 03 line stays in file 5 too.
INSTANTIATE_TEST_SUITE_P(
    Lines, AfterReopen,
    ::testing::Values(
        AfterReopenCase{"AnotherProtocolStartsItsOwnFile", "03,1,001,1,50,1\r\n03,EOP\r\n",
                        "05,1,001,1,100,1\r\n05,1,0\r\n", "03,1,001,1,50,1\r\n03,EOP\r\n", true},
        AfterReopenCase{"TheSameProtocolContinues", "05,1,002,2,200,1\r\n",
                        "05,1,001,1,100,1\r\n05,1,0\r\n05,1,002,2,200,1\r\n", "", false},
        AfterReopenCase{"ANumberOutsideOneToFifteenContinues", "16,1,002\r\n",
                        "05,1,001,1,100,1\r\n05,1,0\r\n16,1,002\r\n", "", false},
        AfterReopenCase{"ALineWithoutANumberContinues", "x3,1\r\n",
                        "05,1,001,1,100,1\r\n05,1,0\r\n" "x3,1\r\n", "", false},
        AfterReopenCase{"OnlyTheFirstLineDecides", "05,1,002\r\n03,1,003\r\n",
                        "05,1,001,1,100,1\r\n05,1,0\r\n05,1,002\r\n03,1,003\r\n", "", false}),
    [](const ::testing::TestParamInfo<AfterReopenCase>& param) { return param.param.name; });

TEST(DeviceLostPartLine, APartLineEndingInCarriageReturnGetsOnlyTheLineFeed) {
  ReceptionHarness h;
  h.app->OnOnline();
  // The carriage return has arrived already; adding both characters would file 05,1,0 with two of
  // them.
  h.Receive("05,1,001,1,100,1\r\n05,1,0\r");
  h.serial.Vanish();
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,0\r\n", h.DataFile("05/05052100.TXT")));
}

TEST(DeviceLostPartLine, WhileTheDevicePresentsAnotherNumberContinuesTheProtocol) {
  ReceptionHarness h;
  h.app->OnOnline();
  // No loss comes between the lines here, so the number 03 starts nothing: the check of the first
  // line's number applies after a reopen.
  h.Receive("05,1,001,1,100,1\r\n03,1,002\r\n");
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n03,1,002\r\n", h.DataFile("05/05052100.TXT")));
  EXPECT_FALSE(fs::exists(h.DataDir() + "03"));
}

TEST_F(DeviceLost, OfflineEndsItAllWithoutASecondOfflineEntry) {
  const std::size_t entries = h.Log().size();
  h.app->OnOffline();
  EXPECT_FALSE(h.app->IsOnline());
  EXPECT_FALSE(h.app->IsDeviceLost());
  EXPECT_EQ(h.Log().size(), entries);
  EXPECT_NE(h.ProfileText().find("Recover=0"), std::string::npos);
  EXPECT_TRUE(BytesEqual("05,1,001,1,100,1\r\n05,1,0\r\n", h.DataFile("05/05052100.TXT")));
  // Going offline gives up the lost state, so a later reopen attempt returns 0.
  EXPECT_EQ(h.app->TryReopenDevice(), 0);
}

}  // namespace
