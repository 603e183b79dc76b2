#pragma once

#include <cstdint>
#include <memory>
#include <string>

class IFileSystem;

// SHA-256 through OpenSSL's libcrypto (EVP), in lower-case hex: the hash of the journal's
// entries and the seal of the files they name.
namespace audit {

[[nodiscard]] std::string Sha256Hex(const std::string& bytes);

// The hash of a file's bytes, read in pieces; false when it cannot be opened or read.
[[nodiscard]] bool Sha256OfFile(IFileSystem& files, const std::string& path, std::string& hex,
                                std::int64_t* size = nullptr);

}  // namespace audit
