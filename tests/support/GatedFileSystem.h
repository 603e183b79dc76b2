/*
 * Makes chosen file operations hang until the test lets them go. GatedFileSystem and GatedFile
 * share one Gate, which must outlive both, and ask Pass before handing a call to the wrapped
 * object, so a held call has had no effect yet. A held thread cannot open the gate itself, so the
 * test has to call Open from a different one.
 */
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/FileSystem.h"

// A disk that neither fails nor answers: the calls named in Shut() ("open", "exists", "write",
// "sync", "close") wait until Open(). Every call that passes is counted.
class Gate {
 public:
  // Only for paths that begin with `under`, when given.
  void Shut(std::set<std::string> shut, std::string under = {}) {
    const std::lock_guard lock(m_mutex);
    m_shut = std::move(shut);
    m_under = std::move(under);
  }
  void Open() {
    {
      const std::lock_guard lock(m_mutex);
      m_shut.clear();
    }
    // Notifying after the lock is given up lets a woken call take it without waiting for this
    // thread.
    m_cv.notify_all();
  }
  void Pass(const std::string& call, const std::string& path) {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] {
      // A call waits only when both its name and its path match. With m_under "/net/", a shut
      // write to "/net/a" is held and one to "/tmp/a" passes; an empty m_under matches every path.
      return m_shut.count(call) == 0 || path.compare(0, m_under.size(), m_under) != 0;
    });
    // Counted after the wait, so a held call does not show yet.
    ++calls;
  }
  std::atomic<int> calls{0};

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::set<std::string> m_shut;
  std::string m_under;
};

class GatedFile final : public FileWrapper {
 public:
  GatedFile(std::unique_ptr<IFile> file, Gate& gate, std::string path)
      : FileWrapper(std::move(file)), m_gate(gate), m_path(std::move(path)) {}
  bool Write(const void* data, std::size_t size) override {
    m_gate.Pass("write", m_path);
    return FileWrapper::Write(data, size);
  }
  bool Sync() override {
    m_gate.Pass("sync", m_path);
    return FileWrapper::Sync();
  }
  bool Close() override {
    m_gate.Pass("close", m_path);
    return FileWrapper::Close();
  }

 private:
  Gate& m_gate;
  std::string m_path;
};

class GatedFileSystem final : public FileSystemWrapper {
 public:
  GatedFileSystem(IFileSystem& target, Gate& gate) : FileSystemWrapper(target), m_gate(gate) {}
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    m_gate.Pass("open", path);
    auto file = FileSystemWrapper::Open(path, mode);
    return file ? std::make_unique<GatedFile>(std::move(file), m_gate, path) : nullptr;
  }
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside, std::string& path) override {
    m_gate.Pass("open", beside);
    auto file = FileSystemWrapper::CreateTemporary(beside, path);
    // Later calls on the file are matched by its temporary path, not by beside.
    return file ? std::make_unique<GatedFile>(std::move(file), m_gate, path) : nullptr;
  }
  bool Exists(const std::string& path) override {
    m_gate.Pass("exists", path);
    return FileSystemWrapper::Exists(path);
  }

 private:
  Gate& m_gate;
};

