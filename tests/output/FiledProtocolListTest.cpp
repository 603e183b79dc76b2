#include "output/FiledProtocolList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PosixFileSystem.h"
#include "support/CountingFileSystem.h"
#include "support/TestFiles.h"

namespace {

const std::string kSingle = WorkedMultiCalcRecord();
const std::string kDual = WorkedMultiCalcDualRecord();

// A data directory as the program leaves it, with things beside it that are not its files.
class FiledProtocolListTest : public ::testing::Test {
 protected:
  FiledProtocolListTest() {
    for (const char* folder : {"data", "data/05", "data/07", "data/12", "data/ 7", "data/+5",
                               "data/5", "data/005", "data/16", "data/ab", "home"}) {
      ::mkdir((m_tmp / folder).c_str(), 0755);
    }
    Put("data/05/05052100.TXT", "05,1,001,1,100.00\r\n05,1,002,2,200.00\r\n05,EOP\r\n", 1000);
    Put("data/05/05052101.TXT", "HEAD\r\n05\t1\t001\t1\t100.00\r05\t1\t002", 3000);
    Put("data/12/5HL01001.DA", kDual + kDual + kDual, 2000);
    Put("data/07/5HL01002.DA", kSingle + kSingle + kSingle.substr(0, 13), 4000);
    // Folders the program never names so: not protocol folders, whatever number they read as.
    for (const char* folder : {" 7", "+5", "5", "005"}) {
      Put(std::string("data/") + folder + "/05052100.TXT", "05,1,001\r\n", 9000);
    }
    Put("data/05/notes.doc", "not ours", 9000);
    Put("data/16/16052100.TXT", "no protocol 16\r\n", 9000);
    Put("data/ab/ab052100.TXT", "no protocol\r\n", 9000);
    Put("data/QUORVIX.LOG", std::string(2, '\0'), 9000);
    Put("home/RECOVER.TXT", "03,1,001\r\n", 500);
  }

  void Put(const std::string& name, const std::string& bytes, long mtime) {
    WriteFileBytes(m_tmp / name, bytes, mtime);
  }
  void Touch(const std::string& name, long mtime) { SetModifiedTime(m_tmp / name, mtime); }

  struct Row {
    std::string folder, name, format;
    std::int64_t size, count;
    bool operator==(const Row&) const = default;
    friend void PrintTo(const Row& r, std::ostream* os) {
      *os << '"' << r.folder << "\" " << r.name << ' ' << r.format << ' ' << r.size << ' '
          << r.count;
    }
  };
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    for (const FiledFile& f : m_list.Files()) {
      rows.push_back({f.strFolder, f.strName, f.strFormat, f.nSize, f.nCount});
    }
    return rows;
  }

  TempDir m_tmp;
  PosixFileSystem m_fs;
  FiledProtocolList m_list{m_fs, m_tmp / "data", m_tmp / "home/RECOVER.TXT"};
};


TEST_F(FiledProtocolListTest, ListsTheOutputFilesNewestFirst) {
  EXPECT_TRUE(m_list.Refresh());
  const std::vector<Row> expected = {
      {"07", "5HL01002.DA", "MultiCalc", 93, 2},
      {"05", "05052101.TXT", "Excel", 32, 3},
      {"12", "5HL01001.DA", "MultiCalc dual", 120, 3},
      {"05", "05052100.TXT", "Plain", 46, 3},
      {"", "RECOVER.TXT", "Plain", 10, 1},
  };
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(m_list.Files()[0].nPartialBytes, 13u);
  EXPECT_EQ(m_list.Files()[0].nProtocol, 7);
  EXPECT_EQ(m_list.Files()[4].nProtocol, 0);
  EXPECT_EQ(m_list.Files()[1].strPath, m_tmp / "data/05/05052101.TXT");
  EXPECT_FALSE(m_list.Refresh()) << "nothing changed";
}

// A seal beside a file is not listed itself; the file tells of it, and a seal that appears or
// changes while the file stays as it was is a change of the list.
TEST_F(FiledProtocolListTest, SealsAreNotListedButToldWithTheirFile) {
  Put("data/05/05052100.TXT.sha256", std::string(64, 'a') + "  05052100.TXT\n", 1100);
  ASSERT_TRUE(m_list.Refresh());
  EXPECT_EQ(Rows().size(), 5u);
  const FiledFile& sealed = m_list.Files()[3];
  ASSERT_EQ(sealed.strName, "05052100.TXT");
  EXPECT_TRUE(sealed.bSeal);
  EXPECT_EQ(sealed.nSealSize, 79);
  EXPECT_EQ(sealed.nSealModified, 1100);
  EXPECT_FALSE(m_list.Files()[1].bSeal);

  Put("data/05/05052101.TXT.sha256", std::string(64, 'b') + "  05052101.TXT\n", 3100);
  ASSERT_TRUE(m_list.Refresh()) << "a new seal";
  EXPECT_TRUE(m_list.Files()[1].bSeal);
  Touch("data/05/05052101.TXT.sha256", 3200);
  ASSERT_TRUE(m_list.Refresh()) << "a seal written again";
  EXPECT_EQ(m_list.Files()[1].nSealModified, 3200);
  EXPECT_FALSE(m_list.Refresh());

  Put("home/RECOVER.TXT.sha256", std::string(64, 'c') + "  RECOVER.TXT\n", 600);
  ASSERT_TRUE(m_list.Refresh()) << "the fallback file's seal";
  ASSERT_EQ(m_list.Files()[4].strName, "RECOVER.TXT");
  EXPECT_TRUE(m_list.Files()[4].bSeal);
  EXPECT_EQ(Rows().size(), 5u);
}

