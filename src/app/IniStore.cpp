#include "app/IniStore.h"

#include <climits>
#include <string_view>

#include "app/TextRules.h"
#include "platform/FileSystem.h"

namespace {

// The blanks around names and values, and in front of an integer.
constexpr std::string_view kIniBlanks = " \t\r\v\f";

bool IsBlank(char c) { return kIniBlanks.find(c) != std::string_view::npos; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// [begin, end) without the blanks at both ends.
void Trim(const std::string& text, std::size_t& begin, std::size_t& end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
}

enum class LineKind { kOther, kSection, kKey };

// One line of the file as offsets into its text, so that a write can replace exactly the
// bytes it changes and keep all others.
struct Line {
  std::size_t begin = 0;     // first byte of the line
  std::size_t end = 0;       // end of its content (before '\n', and a '\r' before it)
  std::size_t next = 0;      // first byte of the next line
  LineKind kind = LineKind::kOther;
  std::string name;          // section name or key, trimmed
  std::size_t valueBegin = 0;  // the value, trimmed (keys only)
  std::size_t valueEnd = 0;
};

struct Parsed {
  std::vector<Line> lines;
  std::vector<int> sectionOfLine;  // index of the line of the section a line lies in, or -1
};

Parsed Parse(const std::string& text) {
  Parsed parsed;
  int section = -1;
  std::size_t pos = 0;
  while (pos < text.size()) {
    Line line;
    line.begin = pos;
    const std::size_t nl = text.find('\n', pos);
    line.next = nl == std::string::npos ? text.size() : nl + 1;
    line.end = nl == std::string::npos ? text.size() : nl;
    if (line.end > line.begin && text[line.end - 1] == '\r') --line.end;
    pos = line.next;

    std::size_t b = line.begin;
    std::size_t e = line.end;
    Trim(text, b, e);
    if (b < e && text[b] == '[') {
      const std::size_t close = text.rfind(']', e - 1);
      if (close != std::string::npos && close > b) {
        std::size_t nb = b + 1;
        std::size_t ne = close;
        Trim(text, nb, ne);
        line.kind = LineKind::kSection;
        line.name = text.substr(nb, ne - nb);
        section = static_cast<int>(parsed.lines.size());
        parsed.sectionOfLine.push_back(section);
        parsed.lines.push_back(std::move(line));
        continue;
      }
    }
    if (section >= 0 && b < e && text[b] != ';') {
      const std::size_t eq = text.find('=', b);
      if (eq != std::string::npos && eq < e) {
        std::size_t kb = b;
        std::size_t ke = eq;
        Trim(text, kb, ke);
        if (kb < ke) {
          line.kind = LineKind::kKey;
          line.name = text.substr(kb, ke - kb);
          line.valueBegin = eq + 1;
          line.valueEnd = e;
          Trim(text, line.valueBegin, line.valueEnd);
        }
      }
    }
    parsed.sectionOfLine.push_back(section);
    parsed.lines.push_back(std::move(line));
  }
  return parsed;
}

// The line of the key in the first section of that name holding it, or -1.
int FindKey(const Parsed& parsed, const std::string& section, const std::string& key) {
  for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
    const Line& line = parsed.lines[i];
    if (line.kind != LineKind::kKey || !EqualNoCase(line.name, key)) continue;
    const int s = parsed.sectionOfLine[i];
    if (EqualNoCase(parsed.lines[static_cast<std::size_t>(s)].name, section)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int FindSection(const Parsed& parsed, const std::string& section) {
  for (std::size_t i = 0; i < parsed.lines.size(); ++i) {
    const Line& line = parsed.lines[i];
    if (line.kind == LineKind::kSection && EqualNoCase(line.name, section)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The value as the program sees it: one enclosing pair of quotes dropped, cut at a zero byte.
std::string Unquote(const std::string& text, const Line& line) {
  std::size_t b = line.valueBegin;
  std::size_t e = line.valueEnd;
  if (e - b >= 2 && (text[b] == '"' || text[b] == '\'') && text[e - 1] == text[b]) {
    ++b;
    --e;
  }
  std::string value = text.substr(b, e - b);
  const std::size_t zero = value.find('\0');
  if (zero != std::string::npos) value.resize(zero);
  return value;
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

// Only a line feed ends a line: a CR without one is part of the line's text.
bool EndsInLineFeed(const std::string& text, const Line& line) {
  return line.next > line.begin && text[line.next - 1] == '\n';
}

std::string LineEndOf(const std::string& text) {
  const std::size_t nl = text.find('\n');
  if (nl != std::string::npos && nl > 0 && text[nl - 1] == '\r') return "\r\n";
  return "\n";
}

bool ValidName(const std::string& name, const char* forbidden) {
  if (name.empty()) return false;
  if (IsBlank(name.front()) || IsBlank(name.back())) return false;
  return name.find_first_of(forbidden) == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// One write applied to the text in memory; false when the section or key cannot be written
// as a line that reads back as that section or key.
bool Apply(std::string& text, const IniEntry& entry) {
  if (!ValidName(entry.section, "\r\n]") || !ValidName(entry.key, "\r\n=") ||
      entry.key.front() == ';' || entry.key.front() == '[') {
    return false;
  }
  const std::string value = Quote(entry.value);
  const Parsed parsed = Parse(text);
  const std::string eol = LineEndOf(text);

  if (const int k = FindKey(parsed, entry.section, entry.key); k >= 0) {
    const Line& line = parsed.lines[static_cast<std::size_t>(k)];
    text.replace(line.valueBegin, line.end - line.valueBegin, value);
    return true;
  }
  const std::string keyLine = entry.key + "=" + value;
  if (const int s = FindSection(parsed, entry.section); s >= 0) {
    // After the last key of the section (or its header line), so that blank lines and
    // comments in front of the next section stay there.
    std::size_t last = static_cast<std::size_t>(s);
    for (std::size_t i = last + 1;
         i < parsed.lines.size() && parsed.sectionOfLine[i] == s; ++i) {
      if (parsed.lines[i].kind == LineKind::kKey) last = i;
    }
    const Line& after = parsed.lines[last];
    if (!EndsInLineFeed(text, after)) {
      // The last line of the file, without a line feed: it gets one first, behind whatever
      // it ends in (a lone CR stays with it), so the new key is a line of its own.
      text.insert(after.next, eol + keyLine);
    } else {
      text.insert(after.next, keyLine + eol);
    }
    return true;
  }
  if (!text.empty()) {
    if (text.back() != '\n') text += eol;
    text += eol;
  }
  text += "[" + entry.section + "]" + eol + keyLine + eol;
  return true;
}

}  // namespace

IniStore::IniStore(IFileSystem& files, std::string path)
    : m_files(files), m_path(std::move(path)) {}

int IniStore::GetInt(const std::string& section, const std::string& key, int def) const {
  std::string text;
  if (!ReadWholeFile(m_files, m_path, text)) return def;
  const Parsed parsed = Parse(text);
  const int k = FindKey(parsed, section, key);
  if (k < 0) return def;
  const std::string value = Unquote(text, parsed.lines[static_cast<std::size_t>(k)]);
  // Digits beyond the range of int stop at its limit instead of wrapping round.
  return static_cast<int>(ReadLeadingInteger(value, kIniBlanks).Clamped(INT_MIN, INT_MAX));
}

std::string IniStore::GetString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  std::string text;
  if (!ReadWholeFile(m_files, m_path, text)) return def.substr(0, kMaxString);
  const Parsed parsed = Parse(text);
  const int k = FindKey(parsed, section, key);
  if (k < 0) return def.substr(0, kMaxString);
  std::string value = Unquote(text, parsed.lines[static_cast<std::size_t>(k)]);
  if (value.size() > static_cast<std::size_t>(kMaxString)) value.resize(kMaxString);
  return value;
}

bool IniStore::WriteInt(const std::string& section, const std::string& key, int value) {
  return WriteStrings({{section, key, std::to_string(value)}});
}

bool IniStore::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  return WriteStrings({{section, key, value}});
}

bool IniStore::WriteStrings(const std::vector<IniEntry>& entries) {
  std::string text;
  if (!ReadWholeFile(m_files, m_path, text)) {
    // A profile that is there but cannot be read is never replaced by one made from nothing.
    if (m_files.Exists(m_path)) return false;
    text.clear();
  }
  const std::string before = text;
  for (const IniEntry& entry : entries) {
    if (!Apply(text, entry)) return false;
  }
  if (text == before && m_files.Exists(m_path)) return true;
  if (!MakeDirectories(m_files, DirectoryOf(m_path))) return false;
  return WriteFileAtomically(m_files, m_path, text);
}
