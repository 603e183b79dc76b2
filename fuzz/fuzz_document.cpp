// The document's stream parser over a real data directory in a temporary folder: any chunks
// the counter may send, with any output formats and headers, and with or without a pending
// power-fail recovery, are filed without harm, and nothing is created, written, renamed or
// removed outside the data directory, the fallback file and the profile's folder.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "app/CQuorvixApp.h"
#include "document/CQuorvixDoc.h"
#include "platform/FileSystem.h"
#include "platform/PosixFileSystem.h"
#include "support/FakeClock.h"
#include "support/FakeUserInterface.h"

namespace {

// Makes one private folder tree under TMPDIR, or under /tmp when that is unset or empty. Each of
// the stored paths ends in a slash, and Allowed depends on that for its prefix tests.
struct Folders {
  Folders() {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvix-fuzz-XXXXXX";
    // mkdtemp replaces the X's inside templ itself, so root must be built from it after this call.
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root = templ + "/";
    data = root + "data/";
    home = root + "home/";
    config = root + "config/";
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Folders() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  std::string root, data, home, config;
};

// One tree serves the whole process: it is made on the first call and removed at a normal exit. A
// failed FUZZ_CHECK aborts, which skips the destructor and leaves the files on disk.
const Folders& Dirs() {
  static const Folders folders;
  return folders;
}

// Compares text only and never asks the disk. With the closing slash in the prefix, "data2/x" does
// not pass as "data/". A path such as "data/../x" has the right prefix, so the dot segments are
// refused separately. Adding a slash to the path lets the directory itself be named without one.
bool Allowed(const std::string& path) {
  const Folders& d = Dirs();
  const auto under = [&](const std::string& dir) {
    return path.compare(0, dir.size(), dir) == 0 && path.find("/../") == std::string::npos &&
           path.find("/./") == std::string::npos;
  };
  return under(d.data) || path + "/" == d.data || path == d.home + "RECOVER.TXT" || under(d.config) ||
         path + "/" == d.config;
}

// Every call that changes the disk has its path checked.
class CheckingFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<IFile> Open(const std::string& path, OpenMode mode) override {
    // The two read modes may go anywhere; any other mode is checked before the file is opened.
    if (mode != OpenMode::kReadExisting && mode != OpenMode::kReadUnlocked) Check(path);
    return FileSystemWrapper::Open(path, mode);
  }
  bool MakeDirectory(const std::string& path) override {
    Check(path);
    return FileSystemWrapper::MakeDirectory(path);
  }
  bool Remove(const std::string& path) override {
    Check(path);
    return FileSystemWrapper::Remove(path);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    Check(from);
    Check(to);
    return FileSystemWrapper::Rename(from, to);
  }
  std::unique_ptr<IFile> CreateTemporary(const std::string& beside, std::string& tempPath) override {
    // The name is known only after creation, so here the check has to follow the call.
    auto file = FileSystemWrapper::CreateTemporary(beside, tempPath);
    if (file) Check(tempPath);
    return file;
  }

 private:
  static void Check(const std::string& path) {
    if (!Allowed(path)) std::fprintf(stderr, "written outside: %s\n", path.c_str());
    FUZZ_CHECK(Allowed(path));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const Folders& d = Dirs();
  std::error_code ec;
  // Files left by the previous input would make a result depend on the order of the inputs.
  std::filesystem::remove_all(d.root, ec);
  std::filesystem::create_directories(d.data, ec);
  std::filesystem::create_directories(d.home, ec);
  std::filesystem::create_directories(d.config, ec);

  FuzzedDataProvider in(input, size);
  PosixFileSystem posix;
  CheckingFileSystem files(posix);
  FakeClock clock;
  // The braces fix the order of evaluation, so the month is drawn before the day. The day is not
  // fitted to the month: 31 with month 2 can occur.
  clock.Set(LocalTime{1996, in.ConsumeIntegralInRange(1, 12), in.ConsumeIntegralInRange(1, 31), 14, 2, 33});
  FakeUserInterface ui;
  auto app = std::make_unique<CQuorvixApp>(AppPlatform{&files, &clock, &ui, nullptr, d.config + "QUORVIX.INI", d.home});
  AppSettings settings = app->Settings();
  settings.m_strDataDir = d.data;
  for (auto& format : settings.m_nOutFormat) format = static_cast<std::int16_t>(in.ConsumeIntegralInRange(-1, 4));
  for (auto& header : settings.m_szHeader) header = in.ConsumeRandomLengthString(AppSettings::kMaxHeader);
  for (auto& term : settings.m_nTerminator) term = static_cast<std::int16_t>(in.ConsumeIntegralInRange(0, 3));
  app->ChangeSettings(settings);
  const bool recovering = in.ConsumeBool();
  // The second flag is drawn only when the first is true, so recovery also runs without a LastFile
  // key.
  if (recovering && in.ConsumeBool()) {
    (void)app->Profile().WriteString("PowRec", "LastFile", d.data + "05/05052100.TXT");
  }
  app->EditSettings()->m_bRecover = recovering ? 1 : 0;
  app->NewDocument();
  app->EditSettings()->m_bRecover = 0;  // the document resumes; going online (the idle step) is not its part

  CQuorvixDoc& doc = app->GetDocument();
  // Each round uses up at least one input byte, even for an empty chunk, so the loop ends.
  while (in.remaining_bytes() > 0) {
    std::string& line = doc.AddLine();
    line = in.ConsumeRandomLengthString(300);
    doc.ProcessLine(line);
    FUZZ_CHECK(doc.m_lines.size() <= CQuorvixDoc::kMaxDisplayLines);
    FUZZ_CHECK(line.size() <= CQuorvixDoc::kMaxDisplayLineLength);
    if (app->HasIdleWork()) (void)app->OnIdle();
  }
  doc.SyncToDisk();
  app.reset();
  return 0;
}