// A file that is being written is read on from where the last look ended; a line end split
// between two looks (CR, then LF) is one line end.
TEST_F(FiledProtocolListTest, AGrowingFileIsReadOnAndMovesToTheTop) {
  ASSERT_TRUE(m_list.Refresh());
  WriteFileBytes(m_tmp / "data/05/05052100.TXT",
                 "05,1,001,1,100.00\r\n05,1,002,2,200.00\r\n05,EOP\r\n05,1,003,3,1.0\r");
  Touch("data/05/05052100.TXT", 5000);
  ASSERT_TRUE(m_list.Refresh());
  EXPECT_EQ(Rows().front(), (Row{"05", "05052100.TXT", "Excel", 61, 4}))
      << "a bare CR at the end reads like Excel until the LF comes";
  WriteFileBytes(m_tmp / "data/05/05052100.TXT",
                 "05,1,001,1,100.00\r\n05,1,002,2,200.00\r\n05,EOP\r\n05,1,003,3,1.0\r\n");
  Touch("data/05/05052100.TXT", 5001);
  ASSERT_TRUE(m_list.Refresh());
  EXPECT_EQ(Rows().front(), (Row{"05", "05052100.TXT", "Plain", 62, 4}));

  // A record completed after a look: the cut one becomes whole, and value B makes it dual.
  WriteFileBytes(m_tmp / "data/07/5HL01002.DA", kSingle + kSingle + kDual);
  Touch("data/07/5HL01002.DA", 6000);
  ASSERT_TRUE(m_list.Refresh());
  EXPECT_EQ(Rows().front(), (Row{"07", "5HL01002.DA", "MultiCalc dual", 120, 3}));
  EXPECT_EQ(m_list.Files().front().nPartialBytes, 0u);
}

TEST_F(FiledProtocolListTest, AFileCutShorterIsReadAgainAndAGoneOneLeaves) {
  ASSERT_TRUE(m_list.Refresh());
  Put("data/05/05052101.TXT", "", 3000);
  ASSERT_EQ(::unlink((m_tmp / "data/12/5HL01001.DA").c_str()), 0);
  ASSERT_TRUE(m_list.Refresh());
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], (Row{"05", "05052101.TXT", "Text", 0, 0}));
}

TEST_F(FiledProtocolListTest, AMissingDataDirectoryListsOnlyTheFallbackFile) {
  FiledProtocolList list(m_fs, m_tmp / "nowhere", m_tmp / "home/RECOVER.TXT");
  EXPECT_TRUE(list.Refresh());
  ASSERT_EQ(list.Files().size(), 1u);
  EXPECT_EQ(list.Files()[0].strName, "RECOVER.TXT");
}

// What a look costs is bounded by the limits, not by what lies in the folders.
class FiledProtocolLimitsTest : public FiledProtocolListTest {
 protected:
  FiledProtocolList Limited(FiledScanLimits limits) {
    return FiledProtocolList(m_counting, m_tmp / "data", m_tmp / "home/RECOVER.TXT", limits);
  }
  static std::vector<Row> RowsOf(const FiledProtocolList& list) {
    std::vector<Row> rows;
    for (const FiledFile& f : list.Files()) {
      rows.push_back({f.strFolder, f.strName, f.strFormat, f.nSize, f.nCount});
    }
    return rows;
  }
  CountingFileSystem m_counting{m_fs};
};

