#include "output/COutputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/CExcelOutputFile.h"
#include "output/CMultiCalcOutputFile.h"
#include "output/CPlainOutputFile.h"
#include "output/OutputFormat.h"
#include "output/TakenFileNames.h"
#include "support/RecordingFileSystem.h"
#include "OutputFixture.h"

namespace {

namespace fs = std::filesystem;

TEST(CreateWriterForFormatTest, OneWriterPerFormat) {
  const OutputContext context;
  auto plain = CreateWriterForFormat(fmtPlain, context);
  ASSERT_NE(dynamic_cast<CPlainOutputFile*>(plain.get()), nullptr);
  EXPECT_EQ(plain->m_nFormat, fmtPlain);

  auto excel = CreateWriterForFormat(fmtExcel, context);
  ASSERT_NE(dynamic_cast<CExcelOutputFile*>(excel.get()), nullptr);
  EXPECT_EQ(excel->m_nFormat, fmtExcel);

  auto single = CreateWriterForFormat(fmtMultiCalc, context);
  auto* singleWriter = dynamic_cast<CMultiCalcOutputFile*>(single.get());
  ASSERT_NE(singleWriter, nullptr);
  EXPECT_EQ(singleWriter->m_nFormat, fmtMultiCalc);
  EXPECT_FALSE(singleWriter->m_bDual);

  auto dual = CreateWriterForFormat(fmtMultiCalcDual, context);
  auto* dualWriter = dynamic_cast<CMultiCalcOutputFile*>(dual.get());
  ASSERT_NE(dualWriter, nullptr);
  EXPECT_EQ(dualWriter->m_nFormat, fmtMultiCalcDual);
  EXPECT_TRUE(dualWriter->m_bDual);

  for (int nFormat : {-1, 4, 100, 32767}) {
    EXPECT_EQ(CreateWriterForFormat(nFormat, context), nullptr) << nFormat;
  }
}

TEST(CMultiCalcOutputFileTest, AnyValueCountOtherThanOneIsDual) {
  for (std::int16_t nValues : {0, 2, 3, -1}) {
    CMultiCalcOutputFile writer(OutputContext{}, nValues);
    EXPECT_TRUE(writer.m_bDual) << nValues;
    EXPECT_EQ(writer.m_nFormat, fmtMultiCalcDual) << nValues;
  }
}

using CreateOutputFileTest = OutputFixture;

TEST_F(CreateOutputFileTest, BaseWriterDoesNothing) {
  COutputFile writer(Context());
  std::string path = "unchanged";
  EXPECT_EQ(CreateResult::kCreated, writer.CreateOutputFile("05/", path));
  EXPECT_TRUE(writer.WriteHeader("H", path, 0));
  EXPECT_EQ(writer.WriteLine("05,1\r\n", path), LineResult::kHandled);
  EXPECT_EQ(m_files.opens, 0);
  EXPECT_FALSE(FileExists(Folder05()));
}

TEST_F(CreateOutputFileTest, EnsureSubdirectoryMakesOneLevel) {
  COutputFile writer(Context());
  EXPECT_TRUE(writer.EnsureSubdirectory("05/"));
  EXPECT_TRUE(fs::is_directory(Folder05()));
  // Present already: still fine.
  EXPECT_TRUE(writer.EnsureSubdirectory("05/"));

  // A file where the folder should be.
  WriteFileBytes(DataDir() + "06", "x");
  EXPECT_FALSE(writer.EnsureSubdirectory("06/"));

  // The data directory itself is never made.
  COutputFile lost(ContextWithDataDir(m_tmp.Path() + "missing/"));
  EXPECT_FALSE(lost.EnsureSubdirectory("05/"));
  EXPECT_FALSE(FileExists(m_tmp.Path() + "missing"));
}

// Two programs on one data folder make a protocol's folder at the same moment: the one whose
// mkdir finds it made meanwhile goes on in it.
TEST_F(CreateOutputFileTest, AFolderAnotherProgramMakesMeanwhileIsUsed) {
  class MadeMeanwhile final : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    bool MakeDirectory(const std::string& path) override {
      (void)FileSystemWrapper::MakeDirectory(path);  // the other program's
      return FileSystemWrapper::MakeDirectory(path);
    }
  } racing(m_disk);
  CPlainOutputFile writer(OutputContext{&racing, &m_clock, DataDir(), FallbackPath()});
  std::string path;
  EXPECT_EQ(CreateResult::kCreated, writer.CreateOutputFile("05/", path));
  EXPECT_EQ(path, Folder05() + "05052100.TXT");
}

