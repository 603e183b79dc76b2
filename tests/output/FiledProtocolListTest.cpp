#include "output/FiledProtocolList.h"

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/PosixFileSystem.h"
#include "support/TestFiles.h"

namespace {

const std::string kSingle = WorkedMultiCalcRecord();
const std::string kDual = WorkedMultiCalcDualRecord();

// A data directory as the program leaves it, with things beside it that are not its files.
class FiledProtocolListTest : public ::testing::Test {
 protected:
  FiledProtocolListTest() {
    for (const char* folder : {"data", "data/05", "data/12", "data/ 7", "data/16", "data/ab",
                               "home"}) {
      ::mkdir((m_tmp / folder).c_str(), 0755);
    }
    Put("data/05/05052100.TXT", "05,1,001,1,100.00\r\n05,1,002,2,200.00\r\n05,EOP\r\n", 1000);
    Put("data/05/05052101.TXT", "HEAD\r\n05\t1\t001\t1\t100.00\r05\t1\t002", 3000);
    Put("data/12/5HL01001.DA", kDual + kDual + kDual, 2000);
    Put("data/ 7/5HL01002.DA", kSingle + kSingle + kSingle.substr(0, 13), 4000);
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
      {" 7", "5HL01002.DA", "MultiCalc", 93, 2},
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
  WriteFileBytes(m_tmp / "data/ 7/5HL01002.DA", kSingle + kSingle + kDual);
  Touch("data/ 7/5HL01002.DA", 6000);
  ASSERT_TRUE(m_list.Refresh());
  EXPECT_EQ(Rows().front(), (Row{" 7", "5HL01002.DA", "MultiCalc dual", 120, 3}));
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

TEST(FiledProtocolList, ProtocolFoldersAreTheNamesTheDocumentGives) {
  struct Case {
    const char* name;
    int protocol;
  };
  const Case cases[] = {{"01", 1}, {"05", 5}, {"15", 15}, {" 7", 7}, {"+5", 5}, {"16", 0},
                        {"00", 0}, {"-5", 0}, {"5", 0},   {"005", 0}, {"ab", 0}, {"5a", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(FiledProtocolList::ProtocolOfFolder(c.name), c.protocol) << '"' << c.name << '"';
  }
}

}  // namespace