// An 8 GB sparse file in a "+5" folder and in "05", and one of records: nothing reads them
// through; "+5" is no protocol folder.
TEST_F(FiledProtocolLimitsTest, HugeSparseFilesAreLookedAtWithoutBeingRead) {
  constexpr std::int64_t k8G = std::int64_t{8} << 30;
  for (const char* name : {"data/+5/05010100.TXT", "data/05/05010100.TXT", "data/05/5HL09001.DA"}) {
    Put(name, "", 8000);
    ASSERT_EQ(::truncate((m_tmp / name).c_str(), k8G), 0) << name;
    Touch(name, 8000);
  }
  FiledProtocolList list = Limited({});
  ASSERT_TRUE(list.Refresh());
  const std::int64_t read = m_counting.TakeRead();
  // The small files of the fixture (about 350 bytes), the big text file's head, two records.
  EXPECT_LE(read, FiledScanLimits::kHeadBytes + 2 * 40 + 1000);
  std::vector<std::string> big;
  for (const FiledFile& f : list.Files()) {
    EXPECT_NE(f.strFolder, "+5");
    if (f.nSize == k8G) big.push_back(f.strFolder + "/" + f.strName);
  }
  EXPECT_EQ(big, (std::vector<std::string>{"05/5HL09001.DA", "05/05010100.TXT"}));
  // Zeros are no counter text: the sparse text file reads as records, counted from its size.
  EXPECT_EQ(list.Files()[1].nCount, k8G / 40);
  EXPECT_FALSE(list.Refresh());
  EXPECT_EQ(m_counting.TakeRead(), 0) << "nothing changed, nothing read";
}

// A text file above the counting bound is read only in its head and shown as not counted; one
// below it is counted.
TEST_F(FiledProtocolLimitsTest, ATextFileAboveTheBoundIsNotCounted) {
  std::string lines;
  while (lines.size() < 300000) lines += "05,1,001,1,100.00\r\n";
  Put("data/05/05010100.TXT", lines, 8000);
  const std::int64_t size = static_cast<std::int64_t>(lines.size());
  struct Case {
    std::int64_t countUpTo;
    bool counted;
    std::int64_t maxRead;
  };
  for (const Case c : {Case{size - 1, false, FiledScanLimits::kHeadBytes},
                       Case{size, true, size}}) {
    FiledScanLimits limits;
    limits.nCountUpTo = c.countUpTo;
    FiledProtocolList list = Limited(limits);
    ASSERT_TRUE(list.Refresh());
    const FiledFile& f = list.Files().front();
    ASSERT_EQ(f.strName, "05010100.TXT");
    EXPECT_EQ(f.bTooLargeToCount, !c.counted) << c.countUpTo;
    EXPECT_EQ(f.strFormat, "Plain");
    if (c.counted) {
      EXPECT_EQ(f.nCount, size / 19);
    }
    EXPECT_LE(m_counting.TakeRead(), c.maxRead + 1000) << c.countUpTo;
  }
}

// A small read budget: each look reads at most about the budget and says it is not done; the
// looks that follow read on and end with the same list as one look without a bound.
TEST_F(FiledProtocolLimitsTest, TheReadBudgetSpreadsTheWorkOverLooks) {
  ASSERT_TRUE(m_list.Refresh());
  const std::vector<Row> whole = Rows();
  FiledScanLimits limits;
  limits.nReadPerRefresh = 20;
  FiledProtocolList list = Limited(limits);
  m_counting.TakeRead();
  int looks = 0;
  do {
    (void)list.Refresh();
    EXPECT_LE(m_counting.TakeRead(), limits.nReadPerRefresh + 2 * 40);
    ASSERT_LT(++looks, 100);
  } while (list.Incomplete());
  EXPECT_GT(looks, 2);
  EXPECT_EQ(RowsOf(list), whole);
}

// A folder with more output files than the bound lists the newest and counts the others.
TEST_F(FiledProtocolLimitsTest, AFolderOverTheBoundListsItsNewestFiles) {
  Put("data/12/5HL01002.DA", kSingle, 2500);
  Put("data/12/5HL01003.DA", kSingle, 1500);
  FiledScanLimits limits;
  limits.nFilesPerFolder = 2;
  FiledProtocolList list = Limited(limits);
  ASSERT_TRUE(list.Refresh());
  std::vector<std::string> names;
  for (const FiledFile& f : list.Files()) names.push_back(f.strFolder + "/" + f.strName);
  EXPECT_EQ(names, (std::vector<std::string>{"07/5HL01002.DA", "05/05052101.TXT",
                                             "12/5HL01002.DA", "12/5HL01001.DA",
                                             "05/05052100.TXT", "/RECOVER.TXT"}));
  EXPECT_EQ(list.LeftOut(), 1u);
}

TEST(FiledProtocolList, ProtocolFoldersAreTwoDigitNamesOneToFifteen) {
  struct Case {
    const char* name;
    int protocol;
  };
  const Case cases[] = {{"01", 1}, {"05", 5}, {"10", 10}, {"15", 15}, {" 7", 0}, {"+5", 0},
                        {"16", 0}, {"00", 0},  {"-5", 0},  {"5", 0},   {"005", 0}, {"ab", 0},
                        {"5a", 0}, {"0 ", 0},  {"\t5", 0}, {"5 ", 0},  {"", 0},    {"99", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FiledProtocolList::ProtocolOfFolder(c.name), c.protocol) << '"' << c.name << '"';
  }
}

}  // namespace
