/*
 * Makes, parses and checks the one-line hash file that stands beside a protocol. WriteSeal goes
 * from the file's bytes to a hash, a line of text and a durable atomic write; CheckSeal goes the
 * other way, reading the stored line, parsing it and hashing the file again to compare. Both test
 * for links before they read the file. Failures come back as errno values or as a SealState, and
 * no state is kept between calls.
 */
#include "seal/Seal.h"

#include <cerrno>
#include <memory>

#include "audit/Sha256.h"
#include "platform/FileSystem.h"

namespace seal {
namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsLink(IFileSystem& files, const std::string& path) { return files.ResolveLinks(path) != path; }

// At most kMaxSealBytes + 1 bytes of the seal, so that a huge file in its place is no burden.
bool ReadSeal(IFileSystem& files, const std::string& path, std::string& text, int& error) {
  std::unique_ptr<IFile> file = files.Open(path, OpenMode::kReadUnlocked);
  if (!file) {
    error = files.LastError();
    return false;
  }
  // One byte more than the limit is asked for: a seal of 5000 bytes is read as 4097, which
  // ParseSeal then refuses by its size, where a cut at 4096 would hide the excess.
  text.assign(kMaxSealBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const std::int64_t n = file->Read(text.data() + got, text.size() - got);
    if (n < 0) {
      error = file->LastError();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return true;
}

}  // namespace

std::string SealPathOf(const std::string& path) { return path + std::string(kSealExtension); }

bool IsSealName(std::string_view name) {
  return name.size() > kSealExtension.size() &&
         name.substr(name.size() - kSealExtension.size()) == kSealExtension;
}

std::string SealText(std::string_view hex, std::string_view name) {
  std::string text;
  text.reserve(hex.size() + 2 + name.size() + 1);
  text.append(hex);
  text.append("  ");
  text.append(name);
  text.push_back('\n');
  return text;
}

bool ParseSeal(std::string_view text, std::string_view name, std::string& hex) {
  if (text.size() > kMaxSealBytes) return false;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // The exact length is checked first, which keeps the indexing below inside the text: for
  // 05122400.TXT it is 64 + 2 + 12 = 78 characters once the line feed is off.
  if (text.size() != kHexDigits + 2 + name.size() || name.empty()) return false;
  for (std::size_t i = 0; i < kHexDigits; ++i) {
    if (!IsHexDigit(text[i])) return false;
  }
  if (text[kHexDigits] != ' ' || (text[kHexDigits + 1] != ' ' && text[kHexDigits + 1] != '*')) {
    return false;
  }
  if (text.substr(kHexDigits + 2) != name) return false;
  hex.assign(text.substr(0, kHexDigits));
  // CheckSeal compares the hashes as strings, so upper-case digits have to be folded here or an
  // unchanged file would count as changed.
  for (char& c : hex) c = Lower(c);
  return true;
}

const char* SealStateText(SealState state) {
  switch (state) {
    case SealState::kSealed: return "sealed";
    case SealState::kChanged: return "changed since sealed";
    case SealState::kNoSeal: return "no seal";
    case SealState::kBadSeal: return "seal unreadable";
    case SealState::kUnreadable: return "cannot be read";
    case SealState::kLink: return "a link, not followed";
  }
  return "";
}

SealCheck CheckSeal(IFileSystem& files, const std::string& path) {
  SealCheck check;
  const std::string sealPath = SealPathOf(path);
  if (IsLink(files, path) || IsLink(files, sealPath)) {
    check.state = SealState::kLink;
    return check;
  }
  if (!files.Exists(sealPath)) {
    check.state = SealState::kNoSeal;
    return check;
  }
  std::string text;
  // A seal that was read but does not parse also ends here, with error still 0.
  if (!ReadSeal(files, sealPath, text, check.error) ||
      !ParseSeal(text, FileNameOf(path), check.sealed)) {
    check.state = SealState::kBadSeal;
    return check;
  }
  if (!audit::Sha256OfFile(files, path, check.actual)) {
    check.error = files.LastError();
    check.state = SealState::kUnreadable;
    return check;
  }
  check.state = check.actual == check.sealed ? SealState::kSealed : SealState::kChanged;
  return check;
}

bool WriteSeal(IFileSystem& files, const std::string& path, int* error) {
  const std::string_view name = FileNameOf(path);
  // A name sha256sum would have to escape is none the program gives.
  if (name.empty() || name.find_first_of("\\\n\r") != std::string_view::npos) {
    if (error != nullptr) *error = EINVAL;
    return false;
  }
  if (IsLink(files, path)) {
    if (error != nullptr) *error = ELOOP;
    return false;
  }
  std::string hex;
  if (!audit::Sha256OfFile(files, path, hex)) {
    if (error != nullptr) *error = files.LastError();
    return false;
  }
  // Reached only with a finished hash, so a file that cannot be read leaves the old seal alone.
  return WriteFileAtomically(files, SealPathOf(path), SealText(hex, name), LinkAtPath::kReplaceLink,
                             error, Replacement::kDurable);
}

}  // namespace seal
