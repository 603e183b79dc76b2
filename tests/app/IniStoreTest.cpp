/*
 * Tests the profile store on real files in a temporary folder, comparing both what it reads back
 * and the exact bytes it leaves. Most tests put a file there directly, run the store on it and
 * then read the file without the store, so an error in reading cannot hide one in writing. A write
 * builds a temporary file and renames it over the profile; wrappers around the file system make
 * single steps of this fail, or end the process in the middle. The later tests cover the reading
 * at the start, with its retries and error numbers, and what the store answers while the disk does
 * not.
 */
#include "app/IniStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PosixFileSystem.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"

namespace {

class IniStoreTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir / "QUORVIX.INI"; }
  // Writes past the store, so a test decides every byte that the store finds.
  void Put(const std::string& text) const { WriteFileBytes(Path(), text); }
  std::string Text() const { return ReadFileBytes(Path()); }
  // Lists the whole folder, which is how a forgotten temporary file is noticed.
  std::vector<std::string> Names() const { return NamesIn(dir.Path()); }

  TempDir dir;
  PosixFileSystem fs;
  // Path() reads dir while this member is built, so dir and fs have to stay above it.
  IniStore ini{fs, Path()};
};

struct StringCase {
  const char* what;
  // A std::string and not a char pointer, because one case has a zero byte in the middle of the
  // file.
  std::string file;
  const char* section;
  const char* key;
  std::string expected;
};
std::ostream& operator<<(std::ostream& os, const StringCase& c) { return os << c.what; }

// Uses WithParamInterface because the fixture already derives from Test; TestWithParam would bring
// in a second Test base.
class IniStringReadTest : public IniStoreTest,
                          public ::testing::WithParamInterface<StringCase> {};

TEST_P(IniStringReadTest, ReadsAsTheClassicProfileCallDoes) {
  const StringCase& c = GetParam();
  Put(c.file);
  // The default is a text that no case stores, so a missing key cannot be mistaken for an empty
  // value, which reads as "".
  EXPECT_EQ(c.expected, ini.GetString(c.section, c.key, "<default>")) << c.what;
}

// Blanks around a value go first and then one pair of matching quotes, so the blanks inside "  a b
// " survive. Where a section appears twice, the search goes on into the second one; where a key
// appears twice, the first wins. The case with the zero byte passes its length, since a plain
// literal would end at that byte. A value of 300 characters is read as its first 259.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniStringReadTest,
    ::testing::Values(
        StringCase{"plain", "[Data]\nDir=/data/\n", "Data", "Dir", "/data/"},
        StringCase{"names ignore case", "[dAtA]\ndIR=/x/\n", "DATA", "dir", "/x/"},
        StringCase{"blanks around everything", "  [ Data ]  \n \t Dir \t=  /x/ y  \t\n", "Data",
                   "Dir", "/x/ y"},
        StringCase{"CR LF line ends", "[Data]\r\nDir=/x/\r\nOther=1\r\n", "Data", "Dir", "/x/"},
        StringCase{"no line end at all", "[Data]\nDir=/x/", "Data", "Dir", "/x/"},
        StringCase{"empty value is not missing", "[Data]\nDir=\n", "Data", "Dir", ""},
        StringCase{"equals sign in the value", "[Data]\nDir=a=b\n", "Data", "Dir", "a=b"},
        StringCase{"double quotes dropped", "[H]\nk=\"  a b  \"\n", "H", "k", "  a b  "},
        StringCase{"single quotes dropped", "[H]\nk='x'\n", "H", "k", "x"},
        StringCase{"unmatched quotes kept", "[H]\nk=\"x'\n", "H", "k", "\"x'"},
        StringCase{"a lone quote kept", "[H]\nk=\"\n", "H", "k", "\""},
        StringCase{"comment is no key", "[Data]\n;Dir=/old/\n", "Data", "Dir", "<default>"},
        StringCase{"key before any section", "Dir=/x/\n[Data]\n", "Data", "Dir", "<default>"},
        StringCase{"key of another section", "[Other]\nDir=/x/\n[Data]\n", "Data", "Dir",
                   "<default>"},
        StringCase{"line without equals sign", "[Data]\nDir\n", "Data", "Dir", "<default>"},
        StringCase{"bracket line without close", "[Data]\n[Bad\nDir=/x/\n", "Data", "Dir",
                   "/x/"},
        StringCase{"first of two sections", "[Data]\nA=1\n[Data]\nDir=/2/\n", "Data", "Dir",
                   "/2/"},
        StringCase{"first of two keys", "[Data]\nDir=/1/\nDir=/2/\n", "Data", "Dir", "/1/"},
        StringCase{"value ends at a zero byte", std::string("[Data]\nDir=/a\0b/\n", 16), "Data",
                   "Dir", "/a"},
        StringCase{"cut to 259 characters", "[Data]\nDir=" + std::string(300, 'x') + "\n",
                   "Data", "Dir", std::string(259, 'x')}),
    [](const auto& tc) { return "case" + std::to_string(tc.index); });

