#include "app/IniStore.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <string_view>

#include "common/TextRules.h"
#include "platform/FileSystem.h"

namespace {

// The blanks around names and values, and in front of an integer.
constexpr std::string_view kIniBlanks = " \t\r\v\f";

bool IsBlank(char c) { return kIniBlanks.find(c) != std::string_view::npos; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// [begin, end) without the blanks at both ends.
void Trim(std::string_view text, std::size_t& begin, std::size_t& end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
}

enum class LineKind { kOther, kSection, kKey };

// What one line is, as offsets into its bytes. Only a line feed ends a line; the content is
// the line without its line feed and one CR in front of it (or at the end of a last line
// without a line feed). A CR anywhere else is part of the content.
struct Shape {
  std::size_t contentEnd = 0;
  LineKind kind = LineKind::kOther;
  std::size_t nameBegin = 0;  // section name or key, trimmed
  std::size_t nameEnd = 0;
  std::size_t valueBegin = 0;  // the value, trimmed (keys only)
  std::size_t valueEnd = 0;
};

// `inSection`: a section line came before this line, so it can hold a key.
Shape ShapeOf(std::string_view raw, bool inSection) {
  Shape shape;
  std::size_t end = raw.size();
  if (end > 0 && raw[end - 1] == '\n') --end;
  if (end > 0 && raw[end - 1] == '\r') --end;
  shape.contentEnd = end;

  std::size_t b = 0;
  std::size_t e = end;
  Trim(raw, b, e);
  if (b < e && raw[b] == '[') {
    const std::size_t close = raw.substr(0, e).rfind(']');
    if (close != std::string_view::npos && close > b) {
      std::size_t nb = b + 1;
      std::size_t ne = close;
      Trim(raw, nb, ne);
      shape.kind = LineKind::kSection;
      shape.nameBegin = nb;
      shape.nameEnd = ne;
      return shape;
    }
  }
  if (inSection && b < e && raw[b] != ';') {
    const std::size_t eq = raw.substr(0, e).find('=', b);
    if (eq != std::string_view::npos) {
      std::size_t kb = b;
      std::size_t ke = eq;
      Trim(raw, kb, ke);
      if (kb < ke) {
        shape.kind = LineKind::kKey;
        shape.nameBegin = kb;
        shape.nameEnd = ke;
        shape.valueBegin = eq + 1;
        shape.valueEnd = e;
        Trim(raw, shape.valueBegin, shape.valueEnd);
      }
    }
  }
  return shape;
}

// Calls `each(raw)` for every line of `text`, its line feed included.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    each(text.substr(pos, next - pos));
    pos = next;
  }
}

// The value as the program sees it: one enclosing pair of quotes dropped, cut at a zero byte.
std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value.substr(0, value.find('\0')));
}

// The value as it is put in the file, so that reading gives it back unchanged.
std::string Quote(const std::string& value) {
  std::string v = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
  if (v.empty()) return v;
  const bool blankAtEnd = IsBlank(v.front()) || IsBlank(v.back());
  const bool quoted = v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
                      v.back() == v.front();
  return (blankAtEnd || quoted) ? "\"" + v + "\"" : v;
}

