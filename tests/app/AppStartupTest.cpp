/*
 * Runs the application object through start, idle and exit against fakes and a temporary folder,
 * and checks what it leaves in its flags, profile, log, title and messages. A test usually writes
 * the profile with UseDataDir, makes the application, calls InitInstance and then drives OnIdle by
 * hand. Because the profile is read at the start, it has to be written before InitInstance; a comm
 * target likewise is set and given its user interface before the idle step that calls it.
 */
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/IniStore.h"
#include "document/CQuorvixDoc.h"
#include "eventlog/LogFormat.h"
#include "reception/CommTarget.h"
#include "platform/PosixFileSystem.h"
#include "support/AppFixture.h"

namespace {

// Records what the application had done when it called the comm target.
class RecordingCommTarget final : public ICommTarget {
 public:
  explicit RecordingCommTarget(CQuorvixApp& app) : m_app(app) {}
  void OnCommNotify() override {}
  void OnNewDocumentReady() override {
    ++readyCalls;
    titleAtReady = m_ui->Title();
    recoverAtReady = m_app.Profile().GetInt("PowRec", "Recover", -1);
    pendingAtReady = m_app.IsNewDocPending();
    linesAtReady = m_app.GetDocument().GetLineCount();
  }
  // Needed before the first OnNewDocumentReady, which reads the title through m_ui.
  void Attach(FakeUserInterface& ui) { m_ui = &ui; }

  int readyCalls = 0;
  std::string titleAtReady;
  // Starts at -2 because a missing key reads as -1: the two stay apart from each other and from
  // the flag's 0 and 1.
  int recoverAtReady = -2;
  BOOL pendingAtReady = -1;
  int linesAtReady = -1;

 private:
  CQuorvixApp& m_app;
  FakeUserInterface* m_ui = nullptr;
};

// The texts of the entries of a log file, oldest first.
std::vector<std::string> LogTexts(const std::string& bytes) {
  std::vector<std::string> texts;
  if (bytes.size() < logformat::kCountSize) return texts;
  const auto count = logformat::DecodeCount(reinterpret_cast<const unsigned char*>(bytes.data()));
  for (int i = 0; i < count; ++i) {
    const std::size_t at = logformat::kCountSize + logformat::kEntrySize * static_cast<std::size_t>(i);
    // A count larger than the entries present must not lead past the end of the bytes, so only
    // whole entries are returned.
    if (at + logformat::kEntrySize > bytes.size()) break;
    texts.push_back(logformat::EntryText(bytes.data() + at));
  }
  return texts;
}

class AppStartupTest : public ::testing::Test {
 protected:
  // A data folder that exists, named in the profile.
  void UseDataDir(const std::string& extraProfile = "") {
    dataDir = p.dir / "data/";
    (void)p.posix.MakeDirectory(dataDir);
    // The folder keeps its final slash, since LogPath and the tests append file names to it
    // directly.
    p.WriteProfile("[Data]\nDir=" + dataDir + "\n" + extraProfile);
  }
  std::string LogPath() const { return dataDir + "QUORVIX.LOG"; }

