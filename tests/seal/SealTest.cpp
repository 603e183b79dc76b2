// The seal's sha256sum form, the check of one file and of a data directory, over the real file
// system (links included).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audit/Sha256.h"
#include "platform/PosixFileSystem.h"
#include "seal/DataDirSeals.h"
#include "seal/Seal.h"
#include "support/TestFiles.h"

namespace {

using seal::SealState;

// Digest of the five bytes "12345", written out as a literal so the format and state tests do not
// depend on the hash code. Tests that file "12345" pair it with seals built from this constant, so
// the two must change together.
const std::string kHex = "5994471abb01112afcc18159f6cc74b4f511b99806da59b3caf5a9c173cacfc5";  // "12345"

// The name in the line is bare, while the seal's path keeps the folder. A name consisting of the
// extension alone is no seal, because no file name is left in front of it.
TEST(SealFormat, IsTheLineSha256sumWrites) {
  EXPECT_EQ(seal::SealText(kHex, "05122400.TXT"), kHex + "  05122400.TXT\n");
  EXPECT_EQ(seal::SealPathOf("/d/05/05122400.TXT"), "/d/05/05122400.TXT.sha256");
  EXPECT_TRUE(seal::IsSealName("05122400.TXT.sha256"));
  EXPECT_FALSE(seal::IsSealName(".sha256"));
  EXPECT_FALSE(seal::IsSealName("05122400.TXT"));
}

// ParseSeal is given the name the seal must carry, so a well-formed line for another file is
// refused. The short case has 63 digits, the "g" case has 64 characters of which one is no hex
// digit, and a single space without the asterisk is no valid separator.
TEST(SealFormat, ReadsWhatSha256sumAcceptsForThatFileOnly) {
  std::string upper = kHex;
  // The cast to unsigned char comes first because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {kHex + "  05122400.TXT\n", true},
      {kHex + "  05122400.TXT", true},         // no line feed at the end
      {kHex + " *05122400.TXT\n", true},       // binary marker
      {upper + "  05122400.TXT\n", true},      // upper-case digits
      {kHex + "  05122401.TXT\n", false},      // another file's seal
      {kHex + "  05/05122400.TXT\n", false},   // with a folder
      {kHex.substr(1) + "  05122400.TXT\n", false},
      {"g" + kHex.substr(1) + "  05122400.TXT\n", false},
      {kHex + " 05122400.TXT\n", false},
      {kHex + "  05122400.TXT\n\n", false},
      {kHex + "  05122400.TXT\n" + kHex + "  05122400.TXT\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::string hex;
    EXPECT_EQ(seal::ParseSeal(c.text, "05122400.TXT", hex), c.ok) << c.text;
    // The digest is compared only after a successful parse. The upper-case row must also give
    // kHex, so ParseSeal hands digits back in lower case.
    if (c.ok) {
      EXPECT_EQ(hex, kHex) << c.text;
    }
  }
}

// Each test gets its own temporary directory with an empty folder 05. Paths are joined without
// adding a separator, so dir.Path() has to end in a slash.
class SealFiles : public ::testing::Test {
 protected:
  SealFiles() { ::mkdir((Dir() + "05").c_str(), 0755); }
  [[nodiscard]] std::string Dir() const { return dir.Path(); }
  [[nodiscard]] std::string Path(const std::string& name) const { return Dir() + name; }
  TempDir dir;
  PosixFileSystem files;
};

// Whatever the program seals, sha256sum -c accepts in the file's folder.
TEST_F(SealFiles, Sha256sumAcceptsAWrittenSealAndRejectsItOnceAByteChanged) {
  const std::string file = Path("05/05122400.TXT");
  std::string content;
  // The lines come to 408,890 bytes: 16 fixed characters in each of 20,000 lines, plus 88,890
  // digits of the counter.
  for (int i = 0; i < 20000; ++i) content += "05,1," + std::to_string(i) + ",1,100.00\r\n";  // several reads
  WriteFileBytes(file, content);
  ASSERT_TRUE(seal::WriteSeal(files, file));
  EXPECT_EQ(ReadFileBytes(file + ".sha256"), audit::Sha256Hex(content) + "  05122400.TXT\n");
  EXPECT_EQ(NamesIn(Dir() + "05"), (std::vector<std::string>{"05122400.TXT", "05122400.TXT.sha256"}))
      << "no temporary file is left";
  // The seal holds only the bare file name, so sha256sum has to run inside the folder to find the
  // file. Exit status 0 means the digest matched.
  const std::string check = "cd '" + Dir() + "05' && sha256sum --quiet -c 05122400.TXT.sha256 > /dev/null 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);
  EXPECT_EQ(seal::CheckSeal(files, file).state, SealState::kSealed);

  // Flipping one bit keeps the length, so only the digest can show the change.
  content[12345] ^= 1;
  WriteFileBytes(file, content);
  EXPECT_NE(std::system(check.c_str()), 0);
  const seal::SealCheck changed = seal::CheckSeal(files, file);
  EXPECT_EQ(changed.state, SealState::kChanged);
  // `actual` is the digest of the file as it is now, not the one in the seal.
  EXPECT_EQ(changed.actual, audit::Sha256Hex(content));
}

TEST_F(SealFiles, EachStateOfAFileAndItsSeal) {
  const std::string other = Path("elsewhere.TXT");
  WriteFileBytes(other, "12345");
  // Every file reads as "12345", so the seal or a link alone decides the state. "changed" swaps
  // the last digit 5 for 0 and stays well formed, whereas "other" has the right digest under a
  // wrong name and is a bad seal. "linked" would match through its link, yet the link decides.
  const struct {
    const char* name;
    std::string seal;       // "" none; "->" a link to `other`
    bool fileIsLink;
    SealState state;
  } cases[] = {
      {"sealed.TXT", kHex + "  sealed.TXT\n", false, SealState::kSealed},
      {"changed.TXT", kHex.substr(0, 63) + "0  changed.TXT\n", false, SealState::kChanged},
      {"none.TXT", "", false, SealState::kNoSeal},
      {"garbled.TXT", "not a seal\n", false, SealState::kBadSeal},
      {"other.TXT", kHex + "  sealed.TXT\n", false, SealState::kBadSeal},
      {"linked.TXT", kHex + "  linked.TXT\n", true, SealState::kLink},
      {"sealLink.TXT", "->", false, SealState::kLink},
  };
  for (const auto& c : cases) {
    const std::string file = Path(std::string("05/") + c.name);
    if (c.fileIsLink) {
      ASSERT_EQ(::symlink(other.c_str(), file.c_str()), 0);
    } else {
      WriteFileBytes(file, "12345");
    }
    if (c.seal == "->") {
      ASSERT_EQ(::symlink(other.c_str(), (file + ".sha256").c_str()), 0);
    } else if (!c.seal.empty()) {
      WriteFileBytes(file + ".sha256", c.seal);
    }
    EXPECT_EQ(seal::CheckSeal(files, file).state, c.state) << c.name;
  }
}

// A link planted in a file's place is not followed: no seal of what it names. A link planted
// at the seal's name is replaced by the seal, and what it names is left alone.
TEST_F(SealFiles, APlantedLinkIsNeverFollowed) {
  const std::string target = Path("secret");
  WriteFileBytes(target, "not for the seal");
  const std::string linked = Path("05/05122400.TXT");
  ASSERT_EQ(::symlink(target.c_str(), linked.c_str()), 0);
  int error = 0;
  EXPECT_FALSE(seal::WriteSeal(files, linked, &error));
  // ELOOP is what open reports for a link when told not to follow it.
  EXPECT_EQ(error, ELOOP);
  EXPECT_FALSE(FileExists(linked + ".sha256"));

  const std::string file = Path("05/05122401.TXT");
  WriteFileBytes(file, "12345");
  ASSERT_EQ(::symlink(target.c_str(), (file + ".sha256").c_str()), 0);
  ASSERT_TRUE(seal::WriteSeal(files, file));
  EXPECT_EQ(ReadFileBytes(target), "not for the seal");
  // The path resolves to itself, so the seal is now a regular entry and not the link.
  EXPECT_EQ(files.ResolveLinks(file + ".sha256"), file + ".sha256");
  EXPECT_EQ(seal::CheckSeal(files, file).state, SealState::kSealed);
}

TEST_F(SealFiles, ADataDirectoryIsCheckedFolderByFolder) {
  ::mkdir(Path("12").c_str(), 0755);
  ::mkdir(Path("AUDIT").c_str(), 0755);
  ::mkdir(Path("16").c_str(), 0755);
  for (const char* name : {"05/05122400.TXT", "05/05122401.TXT", "12/5HL01001.DA"}) {
    WriteFileBytes(Path(name), "12345");
    ASSERT_TRUE(seal::WriteSeal(files, Path(name)));
  }
  WriteFileBytes(Path("AUDIT/202612.jsonl"), "x");  // not a protocol folder
  WriteFileBytes(Path("16/16122400.TXT"), "x");      // no protocol 16

  seal::DataDirCheck check = seal::CheckDataDirectory(files, Dir(), "");
  ASSERT_TRUE(check.bReadable);
  // Neither the seals themselves nor the files in AUDIT and 16 are counted.
  ASSERT_EQ(check.files.size(), 3u);
  EXPECT_EQ(check.files[0].name, "05/05122400.TXT");
  EXPECT_EQ(check.files[2].name, "12/5HL01001.DA");
  EXPECT_TRUE(check.AllSealed());
  EXPECT_FALSE(check.AnyMismatch());

  // The file being filed has no seal yet and is good without one; any other is not.
  WriteFileBytes(Path("05/05122402.TXT"), "05,1");
  // The third argument is the full path of the file still being filed; an empty string names none.
  check = seal::CheckDataDirectory(files, Dir(), Path("05/05122402.TXT"));
  EXPECT_TRUE(check.AllSealed());
  check = seal::CheckDataDirectory(files, Dir(), "");
  EXPECT_FALSE(check.AllSealed());
  EXPECT_FALSE(check.AnyMismatch()) << "a missing seal is no mismatch";
  EXPECT_EQ(check.Count(SealState::kNoSeal), 1u);

  WriteFileBytes(Path("05/05122401.TXT"), "12346");
  // Removing the file leaves its seal behind, which is listed under orphanSeals and not among the
  // files. Index 1 below therefore is still 05/05122401.TXT.
  ASSERT_EQ(::unlink(Path("12/5HL01001.DA").c_str()), 0);
  check = seal::CheckDataDirectory(files, Dir(), "");
  EXPECT_TRUE(check.AnyMismatch());
  EXPECT_EQ(check.files[1].state, SealState::kChanged);
  EXPECT_EQ(check.orphanSeals, (std::vector<std::string>{"12/5HL01001.DA.sha256"}));
}

// A protocol folder that is a link is not entered.
TEST_F(SealFiles, AProtocolFolderThatIsALinkIsNotEntered) {
  ::mkdir(Path("real").c_str(), 0755);
  WriteFileBytes(Path("real/07122400.TXT"), "12345");
  ASSERT_EQ(::symlink(Path("real").c_str(), Path("07").c_str()), 0);
  files.SetDataDirectory(Dir());
  const seal::DataDirCheck check = seal::CheckDataDirectory(files, Dir(), "");
  EXPECT_EQ(check.unreadableFolders, (std::vector<std::string>{"07"}));
  // No seal exists here and a missing one is no mismatch, so the result comes from the folder that
  // could not be entered.
  EXPECT_TRUE(check.AnyMismatch());
}

}  // namespace
