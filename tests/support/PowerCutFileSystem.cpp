/*
 * Simulates a disk in memory that can lose power after a chosen number of changes. One map holds
 * the names as running programs see them, the other the names that survive; both point to shared
 * nodes, which hold live and durable bytes in the same way. Syncing a file saves its bytes,
 * syncing its folder saves its name, and a new file needs both. Operations that alter something
 * ask Change first, which counts them and trips the cut. A test sets up with PutFile and
 * PutDirectory, calls CutAt, runs the code, then calls Restore and looks at what is left.
 */
#include "support/PowerCutFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

// Shared by both name maps and by open files, so a file that is removed or renamed while open
// keeps its bytes until the last holder lets go.
struct PowerCutFileSystem::Node {
  bool directory = false;
  std::string live;     // the bytes in the page cache
  std::string durable;  // the bytes the last sync put on the disk
  int writers = 0;      // open for writing (an exclusive lock)
  int readers = 0;
};

namespace {

std::string Normal(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

class MemoryFile final : public IFile {
 public:
  // The count raised here is the lock that Open checks. It is lowered once, by Close or else by
  // the destructor.
  MemoryFile(PowerCutFileSystem& owner, std::shared_ptr<PowerCutFileSystem::Node> node, bool writer)
      : m_owner(owner), m_node(std::move(node)), m_bWriter(writer) {
    (m_bWriter ? m_node->writers : m_node->readers)++;
  }
  ~MemoryFile() override { Release(); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  bool Seek(std::int64_t offset) override {
    if (!m_node || offset < 0) return Fail(EINVAL);
    m_pos = static_cast<std::size_t>(offset);
    return Ok();
  }
  bool SeekToEnd() override {
    if (!m_node) return Fail(EBADF);
    m_pos = m_node->live.size();
    return Ok();
  }
  std::int64_t Read(void* buffer, std::size_t size) override {
    if (!CanRead()) return -1;
    const std::string& bytes = m_node->live;
    if (m_pos >= bytes.size()) return 0;
    const std::size_t n = std::min(size, bytes.size() - m_pos);
    std::memcpy(buffer, bytes.data() + m_pos, n);
    m_pos += n;
    return static_cast<std::int64_t>(n);
  }
  bool Write(const void* data, std::size_t size) override {
    if (!m_node || !m_bWriter) return Fail(EBADF);
    // The write that meets the cut leaves none of its bytes, and m_pos stays where it was.
    if (!m_owner.Change()) return Fail(EIO);
    std::string& bytes = m_node->live;
    // Writing 2 bytes at position 5 of a 3-byte file makes it 7 bytes long, with zeros at 3 and 4.
    if (bytes.size() < m_pos + size) bytes.resize(m_pos + size, '\0');
    std::memcpy(bytes.data() + m_pos, data, size);
    m_pos += size;
    return Ok();
  }
  bool Sync() override {
    if (!m_node) return Fail(EBADF);
    if (!m_owner.Change()) return Fail(EIO);
    m_node->durable = m_node->live;
    return Ok();
  }
  bool Close() override {
    // Closing does not sync and is not counted as a change, so it works after the cut, and
    // unsynced bytes can still be lost.
    const bool ok = m_node != nullptr;
    Release();
    return ok ? Ok() : Fail(EBADF);
  }
  std::int64_t Size() override {
    if (!CanRead()) return -1;
    return static_cast<std::int64_t>(m_node->live.size());
  }
  bool Truncate(std::int64_t size) override {
    if (!m_node || !m_bWriter || size < 0) return Fail(EBADF);
    if (!m_owner.Change()) return Fail(EIO);
    m_node->live.resize(static_cast<std::size_t>(size), '\0');
    return Ok();
  }
  int LastError() const override { return m_nError; }

 private:
  void Release() {
    if (!m_node) return;
    (m_bWriter ? m_node->writers : m_node->readers)--;
    m_node.reset();
  }
  // Whether the file may be read now: open, and the power still on.
  bool CanRead() {
    if (!m_node) return Fail(EBADF);
    if (m_owner.IsCut()) return Fail(EIO);
    return Ok();
  }
  bool Fail(int error) {
    m_nError = error;
    return false;
  }
  bool Ok() {
    m_nError = 0;
    return true;
  }

  PowerCutFileSystem& m_owner;
  std::shared_ptr<PowerCutFileSystem::Node> m_node;
  bool m_bWriter;
  std::size_t m_pos = 0;
  int m_nError = 0;
};

PowerCutFileSystem::PowerCutFileSystem() { PutDirectory("/"); }

void PowerCutFileSystem::Reset() {
  m_live.clear();
  m_durable.clear();
  CutAt(0);
  PutDirectory("/");
}

PowerCutFileSystem::~PowerCutFileSystem() = default;

bool PowerCutFileSystem::Change() {
  if (m_bCut) return false;
  ++m_nChanges;
  // After CutAt(3) the first two changes succeed; the third and all later ones fail. With 0 there
  // is no cut.
  if (m_nCutAt != 0 && m_nChanges >= m_nCutAt) {
    m_bCut = true;
    return false;
  }
  return true;
}

std::shared_ptr<PowerCutFileSystem::Node> PowerCutFileSystem::Find(const std::string& path) const {
  const auto it = m_live.find(Normal(path));
  return it == m_live.end() ? nullptr : it->second;
}

bool PowerCutFileSystem::ParentIsDirectory(const std::string& path) const {
  const auto parent = Find(ParentOf(Normal(path)));
  return parent && parent->directory;
}

std::unique_ptr<IFile> PowerCutFileSystem::Open(const std::string& path, OpenMode mode) {
  const std::string name = Normal(path);
  std::shared_ptr<Node> node = Find(name);
  const bool writer = mode != OpenMode::kReadExisting && mode != OpenMode::kReadUnlocked;
  if (m_bCut) return Refuse(EIO);
  if (node && node->directory) return Refuse(EISDIR);
  // A writer is refused while the file has readers or another writer, a reader only while it has a
  // writer. An unlocked read skips the check.
  if (node && mode != OpenMode::kReadUnlocked &&
      (node->writers > 0 || (writer && node->readers > 0))) {
    return Refuse(EWOULDBLOCK);
  }
  switch (mode) {
    case OpenMode::kReadExisting:
    case OpenMode::kReadUnlocked:
    case OpenMode::kReadWriteExisting:
    case OpenMode::kWriteExisting:
      if (!node) return Refuse(ENOENT);
      break;
    case OpenMode::kCreateNew:
      if (node) return Refuse(EEXIST);
      [[fallthrough]];
    case OpenMode::kCreateTruncate:
    case OpenMode::kCreateOrOpen:
      if (!node) {
        // Checked before Change, so a call refused for this reason uses up no number in the count.
        if (!ParentIsDirectory(name)) return Refuse(ENOENT);
        if (!Change()) return Refuse(EIO);
        node = std::make_shared<Node>();
        m_live[name] = node;
      } else if (mode == OpenMode::kCreateTruncate) {
        // Only the live bytes are cleared; the durable ones return after a cut unless the file is
        // synced first. kCreateOrOpen leaves an existing file alone and counts no change.
        if (!Change()) return Refuse(EIO);
        node->live.clear();
      }
      break;
  }
  m_nError = 0;
  return std::make_unique<MemoryFile>(*this, node, writer);
}

std::unique_ptr<IFile> PowerCutFileSystem::Refuse(int error) {
  m_nError = error;
  return nullptr;
}

bool PowerCutFileSystem::Fail(int error) {
  m_nError = error;
  return false;
}

bool PowerCutFileSystem::Answer(bool ok, int error) {
  m_nError = ok ? 0 : (m_bCut ? EIO : error);
  return ok;
}

bool PowerCutFileSystem::Exists(const std::string& path) {
  return Answer(!m_bCut && Find(path) != nullptr, ENOENT);
}

bool PowerCutFileSystem::IsDirectory(const std::string& path) {
  const auto node = Find(path);
  return Answer(!m_bCut && node && node->directory, node ? ENOTDIR : ENOENT);
}

bool PowerCutFileSystem::MakeDirectory(const std::string& path) {
  const std::string name = Normal(path);
  if (Find(name)) return Answer(false, EEXIST);
  if (!ParentIsDirectory(name)) return Answer(false, ENOENT);
  if (!Change()) return Answer(false, EIO);
  auto node = std::make_shared<Node>();
  node->directory = true;
  m_live[name] = node;
  return Answer(true, 0);
}

bool PowerCutFileSystem::Remove(const std::string& path) {
  const auto node = Find(path);
  if (!node) return Answer(false, ENOENT);
  if (node->directory) return Answer(false, EISDIR);
  if (!Change()) return Answer(false, EIO);
  // The durable name stays until the folder is synced, so Restore can bring the file back.
  m_live.erase(Normal(path));
  return Answer(true, 0);
}

bool PowerCutFileSystem::Rename(const std::string& from, const std::string& to) {
  const auto node = Find(from);
  if (!node || !ParentIsDirectory(to)) return Answer(false, ENOENT);
  if (node->directory) return Answer(false, EISDIR);
  const auto target = Find(to);
  if (target && target->directory) return Answer(false, EISDIR);
  if (!Change()) return Answer(false, EIO);
  // Erasing before inserting keeps the file when both names are the same; node holds it in
  // between.
  m_live.erase(Normal(from));
  m_live[Normal(to)] = node;
  return Answer(true, 0);
}

// Saves the names directly in this folder, but no file bytes. After /d/t was renamed to /d/f, it
// drops /d/t from the durable map and points /d/f to the renamed node. If that file was new and
// never synced, Restore leaves it empty.
bool PowerCutFileSystem::SyncDirectory(const std::string& path) {
  const std::string folder = Normal(path.empty() ? std::string(".") : path);
  const auto node = Find(folder);
  if (!node || !node->directory) return Answer(false, ENOENT);
  if (!Change()) return Answer(false, EIO);
  m_nError = 0;
  for (auto it = m_durable.begin(); it != m_durable.end();) {
    // ParentOf("/") is "/" again, so without the first test the root would count as its own entry.
    const bool inFolder = it->first != "/" && ParentOf(it->first) == folder;
    it = inFolder && m_live.count(it->first) == 0 ? m_durable.erase(it) : std::next(it);
  }
  for (const auto& [name, entry] : m_live) {
    if (name != "/" && ParentOf(name) == folder) m_durable[name] = entry;
  }
  return true;
}

void PowerCutFileSystem::PutDirectory(const std::string& path) {
  auto node = std::make_shared<Node>();
  node->directory = true;
  m_live[Normal(path)] = node;
  m_durable[Normal(path)] = node;
}

// Bytes and name are both durable from the start, and no change is counted. The folder must be put
// as well, or Restore drops the file.
void PowerCutFileSystem::PutFile(const std::string& path, const std::string& content) {
  auto node = std::make_shared<Node>();
  node->live = node->durable = content;
  m_live[Normal(path)] = node;
  m_durable[Normal(path)] = node;
}

// Counting starts afresh here, so setup done earlier does not count. Power comes back without any
// loss; dropping what was not synced is left to Restore.
void PowerCutFileSystem::CutAt(int n) {
  m_nChanges = 0;
  m_nCutAt = n;
  m_bCut = false;
}

void PowerCutFileSystem::Restore() {
  // An entry in a folder whose own entry never reached the disk is lost with the folder.
  for (bool dropped = true; dropped;) {
    // Passes repeat until one drops nothing, so that everything below a lost folder goes too.
    dropped = false;
    for (auto it = m_durable.begin(); it != m_durable.end();) {
      const bool orphan = it->first != "/" && m_durable.count(ParentOf(it->first)) == 0;
      dropped = dropped || orphan;
      it = orphan ? m_durable.erase(it) : std::next(it);
    }
  }
  m_live = m_durable;
  for (auto& [name, node] : m_live) {
    node->live = node->durable;
    // Locks end with the programs that held them. Files opened earlier must be gone by now, since
    // their Release would still lower these counts.
    node->writers = node->readers = 0;
  }
  m_nCutAt = 0;
  m_nChanges = 0;
  m_bCut = false;
}

std::map<std::string, std::string> PowerCutFileSystem::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& [name, node] : m_live) {
    if (!node->directory) files[name] = node->live;
  }
  return files;
}

// Ignores locks and the cut, unlike Open; out keeps its value when there is no such file.
bool PowerCutFileSystem::ReadLive(const std::string& path, std::string& out) const {
  const auto node = Find(path);
  if (!node || node->directory) return false;
  out = node->live;
  return true;
}

bool PowerCutFileSystem::ListDirectory(const std::string& path,
                                       std::vector<DirectoryEntry>& entries) {
  entries.clear();
  const std::string dir = Normal(path);
  const auto folder = Find(dir);
  if (!folder || !folder->directory || m_bCut) return Answer(false, ENOENT);
  for (const auto& [name, node] : m_live) {
    if (name == dir || ParentOf(name) != dir) continue;
    DirectoryEntry entry;
    // For a name without a slash, rfind gives npos and adding 1 wraps to 0, so the whole name is
    // taken.
    entry.name = name.substr(name.rfind('/') + 1);
    entry.bDirectory = node->directory;
    entry.bRegular = !node->directory;
    entry.nSize = node->directory ? 0 : static_cast<std::int64_t>(node->live.size());
    entries.push_back(std::move(entry));
  }
  return Answer(true, 0);
}