  AppFixture p;
  std::string dataDir;
};

TEST_F(AppStartupTest, StartWithoutProfileMakesTheLogInTheHomeFolder) {
  auto app = p.MakeApp();
  // Set to 1 beforehand so that the zeros below show InitInstance clearing them, not just the
  // values of a new object.
  app->m_bOnline = 1;
  app->m_bNewDocPending = 1;
  app->m_bAdmin = 1;
  EXPECT_EQ(1, app->InitInstance(""));
  EXPECT_EQ(0, app->IsOnline());
  EXPECT_EQ(0, app->IsNewDocPending());
  EXPECT_EQ(0, app->IsAdmin());
  EXPECT_EQ(0, app->IsFirstNewDoc());  // the first document has been made
  EXPECT_EQ(p.HomeDir(), app->GetDataDir());
  // Two zero bytes are a log with no entries yet.
  EXPECT_TRUE(BytesEqual(std::string(2, '\0'), ReadFileBytes(p.HomeDir() + "QUORVIX.LOG")));
  EXPECT_EQ(std::vector<std::string>{"Quorvix Monitor - Offline"}, p.ui.titles);
  EXPECT_TRUE(p.ui.messages.empty());
  EXPECT_FALSE(FileExists(p.ProfilePath()));  // start-up only reads the profile
}

TEST_F(AppStartupTest, ExistingLogIsLeftAsItIs) {
  UseDataDir();
  // One entry after a count of 1, low byte first; the start must neither rewrite it nor add to it.
  const std::string log = FromHex("01 00") + logformat::MakeEntry("01/01/96 00:00:00  Online");
  WriteFileBytes(LogPath(), log);
  auto app = p.MakeApp();
  app->InitInstance("");
  EXPECT_TRUE(BytesEqual(log, ReadFileBytes(LogPath())));

  WriteFileBytes(LogPath(), "");  // even an empty one
  auto again = p.MakeApp();
  again->InitInstance("");
  EXPECT_EQ("", ReadFileBytes(LogPath()));
}

// A writer killed between writing and renaming its temporary file leaves it behind; the next
// start removes those of the profile and of the log (which the log viewer saves that way).
TEST_F(AppStartupTest, StartUpRemovesTheTemporaryFilesOfKilledWriters) {
  UseDataDir();
  const std::string profile = ReadFileBytes(p.ProfilePath());
  for (const std::string& leftOver : {p.ProfilePath() + ".tmpK1lLeD0000",
                                      p.ProfilePath() + ".tmp4242-7",
                                      LogPath() + ".tmpK1lLeD0000"}) {
    WriteFileBytes(leftOver, "half written");
  }
  // Neither the profile's nor the log's name is in front of .tmp here, so the clean-up has to pass
  // it over although it lies in the same folder as the log.
  WriteFileBytes(dataDir + "05052100.TXT.tmpK1lLeD0000", "not ours");
  auto app = p.MakeApp();
  EXPECT_EQ(1, app->InitInstance(""));
  EXPECT_EQ(std::vector<std::string>{"QUORVIX.INI"}, NamesIn(p.dir / "config"));
  EXPECT_EQ((std::vector<std::string>{PosixFileSystem::kWriterLockFileName, "05052100.TXT.tmpK1lLeD0000",
                                      "QUORVIX.LOG"}),
            NamesIn(dataDir));
  EXPECT_EQ(profile, ReadFileBytes(p.ProfilePath()));
}

TEST_F(AppStartupTest, MissingDataFolderStartsQuietlyWithoutLog) {
  p.WriteProfile("[Data]\nDir=" + p.dir / "gone/" + "\n");
  auto app = p.MakeApp();
  EXPECT_EQ(1, app->InitInstance(""));
  EXPECT_FALSE(FileExists(p.dir / "gone"));
  EXPECT_TRUE(p.ui.messages.empty());
  EXPECT_EQ("Quorvix Monitor - Offline", p.ui.Title());
}

struct SwitchCase {
  const char* profile;  // the [Admin] section, or "" for none
  const char* commandLine;
  BOOL admin;
};
// Lets the test framework print a failing case as text in place of its raw bytes.
std::ostream& operator<<(std::ostream& os, const SwitchCase& c) {
  return os << "'" << c.commandLine << "' with '" << c.profile << "'";
}

// AppStartupTest already is a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class AdminSwitchTest : public AppStartupTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(AdminSwitchTest, WholeCommandLineMatchesTheSwitch) {
  UseDataDir(GetParam().profile);
  auto app = p.MakeApp();
  app->InitInstance(GetParam().commandLine);
  EXPECT_EQ(GetParam().admin, app->IsAdmin());
}

// Case does not matter, but blanks do: /aDmIn matches, while a space before or after /ADMIN does
// not. A switch in the profile replaces the default, so with --lab-chief the text /ADMIN gives no
// rights, and an empty switch is not matched by an empty command line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdminSwitchTest,
    ::testing::Values(SwitchCase{"", "/ADMIN", 1}, SwitchCase{"", "/admin", 1},
                      SwitchCase{"", "/aDmIn", 1}, SwitchCase{"", "", 0},
                      SwitchCase{"", " /ADMIN", 0}, SwitchCase{"", "/ADMIN ", 0},
                      SwitchCase{"", "/ADMIN x", 0}, SwitchCase{"", "/ADMINX", 0},
                      SwitchCase{"", "-ADMIN", 0},
                      SwitchCase{"[Admin]\nSwitch=--lab-chief\n", "--LAB-CHIEF", 1},
                      SwitchCase{"[Admin]\nSwitch=--lab-chief\n", "/ADMIN", 0},
                      SwitchCase{"[Admin]\nSwitch=\n", "", 0}),
    [](const auto& tc) { return "case" + std::to_string(tc.index); });

TEST_F(AppStartupTest, IdleWithNothingToDoDoesNothing) {
  UseDataDir();
  auto app = p.MakeApp();
  app->InitInstance("");
  const std::string profile = p.ProfileText();
  EXPECT_FALSE(app->HasIdleWork());
  EXPECT_FALSE(app->OnIdle());
  EXPECT_EQ(1u, p.ui.titles.size());
  EXPECT_EQ(profile, p.ProfileText());
}