struct IntCase {
  const char* value;  // nullptr: the key is missing
  int expected;
};
std::ostream& operator<<(std::ostream& os, const IntCase& c) {
  // Streaming a null char pointer is undefined, so the missing key gets a text of its own.
  return os << (c.value ? c.value : "(missing)");
}

class IniIntReadTest : public IniStoreTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IniIntReadTest, ReadsLeadingDecimalDigits) {
  const IntCase& c = GetParam();
  // A null value leaves the section without the key and must give the default 77, while "" writes
  // "Baud=" and must give 0.
  Put(std::string("[COMSettings]\n") + (c.value ? std::string("Baud=") + c.value + "\n" : ""));
  EXPECT_EQ(c.expected, ini.GetInt("COMSettings", "Baud", 77)) << (c.value ? c.value : "missing");
}

// Reading stops at the first character that is no digit: "12abc" gives 12 and "0x10" gives 0. A
// sign must touch its digits, so "- 3" gives 0. Numbers beyond the range of int stop at its ends
// and do not wrap.
INSTANTIATE_TEST_SUITE_P(Cases, IniIntReadTest,
                         ::testing::Values(IntCase{nullptr, 77}, IntCase{"2", 2},
                                           IntCase{"   42", 42}, IntCase{"-7", -7},
                                           IntCase{"+5", 5}, IntCase{"12abc", 12},
                                           IntCase{"abc", 0}, IntCase{"", 0},
                                           IntCase{"0x10", 0}, IntCase{"- 3", 0},
                                           IntCase{"\"9\"", 9},
                                           IntCase{"99999999999999999999", INT_MAX},
                                           IntCase{"-99999999999999999999", INT_MIN}));

TEST_F(IniStoreTest, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(5, ini.GetInt("COMSettings", "Baud", 5));
  EXPECT_EQ("/d/", ini.GetString("Data", "Dir", "/d/"));
  // Reading must not leave an empty profile behind.
  EXPECT_TRUE(Names().empty());
}

TEST_F(IniStoreTest, BinaryFileReadsDefaultsAndKeepsItsBytesOnWrite) {
  std::string junk;
  // 37 is odd, so 256 steps in a row pass through every byte value once; the 512 bytes hold each
  // value twice, zero bytes and line ends among them.
  for (int i = 0; i < 512; ++i) junk += static_cast<char>((i * 37) & 0xFF);
  junk += "\xFF\xFE";  // no line end at the end
  Put(junk);
  EXPECT_EQ(3, ini.GetInt("COMSettings", "Baud", 3));
  ASSERT_TRUE(ini.WriteInt("COMSettings", "Baud", 1));
  EXPECT_EQ(1, ini.GetInt("COMSettings", "Baud", 3));
  const std::string text = Text();
  EXPECT_TRUE(BytesEqual(junk, text.substr(0, junk.size())));
  // The first line feed ends the last line of the junk and the second makes the blank line in
  // front of a new section.
  EXPECT_EQ("\n\n[COMSettings]\nBaud=1\n", text.substr(junk.size()));
}

TEST_F(IniStoreTest, VeryLongLinesAreReadCutAndWrittenBackWhole) {
  const std::string longValue(100 * 1024, 'v');
  Put("[Headers]\nHead0=" + longValue + "\n[Data]\nDir=/x/\n");
  // The limit of 259 characters belongs to reading a value; the write further down has to carry
  // the whole line over.
  EXPECT_EQ(std::string(259, 'v'), ini.GetString("Headers", "Head0", ""));
  EXPECT_EQ("/x/", ini.GetString("Data", "Dir", ""));
  ASSERT_TRUE(ini.WriteString("Data", "Dir", "/y/"));
  EXPECT_TRUE(BytesEqual("[Headers]\nHead0=" + longValue + "\n[Data]\nDir=/y/\n", Text()));
}

