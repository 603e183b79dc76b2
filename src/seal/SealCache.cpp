/*
 * Remembers check results by path and reuses one only while the stored key equals the caller's; a
 * key without a seal is answered with no lookup.
 */
#include "seal/SealCache.h"

bool SealCache::Find(const std::string& path, const Key& key, seal::SealState& state) const {
  if (!key.bSeal) {
    state = seal::SealState::kNoSeal;
    return true;
  }
  const auto it = m_entries.find(path);
  if (it == m_entries.end() || !(it->second.key == key)) return false;
  state = it->second.state;
  return true;
}

void SealCache::Store(const std::string& path, const Key& key, seal::SealState state) {
  m_entries[path] = Entry{key, state};
}

void SealCache::Keep(const std::set<std::string>& paths) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    // Erasing yields the next entry, so the iterator stays valid.
    it = paths.count(it->first) != 0 ? std::next(it) : m_entries.erase(it);
  }
}