TEST_F(AppStartupTest, IdleAfterEndOfProtocolMakesTheNewDocumentThenTellsTheReceiver) {
  UseDataDir("[PowRec]\nLastFile=/data/05/A.TXT\n");
  auto app = p.MakeApp();
  // Declared after app because it holds a reference to it, and so destroyed before it.
  RecordingCommTarget target(*app);
  target.Attach(p.ui);
  app->SetCommTarget(&target);
  app->InitInstance("");
  app->m_bOnline = 1;  // as going online leaves it
  // The protocol that just ended wrote the mark.
  ASSERT_TRUE(app->Profile().WriteInt("PowRec", "Recover", 1));
  app->GetDocument().AddLine() = "05,first\r\n";
  app->GetDocument().AddLine() = "EOP\r\n";
  app->RequestNewDocument();
  ASSERT_TRUE(app->HasIdleWork());

  EXPECT_TRUE(app->OnIdle());
  EXPECT_EQ(0, app->IsNewDocPending());
  // An empty document counts one line, so 1 means both lines added above are gone.
  EXPECT_EQ(1, app->GetDocument().GetLineCount());
  EXPECT_EQ("Quorvix Monitor - Online", p.ui.Title());
  EXPECT_EQ(0, app->Profile().GetInt("PowRec", "Recover", -1));
  // LastFile is reset with Recover: it no longer names A.TXT but RECOVER.TXT in the home folder.
  EXPECT_EQ(p.HomeDir() + "RECOVER.TXT", app->Profile().GetString("PowRec", "LastFile", ""));
  ASSERT_EQ(1, target.readyCalls);
  EXPECT_EQ("Quorvix Monitor - Online", target.titleAtReady);
  // The reset waits for the receiver: a next protocol whose first line is there names its own
  // file in one write instead. Nothing came, so the keys were reset when it returned.
  EXPECT_EQ(1, target.recoverAtReady);
  EXPECT_EQ(0, target.pendingAtReady);
  EXPECT_EQ(1, target.linesAtReady);

  EXPECT_FALSE(app->OnIdle());  // acts once
  EXPECT_EQ(1, target.readyCalls);
  // The flag was set without opening a port, so it is taken back before the application is
  // destroyed.
  app->m_bOnline = 0;
}

TEST_F(AppStartupTest, IdleWhileOfflineDoesNotCallTheReceiver) {
  UseDataDir();
  auto app = p.MakeApp();
  RecordingCommTarget target(*app);
  target.Attach(p.ui);
  app->SetCommTarget(&target);
  app->InitInstance("");
  app->RequestNewDocument();
  // The request is served even with the online flag at 0, title included; the flag decides only
  // whether the receiver is called.
  EXPECT_TRUE(app->OnIdle());
  EXPECT_EQ(0, target.readyCalls);
  EXPECT_EQ("Quorvix Monitor - Online", p.ui.Title());
}

// Recover=1 in the profile makes InitInstance set the recovering state, and the first OnIdle acts
// on it: it logs the recovery, goes online and clears the state.
TEST_F(AppStartupTest, RecoveryGoesOnlineWhileTheFlagStillHolds) {
  UseDataDir("[PowRec]\nRecover=1\nLastFile=/data/05/A.TXT\n");
  auto app = p.MakeApp();
  app->InitInstance("");
  ASSERT_EQ(1, app->IsRecovering());
  EXPECT_TRUE(app->OnIdle());
  EXPECT_EQ(1, app->IsOnline());
  EXPECT_EQ(0, app->IsRecovering());
  EXPECT_EQ((std::vector<std::string>{"05/21/96 14:02:33  Powerfail recovery",
                                      "05/21/96 14:02:33  Online"}),
            LogTexts(ReadFileBytes(LogPath())));
  // The document made by going online saw the recovery.
  EXPECT_EQ("POWERFAIL RECOVERY\t", app->GetDocument().GetLine(0));
  EXPECT_EQ("Quorvix Monitor - Online", p.ui.Title());
  // Leaving closes the port in the normal way, and that resets the mark; a program that was cut
  // off would keep Recover=1 and recover at the next start.
  EXPECT_EQ(0, app->ExitInstance(0));
  EXPECT_EQ(0, app->Profile().GetInt("PowRec", "Recover", -1));
}