TEST_F(CreateOutputFileTest, DataDirectoryWithoutItsSlashGluesTheSubfolderName) {
  // A "Dir" edited by hand without the final '/' is used unchanged: the protocol's folder is
  // named with the last folder name in front, beside it.
  for (int nFormat : {fmtPlain, fmtMultiCalc}) {
    auto writer = CreateWriterForFormat(nFormat, ContextWithDataDir(m_tmp.Path() + "run"));
    std::string path;
    ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path)) << nFormat;
    const char* name = nFormat == fmtPlain ? "run05/05052100.TXT" : "run05/5HL01001.DA";
    EXPECT_EQ(path, m_tmp.Path() + name);
    EXPECT_TRUE(FileExists(path));
  }
  EXPECT_FALSE(FileExists(FallbackPath()));
}

struct SequenceCase {
  const char* label;
  int nFormat;
  std::vector<std::string> existing;
  const char* expected;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.label; }

class SequenceSearchTest : public OutputFixture,
                           public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SequenceSearchTest, TakesTheFirstFreeNumberAndLeavesOthersAlone) {
  const SequenceCase& c = GetParam();
  MakeFolder05();
  for (const std::string& name : c.existing) WriteFileBytes(Folder05() + name, "old " + name);

  auto writer = Writer(c.nFormat);
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  EXPECT_EQ(path, Folder05() + c.expected);
  EXPECT_TRUE(FileExists(path));
  EXPECT_EQ(ReadFileBytes(path), "");
  for (const std::string& name : c.existing) {
    EXPECT_EQ(ReadFileBytes(Folder05() + name), "old " + name) << name;
  }
}