bool ValidName(const std::string& name, const char* forbidden) {
  if (name.empty()) return false;
  if (IsBlank(name.front()) || IsBlank(name.back())) return false;
  return name.find_first_of(forbidden) == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The file as its lines, for a batch of writes: parsed once, each write changes the lines it
// touches and nothing else, and the file is put together again once.
class IniLines {
 public:
  explicit IniLines(std::string_view text) {
    int section = -1;
    ForEachLine(text, [&](std::string_view raw) {
      Line line{std::string(raw), ShapeOf(raw, section >= 0), section};
      if (line.shape.kind == LineKind::kSection) {
        section = static_cast<int>(m_sectionNames.size());
        m_sectionNames.emplace_back(Name(line));
        line.section = section;
      }
      m_lines.push_back(std::move(line));
    });
  }

  // One write; false when the section or key cannot be written as a line that reads back as
  // that section or key.
  bool Apply(const IniEntry& entry) {
    if (!ValidName(entry.section, "\r\n]") || !ValidName(entry.key, "\r\n=") ||
        entry.key.front() == ';' || entry.key.front() == '[') {
      return false;
    }
    const std::string value = Quote(entry.value);
    const std::string eol = LineEnd();

    if (Line* line = FindKey(entry.section, entry.key); line != nullptr) {
      line->raw.replace(line->shape.valueBegin, line->shape.contentEnd - line->shape.valueBegin,
                        value);
      Reshape(*line);
      return true;
    }
    const std::string keyLine = entry.key + "=" + value;
    if (const int s = FindSection(entry.section); s >= 0) {
      // After the last key of the section (or its header line), so that blank lines and
      // comments in front of the next section stay there.
      const int id = m_lines[static_cast<std::size_t>(s)].section;
      std::size_t last = static_cast<std::size_t>(s);
      for (std::size_t i = last + 1; i < m_lines.size() && m_lines[i].section == id; ++i) {
        if (m_lines[i].shape.kind == LineKind::kKey) last = i;
      }
      // The last line of the file may lack its line feed: it gets one first, behind whatever
      // it ends in (a lone CR stays with it), so the new key is a line of its own; the file
      // then still ends without one.
      const bool endedLine = EndsInLineFeed(m_lines[last]);
      if (!endedLine) AppendLineEnd(m_lines[last], eol);
      m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                     MakeLine(endedLine ? keyLine + eol : keyLine, id));
      return true;
    }
    if (!m_lines.empty()) {
      if (!EndsInLineFeed(m_lines.back())) AppendLineEnd(m_lines.back(), eol);
      m_lines.push_back(MakeLine(eol, m_lines.back().section));
    }
    const int id = static_cast<int>(m_sectionNames.size());
    m_sectionNames.push_back(entry.section);
    m_lines.push_back(MakeLine("[" + entry.section + "]" + eol, id));
    m_lines.push_back(MakeLine(keyLine + eol, id));
    return true;
  }

  [[nodiscard]] std::string Text() const {
    std::size_t size = 0;
    for (const Line& line : m_lines) size += line.raw.size();
    std::string text;
    text.reserve(size);
    for (const Line& line : m_lines) text += line.raw;
    return text;
  }

 private:
  struct Line {
    std::string raw;  // its bytes, line feed included
    Shape shape;
    int section = -1;  // the section it lies in (a section line: its own), -1 before the first
  };

  static std::string_view Name(const Line& line) {
    return std::string_view(line.raw).substr(line.shape.nameBegin,
                                             line.shape.nameEnd - line.shape.nameBegin);
  }
  static bool EndsInLineFeed(const Line& line) {
    return !line.raw.empty() && line.raw.back() == '\n';
  }
  static void Reshape(Line& line) { line.shape = ShapeOf(line.raw, line.section >= 0); }
  static void AppendLineEnd(Line& line, const std::string& eol) {
    line.raw += eol;
    Reshape(line);
  }
  static Line MakeLine(std::string raw, int section) {
    Line line{std::move(raw), Shape{}, section};
    Reshape(line);
    return line;
  }

  // The line end of the file's first ended line ("\n" when none has one yet).
  [[nodiscard]] std::string LineEnd() const {
    for (const Line& line : m_lines) {
      if (EndsInLineFeed(line)) {
        const std::size_t n = line.raw.size();
        return n >= 2 && line.raw[n - 2] == '\r' ? "\r\n" : "\n";
      }
    }
    return "\n";
  }

  // The line of the key in the first section of that name holding it.
  Line* FindKey(const std::string& section, const std::string& key) {
    for (Line& line : m_lines) {
      if (line.shape.kind == LineKind::kKey && EqualNoCase(Name(line), key) &&
          EqualNoCase(m_sectionNames[static_cast<std::size_t>(line.section)], section)) {
        return &line;
      }
    }
    return nullptr;
  }

  [[nodiscard]] int FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
      if (m_lines[i].shape.kind == LineKind::kSection && EqualNoCase(Name(m_lines[i]), section)) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  std::vector<Line> m_lines;
  std::vector<std::string> m_sectionNames;  // by section number
};

// The section and key as one text, case folded. Neither can hold a line feed, so the line
// feed between them keeps every pair apart.
std::string LookupKey(std::string_view section, std::string_view key) {
  return LowerCopy(section) + '\n' + LowerCopy(key);
}

}  // namespace

IniStore::Snapshot::Snapshot(std::string_view text) {
  std::string section;
  bool inSection = false;
  ForEachLine(text, [&](std::string_view raw) {
    const Shape shape = ShapeOf(raw, inSection);
    if (shape.kind == LineKind::kSection) {
      section = std::string(raw.substr(shape.nameBegin, shape.nameEnd - shape.nameBegin));
      inSection = true;
    } else if (shape.kind == LineKind::kKey) {
      // The first line of a key counts, as the file is read from the top.
      (void)m_values.try_emplace(
          LookupKey(section, raw.substr(shape.nameBegin, shape.nameEnd - shape.nameBegin)),
          Unquote(raw.substr(shape.valueBegin, shape.valueEnd - shape.valueBegin)));
    }
  });
}

