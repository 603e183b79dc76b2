#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "output/COutputFile.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TestFiles.h"

// A data directory and a home folder in a fresh temporary folder, the real file system behind
// a fault-injecting one, and a clock standing on 21 May 1996.
class OutputFixture : public ::testing::Test {
 protected:
  OutputFixture() {
    ::mkdir(DataDir().c_str(), 0755);
    ::mkdir((m_tmp.Path() + "home").c_str(), 0755);
  }

  [[nodiscard]] std::string DataDir() const { return m_tmp.Path() + "data/"; }
  [[nodiscard]] std::string FallbackPath() const { return m_tmp.Path() + "home/RECOVER.TXT"; }
  [[nodiscard]] std::string Folder05() const { return DataDir() + "05/"; }

  [[nodiscard]] OutputContext Context() {
    return OutputContext{&m_files, &m_clock, DataDir(), FallbackPath()};
  }
  [[nodiscard]] OutputContext ContextWithDataDir(const std::string& dataDir) {
    return OutputContext{&m_files, &m_clock, dataDir, FallbackPath()};
  }
  [[nodiscard]] std::unique_ptr<COutputFile> Writer(int nFormat) {
    return CreateWriterForFormat(nFormat, Context());
  }

  // Creates the protocol 05 file through the writer and returns its path.
  std::string Begin(COutputFile& writer) {
    std::string path;
    EXPECT_EQ(CreateResult::kCreated, writer.CreateOutputFile("05/", path));
    return path;
  }

  void MakeFolder05() { ::mkdir(Folder05().c_str(), 0755); }

  TempDir m_tmp;
  PosixFileSystem m_disk;
  FaultyFileSystem m_files{m_disk};
  FakeClock m_clock{LocalTime{1996, 5, 21, 14, 2, 33}};
};