std::vector<std::string> TextNames(int from, int to) {
  std::vector<std::string> names;
  for (int n = from; n <= to; ++n) {
    names.push_back("050521" + std::string{static_cast<char>('0' + n / 10),
                                           static_cast<char>('0' + n % 10)} + ".TXT");
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SequenceSearchTest,
    ::testing::Values(
        SequenceCase{"FirstOfTheDay", fmtPlain, {}, "05052100.TXT"},
        SequenceCase{"AfterFive", fmtExcel, TextNames(0, 4), "05052105.TXT"},
        SequenceCase{"FillsAGap", fmtPlain, {"05052100.TXT", "05052102.TXT"}, "05052101.TXT"},
        SequenceCase{"NineThenTen", fmtPlain, TextNames(0, 9), "05052110.TXT"},
        SequenceCase{"TheHundredthName", fmtPlain, TextNames(0, 98), "05052199.TXT"},
        SequenceCase{"OtherDaysDoNotCount", fmtPlain,
                     {"05052000.TXT", "05062100.TXT", "05052100.DA", "5HL01001.DA"},
                     "05052100.TXT"},
        SequenceCase{"MultiCalcFirst", fmtMultiCalc, {"05052100.TXT"}, "5HL01001.DA"},
        SequenceCase{"MultiCalcNineThenTen", fmtMultiCalcDual,
                     {"5HL01001.DA", "5HL01011.DA", "5HL01021.DA", "5HL01031.DA", "5HL01041.DA",
                      "5HL01051.DA", "5HL01061.DA", "5HL01071.DA", "5HL01081.DA",
                      "5HL01091.DA"},
                     "5HL01101.DA"},
        SequenceCase{"MultiCalcGap", fmtMultiCalc, {"5HL01001.DA", "5HL01021.DA"},
                     "5HL01011.DA"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// Counts the names a search tests.
class ExistsCounter : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  bool Exists(const std::string& path) override {
    ++tests;
    return FileSystemWrapper::Exists(path);
  }
  int tests = 0;
};

class TakenNamesTest : public OutputFixture {
 protected:
  // Creates one file for protocol 05 in the given format through a new writer sharing the
  // run's memory; its name, or "" when none was made.
  std::string Create(int nFormat) {
    OutputContext context = Context();
    context.files = &m_counter;
    context.taken = &m_taken;
    auto writer = CreateWriterForFormat(nFormat, context);
    std::string path;
    if (writer->CreateOutputFile("05/", path) != CreateResult::kCreated) return "";
    if (path == FallbackPath()) return "fallback";
    return path.substr(Folder05().size());
  }
  ExistsCounter m_counter{m_files};
  TakenFileNames m_taken;
};

TEST_F(TakenNamesTest, ASearchStartsBehindTheNamesTheRunKnowsTaken) {
  MakeFolder05();
  for (const std::string& name : TextNames(0, 2)) WriteFileBytes(Folder05() + name, "old");
  // The first search of the day tests the names from the first; each later one tests one.
  EXPECT_EQ(Create(fmtPlain), "05052103.TXT");
  EXPECT_EQ(m_counter.tests, 4);
  for (const std::string& expected : TextNames(4, 20)) {
    m_counter.tests = 0;
    EXPECT_EQ(Create(fmtExcel), expected);
    EXPECT_EQ(m_counter.tests, 1) << expected;
  }
  // A name another program took meanwhile is still found taken and left alone.
  WriteFileBytes(Folder05() + "05052121.TXT", "other");
  EXPECT_EQ(Create(fmtPlain), "05052122.TXT");
  EXPECT_EQ(ReadFileBytes(Folder05() + "05052121.TXT"), "other");
  // The MultiCalc names of the day and the next day's names are searched on their own.
  EXPECT_EQ(Create(fmtMultiCalc), "5HL01001.DA");
  m_clock.Set(LocalTime{1996, 5, 22, 0, 0, 1});
  EXPECT_EQ(Create(fmtPlain), "05052200.TXT");
}

TEST_F(TakenNamesTest, AFullDayIsSearchedWholeAgainSoANameClearedMeanwhileIsUsed) {
  MakeFolder05();
  for (const std::string& name : TextNames(0, 98)) WriteFileBytes(Folder05() + name, "old");
  EXPECT_EQ(Create(fmtPlain), "05052199.TXT");
  EXPECT_EQ(Create(fmtPlain), "fallback");
  // The lab makes room: the day's names are tested from the first again, and the freed one
  // is taken; the search after it starts behind it.
  ASSERT_TRUE(m_files.Remove(Folder05() + "05052150.TXT"));
  m_counter.tests = 0;
  EXPECT_EQ(Create(fmtPlain), "05052150.TXT");
  EXPECT_EQ(m_counter.tests, 51);
  EXPECT_EQ(ReadFileBytes(Folder05() + "05052149.TXT"), "old");
  EXPECT_EQ(Create(fmtPlain), "fallback");
}

TEST_F(CreateOutputFileTest, MakesTheMissingSubdirectoryDurably) {
  auto writer = Writer(fmtPlain);
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  EXPECT_EQ(path, Folder05() + "05052100.TXT");
  EXPECT_TRUE(FileExists(path));
  // The data directory (new folder entry) and the subfolder (new file entry) were synced.
  EXPECT_GE(m_files.directorySyncs, 2);
}

TEST_F(CreateOutputFileTest, FileAndFolderEntriesReachTheDiskBeforeTheHeaderReturns) {
  RecordingFileSystem recording(m_disk);
  CPlainOutputFile writer(OutputContext{&recording, &m_clock, DataDir(), FallbackPath()});
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer.CreateOutputFile("05/", path));
  ASSERT_TRUE(writer.WriteHeader("H", path, 0));
  const std::string folder = Folder05();
  const std::string sub = DataDir() + "05";
  // The empty file has no bytes to sync: its folder's sync puts it on the disk, and the
  // header's own sync follows its write.
  const std::vector<std::string> expected = {
      "mkdir " + sub,           "syncdir " + DataDir(), "open " + path,
      "close " + path,          "syncdir " + folder,    "open " + path,
      "write " + path + " 0 3", "sync " + path,         "close " + path,
  };
  EXPECT_EQ(recording.calls, expected);
}

// The first Exists() of a name misses the file that another program creates right then.
class StaleExistsFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  bool Exists(const std::string& path) override {
    if (m_asked.insert(path).second) return false;
    return target().Exists(path);
  }

 private:
  std::set<std::string> m_asked;
};

TEST_F(CreateOutputFileTest, ARaceForTheNameNeverEmptiesTheOtherFile) {
  MakeFolder05();
  WriteFileBytes(Folder05() + "05052100.TXT", "another program's data");
  StaleExistsFileSystem stale(m_disk);
  CPlainOutputFile writer(OutputContext{&stale, &m_clock, DataDir(), FallbackPath()});
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer.CreateOutputFile("05/", path));
  EXPECT_EQ(path, Folder05() + "05052101.TXT");
  EXPECT_EQ(ReadFileBytes(Folder05() + "05052100.TXT"), "another program's data");
}