TEST_F(IniStoreTest, WritesChangeOnlyTheirOwnBytes) {
  const std::string before =
      "; Quorvix profile, edited by hand\n"
      "[data]\n"
      "  dir   =   /old/   \n"
      "# not a comment to us, just a line\n"
      "\n"
      "; comment in front of the next section\n"
      "[Unknown]\n"
      "Keep = this  \n"
      "[COMSettings]\n"
      "Baud=2";  // last line without a line end
  Put(before);
  // Matches [data] and dir in spite of their case and keeps the file's spelling and the blanks in
  // front of the value; the blanks behind the old value go with it.
  ASSERT_TRUE(ini.WriteString("Data", "Dir", "/new/"));
  // A new key goes behind the last key of its section, here in front of the line without an equals
  // sign, so the comment above [Unknown] stays with that section.
  ASSERT_TRUE(ini.WriteString("Data", "Added", "1"));
  // Baud=2 has no line end, so one has to be added first or the new key would become part of its
  // value.
  ASSERT_TRUE(ini.WriteInt("COMSettings", "Port", 1));
  ASSERT_TRUE(ini.WriteInt("LogOptions", "Online", 0));
  EXPECT_TRUE(BytesEqual(
      "; Quorvix profile, edited by hand\n"
      "[data]\n"
      "  dir   =   /new/\n"
      "Added=1\n"
      "# not a comment to us, just a line\n"
      "\n"
      "; comment in front of the next section\n"
      "[Unknown]\n"
      "Keep = this  \n"
      "[COMSettings]\n"
      "Baud=2\n"
      "Port=1\n"
      "\n"
      "[LogOptions]\n"
      "Online=0\n",
      Text()));
}

TEST_F(IniStoreTest, NewLinesFollowTheFilesLineEnds) {
  Put("[Data]\r\nDir=/x/\r\n");
  // The file ends its lines with CR LF, so the new key, the blank line and the new section must do
  // the same.
  ASSERT_TRUE(ini.WriteString("Data", "Other", "a"));
  ASSERT_TRUE(ini.WriteString("PowRec", "Recover", "1"));
  EXPECT_TRUE(BytesEqual("[Data]\r\nDir=/x/\r\nOther=a\r\n\r\n[PowRec]\r\nRecover=1\r\n", Text()));
}

TEST_F(IniStoreTest, ValuesReadBackExactlyAsWritten) {
  // Values with outer blanks or quotes are the hard ones: reading strips both, so the store has to
  // write them in a form that survives it. The last value has exactly the 259 characters that a
  // read returns.
  const std::vector<std::string> values = {
      "", "plain", "  leading", "trailing  ", "\ttab\t", "\"quoted\"", "'single'",
      "\"", "a=b", ";semicolon", "[bracket]", "@at@", std::string(259, 'z')};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string key = "K" + std::to_string(i);
    ASSERT_TRUE(ini.WriteString("Headers", key, values[i])) << i;
  }
  // Reads after all the writes, so a value damaged by a later key would show as well.
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i], ini.GetString("Headers", "K" + std::to_string(i), "<default>")) << i;
  }
  ASSERT_TRUE(ini.WriteInt("N", "neg", -32768));
  EXPECT_EQ(-32768, ini.GetInt("N", "neg", 0));
  EXPECT_NE(std::string::npos, Text().find("neg=-32768\n"));
}

// Writes into profiles whose last line ends in a CR without a line feed (a file cut short, or
// an editor that ends lines with CR alone): every value written reads back, and so does
// every value that was there.
struct LoneCrCase {
  const char* what;
  std::string before;
  std::vector<IniEntry> writes;  // each written on its own, in this order
  std::vector<IniEntry> reads;   // section, key and the value it must read
  std::string after;
};
std::ostream& operator<<(std::ostream& os, const LoneCrCase& c) { return os << c.what; }

class IniLoneCrTest : public IniStoreTest, public ::testing::WithParamInterface<LoneCrCase> {};

