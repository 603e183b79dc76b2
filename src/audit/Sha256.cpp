/*
 * Turns bytes in memory or the contents of a file into a SHA-256 digest written as hex text. The
 * in-memory path makes one library call, while the file path feeds a digest context block by
 * block, so memory use does not grow with the file. Both finish in the same hex helper, so equal
 * bytes give equal text whichever way they came.
 */
#include "audit/Sha256.h"

#include <openssl/evp.h>

#include <cstdint>

#include "platform/FileSystem.h"

namespace audit {
namespace {

struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

std::string Hex(const unsigned char* digest, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Two characters for each byte, high half first: 0x4f becomes "4f", and 32 bytes become 64
  // characters.
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    // Empty text means failure; the digest of empty input still has 64 characters.
    return {};
  }
  return Hex(digest, size);
}

bool Sha256OfFile(IFileSystem& files, const std::string& path, std::string& hex,
                  std::int64_t* size) {
  std::unique_ptr<IFile> file = files.Open(path, OpenMode::kReadUnlocked);
  if (!file) return false;
  MdContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  char buffer[65536];
  std::int64_t total = 0;
  for (;;) {
    const std::int64_t got = file->Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer, static_cast<std::size_t>(got)) != 1) return false;
    total += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestSize = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digestSize) != 1) return false;
  // The outputs are set only after the last step that can fail, so a false return leaves them
  // untouched.
  hex = Hex(digest, digestSize);
  if (size) *size = total;
  return true;
}

}  // namespace audit