// Two programs on one data folder, each with the names its own run knows: a name chosen while
// the folder answers is made at once, so the other program's search finds it taken, for
// every format's naming scheme.
TEST_F(CreateOutputFileTest, ANameChosenWhileTheFolderAnswersIsOnTheDiskForAnotherProgram) {
  for (const int format : {fmtPlain, fmtMultiCalc}) {
    TakenFileNames mine;
    TakenFileNames theirs;
    OutputContext myContext = Context();
    myContext.taken = &mine;
    OutputContext theirContext = Context();
    theirContext.taken = &theirs;
    std::string myPath;
    std::string theirPath;
    ASSERT_EQ(CreateResult::kCreated,
              CreateWriterForFormat(format, myContext)->CreateOutputFile("05/", myPath));
    EXPECT_TRUE(fs::is_regular_file(myPath)) << myPath;
    ASSERT_EQ(CreateResult::kCreated,
              CreateWriterForFormat(format, theirContext)->CreateOutputFile("05/", theirPath));
    EXPECT_NE(myPath, theirPath);
    EXPECT_TRUE(fs::is_regular_file(theirPath)) << theirPath;
  }
}

// A data folder on a network file system: flock fails there with ENOLCK or EOPNOTSUPP when
// the server offers no locks, or the lock may be refused after the file was made.
int g_lockError = 0;
int FailingLock(int /*fd*/, int /*operation*/) {
  errno = g_lockError;
  return -1;
}

TEST_F(CreateOutputFileTest, WithoutFileLocksTheProtocolIsFiledAsEver) {
  g_lockError = EOPNOTSUPP;
  int notices = 0;
  PosixFileSystem network(FailingLock, [&](const std::string&) { ++notices; });
  CPlainOutputFile writer(OutputContext{&network, &m_clock, DataDir(), FallbackPath()});
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer.CreateOutputFile("05/", path));
  EXPECT_EQ(path, Folder05() + "05052100.TXT");
  EXPECT_TRUE(writer.WriteHeader("H", path, 0));
  EXPECT_EQ(writer.WriteLine("05,1\r\n", path), LineResult::kHandled);
  EXPECT_EQ(writer.WriteLine("05,2\r\n", path), LineResult::kHandled);
  EXPECT_EQ(ReadFileBytes(path), "H\r\n05,1\r\n05,2\r\n");
  EXPECT_EQ(notices, 1);
}