TEST_P(IniLoneCrTest, WrittenKeysReadBack) {
  const LoneCrCase& c = GetParam();
  Put(c.before);
  // A fresh write for each entry makes the later ones work on the file as the earlier ones left
  // it, which the batch below does not do.
  for (const IniEntry& w : c.writes) ASSERT_TRUE(ini.WriteString(w.section, w.key, w.value));
  for (const IniEntry& r : c.reads) {
    EXPECT_EQ(r.value, ini.GetString(r.section, r.key, "<missing>")) << r.section << "/" << r.key;
  }
  EXPECT_TRUE(BytesEqual(c.after, Text()));

  // The same writes as one batch give the same file.
  Put(c.before);
  ASSERT_TRUE(ini.WriteStrings(c.writes));
  EXPECT_TRUE(BytesEqual(c.after, Text()));
}

// A CR at the end of the file does not count as a finished line, so a line end goes in front of
// whatever is added. "[s]\r" gets a line feed and then new=1, which stays without a line end as
// the old last line did. In the power-fail case the file uses CR LF: the old CR stays and a full
// CR LF follows it, hence the two CRs in a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLoneCrTest,
    ::testing::Values(
        LoneCrCase{"new key behind a section line ending in CR",
                   "[s]\r",
                   {{"s", "new", "1"}},
                   {{"s", "new", "1"}},
                   "[s]\r\nnew=1"},
        LoneCrCase{"emptied value before a CR, then a new key",
                   "[s]\nk=\rx",
                   {{"s", "k", ""}, {"s", "n", "1"}},
                   {{"s", "k", ""}, {"s", "n", "1"}},
                   "[s]\nk=\r\nn=1"},
        LoneCrCase{"two CRs at the end",
                   "[s]\nk=v\r\r",
                   {{"s", "new", "1"}},
                   {{"s", "k", "v"}, {"s", "new", "1"}},
                   "[s]\nk=v\r\r\nnew=1"},
        LoneCrCase{"the power-fail keys behind a LastFile ending in CR",
                   "[PowRec]\r\nLastFile=/data/05/05122401.TXT\r",
                   {{"PowRec", "LastFile", "/data/05/05122402.TXT"}, {"PowRec", "Recover", "1"}},
                   {{"PowRec", "LastFile", "/data/05/05122402.TXT"}, {"PowRec", "Recover", "1"}},
                   "[PowRec]\r\nLastFile=/data/05/05122402.TXT\r\r\nRecover=1"},
        LoneCrCase{"new section behind a CR",
                   "[s]\nk=v\r",
                   {{"t", "k", "w"}},
                   {{"s", "k", "v"}, {"t", "k", "w"}},
                   "[s]\nk=v\r\n\n[t]\nk=w\n"}),
    [](const auto& tc) { return "case" + std::to_string(tc.index); });

TEST_F(IniStoreTest, LineBreakInValueCannotAddLines) {
  // The value is cut at its first line break and the write still reports success; the rest would
  // otherwise become a key and a section of their own.
  ASSERT_TRUE(ini.WriteString("Data", "Dir", "/x/\nInjected=1\r\n[Evil]"));
  EXPECT_EQ("/x/", ini.GetString("Data", "Dir", ""));
  EXPECT_EQ("<none>", ini.GetString("Data", "Injected", "<none>"));
  EXPECT_TRUE(BytesEqual("[Data]\nDir=/x/\n", Text()));
}

TEST_F(IniStoreTest, UnwritableNamesAreRefusedAndTheBatchWithThem) {
  Put("[Data]\nDir=/x/\n");
  // These names would not be found again as written: a bracket ends the section's name early, an
  // equals sign ends the key, a semicolon makes the line a comment and a leading blank is dropped
  // in reading.
  EXPECT_FALSE(ini.WriteString("", "Dir", "v"));
  EXPECT_FALSE(ini.WriteString("Da]ta", "Dir", "v"));
  EXPECT_FALSE(ini.WriteString("Data", "D=ir", "v"));
  EXPECT_FALSE(ini.WriteString("Data", ";Dir", "v"));
  EXPECT_FALSE(ini.WriteString("Data", " Dir", "v"));
  EXPECT_FALSE(ini.WriteString("Da\nta", "Dir", "v"));
  // The first entry is valid by itself but must not reach the file, because the empty key refuses
  // the whole batch.
  EXPECT_FALSE(ini.WriteStrings({{"Data", "Dir", "/changed/"}, {"Data", "", "v"}}));
  EXPECT_TRUE(BytesEqual("[Data]\nDir=/x/\n", Text()));
}

