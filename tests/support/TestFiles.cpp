/*
 * Helpers for tests that work on real files: a temporary folder that cleans up after itself,
 * whole-file reads and writes, and hex conversion for byte comparisons. BytesEqual() prints both
 * sides through Hex(), while FromHex() turns the worked records' text into bytes. Reading helpers
 * report trouble as an empty result, whereas SetModifiedTime() fails the running test.
 */
#include "support/TestFiles.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "quorvix-test-XXXXXX").string();
  // mkdtemp() replaces the X's in place, so `templ` holds the real folder name afterwards.
  if (::mkdtemp(templ.data()) == nullptr) std::abort();
  m_path = templ + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test must become writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator gives a folder before it goes down into it, so the mode is changed in time for
    // its contents to be listed.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0755);
  }
  ::chmod(m_path.c_str(), 0755);
  std::filesystem::remove_all(m_path, ec);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that can't be opened adds nothing to `out`, so it looks the same as an empty one.
  out << in.rdbuf();
  return out.str();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat() doesn't follow links, so a symbolic link counts even when its target is gone.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFileBytes(const std::string& path, const std::string& bytes, long mtime) {
  WriteFileBytes(path, bytes);
  // Must come after the write, which would set the modification time to now; the stream is already
  // closed here.
  SetModifiedTime(path, mtime);
}

void SetModifiedTime(const std::string& path, long mtime) {
  utimbuf times{mtime, mtime};
  // ASSERT_EQ returns from this function only; the caller runs on.
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

std::string WorkedMultiCalcRecord() {
  return FromHex(
      "00 00 0C 00 00 00 00 00 00 00 C8 42 01 00 00 FF 00 00 C8 42 00 00 20 41 01 00 00 FF 01 00 "
      "00 FF 00 00 00 00 03 00 00 00");
}

std::string WorkedMultiCalcDualRecord() {
  return FromHex(
      "00 00 0C 00 00 00 00 00 00 00 C8 42 00 00 C8 43 00 00 C8 42 00 00 20 41 00 00 C8 43 00 00 "
      "A0 41 00 00 00 00 03 00 00 00");
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Without the cast, a byte such as 0xFF could be sign-extended where char is signed and print
    // as more than two digits.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string out;
  std::string digits;
  for (char c : hex) {
    if (c == ' ' || c == '\n' || c == '\t') continue;
    digits += c;
    // Digits pair up across blanks, so "0 C" is one byte, 0x0C. A lone last digit is dropped.
    if (digits.size() == 2) {
      out += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return out;
}

::testing::AssertionResult BytesEqual(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // When one side is a prefix of the other, this stops at the shorter length: "ab" against "abc"
  // gives offset 2.
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  return ::testing::AssertionFailure()
         << "bytes differ at offset " << i << " (expected " << expected.size()
         << " bytes, got " << actual.size() << ")\n  expected: " << Hex(expected)
         << "\n  actual:   " << Hex(actual);
}
