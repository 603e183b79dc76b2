#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes. Path() ends with '/'.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& Path() const { return m_path; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

// The bytes of a file ("" when it cannot be read) and whether it exists.
[[nodiscard]] std::string ReadFileBytes(const std::string& path);
[[nodiscard]] bool FileExists(const std::string& path);
// The names of the entries of a folder, sorted (none when it cannot be read), so that a
// left-over temporary file or an unwanted new one shows.
[[nodiscard]] std::vector<std::string> NamesIn(const std::string& folder);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// WriteFileBytes, then SetModifiedTime.
void WriteFileBytes(const std::string& path, const std::string& bytes, long mtime);
// Sets a file's access and modification times to mtime (seconds since the epoch).
void SetModifiedTime(const std::string& path, long mtime);

// The worked 40-byte records: 05,1,12,3,100,0 in MultiCalc and, with a seventh field 400, in
// MultiCalc dual.
[[nodiscard]] std::string WorkedMultiCalcRecord();
[[nodiscard]] std::string WorkedMultiCalcDualRecord();

// "0c 00 41 ..." for failure messages.
[[nodiscard]] std::string Hex(const std::string& bytes);
// Bytes from "0C 00 41 ..." (blanks ignored).
[[nodiscard]] std::string FromHex(const std::string& hex);

// Byte-exact comparison with a readable diff: the first differing offset and both sides in hex.
[[nodiscard]] ::testing::AssertionResult BytesEqual(const std::string& expected,
                                                    const std::string& actual);
