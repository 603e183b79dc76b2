/*
 * Checks how the application's settings pass between memory and its profile, an INI file that
 * people may also edit by hand. A typical test puts profile text on disk, makes an app through the
 * fixture, calls ReadProfile, changes a setting and calls WriteProfile, then compares the settings
 * or the exact bytes of the file. Tests that need failures or counts wrap the real file system and
 * put the wrapper into the fixture before the app is made. The power-fail keys in [PowRec] are
 * written by calls of their own, separate from WriteProfile, and the later tests follow them
 * through failed writes and a linked profile.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/IniStore.h"
#include "reception/CCommReceiver.h"
#include "support/AppFixture.h"
#include "support/FaultyFileSystem.h"

namespace {

// Every setting as "name=value", so that a failing comparison shows which one differs.
std::vector<std::string> Fields(const AppSettings& s) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name, const std::string& value) {
    out.push_back(name + "=" + value);
  };
  add("Dir", s.m_strDataDir);
  add("Baud", std::to_string(s.m_nBaud));
  add("Parity", std::to_string(s.m_nParity));
  add("Stopbits", std::to_string(s.m_nStopBits));
  add("Databits", std::to_string(s.m_nDataBits));
  add("Port", std::to_string(s.m_nPort));
  // Output formats are stored from index 0 but named from 1, so index 4 is "Out5". Headers and
  // terminators below keep their index as the name, so a mismatch is reported under the key the
  // profile uses.
  for (int n = 0; n < AppSettings::kProtocols; ++n) {
    add("Out" + std::to_string(n + 1), std::to_string(s.m_nOutFormat[static_cast<std::size_t>(n)]));
  }
  for (int n = 0; n < AppSettings::kFormats; ++n) {
    add("Head" + std::to_string(n), s.m_szHeader[static_cast<std::size_t>(n)]);
    add("Term" + std::to_string(n), std::to_string(s.m_nTerminator[static_cast<std::size_t>(n)]));
  }
  add("Recover", std::to_string(s.m_bRecover));
  add("OutErrors", std::to_string(s.m_bLogOutErrors));
  add("ComErrors", std::to_string(s.m_bLogComErrors));
  add("Online", std::to_string(s.m_bLogOnline));
  add("Powerfail", std::to_string(s.m_bLogPowerfail));
  add("Protocol", std::to_string(s.m_bLogProtocol));
  add("Convert", std::to_string(s.m_bLogConvert));
  add("LimitLog", std::to_string(s.m_bLimitLog));
  add("LimitNumber", std::to_string(s.m_nLimitNumber));
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so a file system put into p.files by one
  // test does not reach the next.
  AppFixture p;
};

TEST_F(ProfileTest, NoProfileGivesTheDefaults) {
  auto app = p.MakeApp();
  app->EditSettings()->m_bRecover = 1;  // must be overwritten by the read
  app->ReadProfile();
  // The remaining expected values are those of a default-constructed AppSettings; just the data
  // directory depends on the environment and falls back to the home directory.
  AppSettings expected;
  expected.m_strDataDir = p.HomeDir();
  expected.m_bRecover = 0;
  EXPECT_EQ(Fields(expected), Fields(app->Settings()));
  // Reading must not create the profile as a side effect.
  EXPECT_FALSE(FileExists(p.ProfilePath()));
}

TEST_F(ProfileTest, ProfileWrittenFromScratchHasTheFixedOrder) {
  auto app = p.MakeApp();
  app->ReadProfile();
  // The tab is a column separator in memory and is stored as '@', so this header must appear as
  // "Sample@CPM" below.
  app->EditSettings()->m_szHeader[1] = "Sample\tCPM";
  app->EditSettings()->m_bRecover = 1;  // never written by WriteProfile
  app->WriteProfile();
  std::string outs;
  for (int n = 1; n <= 15; ++n) outs += "Out" + std::to_string(n) + "=0\n";
  // The comparison is byte for byte, so it fixes the order of sections and keys, the single blank
  // line between sections and the line endings. There is no [PowRec] section although m_bRecover
  // was set to 1: that mark does not travel with the ordinary settings.
  EXPECT_TRUE(BytesEqual("[Data]\n"
                         "Dir=" + p.HomeDir() + "\n"
                         "\n"
                         "[COMSettings]\n"
                         "Baud=2\nParity=1\nStopbits=0\nDatabits=0\nPort=0\n"
                         "\n"
                         "[OutputSettings]\n" +
                             outs +
                             "Term0=0\nTerm1=0\nTerm2=0\nTerm3=0\n"
                             "\n"
                             "[Headers]\n"
                             "Head0=\nHead1=Sample@CPM\nHead2=\nHead3=\n"
                             "\n"
                             "[LogOptions]\n"
                             "OutErrors=1\nComErrors=1\nOnline=1\nPowerfail=1\nProtocol=1\n"
                             "Convert=1\nLimitLog=1\nLimitNumber=100\n",
                         p.ProfileText()));
}

TEST_F(ProfileTest, EveryFieldSurvivesWriteAndRead) {
  auto writer = p.MakeApp();
  AppSettings s = writer->Settings();
  // Most values from here on differ from the defaults, so a key that is not written, or not read,
  // shows up as a default in the comparison. Parity, for example, defaults to 1 and is set to 2.
  s.m_strDataDir = "/srv/counter data/";
  s.m_nBaud = 0;
  s.m_nParity = 2;
  s.m_nStopBits = 2;
  s.m_nDataBits = 1;
  s.m_nPort = 1;
  for (int n = 0; n < AppSettings::kProtocols; ++n) {
    // The formats run 0, 1, 2, 3, 0 and so on, so neighbouring keys differ and an index that is
    // off by one cannot pass unnoticed.
    s.m_nOutFormat[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(n % 4);
  }
  // These headers are the ones an INI reader could spoil: a leading tab, two tabs in a row, blanks
  // at both ends that must not be trimmed, and a text of exactly the 80 characters allowed.
  s.m_szHeader = {"\tleading tab", "two\t\ttabs", "  blanks at both ends  ",
                        std::string(80, 'h')};
  s.m_nTerminator = {2, 1, 0, 2};
  s.m_bLogOutErrors = 0;
  s.m_bLogComErrors = 1;
  s.m_bLogOnline = 0;
  s.m_bLogPowerfail = 0;
  s.m_bLogProtocol = 1;
  s.m_bLogConvert = 0;
  s.m_bLimitLog = 0;
  // This is the largest value a signed 16-bit setting holds, so it must come back without being
  // cut or wrapped.
  s.m_nLimitNumber = 32767;
  writer->ChangeSettings(s);
  writer->WriteProfile();

  // A second app starts from defaults, so whatever it shows after the read must have come from the
  // file.
  auto reader = p.MakeApp();
  reader->ReadProfile();
  EXPECT_EQ(Fields(writer->Settings()), Fields(reader->Settings()));
}

// A profile with a very long line (a header pasted in by hand): reading every setting opens
// the file once, and writing them all reads it once and replaces it once, instead of once
// per key.
TEST_F(ProfileTest, ReadingAndWritingTheSettingsGoOverTheFileOnce) {
  // The line holds 1 << 20, or 1,048,576, characters, far more than a fixed line buffer would
  // take, and belongs to a section the program does not know.
  const std::string longLine = "Pasted=" + std::string(1 << 20, 'x') + "\n";
  p.WriteProfile("[Notes]\n" + longLine + "[COMSettings]\nBaud=1\n[LogOptions]\nLimitNumber=7\n");
  // Declared before the app, so it is destroyed after it and the app's pointer stays valid for as
  // long as the app lives.
  FaultyFileSystem counting(p.posix);
  p.files = &counting;
  auto app = p.MakeApp();
  // The counter is cleared after the app is made, so that opens made during construction do not
  // count.
  counting.opens = 0;
  app->ReadProfile();
  EXPECT_EQ(1, counting.opens);
  EXPECT_EQ(1, app->Settings().m_nBaud);
  EXPECT_EQ(7, app->Settings().m_nLimitNumber);

  app->EditSettings()->m_nBaud = 0;
  counting.opens = 0;
  app->WriteProfile();
  EXPECT_EQ(2, counting.opens);  // the read and the temporary file
  const std::string text = p.ProfileText();
  // The unknown section's line must come through the rewrite whole, and the changed key must be
  // replaced in its own section.
  EXPECT_NE(std::string::npos, text.find(longLine));
  EXPECT_NE(std::string::npos, text.find("[COMSettings]\nBaud=0\n"));
}

TEST_F(ProfileTest, HeadersAreUtf8AndCutToEightyCharactersNotBytes) {
  std::string eightyOne;
  // Each of these characters takes two bytes: 81 of them are 162 bytes, and cutting to 80
  // characters leaves 160. A cut at 80 bytes would keep only 40 characters.
  for (int i = 0; i < 81; ++i) eightyOne += "\xC3\xB6";
  // A run of 0xF6 bytes is not valid UTF-8, so each byte counts as one character and 85 bytes are
  // cut to 80.
  const std::string latin1(85, '\xF6');  // an older profile's 8-bit text: a character a byte
  p.WriteProfile("[Headers]\nHead0=Sample \xC3\xB6\nHead1=" + eightyOne + "\nHead2=" + latin1 + "\n");
  auto app = p.MakeApp();
  app->ReadProfile();
  EXPECT_EQ("Sample \xC3\xB6", app->GetHeader(0));
  EXPECT_EQ(eightyOne.substr(0, 160), app->GetHeader(1)) << "80 characters, none cut in half";
  EXPECT_EQ(latin1.substr(0, 80), app->GetHeader(2)) << "bytes that are not UTF-8 are kept";
  app->WriteProfile();
  EXPECT_NE(std::string::npos, p.ProfileText().find("Head0=Sample \xC3\xB6\n"));
  // The write must put the same bytes back, neither converted to UTF-8 nor replaced by a
  // substitute character.
  EXPECT_NE(std::string::npos, p.ProfileText().find("Head2=" + latin1.substr(0, 80) + "\n"));
}

TEST_F(ProfileTest, AtSignsInTheProfileReadAsTabs) {
  // Every '@' stands for one tab, also at the ends and doubled, so "@a@@b@" becomes a text with
  // four tabs. An '@' typed as such, as in "x@y", cannot be told from a stored tab.
  p.WriteProfile("[Headers]\nHead0=@a@@b@\nHead3=x@y\n");
  auto app = p.MakeApp();
  app->ReadProfile();
  EXPECT_EQ("\ta\t\tb\t", app->GetHeader(0));
  EXPECT_EQ("x\ty", app->GetHeader(3));
  app->WriteProfile();
  EXPECT_NE(std::string::npos, p.ProfileText().find("Head0=@a@@b@\n"));
}

// Values a person may have typed into the profile.
struct ValueCase {
  const char* line;  // in its section
  const char* section;
  // Turns the one setting under test into text, so that numbers, flags and strings can share one
  // table of cases.
  std::function<std::string(const CQuorvixApp&)> field;
  std::string expected;
};
// GoogleTest finds this operator when it prints a parameter, so a failing case shows its profile
// line instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ValueCase& c) { return os << c.line; }

class ProfileValueTest : public ProfileTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ProfileValueTest, HandEditedValueIsTakenAsDocumented) {
  const ValueCase& c = GetParam();
  // The profile holds nothing but this section and line, so the result depends on the one value
  // alone.
  p.WriteProfile(std::string("[") + c.section + "]\n" + c.line + "\n");
  auto app = p.MakeApp();
  app->ReadProfile();
  EXPECT_EQ(c.expected, c.field(*app));
}

std::string Baud(const CQuorvixApp& a) { return std::to_string(a.Settings().m_nBaud); }
std::string Parity(const CQuorvixApp& a) { return std::to_string(a.Settings().m_nParity); }

// A key that is present but holds no number reads as 0, not as the default: "Baud=nine" gives 0,
// while a missing Baud gives 2. The cases are named by their index because GoogleTest allows only
// letters, digits and underscores in such names, and the lines contain other characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileValueTest,
    ::testing::Values(
        // COM choices outside the range are kept: the dialog shows them as nothing chosen.
        ValueCase{"Baud=5", "COMSettings", Baud, "5"},
        ValueCase{"Parity=5", "COMSettings", Parity, "5"},
        ValueCase{"Baud=-1", "COMSettings", Baud, "-1"},
        ValueCase{"Baud=nine", "COMSettings", Baud, "0"},
        ValueCase{"Baud = 1 ; fast", "COMSettings", Baud, "1"},
        // Beyond 16 bits: held at the limit, never wrapped into a valid-looking value.
        ValueCase{"Baud=65536", "COMSettings", Baud, "32767"},
        ValueCase{"Baud=-70000", "COMSettings", Baud, "-32768"},
        ValueCase{"Out3=-1", "OutputSettings",
                  [](const CQuorvixApp& a) { return std::to_string(a.GetOutFormat(3)); }, "-1"},
        ValueCase{"Term2=7", "OutputSettings",
                  [](const CQuorvixApp& a) { return std::to_string(a.GetTerminator(2)); }, "7"},
        ValueCase{"Recover=1", "PowRec",
                  [](const CQuorvixApp& a) { return std::to_string(a.IsRecovering()); }, "1"},
        ValueCase{"LimitNumber=0", "LogOptions",
                  [](const CQuorvixApp& a) { return std::to_string(a.Settings().m_nLimitNumber); }, "0"},
        // Used unchanged, file names are then glued to the last folder name.
        ValueCase{"Dir=/data/run", "Data", [](const CQuorvixApp& a) { return a.GetDataDir(); },
                  "/data/run"},
        // A header never holds more than its 80 characters.
        ValueCase{"Head2=123456789012345678901234567890123456789012345678901234567890"
                  "12345678901234567890EXTRA@",
                  "Headers", [](const CQuorvixApp& a) { return a.GetHeader(2); },
                  "12345678901234567890123456789012345678901234567890123456789012345678901234567890"}),
    [](const auto& tc) { return "case" + std::to_string(tc.index); });

TEST_F(ProfileTest, HandEditedProfileKeepsItsOwnLinesThroughAWrite) {
  // The text uses CRLF, a comment, a foreign section, blanks around '=' and names in another case,
  // none of which a write may normalise.
  p.WriteProfile(
      "; set up by the lab\r\n"
      "[Data]\r\n"
      "Dir = /data/ \r\n"
      "[Recent File List]\r\n"
      "File1=/tmp/a.txt\r\n"
      "[comsettings]\r\n"
      "BAUD=1\r\n"
      "\r\n"
      "[PowRec]\r\n"
      "Recover=1\r\n"
      "LastFile=/data/05/A.TXT\r\n");
  auto app = p.MakeApp();
  app->ReadProfile();
  // The value 1 instead of the default 2 shows that [comsettings] and BAUD are matched without
  // regard to case.
  EXPECT_EQ(1, app->Settings().m_nBaud);
  app->WriteProfile();
  std::string outs;
  // Added lines take the CRLF ending the file already uses; the profile written from scratch above
  // has plain line feeds.
  for (int n = 1; n <= 15; ++n) outs += "Out" + std::to_string(n) + "=0\r\n";
  // A known key is rewritten where it stands, with its own spelling and spacing before the value;
  // only the blank after "/data/" goes. Keys missing from an existing section follow its last key,
  // ahead of the blank line, and missing sections are added at the end. [PowRec] is left as it
  // was, with Recover=1.
  EXPECT_TRUE(BytesEqual(
      "; set up by the lab\r\n"
      "[Data]\r\n"
      "Dir = /data/\r\n"
      "[Recent File List]\r\n"
      "File1=/tmp/a.txt\r\n"
      "[comsettings]\r\n"
      "BAUD=1\r\n"
      "Parity=1\r\nStopbits=0\r\nDatabits=0\r\nPort=0\r\n"
      "\r\n"
      "[PowRec]\r\n"
      "Recover=1\r\n"
      "LastFile=/data/05/A.TXT\r\n"
      "\r\n"
      "[OutputSettings]\r\n" +
          outs + "Term0=0\r\nTerm1=0\r\nTerm2=0\r\nTerm3=0\r\n"
          "\r\n"
          "[Headers]\r\n"
          "Head0=\r\nHead1=\r\nHead2=\r\nHead3=\r\n"
          "\r\n"
          "[LogOptions]\r\n"
          "OutErrors=1\r\nComErrors=1\r\nOnline=1\r\nPowerfail=1\r\nProtocol=1\r\n"
          "Convert=1\r\nLimitLog=1\r\nLimitNumber=100\r\n",
      p.ProfileText()));
}

TEST_F(ProfileTest, ResetPowerFailKeysClearsTheMarkInPlace) {
  p.WriteProfile("[PowRec]\nRecover=1\nLastFile=/data/05/A.TXT\n[Data]\nDir=/data/\n");
  auto app = p.MakeApp();
  // ReadProfile is not needed first: both keys are replaced in their places and the following
  // section stays untouched. LastFile goes to the home directory even though this profile's Dir
  // names another folder.
  app->ResetPowerFailKeys();
  EXPECT_TRUE(BytesEqual("[PowRec]\nRecover=0\nLastFile=" + p.HomeDir() +
                             "RECOVER.TXT\n[Data]\nDir=/data/\n",
                         p.ProfileText()));
}

TEST_F(ProfileTest, ResetPowerFailKeysOnAMissingProfile) {
  auto app = p.MakeApp();
  app->ResetPowerFailKeys();
  // The file is created with the [PowRec] section alone; resetting the keys does not write the
  // other settings.
  EXPECT_TRUE(
      BytesEqual("[PowRec]\nRecover=0\nLastFile=" + p.HomeDir() + "RECOVER.TXT\n", p.ProfileText()));
}

TEST_F(ProfileTest, FailedWriteProfileLeavesTheOldProfileWhole) {
  const std::string before = "[Data]\nDir=/data/\n[COMSettings]\nBaud=1\n";
  p.WriteProfile(before);
  FaultyFileSystem faulty(p.posix);
  // A write goes to a temporary file that is then renamed over the profile. Failing the rename
  // stops it at the last step, when the new text is already complete but the old file is still in
  // place.
  faulty.failRename = true;
  p.files = &faulty;
  auto app = p.MakeApp();
  app->ReadProfile();
  app->EditSettings()->m_nBaud = 0;
  app->EditSettings()->m_strDataDir = "/elsewhere/";
  app->WriteProfile();
  // The reset replaces the file by the same route, so it must leave the old bytes alone as well.
  app->ResetPowerFailKeys();
  EXPECT_TRUE(BytesEqual(before, p.ProfileText()));
}

TEST_F(ProfileTest, AFailedProfileWriteShowsWhy) {
  p.WriteProfile("[Data]\nDir=/data/\n");
  FaultyFileSystem faulty(p.posix);
  // The error number set here must reach the user as the system's own text, which for ENOSPC is
  // "No space left on device".
  faulty.failWritesWith = ENOSPC;
  p.files = &faulty;
  auto app = p.MakeApp();
  app->ReadProfile();
  app->EditSettings()->m_strDataDir = "/elsewhere/";
  app->WriteProfile();
  EXPECT_EQ("Profile " + p.ProfilePath() + " cannot be written: No space left on device",
            p.ui.fault);
}

// Protocols back to back: the idle step's new document leaves the ended protocol's keys for
// the next protocol's first line to replace. When that write fails (once), the ended
// protocol's file must not stay named with Recover=1: a power cut would continue it with the
// next protocol's lines. The reset that follows the failure reaches the disk.
TEST_F(ProfileTest, ANewProtocolsFileThatCannotBeNamedLeavesTheEndedOneUnnamedToo) {
  const std::string data = p.dir / "data/";
  (void)p.posix.MakeDirectory(data);
  p.WriteProfile("[Data]\nDir=" + data + "\n");
  FaultyFileSystem faulty(p.posix);
  p.files = &faulty;
  auto app = p.MakeApp();
  CCommReceiver receiver(*app);
  // The receiver is attached before InitInstance, and it is declared after the app, so it is
  // destroyed first.
  app->SetCommTarget(&receiver);
  app->InitInstance("");
  app->OnOnline();
  // Reads the keys from disk through the plain file system, so the check sees what a restart would
  // see, not what the app holds in memory, and does not pass through the faulty wrapper.
  const auto keys = [&] {
    const IniStore::Snapshot ini = IniStore(p.posix, p.ProfilePath()).Read();
    return ini.GetString("PowRec", "Recover", "") + " " + ini.GetString("PowRec", "LastFile", "");
  };

  // Protocol 5 starts and ends, and the first line of protocol 3 arrives in the same delivery.
  // After Notify the keys still name the file of protocol 5; the file of protocol 3 exists once
  // OnIdle has run.
  p.serial.Deliver("05,1,001\r\n05,EOP\r\n03,1,001\r\n");
  p.serial.Notify();
  ASSERT_EQ(keys(), "1 " + data + "05/05052100.TXT");
  // The wrapper counts renames, so this picks the very next one and lets later ones succeed. That
  // is what allows the reset after the failure to reach the disk.
  faulty.failRenameAt = faulty.renames + 1;  // the next profile write
  ASSERT_TRUE(app->OnIdle());
  ASSERT_TRUE(FileExists(data + "03/03052100.TXT")) << "the next protocol started";
  EXPECT_EQ(keys(), "0 " + p.HomeDir() + "RECOVER.TXT");
  // A fault shown for the failed write must be withdrawn once a later write succeeds.
  EXPECT_EQ(p.ui.fault, "") << "the last write of the profile succeeded";
}

// An administrator keeps the profile elsewhere (under /etc, say) with a link to it in the
// user's configuration folder: every write goes to that file, keeps its mode, and leaves the
// link in place.
TEST_F(ProfileTest, AProfileThatIsALinkStaysALinkAndKeepsItsMode) {
  (void)p.posix.MakeDirectory(p.dir / "etc");
  (void)p.posix.MakeDirectory(p.dir / "config");
  const std::string kept = p.dir / "etc/QUORVIX.INI";
  WriteFileBytes(kept, "[Data]\nDir=/data/\n[Site]\nName=Lab 2\n");
  // chmod sets the mode regardless of the umask, so the test knows exactly which bits the
  // rewritten file must still have.
  ASSERT_EQ(0, ::chmod(kept.c_str(), 0640));
  // The target is relative, and is resolved from the folder that holds the link, not from the
  // working directory.
  ASSERT_EQ(0, ::symlink("../etc/QUORVIX.INI", p.ProfilePath().c_str()));

  auto app = p.MakeApp();
  app->ReadProfile();
  EXPECT_EQ("/data/", app->Settings().m_strDataDir);
  app->EditSettings()->m_strDataDir = "/elsewhere/";
  app->WriteProfile();
  // This is a second write, by a different call, so both ways of changing the profile are checked
  // against the link.
  app->MarkPowerFailFile("/elsewhere/05/05052100.TXT");

  struct stat st {};
  // lstat looks at the link itself, where stat would follow it. A rename over the link's own path
  // would leave a regular file here and the old text in the etc folder.
  ASSERT_EQ(0, ::lstat(p.ProfilePath().c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(0, ::stat(kept.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);
  const std::string text = ReadFileBytes(kept);
  EXPECT_NE(std::string::npos, text.find("Dir=/elsewhere/")) << text;
  EXPECT_NE(std::string::npos, text.find("Name=Lab 2")) << text;
  EXPECT_NE(std::string::npos, text.find("LastFile=/elsewhere/05/05052100.TXT")) << text;
  // Just the one name in each folder also means that no temporary file was left behind.
  EXPECT_EQ(std::vector<std::string>{"QUORVIX.INI"}, NamesIn(p.dir / "etc"));
  EXPECT_EQ(std::vector<std::string>{"QUORVIX.INI"}, NamesIn(p.dir / "config"));
}

}  // namespace
