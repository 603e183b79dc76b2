/*
 * Defines the byte form of an audit entry and checks journals against it. Hashing and line writing
 * share one JSON object, which differs only by the "hash" key, so both see the same fields. Verify
 * parses each line, rebuilds hash and line from the parsed entry and compares them with what was
 * read, then checks the link to the entry before. A change to the fields or their serialisation
 * therefore makes existing journals fail the check.
 */
#include "audit/AuditFormat.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "audit/Sha256.h"
#include "platform/FileSystem.h"

namespace audit {
namespace {

using nlohmann::json;

// Compact, keys sorted (json's objects are ordered maps); bytes that are no UTF-8 become
// U+FFFD, so what is hashed is what a reader parses back.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Parsing is told not to throw: text that is no JSON comes back discarded and is then carried as a
// plain JSON string, so that hashing cannot fail on it.
json DetailsOf(const Entry& entry) {
  if (entry.details.empty()) return json::object();
  json details = json::parse(entry.details, nullptr, false);
  if (details.is_discarded()) return json(entry.details);
  return details;
}

json ObjectWithoutHash(const Entry& entry) {
  json object = json::object();
  object["seq"] = entry.seq;
  object["time"] = entry.time;
  object["local"] = entry.local;
  object["user"] = entry.user;
  object["host"] = entry.host;
  object["program"] = entry.program;
  object["version"] = entry.version;
  object["event"] = entry.event;
  object["details"] = DetailsOf(entry);
  object["prev"] = entry.prev;
  return object;
}

bool TakeString(const json& object, const char* key, std::string& out) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace

// The zero-padded month keeps names of equal length, so sorting them as text sorts them by time:
// month 3 of 2026 gives "AUDIT/202603.jsonl".
std::string MonthFileName(int year, int month) {
  char name[32];
  std::snprintf(name, sizeof name, "%s/%04d%02d.jsonl", kFolder, year, month);
  return name;
}

// The entry's own `hash` is not read here, so this can be called before that field is set.
std::string HashOf(const Entry& entry) { return Sha256Hex(Dump(ObjectWithoutHash(entry))); }

std::string LineOf(const Entry& entry) {
  json object = ObjectWithoutHash(entry);
  object["hash"] = entry.hash;
  return Dump(object);
}

bool ParseLine(const std::string& line, Entry& entry) {
  const json object = json::parse(line, nullptr, false);
  if (object.is_discarded() || !object.is_object()) return false;
  const auto seq = object.find("seq");
  // A negative or fractional number such as -1 or 1.0 is refused here, not converted.
  if (seq == object.end() || !seq->is_number_unsigned()) return false;
  const auto details = object.find("details");
  if (details == object.end() || !details->is_object()) return false;
  // Filled apart and moved out at the end, so a refused line leaves the caller's `entry` as it
  // was. Unknown keys are not refused here; Verify finds them when it compares the whole line.
  Entry parsed;
  parsed.seq = seq->get<std::uint64_t>();
  parsed.details = Dump(*details);
  if (!TakeString(object, "time", parsed.time) || !TakeString(object, "local", parsed.local) ||
      !TakeString(object, "user", parsed.user) || !TakeString(object, "host", parsed.host) ||
      !TakeString(object, "program", parsed.program) ||
      !TakeString(object, "version", parsed.version) ||
      !TakeString(object, "event", parsed.event) || !TakeString(object, "prev", parsed.prev) ||
      !TakeString(object, "hash", parsed.hash)) {
    return false;
  }
  entry = std::move(parsed);
  return true;
}

Check Verify(IFileSystem& files, const std::vector<std::string>& paths,
             std::vector<Entry>* entries) {
  Check check;
  const auto broken = [&check](const std::string& path, std::uint64_t line,
                               const char* reason) {
    check.whole = false;
    check.file = path;
    check.line = line;
    // The number expected at the break, one after the last good entry; `lastSeq` and `lastHash`
    // keep describing that good entry.
    check.seq = check.lastSeq + 1;
    check.reason = reason;
    return check;
  };
  for (const std::string& path : paths) {
    std::string content;
    if (!ReadWholeFile(files, path, content, OpenMode::kReadUnlocked)) {
      return broken(path, 0, "the file cannot be read");
    }
    std::size_t start = 0;
    std::uint64_t lineNo = 0;
    while (start < content.size()) {
      ++lineNo;
      const std::size_t end = content.find('\n', start);
      if (end == std::string::npos) return broken(path, lineNo, "a torn last entry");
      const std::string line = content.substr(start, end - start);
      start = end + 1;
      Entry entry;
      if (!ParseLine(line, entry)) return broken(path, lineNo, "the line is no entry");
      if (entry.hash != HashOf(entry)) {
        return broken(path, lineNo, "the hash does not match its entry");
      }
      // The hash is computed from the parsed fields, so an added key or extra blanks would still
      // match it. Comparing the whole line catches these.
      if (line != LineOf(entry)) {
        return broken(path, lineNo, "the entry is not written in its canonical form");
      }
      // `lastHash` is carried from file to file, so the first entry of a month must name the last
      // hash of the file before it, and a missing month file in between shows up here.
      if (entry.prev != check.lastHash) {
        return broken(path, lineNo, "its previous hash is not the hash of the entry before it");
      }
      if (entry.seq != check.lastSeq + 1) {
        return broken(path, lineNo, "its sequence number does not follow the one before it");
      }
      check.lastHash = entry.hash;
      check.lastSeq = entry.seq;
      ++check.entries;
      // Moved only after its hash and number have been taken over into `check`.
      if (entries) entries->push_back(std::move(entry));
    }
  }
  return check;
}

}  // namespace audit