TEST_F(AppStartupTest, RecoveryIsLoggedAndTriedOnceAtTheFirstIdle) {
  UseDataDir("[PowRec]\nRecover=1\nLastFile=/data/05/A.TXT\n");
  p.serial.failOpens = 1000;  // the port does not open; the retry question is cancelled
  auto app = p.MakeApp();
  app->InitInstance("");
  EXPECT_EQ(1, app->IsRecovering());
  EXPECT_TRUE(app->HasIdleWork());

  EXPECT_TRUE(app->OnIdle());
  EXPECT_EQ(0, app->IsRecovering());
  EXPECT_EQ(std::vector<std::string>{"05/21/96 14:02:33  Powerfail recovery"},
            LogTexts(ReadFileBytes(LogPath())));
  // The port did not open, so the mark stays for the next start.
  EXPECT_EQ(0, app->IsOnline());
  EXPECT_EQ(1, app->Profile().GetInt("PowRec", "Recover", -1));

  // Taken after the first try so that the second OnIdle can be shown to open nothing and log
  // nothing.
  const std::size_t opens = p.serial.opens.size();
  EXPECT_FALSE(app->OnIdle());
  EXPECT_EQ(opens, p.serial.opens.size());
  EXPECT_EQ(1u, LogTexts(ReadFileBytes(LogPath())).size());
}

TEST_F(AppStartupTest, RecoveryWithItsLogOptionOffStillClearsTheFlag) {
  UseDataDir("[PowRec]\nRecover=1\n[LogOptions]\nPowerfail=0\n");
  auto app = p.MakeApp();
  app->InitInstance("");
  // The option silences just the recovery entry: the port still opens and Online is still logged.
  EXPECT_TRUE(app->OnIdle());
  EXPECT_EQ(0, app->IsRecovering());
  EXPECT_EQ(std::vector<std::string>{"05/21/96 14:02:33  Online"},
            LogTexts(ReadFileBytes(LogPath())));
}

TEST_F(AppStartupTest, ExitCodeTellsWhetherThePortClosed) {
  UseDataDir();
  auto app = p.MakeApp();
  app->InitInstance("");
  EXPECT_EQ(3, app->ExitInstance(3));  // offline: nothing to close
  EXPECT_TRUE(p.serial.events.empty());

  app->OnOnline();
  ASSERT_EQ(1, app->IsOnline());
  p.serial.closeResult = false;
  // A port that fails to close changes the code: 3 is passed in and 4 comes back.
  EXPECT_EQ(4, app->ExitInstance(3));
  EXPECT_EQ("close", p.serial.events.back());
}

TEST_F(AppStartupTest, AccessorsGuardTheirTables) {
  UseDataDir("[OutputSettings]\nOut1=1\nOut15=3\nTerm3=2\n[Headers]\nHead0=H0\n");
  auto app = p.MakeApp();
  app->InitInstance("");
  // Format numbers 1 and 15 are the ends of the valid range, so 0 and 16 give -1. A terminator
  // that the profile does not set reads as 0, and a header index below 0 gives an empty text.
  EXPECT_EQ(1, app->GetOutFormat(1));
  EXPECT_EQ(3, app->GetOutFormat(15));
  EXPECT_EQ(-1, app->GetOutFormat(0));
  EXPECT_EQ(-1, app->GetOutFormat(16));
  EXPECT_EQ(2, app->GetTerminator(3));
  EXPECT_EQ(0, app->GetTerminator(4));
  EXPECT_EQ("H0", app->GetHeader(0));
  EXPECT_EQ("", app->GetHeader(-1));
  EXPECT_EQ(dataDir + "QUORVIX.LOG", app->LogFilePath());
  EXPECT_EQ(p.HomeDir() + "RECOVER.TXT", app->RecoverFilePath());
}

}  // namespace

namespace {

// A profile that is there but no regular file: the start says so and starts nothing (no log,
// no document, not the default port), so that the front end ends the program.
TEST_F(AppStartupTest, AProfileThatCannotBeReadStopsTheStartWithAMessage) {
  // Makes a folder at the profile's own path, so something is there but cannot be read as a file.
  ASSERT_TRUE(std::filesystem::create_directories(p.ProfilePath()));
  auto app = p.MakeApp();
  EXPECT_EQ(0, app->InitInstance(""));
  ASSERT_EQ(p.ui.messages.size(), 1u);
  EXPECT_EQ(p.ui.messages[0].text, "The profile " + p.ProfilePath() +
                                       " cannot be read: it is a folder, not a file.\n"
                                       "The program stops, so as not to run on the default settings.");
  EXPECT_EQ(p.ui.messages[0].icon, MsgIcon::kStop);
  EXPECT_EQ(NamesIn(p.HomeDir()), std::vector<std::string>{}) << "no log in the default data directory";
}

}  // namespace
