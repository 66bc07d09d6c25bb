/*
 * Keeps a per-chunk tally of passed and failed steps and turns it into a multiplier for the
 * chunk's score. The state lives in a store the caller owns: loaded from JSON under the home
 * directory, credited in memory, then written back by a separate save. Crediting stamps entries
 * from one rising counter, and that stamp decides which are evicted once the store is over its
 * cap. Loading and saving report no errors, so a broken file just means starting from neutral
 * weights.
 */
#include "knowledge/usefulness.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include "core/atomic_write.hpp"
#include "core/env.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;
namespace {

template <class T>
T saturating_increment(T value) {
  // Stays at the maximum, since wrapping to 0 would erase a chunk's record or make the newest
  // stamp look the oldest.
  return value == std::numeric_limits<T>::max() ? value : static_cast<T>(value + 1);
}

// Drops entries in ascending (updated, key) order until the cap holds.
void trim_to_capacity(UsefulnessStore& store) {
  if (store.entries.size() <= kMaxUsefulnessEntries) return;
  std::vector<std::pair<std::uint64_t, const std::string*>> order;
  order.reserve(store.entries.size());
  for (const auto& [key, stat] : store.entries) order.emplace_back(stat.updated, &key);
  const std::size_t excess = store.entries.size() - kMaxUsefulnessEntries;
  // Only the entries to be dropped need sorting: with 4100 entries the excess is 4, so just the
  // four oldest move to the front.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(excess), order.end(),
                    [](const auto& a, const auto& b) {
                      if (a.first != b.first) return a.first < b.first;
                      return *a.second < *b.second;
                    });
  // The keys are copied first because `order` points into the map's own nodes, which erasing
  // destroys.
  std::vector<std::string> doomed;
  doomed.reserve(excess);
  for (std::size_t i = 0; i < excess; ++i) doomed.push_back(*order[i].second);
  for (const std::string& key : doomed) store.entries.erase(key);
}

}  // namespace

std::string usefulness_key(std::string_view path, std::string_view section) {
  std::string key;
  key.reserve(path.size() + 1 + section.size());
  key.append(path);
  // The separator keeps "ab" + "c" apart from "a" + "bc".
  key.push_back('\x1f');
  key.append(section);
  return key;
}

std::optional<fs::path> usefulness_home() {
  if (auto home = env::get("TOLVAR_HOME"); home && !home->empty()) return fs::path(*home);
  if (auto home = env::get("HOME")) {
    // An empty HOME means "no home"; it does not defer to USERPROFILE.
    if (home->empty()) return std::nullopt;
    return fs::path(*home);
  }
  if (auto profile = env::get("USERPROFILE"); profile && !profile->empty()) return fs::path(*profile);
  return std::nullopt;
}

fs::path usefulness_file(const fs::path& home) { return home / ".tolvar" / "knowledge-usefulness.json"; }

std::string encode_usefulness(const UsefulnessStore& store) { return json::write_compact(store); }

std::optional<UsefulnessStore> decode_usefulness(std::string_view text) {
  try {
    return json::read_document<UsefulnessStore>(text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

UsefulnessStore load_usefulness(const fs::path& home) {
  const files::RegularFileRead read = files::read_regular_file(usefulness_file(home), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  return decode_usefulness(read.bytes).value_or(UsefulnessStore{});
}

float usefulness_weight(const UsefulnessStore& store, std::string_view key) {
  const auto found = store.entries.find(std::string(key));
  if (found == store.entries.end()) return 1.0F;
  const ChunkStat& stat = found->second;
  // Widened before adding, as two 32-bit counts could wrap to a small total.
  const std::uint64_t sum = std::uint64_t{stat.helpful} + stat.harmful;
  const std::uint32_t total =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
  if (total < 3) return 1.0F;
  // The constants are the single-precision 0.9 and 0.3, widened.
  const double share = static_cast<double>(stat.helpful) / static_cast<double>(total);
  // Three helpful and one harmful give 0.75 × 0.9 + 0.3 = 0.975; a chunk gains only above a
  // helpful share of about 78%.
  const float weight = static_cast<float>(share * static_cast<double>(0.9F) + static_cast<double>(0.3F));
  return std::clamp(weight, 0.3F, 1.2F);
}

void credit_usefulness(UsefulnessStore& store, const std::vector<std::string>& keys, bool passed) {
  for (const std::string& key : keys) {
    store.seq = saturating_increment(store.seq);
    // A key listed twice is credited twice, each time with a new stamp.
    ChunkStat& stat = store.entries[key];
    if (passed)
      stat.helpful = saturating_increment(stat.helpful);
    else
      stat.harmful = saturating_increment(stat.harmful);
    stat.updated = store.seq;
  }
  // Trimming waits until all keys are credited, and runs even when `keys` is empty, so an
  // oversized loaded store shrinks too.
  trim_to_capacity(store);
}

void save_usefulness(const fs::path& home, const UsefulnessStore& store) {
  try {
    const fs::path target = usefulness_file(home);
    std::error_code ec;
    // The error code is not checked: without the directory the write below cannot succeed either.
    fs::create_directories(target.parent_path(), ec);
    write_atomic(target, encode_usefulness(store));
  } catch (...) {
    // A store that cannot be written keeps its old file; the next credit retries.
  }
}

}  // namespace tolvar::knowledge
