#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>

// What the name searches of a run have learnt: for a folder and a day's name scheme (keyed by
// the folder and the day's first name), how many of the first sequence numbers are taken.
// Every name below that number was found taken or made by this program, so the next search
// of the day starts there instead of testing each of them again; a name freed behind it
// while the program runs is not used again that day, unless the day's names were all taken
// (then every search tests them all again, so room the lab makes is used).
class TakenFileNames {
 public:
  // The first sequence number a search of `key` has to test.
  [[nodiscard]] int FirstToTry(const std::string& key) const {
    const auto it = m_taken.find(key);
    return it == m_taken.end() ? 0 : it->second;
  }
  // Every number below `nSequence` is taken (a search found them so, or made the last).
  void TakenBelow(const std::string& key, int nSequence) {
    // Other days' entries are of no more use; the memory stays small when the program runs
    // for years.
    if (m_taken.size() >= kMaxKeys && m_taken.count(key) == 0) m_taken.clear();
    m_taken[key] = nSequence;
  }
  // `path` is chosen for a file that waits to be made (a read-only or full disk): no later
  // search takes it, even one that tests the day's names whole again, though nothing of it is
  // on the disk yet.
  void Reserve(const std::string& path) {
    if (m_reserved.size() >= kMaxKeys) m_reserved.clear();
    m_reserved.insert(path);
  }
  [[nodiscard]] bool IsReserved(const std::string& path) const {
    return m_reserved.count(path) != 0;
  }

 private:
  static constexpr std::size_t kMaxKeys = 1024;
  std::map<std::string, int> m_taken;
  std::set<std::string> m_reserved;
};