TEST_F(IniStoreTest, FirstWriteMakesTheMissingFolders) {
  IniStore nested(fs, dir / "a/b/c/QUORVIX.INI");
  ASSERT_TRUE(nested.WriteInt("COMSettings", "Baud", 0));
  EXPECT_EQ("[COMSettings]\nBaud=0\n", ReadFileBytes(dir / "a/b/c/QUORVIX.INI"));
}

TEST_F(IniStoreTest, WriteIntoFolderThatCannotBeMadeFailsQuietly) {
  // A plain file stands where a folder is needed, so the path cannot be made, whoever runs the
  // test.
  WriteFileBytes(dir / "file", "x");
  IniStore blocked(fs, dir / "file/sub/QUORVIX.INI");
  EXPECT_FALSE(blocked.WriteInt("COMSettings", "Baud", 0));
  EXPECT_EQ(7, blocked.GetInt("COMSettings", "Baud", 7));
}

TEST_F(IniStoreTest, ReadOnlyFolderLeavesTheProfileAsItWas) {
  // Permission bits do not stop the superuser, so the write below would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  Put("[Data]\nDir=/x/\n");
  ::chmod(dir.Path().c_str(), 0555);
  // The profile itself is still writable. The write fails because replacing it needs a new file in
  // the folder.
  EXPECT_FALSE(ini.WriteString("Data", "Dir", "/y/"));
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_TRUE(BytesEqual("[Data]\nDir=/x/\n", Text()));
  // One name means that the failed write left no temporary file.
  EXPECT_EQ(1u, Names().size());
}

// Each step of the replacement failing: the old profile stays byte for byte and no temporary
// file is left behind.
struct FaultCase {
  const char* what;
  // A plain function pointer is enough because the lambdas in the cases capture nothing.
  void (*arm)(FaultyFileSystem&);
};
std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.what; }

class IniFaultTest : public IniStoreTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(IniFaultTest, FailedWriteKeepsTheOldProfile) {
  const std::string before = "; mine\n[Data]\nDir=/x/\n";
  Put(before);
  // Passes everything on to the real file system until the armed step is reached, so the earlier
  // steps leave real traces to clean up.
  FaultyFileSystem faulty(fs);
  GetParam().arm(faulty);
  IniStore store(faulty, Path());
  // Two sections in one batch: neither change may show after the failure.
  EXPECT_FALSE(store.WriteStrings({{"Data", "Dir", "/y/"}, {"PowRec", "Recover", "1"}}))
      << GetParam().what;
  EXPECT_TRUE(BytesEqual(before, Text())) << GetParam().what;
  EXPECT_EQ(std::vector<std::string>{"QUORVIX.INI"}, Names()) << GetParam().what;
}

TEST_P(IniFaultTest, FailedWriteKeepsTheReason) {
  Put("[Data]\nDir=/x/\n");
  FaultyFileSystem faulty(fs);
  GetParam().arm(faulty);
  // An error number of the test's choosing, which has to survive the cleaning up that follows the
  // failed step.
  faulty.error = EIO;
  IniStore store(faulty, Path());
  EXPECT_FALSE(store.WriteStrings({{"Data", "Dir", "/y/"}})) << GetParam().what;
  EXPECT_EQ(EIO, store.LastError()) << GetParam().what;
}

// The numbers count calls within one write. The first open reads the old profile and the second
// makes the temporary file; the first close likewise belongs to the reading. A further open or
// close in the store's write would shift these numbers, and a case could then fail another step
// than its name says.
INSTANTIATE_TEST_SUITE_P(
    Steps, IniFaultTest,
    ::testing::Values(
        FaultCase{"profile unreadable", [](FaultyFileSystem& f) { f.failOpenAt = 1; }},
        FaultCase{"temporary not creatable", [](FaultyFileSystem& f) { f.failOpenAt = 2; }},
        FaultCase{"write", [](FaultyFileSystem& f) { f.failWriteAt = 1; }},
        FaultCase{"sync", [](FaultyFileSystem& f) { f.failSyncAt = 1; }},
        FaultCase{"close", [](FaultyFileSystem& f) { f.failCloseAt = 2; }},
        FaultCase{"rename", [](FaultyFileSystem& f) { f.failRename = true; }}),
    [](const auto& tc) { return "step" + std::to_string(tc.index); });

