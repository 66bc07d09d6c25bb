#pragma once

// What earlier steps taught about each knowledge chunk: how often a step that
// was shown the chunk passed (helpful) or failed (harmful). One store per
// user, `.tolvar/knowledge-usefulness.json` under the home directory, shared
// by every project. Retrieval turns the counts into a weight on the chunk's
// score; a chunk with fewer than three outcomes keeps the neutral 1.0.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::knowledge {

struct ChunkStat {
  std::uint32_t helpful = 0;  // credits after passed steps, saturating
  std::uint32_t harmful = 0;  // credits after failed steps, saturating
  std::uint64_t updated = 0;  // the store's `seq` right after the last credit

  bool operator==(const ChunkStat&) const = default;

  static constexpr std::string_view json_name = "ChunkStat";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("helpful", &ChunkStat::helpful), field("harmful", &ChunkStat::harmful),
                           field("updated", &ChunkStat::updated));
  }
};

struct UsefulnessStore {
  std::uint64_t seq = 0;                     // credits given so far, saturating
  std::map<std::string, ChunkStat> entries;  // by `usefulness_key`

  bool operator==(const UsefulnessStore&) const = default;

  static constexpr std::string_view json_name = "UsefulnessStore";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("seq", &UsefulnessStore::seq), field("entries", &UsefulnessStore::entries));
  }
};

// The store keeps at most this many entries after a write.
inline constexpr std::size_t kMaxUsefulnessEntries = 4096;

// A chunk's identity across index rebuilds: its path, U+001F, its section.
std::string usefulness_key(std::string_view path, std::string_view section);

// Where the store lives: TOLVAR_HOME when set and not empty; else HOME when
// set (none when it is empty: USERPROFILE is then not consulted); else
// USERPROFILE when set and not empty; else none.
std::optional<std::filesystem::path> usefulness_home();

// `.tolvar/knowledge-usefulness.json` under `home`.
std::filesystem::path usefulness_file(const std::filesystem::path& home);

// The store as compact JSON: `seq`, then `entries`.
std::string encode_usefulness(const UsefulnessStore& store);

// The store in `text`; none when it breaks the reading rules (a member given
// twice, a fraction, a negative number, a count beyond 32 bits, anything but
// white space after the store). Missing members read as 0 or empty.
std::optional<UsefulnessStore> decode_usefulness(std::string_view text);

// The store under `home`; the empty store when the file is missing,
// unreadable or malformed. Never fails.
UsefulnessStore load_usefulness(const std::filesystem::path& home);

// 1.0 without an entry or with fewer than 3 outcomes; otherwise
// 0.3 + 0.9 × helpful share, clamped to [0.3, 1.2].
float usefulness_weight(const UsefulnessStore& store, std::string_view key);

// Credits each key once, in order: `seq` raised by one, the entry created
// when absent, `helpful` (passed) or `harmful` (failed) raised by one,
// `updated` set to the new `seq`; all saturating. Then the least recently
// credited entries, ties broken by key, give way until at most
// `kMaxUsefulnessEntries` remain.
void credit_usefulness(UsefulnessStore& store, const std::vector<std::string>& keys, bool passed);

// Writes the store under `home`, creating `.tolvar` when missing, through a
// uniquely named temporary file renamed over the store, so a reader sees the
// old or the new file whole. Errors are passed over: the old file then stays.
void save_usefulness(const std::filesystem::path& home, const UsefulnessStore& store);

}  // namespace tolvar::knowledge
