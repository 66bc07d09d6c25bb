#pragma once

// Durable project facts (`.tolvar/memory/facts.jsonl`): resolved tool paths,
// exact build/run/test commands, versions, ports and settled decisions that a
// later turn must not rediscover. The base may append lines itself, so every
// reader tolerates hand-written and malformed lines; the end-of-turn
// extraction records what a consult reply reports and demotes stored facts
// that the reply or the disk now contradicts. At most 64 facts are kept.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxFacts = 64;
inline constexpr std::size_t kMaxFactsPerReply = 24;
inline constexpr std::size_t kFactsBlockBudget = 1200;

struct Fact {
  std::string key;
  std::string value;
  std::optional<std::string> category;
  bool stale = false;
  bool operator==(const Fact&) const = default;
};

// `.tolvar/memory/facts.jsonl` under the project root.
std::filesystem::path facts_path(const std::filesystem::path& root);

// Held across every read-modify-write of the facts file in this process.
std::mutex& facts_lock();

// Key, value and category trimmed and cut to 80, 400 and 32 characters; an
// empty category becomes none.
Fact normalize_fact(Fact fact);
// The words joined by single spaces, lower-cased: for comparing values.
std::string normalize_fact_value(std::string_view text);
// Only the ASCII letters and digits, lower-cased, spell "none".
bool is_none_value(std::string_view text);
// Peels up to three layers of matching "**", "*", "`" or '"' around the text.
std::string strip_wrapping(std::string_view text);

// The normalised facts of the file (stale ones included), the last line of a
// key winning, at most the newest 64. Never fails.
std::vector<Fact> load_facts(const std::filesystem::path& root);
// Rewrites the file whole. Errors are ignored.
void save_facts(const std::filesystem::path& root, const std::vector<Fact>& facts);

// The `key: value` lines of a consult reply (at most 24), bullets and
// numbering removed.
std::vector<Fact> parse_fact_lines(std::string_view reply);
// Marks stored facts stale that an observation contradicts or whose absolute
// "path" value no longer exists on disk.
void demote_stale_facts(const std::filesystem::path& root, const std::vector<Fact>& observed);
// Appends the observed facts, replacing stored facts of the same key; returns
// how many were recorded.
std::uint32_t record_facts(const std::filesystem::path& root, const std::vector<Fact>& observed);
// Parse, demote, record. Returns the number of facts recorded.
std::uint32_t extract_facts_from_reply(const std::filesystem::path& root, std::string_view reply);

// The known-facts block of live facts, newest first, at most 1200
// characters; empty when no fact is live.
std::string build_known_facts_block(const std::filesystem::path& root);

}  // namespace tolvar::agent::learning