TEST_F(CreateOutputFileTest, AFileThatCannotBeUsedIsNotLeftToTakeTheName) {
  g_lockError = EINVAL;
  PosixFileSystem network(FailingLock, [](const std::string&) {});
  for (int nFormat : {fmtPlain, fmtMultiCalc}) {
    auto writer = CreateWriterForFormat(
        nFormat, OutputContext{&network, &m_clock, DataDir(), FallbackPath()});
    std::string path;
    // The file system refuses every file for good, the fallback file too.
    EXPECT_EQ(CreateResult::kFailed, writer->CreateOutputFile("05/", path));
    EXPECT_EQ(path, FallbackPath());
    EXPECT_NE(writer->FaultText().find(Folder05() + (nFormat == fmtPlain ? "05052100.TXT" : "5HL01001.DA")),
              std::string::npos)
        << writer->FaultText();
  }
  // One name tried per protocol, and nothing left behind: the next protocol, on a file system
  // that works again, still gets the first name of the day.
  EXPECT_TRUE(NamesIn(Folder05()).empty());
  auto writer = Writer(fmtPlain);
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  EXPECT_EQ(path, Folder05() + "05052100.TXT");
}

TEST_F(CreateOutputFileTest, MissingDataDirectoryGoesToTheFallbackWithoutEmptyingIt) {
  for (int nFormat : {fmtPlain, fmtExcel, fmtMultiCalc, fmtMultiCalcDual}) {
    SCOPED_TRACE(nFormat);
    WriteFileBytes(FallbackPath(), "earlier protocol\r\n");
    auto writer = CreateWriterForFormat(nFormat, ContextWithDataDir(m_tmp.Path() + "nodata/"));
    std::string path;
    ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
    EXPECT_EQ(path, FallbackPath());
    EXPECT_EQ(ReadFileBytes(FallbackPath()), "earlier protocol\r\n");
    EXPECT_FALSE(FileExists(m_tmp.Path() + "nodata"));
  }

  // The text formats go on appending behind what was there.
  auto writer = CreateWriterForFormat(fmtPlain, ContextWithDataDir(m_tmp.Path() + "nodata/"));
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  EXPECT_TRUE(writer->WriteHeader("H", path, 0));
  EXPECT_EQ(writer->WriteLine("05,1\r\n", path), LineResult::kHandled);
  EXPECT_EQ(ReadFileBytes(FallbackPath()), "earlier protocol\r\nH\r\n05,1\r\n");
}

TEST_F(CreateOutputFileTest, MissingFallbackIsCreated) {
  m_files.failMakeDirectory = true;
  auto writer = Writer(fmtExcel);
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  EXPECT_EQ(path, FallbackPath());
  EXPECT_TRUE(FileExists(FallbackPath()));
  EXPECT_EQ(ReadFileBytes(FallbackPath()), "");
}

TEST_F(CreateOutputFileTest, AllHundredNamesTakenGoesToTheFallbackAndTouchesNoFile) {
  MakeFolder05();
  const std::vector<std::string> names = TextNames(0, 99);
  for (const std::string& name : names) WriteFileBytes(Folder05() + name, "keep " + name);
  WriteFileBytes(FallbackPath(), "earlier\r\n");

  auto writer = Writer(fmtPlain);
  std::string path;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
  EXPECT_EQ(path, FallbackPath());
  EXPECT_EQ(writer->FaultText(), "no name left today in " + Folder05() + " (100 used)");

  EXPECT_TRUE(writer->WriteHeader("H", path, 0));
  EXPECT_EQ(writer->WriteLine("05,1,12\r\n", path), LineResult::kHandled);
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFileBytes(Folder05() + name), "keep " + name) << name;
  }
  EXPECT_EQ(NamesIn(Folder05()).size(), names.size());
  EXPECT_EQ(ReadFileBytes(FallbackPath()), "earlier\r\nH\r\n05,1,12\r\n");
}

struct LengthCase {
  int nFormat;
  std::size_t pathLength;  // of the file that would be created
  bool fits;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << kOutputFormatNames[c.nFormat] << " " << c.pathLength;
}