// Dies in the rename, as a power cut or a kill between the two steps would.
class DieOnRename final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  // _exit() runs no destructors, so nothing is tidied up and the temporary file stays as after a
  // real kill. The status 0 tells the parent that the rename was reached.
  bool Rename(const std::string&, const std::string&) override { ::_exit(0); }
};

TEST_F(IniStoreTest, WriterKilledBeforeTheRenameLeavesTheOldProfile) {
  const std::string before = "[Data]\nDir=/x/\n[COMSettings]\nBaud=1\n";
  Put(before);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has its own copy of the fixture and must leave through _exit(); returning would run
  // the remaining tests twice and remove the folder under the parent.
  if (child == 0) {
    DieOnRename dying(fs);
    IniStore store(dying, Path());
    (void)store.WriteString("Data", "Dir", "/half/");
    ::_exit(1);  // not reached
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not reach rename";

  EXPECT_TRUE(BytesEqual(before, Text()));
  EXPECT_EQ("/x/", ini.GetString("Data", "Dir", ""));
  // The next write has to get past whatever the dead writer left in the folder.
  ASSERT_TRUE(ini.WriteString("Data", "Dir", "/next/"));
  EXPECT_EQ("/next/", ini.GetString("Data", "Dir", ""));
  EXPECT_EQ(1, ini.GetInt("COMSettings", "Baud", 0));
}

TEST_F(IniStoreTest, UnchangedWriteLeavesTheFileAlone) {
  Put("[Data]\nDir=/x/\n");
  FaultyFileSystem faulty(fs);
  IniStore store(faulty, Path());
  // The names differ from the file in case alone and the value is the same, so the store must see
  // that there is nothing to replace.
  ASSERT_TRUE(store.WriteString("DATA", "dir", "/x/"));
  EXPECT_EQ(1, faulty.opens);  // the read only
}

}  // namespace

// ---- The reading at the start ----

namespace {

// A profile that is there but cannot be read is never taken as empty; a read error is tried
// again (the waits are counted, not waited) and a profile that is what it is is not.
TEST_F(IniStoreTest, TheStartReadsAProfileOrSaysWhyNot) {
  // The columns hang together: a failure that waiting may cure uses up waits, while a folder, a
  // FIFO or a device is refused at once with none. In the case with 3 failures the third wait
  // clears the fault and the fourth attempt reads the profile. With 1000 the store gives up first,
  // after kRetryMs / kRetryStepMs waits.
  const struct {
    const char* what;
    std::function<void()> make;
    int failures;  // opens that fail with EIO first
    bool read;
    int error;
    int waits;
  } cases[] = {
      {"missing: the defaults", [] {}, 0, true, 0, 0},
      {"a profile", [&] { Put("[Data]\nDir=/srv/lab/\n"); }, 0, true, 0, 0},
      {"a read error that passes", [&] { Put("[Data]\nDir=/srv/lab/\n"); }, 3, true, 0, 3},
      {"a read error that lasts", [&] { Put("[Data]\nDir=/srv/lab/\n"); }, 1000, false, EIO,
       IniStore::kRetryMs / IniStore::kRetryStepMs},
      {"a folder", [&] { ASSERT_EQ(::mkdir(Path().c_str(), 0755), 0); }, 0, false, EISDIR, 0},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Path().c_str(), 0644), 0); }, 0, false, EINVAL, 0},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", Path().c_str()), 0); }, 0, false, EINVAL, 0},
      {"a link to nothing: the defaults", [&] { ASSERT_EQ(::symlink((dir / "gone").c_str(), Path().c_str()), 0); }, 0,
       true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away what the case before put there, be it a file, a folder or a FIFO. Of a link it
    // removes the link and not its target.
    std::filesystem::remove_all(Path());
    c.make();
    FaultyFileSystem faulty(fs);
    faulty.error = EIO;
    IniStore store(faulty, Path());
    int waits = 0;
    // Stands in for the sleep and also plays the disk: it counts the waits and ends the fault when
    // the case's number is reached.
    store.SetRetryWait([&](int ms) {
      EXPECT_EQ(ms, IniStore::kRetryStepMs);
      ++waits;
      if (waits >= c.failures) faulty.failPathsContaining.clear();
    });
    // Fails opens by path and not by count, so the fault lasts through the retries until the wait
    // function lifts it.
    if (c.failures > 0) faulty.failPathsContaining = "QUORVIX.INI";
    IniStore::Snapshot snapshot({});
    // Starts at a value that no case expects, so a zero below shows that the store has set it.
    int error = -1;
    EXPECT_EQ(store.ReadForStart(snapshot, error), c.read);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(waits, c.waits);
    if (c.read) {
      // Follows links, so the link to nothing counts as no file and the default is expected for
      // it, as for the missing profile.
      const bool written = std::filesystem::is_regular_file(Path());
      EXPECT_EQ(snapshot.GetString("Data", "Dir", "default"), written ? "/srv/lab/" : "default");
    }
  }
  std::filesystem::remove_all(Path());
}

