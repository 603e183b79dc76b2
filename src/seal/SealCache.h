#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "seal/Seal.h"

// The seal states of files as last checked, each under what the folder told of the file and of
// its seal then (size and modification time of both), so that a file is hashed again only when
// one of them changed. For a view that must not hash a file every time it looks.
class SealCache {
 public:
  struct Key {
    std::int64_t nSize = 0;
    std::int64_t nModified = 0;
    bool bSeal = false;  // a seal lies beside the file
    std::int64_t nSealSize = 0;
    std::int64_t nSealModified = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };

  // The state remembered for `path` under `key`; false when the file must be checked (again).
  // A file without a seal needs no check: it has none.
  [[nodiscard]] bool Find(const std::string& path, const Key& key, seal::SealState& state) const;
  void Store(const std::string& path, const Key& key, seal::SealState state);
  // Forgets every file not in `paths`.
  void Keep(const std::set<std::string>& paths);

 private:
  struct Entry {
    Key key;
    seal::SealState state = seal::SealState::kNoSeal;
  };
  std::map<std::string, Entry> m_entries;
};