const std::string* IniStore::Snapshot::Find(const std::string& section,
                                            const std::string& key) const {
  if (section.find('\n') != std::string::npos || key.find('\n') != std::string::npos) {
    return nullptr;
  }
  const auto it = m_values.find(LookupKey(section, key));
  return it == m_values.end() ? nullptr : &it->second;
}

int IniStore::Snapshot::GetInt(const std::string& section, const std::string& key,
                               int def) const {
  const std::string* value = Find(section, key);
  if (value == nullptr) return def;
  // Digits beyond the range of int stop at its limit instead of wrapping round.
  return static_cast<int>(ReadLeadingInteger(*value, kIniBlanks).Clamped(INT_MIN, INT_MAX));
}

std::string IniStore::Snapshot::GetString(const std::string& section, const std::string& key,
                                          const std::string& def) const {
  const std::string* value = Find(section, key);
  return (value != nullptr ? *value : def).substr(0, kMaxString);
}

IniStore::IniStore(IFileSystem& files, std::string path)
    : m_files(files), m_path(std::move(path)) {}

IniStore::Snapshot IniStore::Read() const {
  std::string text;
  if (!ReadWholeFile(m_files, m_path, text, OpenMode::kReadUnlocked)) {
    // Gone: the defaults. Unreadable for now: what it held when last read.
    if (m_lastText && m_files.LastError() != ENOENT) return Snapshot(*m_lastText);
    return Snapshot({});
  }
  m_lastText = text;
  return Snapshot(text);
}

namespace {

// Errors that a second try does not mend: the file is what it is.
bool LastsAsItIs(int error) {
  return error == EISDIR || error == EINVAL || error == EACCES || error == EPERM || error == ELOOP ||
         error == ENOTDIR || error == ENXIO || error == ENODEV || error == ENAMETOOLONG;
}

}  // namespace

bool IniStore::ReadForStart(Snapshot& out, int& error) const {
  error = 0;
  for (int waited = 0;; waited += kRetryStepMs) {
    std::string text;
    if (ReadWholeFile(m_files, m_path, text, OpenMode::kReadUnlocked)) {
      out = Snapshot(text);
      m_lastText = text;
      error = 0;
      return true;
    }
    error = m_files.LastError();
    if (error == ENOENT || !m_files.Exists(m_path)) {
      // Missing (a link to nothing included): the defaults.
      error = 0;
      out = Snapshot({});
      return true;
    }
    if (error == 0) error = EIO;
    if (LastsAsItIs(error) || waited >= kRetryMs) return false;
    if (m_fnWait) {
      m_fnWait(kRetryStepMs);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryStepMs));
    }
  }
}

std::string IniStore::ReadErrorText(const std::string& path, int error) {
  std::string reason;
  if (error == EISDIR) {
    reason = "it is a folder, not a file";
  } else if (error == EINVAL) {
    reason = "it is no regular file (a FIFO, a device, or a link to one)";
  } else {
    reason = std::strerror(error);
  }
  return "The profile " + path + " cannot be read: " + reason +
         ".\nThe program stops, so as not to run on the default settings.";
}

int IniStore::GetInt(const std::string& section, const std::string& key, int def) const {
  return Read().GetInt(section, key, def);
}

std::string IniStore::GetString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  return Read().GetString(section, key, def);
}

bool IniStore::WriteInt(const std::string& section, const std::string& key, int value) {
  return WriteStrings({{section, key, std::to_string(value)}});
}

bool IniStore::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  return WriteStrings({{section, key, value}});
}

bool IniStore::WriteStrings(const std::vector<IniEntry>& entries) {
  m_nError = 0;
  std::string before;
  if (!ReadWholeFile(m_files, m_path, before, OpenMode::kReadUnlocked)) {
    const int readError = m_files.LastError();
    // A profile that is there but cannot be read is never replaced by one made from nothing.
    if (m_files.Exists(m_path)) {
      m_nError = readError;
      return false;
    }
    before.clear();
  }
  IniLines lines(before);
  for (const IniEntry& entry : entries) {
    if (!lines.Apply(entry)) return false;
  }
  const std::string text = lines.Text();
  if (text == before && m_files.Exists(m_path)) return true;
  if (!MakeDirectories(m_files, DirectoryOf(m_path))) {
    m_nError = m_files.LastError();
    return false;
  }
  // A profile that is a link (kept elsewhere by an administrator) stays one.
  if (!WriteFileAtomically(m_files, m_path, text, LinkAtPath::kWriteThrough, &m_nError)) {
    return false;
  }
  m_lastText = text;
  return true;
}