TEST(IniStoreText, TheReasonNamesTheFile) {
  // A folder gets wording of its own; the EIO case below shows the system's text for the error
  // number.
  EXPECT_EQ(IniStore::ReadErrorText("/etc/quorvix/lab1.ini", EISDIR),
            "The profile /etc/quorvix/lab1.ini cannot be read: it is a folder, not a file.\n"
            "The program stops, so as not to run on the default settings.");
  EXPECT_EQ(IniStore::ReadErrorText("/etc/quorvix/lab1.ini", EIO),
            "The profile /etc/quorvix/lab1.ini cannot be read: Input/output error.\n"
            "The program stops, so as not to run on the default settings.");
}

// A lock on the profile, which anybody who may read it can take, holds up neither the reading
// nor the writing.
TEST_F(IniStoreTest, AForeignLockOnTheProfileHoldsNothing) {
  Put("[Data]\nDir=/srv/lab/\n");
  // Carries one byte from the child to the parent, so that the parent does not go on before the
  // lock is held.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(Path().c_str(), O_RDONLY);
    // The lock is advisory: it stops those who ask for it and nobody else. It stays in force until
    // the child is killed at the end of the test.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has its lock; without this the reads and writes below might run before
  // there is any lock to test against.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  IniStore::Snapshot snapshot({});
  int error = -1;
  EXPECT_TRUE(ini.ReadForStart(snapshot, error));
  EXPECT_EQ(snapshot.GetString("Data", "Dir", ""), "/srv/lab/");
  EXPECT_TRUE(ini.WriteString("PowRec", "Recover", "1"));
  EXPECT_EQ(ini.GetString("PowRec", "Recover", ""), "1");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace

// A profile that cannot be read for a moment (its disk does not answer the writer thread)
// gives what it held when last read or written, never the defaults; a profile that is gone
// gives the defaults, as ever.
TEST_F(IniStoreTest, AReadThatFailsForAMomentGivesWhatTheProfileLastHeld) {
  Put("[Devices]\nCOM1=/dev/ttyUSB0\n");
  FaultyFileSystem faulty(fs);
  IniStore store(faulty, Path());
  // Not just a check: this read gives the store the contents that it falls back on later.
  EXPECT_EQ(store.GetString("Devices", "COM1", "/dev/ttyS0"), "/dev/ttyUSB0");
  // The write has to renew the remembered contents as well, or /data/ would be missing from the
  // answers during the fault.
  ASSERT_TRUE(store.WriteString("Data", "Dir", "/data/"));
  // From here on opening the profile fails although the file is still there, which is a different
  // case from a missing file.
  faulty.failPathsContaining = "QUORVIX.INI";
  faulty.error = ETIMEDOUT;
  EXPECT_EQ(store.GetString("Devices", "COM1", "/dev/ttyS0"), "/dev/ttyUSB0");
  EXPECT_EQ(store.GetString("Data", "Dir", ""), "/data/");
  // Lifted before the file is removed, so the next read finds a profile that is truly gone and not
  // one that cannot be reached.
  faulty.failPathsContaining.clear();
  ASSERT_EQ(::unlink(Path().c_str()), 0);
  // The remembered /dev/ttyUSB0 must not outlive the file: a missing profile is an answer, and it
  // means the default.
  EXPECT_EQ(store.GetString("Devices", "COM1", "/dev/ttyS0"), "/dev/ttyS0");
}