class PathLengthTest : public OutputFixture, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PathLengthTest, TooLongFailsWithoutMakingAnything) {
  const LengthCase& c = GetParam();
  // data directory + "05/" + file name
  const std::size_t nameLength = c.nFormat <= fmtExcel ? 12 : 11;
  const std::size_t dataDirLength = c.pathLength - 3 - nameLength;
  // An existing data directory of exactly that length, in levels of at most 100 characters.
  std::string dataDir = m_tmp.Path();
  while (dataDir.size() < dataDirLength) {
    const std::size_t rest = dataDirLength - dataDir.size();
    std::size_t level = std::min<std::size_t>(100, rest - 1);
    if (rest - level - 1 == 1) --level;  // leave room for one more level
    dataDir += std::string(level, 'd') + "/";
    ASSERT_EQ(::mkdir(dataDir.c_str(), 0755), 0);
  }
  ASSERT_EQ(dataDir.size(), dataDirLength);

  auto writer = CreateWriterForFormat(c.nFormat, ContextWithDataDir(dataDir));
  std::string path;
  if (c.fits) {
    ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", path));
    EXPECT_EQ(path.size(), c.pathLength);
    EXPECT_TRUE(FileExists(path));
  } else {
    EXPECT_EQ(CreateResult::kFailed, writer->CreateOutputFile("05/", path));
    EXPECT_EQ(path, "");
    EXPECT_TRUE(NamesIn(dataDir).empty());
    EXPECT_FALSE(FileExists(FallbackPath()));
    EXPECT_EQ(writer->WriteLine("05,1,12,3,100,0,400\r\n", path), LineResult::kOutputError);
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, PathLengthTest,
                         ::testing::Values(LengthCase{fmtPlain, kMaxPath - 1, true},
                                           LengthCase{fmtPlain, kMaxPath, false},
                                           LengthCase{fmtExcel, kMaxPath + 40, false},
                                           LengthCase{fmtMultiCalc, kMaxPath - 1, true},
                                           LengthCase{fmtMultiCalcDual, kMaxPath, false}));

struct CreateFaultCase {
  const char* label;
  int FaultyFileSystem::*failAt;
  bool fileKept;  // created, but not known to be on the disk
};

void PrintTo(const CreateFaultCase& c, std::ostream* os) { *os << c.label; }

class CreateFaultTest : public OutputFixture,
                        public ::testing::WithParamInterface<CreateFaultCase> {};

TEST_P(CreateFaultTest, FailedCreationIsReportedAndTheProtocolIsNotLost) {
  const CreateFaultCase& c = GetParam();
  MakeFolder05();
  m_files.*(c.failAt) = 1;
  auto writer = Writer(fmtPlain);
  std::string path;
  const CreateResult created = writer->CreateOutputFile("05/", path);
  m_files.*(c.failAt) = 0;
  if (c.fileKept) {
    // The path names the file that was made; the document keeps the writer and offers the
    // lines with that path.
    EXPECT_EQ(CreateResult::kFailed, created);
    EXPECT_EQ(path, Folder05() + "05052100.TXT");
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(FileExists(FallbackPath()));
  } else {
    // Refused for good (permission): the protocol goes to the fallback file, and says why.
    EXPECT_EQ(CreateResult::kCreated, created);
    EXPECT_EQ(path, FallbackPath());
    EXPECT_FALSE(FileExists(Folder05() + "05052100.TXT"));
    EXPECT_EQ(writer->FaultText(),
              "cannot make " + Folder05() + "05052100.TXT: " + std::strerror(EACCES));
  }
  EXPECT_EQ(writer->WriteLine("05,1\r\n", path), LineResult::kHandled);
  EXPECT_EQ(ReadFileBytes(path), "05,1\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CreateFaultTest,
    ::testing::Values(CreateFaultCase{"Open", &FaultyFileSystem::failOpenAt, false},
                      CreateFaultCase{"FolderSync", &FaultyFileSystem::failDirectorySyncAt, true},
                      CreateFaultCase{"Close", &FaultyFileSystem::failCloseAt, true}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(CreateOutputFileTest, AProtocolPastMidnightStaysInItsFile) {
  auto writer = Writer(fmtPlain);
  std::string first;
  ASSERT_EQ(CreateResult::kCreated, writer->CreateOutputFile("05/", first));
  m_clock.Set(LocalTime{1996, 5, 22, 0, 0, 1});
  EXPECT_EQ(writer->WriteLine("after midnight\r\n", first), LineResult::kHandled);
  EXPECT_EQ(ReadFileBytes(Folder05() + "05052100.TXT"), "after midnight\r\n");

  auto next = Writer(fmtPlain);
  std::string second;
  ASSERT_EQ(CreateResult::kCreated, next->CreateOutputFile("05/", second));
  EXPECT_EQ(second, Folder05() + "05052200.TXT");
}

}  // namespace

// A burst of lines filed while syncing is deferred: the header still reaches the disk before
// it returns; the lines wait and one SyncToDisk appends them all with one open and one sync.
class DeferredSyncTest : public OutputFixture, public ::testing::WithParamInterface<int> {};

TEST_P(DeferredSyncTest, LinesWaitForOneAppendHeadersDoNot) {
  auto writer = Writer(GetParam());
  ASSERT_NE(writer, nullptr);
  std::string path;
  ASSERT_EQ(writer->CreateOutputFile("05/", path), CreateResult::kCreated);
  writer->SetDeferredSync(true);

  int syncs = m_files.syncs;
  EXPECT_EQ(writer->WriteHeader("H", path, 0), 1);
  EXPECT_EQ(m_files.syncs, syncs + (GetParam() <= fmtExcel ? 1 : 0)) << "header not synced";
  const std::size_t header = ReadFileBytes(path).size();

  syncs = m_files.syncs;
  const int opens = m_files.opens;
  const std::string line = "05,1,12,3,100,0,400\r\n";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writer->WriteLine(line, path), LineResult::kHandled);
  EXPECT_EQ(m_files.syncs, syncs) << "a deferred line was synced on its own";
  EXPECT_EQ(m_files.opens, opens) << "a deferred line was appended on its own";
  EXPECT_EQ(ReadFileBytes(path).size(), header);

  EXPECT_TRUE(writer->SyncToDisk(path));
  EXPECT_EQ(m_files.syncs, syncs + 1);
  EXPECT_EQ(m_files.opens, opens + 1) << "one open for the whole burst";
  const std::size_t filed = ReadFileBytes(path).size() - header;
  EXPECT_EQ(filed % 3, 0u);
  EXPECT_GT(filed, 0u);
  EXPECT_TRUE(writer->SyncToDisk(path));
  EXPECT_EQ(m_files.syncs, syncs + 1) << "nothing new to sync";

  writer->SetDeferredSync(false);
  EXPECT_EQ(writer->WriteLine(line, path), LineResult::kHandled);
  EXPECT_EQ(m_files.syncs, syncs + 2) << "lines sync one by one again";
  EXPECT_EQ(ReadFileBytes(path).size() - header, filed / 3 * 4);
}

TEST_P(DeferredSyncTest, AFailingSyncIsReported) {
  auto writer = Writer(GetParam());
  std::string path;
  ASSERT_EQ(writer->CreateOutputFile("05/", path), CreateResult::kCreated);
  writer->SetDeferredSync(true);
  ASSERT_EQ(writer->WriteLine("05,1,12,3,100,0,400\r\n", path), LineResult::kHandled);
  m_files.failSyncAt = m_files.syncs + 1;
  EXPECT_FALSE(writer->SyncToDisk(path));
}

INSTANTIATE_TEST_SUITE_P(Formats, DeferredSyncTest,
                         ::testing::Values(fmtPlain, fmtExcel, fmtMultiCalc, fmtMultiCalcDual));
