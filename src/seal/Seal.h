#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class IFileSystem;

// The seal of a filed protocol: a file beside it, named after it with ".sha256" added
// ("05/05122400.TXT.sha256"), in the form sha256sum writes and `sha256sum -c` checks:
//
//   <64 lower-case hex digits of the SHA-256 of the file> SP SP <the file's name> LF
//
// one line, the name without its folder, so that the check is run in the protocol folder.
// Reading accepts the binary marker (" *name") and upper-case digits, as sha256sum does.
//
// Neither the file nor its seal is ever reached through a symbolic link: a link in the place
// of either is refused, not followed (the seal itself is written to a temporary file and
// renamed over whatever stands at its name, a planted link included).
namespace seal {

inline constexpr std::string_view kSealExtension = ".sha256";
inline constexpr std::size_t kHexDigits = 64;
// A seal is one short line; anything longer is no seal.
inline constexpr std::size_t kMaxSealBytes = 4096;

[[nodiscard]] std::string SealPathOf(const std::string& path);
// A folder entry that is a seal (its name ends in ".sha256").
[[nodiscard]] bool IsSealName(std::string_view name);
// The seal's content for a file `name` (no folder) with the hash `hex`.
[[nodiscard]] std::string SealText(std::string_view hex, std::string_view name);
// The hash a seal's content gives for the file `name`, in lower case; false when the content is
// not one sha256sum line for that name.
[[nodiscard]] bool ParseSeal(std::string_view text, std::string_view name, std::string& hex);

enum class SealState {
  kSealed,      // the seal holds the file's hash
  kChanged,     // the file's bytes are not those the seal holds
  kNoSeal,      // no seal beside the file
  kBadSeal,     // a seal that cannot be read or is no sha256sum line for the file
  kUnreadable,  // the file cannot be read
  kLink,        // the file or its seal is a symbolic link, which is not followed
};

// The text the panel and --verify show: "sealed", "changed since sealed", "no seal", ...
[[nodiscard]] const char* SealStateText(SealState state);

struct SealCheck {
  SealState state = SealState::kNoSeal;
  std::string sealed;  // the hash the seal holds (when it could be read)
  std::string actual;  // the file's hash (when it was computed)
  int error = 0;       // errno of a read that failed
};

// Checks the file at `path` against its seal; the file is hashed only when it has a readable
// seal, in bounded pieces.
[[nodiscard]] SealCheck CheckSeal(IFileSystem& files, const std::string& path);

// Hashes the file at `path` and writes its seal (temporary file, sync, rename, folder sync).
// False with the errno in `error` when the file cannot be read (ELOOP: it is a link) or the
// seal cannot be written; an old seal then stays as it was.
[[nodiscard]] bool WriteSeal(IFileSystem& files, const std::string& path, int* error = nullptr);

}  // namespace seal
