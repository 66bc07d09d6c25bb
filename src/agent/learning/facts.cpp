/*
 * Keeps a per-project memory of key/value facts in a JSON Lines file, handled in memory as a
 * vector ordered oldest to newest. Reply text is split into facts, which first mark contradicted
 * stored facts stale and are then appended, with trimming, replacement by key and the size cap
 * applied on the way. Loading drops what does not parse, so a bad line costs only itself. The two
 * functions that change the file hold facts_lock from load to save; load_facts and save_facts do
 * not take it themselves. Live facts are finally rendered as a text block within a character
 * budget.
 */
#include "agent/learning/facts.hpp"

#include <cerrno>
#include <map>
#include <system_error>

#include <sys/stat.h>
#include <unicode/uchar.h>

#include "agent/state/words.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kKeyChars = 80;
constexpr std::size_t kValueChars = 400;
constexpr std::size_t kCategoryChars = 32;

constexpr std::string_view kBlockHeading =
    "## KNOWN PROJECT FACTS (已知项目事实 — use directly; do NOT re-derive or re-search)\n\nThese facts were "
    "already resolved on THIS project and persist across turns. Use them as-is — do NOT re-search, re-detect, or "
    "re-derive a fact listed here:\n";
// The leading newline also ends the last fact line when that line was cut short and lost its own.
constexpr std::string_view kBlockFooterStart =
    "\nTo REMEMBER a new durable fact you resolve (a tool/binary path, a required version, a port, a build/run/test "
    "command, an architecture decision, a user preference), append ONE JSON line to ";
constexpr std::string_view kBlockFooterEnd =
    " with your file tools:\n"
    R"({"key":"<short name>","value":"<value>","category":"<path|version|port|command|decision|preference>"})"
    "\nRecord only STABLE, reusable facts — never transient state. Recorded facts are recalled here on every later "
    "turn, so the team never loses them.";

// Null and the empty string come back alike, and both end up as no category: the array form leaves
// the field unset and normalize_fact clears it for the object form.
std::string optional_text(json::JsonReader& reader) {
  if (reader.peek() == json::Kind::Null) {
    reader.read_null();
    return {};
  }
  if (reader.peek() != json::Kind::String) reader.fail("expected a string");
  return reader.read_string();
}

std::string required_text(json::JsonReader& reader) {
  if (reader.peek() != json::Kind::String) reader.fail("expected a string");
  return reader.read_string();
}

// One line of the file: an object of the four fields, or an array of them in order.
std::optional<Fact> parse_fact_line(std::string_view line) {
  try {
    json::JsonReader reader(line);
    Fact fact;
    bool first = true;
    // The array form is positional: `["port","8080",null,true]` gives a key, a value, no category
    // and a stale mark.
    if (reader.peek() == json::Kind::Array) {
      reader.begin_array();
      std::size_t index = 0;
      while (reader.next_element(first)) {
        switch (index++) {
          case 0: fact.key = required_text(reader); break;
          case 1: fact.value = required_text(reader); break;
          case 2: {
            std::string category = optional_text(reader);
            if (!category.empty()) fact.category = std::move(category);
            break;
          }
          case 3: fact.stale = reader.read_bool(); break;
          default: reader.fail("too many elements");
        }
      }
      reader.finish();
      // index now holds the number of elements read, so `["port"]` gives 1 and is refused, while
      // category and stale may be left off.
      if (index < 2) return std::nullopt;
      return fact;
    }
    reader.begin_object();
    std::string key;
    bool seen[4] = {false, false, false, false};
    while (reader.next_key(first, key)) {
      // A name outside the four maps to -1 and its value is skipped, so extra fields do not cost
      // the line; a known name given twice does.
      const int slot = key == "key" ? 0 : key == "value" ? 1 : key == "category" ? 2 : key == "stale" ? 3 : -1;
      if (slot < 0) {
        reader.skip_value();
        continue;
      }
      if (seen[slot]) reader.fail("duplicate field");
      seen[slot] = true;
      if (slot == 0) fact.key = required_text(reader);
      if (slot == 1) fact.value = required_text(reader);
      if (slot == 2) {
        std::string category = optional_text(reader);
        fact.category = std::move(category);
      }
      if (slot == 3) fact.stale = reader.read_bool();
    }
    reader.finish();
    if (!seen[0] || !seen[1]) return std::nullopt;
    return fact;
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

// Leaves out an absent category and a false stale flag; parse_fact_line fills in the same
// defaults, so the fact survives a round trip.
std::string fact_json(const Fact& fact) {
  json::Value value = json::Value::object();
  value["key"] = fact.key;
  value["value"] = fact.value;
  if (fact.category) value["category"] = *fact.category;
  if (fact.stale) value["stale"] = true;
  return json::dump_compact(value);
}

// The views point into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// newline adds no empty line, but blank lines in between are kept.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The form in which keys are compared throughout, so "Port" and " port " name the same fact; the
// stored key keeps its own case.
std::string lower_key(std::string_view key) { return text::to_lower(text::trim(key)); }

bool has_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (u_isUWhiteSpace(static_cast<UChar32>(text::next_code_point(text, pos)))) return true;
  }
  return false;
}

// True only when the value is an absolute path that definitely does not exist.
bool path_definitely_gone(std::string_view value) {
  const std::string_view v = text::trim(value);
  // stat expands neither `~`, variables nor wildcards, and a value with spaces may be a command
  // line, so a miss on such text would prove nothing.
  if (v.size() < 2 || has_white_space(v) || v.starts_with('~')) return false;
  if (state::contains(v, "$") || state::contains(v, "*") || state::contains(v, "?")) return false;
  if (!fs::path(v).is_absolute()) return false;
  struct stat info {};
  const std::string path(v);
  if (::stat(path.c_str(), &info) == 0) return false;
  // Other errors, such as a directory that may not be searched, leave the question open, and the
  // fact stays live.
  return errno == ENOENT;
}

// Expects values from normalize_fact_value. "node 18" against "node 20" is a contradiction; "18"
// against "18.2" is not, since one contains the other and may just be less exact. Values under two
// bytes are never judged.
bool contradicts(std::string_view stored, std::string_view observed) {
  return stored.size() >= 2 && observed.size() >= 2 && stored != observed && !state::contains(stored, observed) &&
         !state::contains(observed, stored);
}

// Relies on the oldest facts standing first: with 70 facts and a cap of 64, the first 6 go.
void keep_newest(std::vector<Fact>& facts) {
  if (facts.size() > kMaxFacts) facts.erase(facts.begin(), facts.end() - static_cast<std::ptrdiff_t>(kMaxFacts));
}

// Removes every fact with the key of `fact`, then appends it.
void put_last(std::vector<Fact>& facts, Fact fact) {
  // Taken before the erase and the move, while the key of `fact` is still intact.
  const std::string key = lower_key(fact.key);
  std::erase_if(facts, [&](const Fact& f) { return lower_key(f.key) == key; });
  facts.push_back(std::move(fact));
}

std::string fact_line(const Fact& fact) {
  if (fact.category) return "- " + fact.key + " [" + *fact.category + "] → " + fact.value + "\n";
  return "- " + fact.key + " → " + fact.value + "\n";
}

}  // namespace

fs::path facts_path(const fs::path& root) { return root / ".tolvar" / "memory" / "facts.jsonl"; }

// The mutex is not recursive, so code that already holds it must not call demote_stale_facts,
// record_facts or extract_facts_from_reply.
std::mutex& facts_lock() {
  static std::mutex lock;
  return lock;
}

Fact normalize_fact(Fact fact) {
  // Trimming comes before cutting, so surrounding blanks do not use up the character allowance.
  fact.key = text::truncate_with_ellipsis(text::trim(fact.key), kKeyChars);
  fact.value = text::truncate_with_ellipsis(text::trim(fact.value), kValueChars);
  if (fact.category) {
    const std::string_view category = text::trim(*fact.category);
    if (category.empty())
      fact.category.reset();
    else
      fact.category = text::truncate_with_ellipsis(category, kCategoryChars);
  }
  return fact;
}

std::string normalize_fact_value(std::string_view text) {
  std::string joined;
  std::size_t pos = 0;
  // npos means that no word is open. " Node\t 18" opens a word at N, flushes it at the tab, opens
  // another at 1 and yields "node 18".
  std::size_t word_start = std::string_view::npos;
  auto flush = [&](std::size_t end) {
    if (word_start == std::string_view::npos) return;
    if (!joined.empty()) joined += ' ';
    joined.append(text.substr(word_start, end - word_start));
    word_start = std::string_view::npos;
  };
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(text, pos);
    if (u_isUWhiteSpace(static_cast<UChar32>(c)))
      flush(start);
    else if (word_start == std::string_view::npos)
      word_start = start;
  }
  // The last word has no white space after it to trigger a flush.
  flush(text.size());
  return text::to_lower(joined);
}

// "**None.**" counts as none, while "none found" reduces to "nonefound" and does not. Bytes
// outside ASCII are dropped before the comparison.
bool is_none_value(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
      kept += static_cast<char>(u >= 'A' && u <= 'Z' ? u + 32 : u);
  }
  return kept == "none";
}

// Takes one layer per round: `"**make**"` loses its quotes first, then the asterisks, and comes
// out as `make`.
std::string strip_wrapping(std::string_view input) {
  std::string_view current = text::trim(input);
  for (int round = 0; round < 3; ++round) {
    if (current.size() < 2) break;
    std::string_view candidate;
    // At least four bytes are needed so that the two markers do not overlap and the length minus 4
    // cannot wrap.
    if (current.size() >= 4 && current.starts_with("**") && current.ends_with("**")) {
      candidate = text::trim(current.substr(2, current.size() - 4));
    } else {
      const char open = current.front();
      if ((open == '"' || open == '*' || open == '`') && current.back() == open)
        candidate = text::trim(current.substr(1, current.size() - 2));
      else
        break;
    }
    if (candidate.size() >= current.size()) break;
    current = candidate;
  }
  return std::string(current);
}

std::vector<Fact> load_facts(const fs::path& root) {
  const auto read = files::read_regular_file(facts_path(root), files::LinkPolicy::Follow);
  // A read that fails, or bytes that are not UTF-8, count as no facts at all.
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  std::vector<Fact> facts;
  for (const std::string_view raw : split_lines(read.bytes)) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) continue;
    auto fact = parse_fact_line(line);
    if (!fact) continue;
    Fact normal = normalize_fact(std::move(*fact));
    if (normal.key.empty() || normal.value.empty()) continue;
    // A repeated key moves to the end, so the cap below goes by the last mention of a key and not
    // the first.
    put_last(facts, std::move(normal));
  }
  keep_newest(facts);
  return facts;
}

// Takes no lock; a caller that loaded the facts in order to change them must hold facts_lock from
// that load until this returns.
void save_facts(const fs::path& root, const std::vector<Fact>& facts) {
  const fs::path target = facts_path(root);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::string content;
  for (const Fact& fact : facts) content += fact_json(fact) + "\n";
  try {
    write_atomic(target, content);
  } catch (const Error&) {
    // The previous file stays; facts never hold up a turn.
  }
}

// "1. **Port**: `8080`" loses its number, splits at the first colon and gives key "Port" and value
// "8080". Lines without a colon are skipped, and category is left unset.
std::vector<Fact> parse_fact_lines(std::string_view reply) {
  std::vector<Fact> facts;
  for (const std::string_view raw : split_lines(reply)) {
    // Counts accepted facts, so headings and prose in the reply do not use up the limit.
    if (facts.size() >= kMaxFactsPerReply) break;
    std::string_view line = text::trim(raw);
    if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("+ "))) {
      line = text::trim(line.substr(2));
    } else if (line.starts_with("\u2022 ")) {
      line = text::trim(line.substr(std::string_view("\u2022 ").size()));
    } else {
      std::size_t digits = 0;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      // The blank after the dot is required, so a line that begins with "3.11" keeps its number.
      if (digits > 0 && (line.substr(digits).starts_with(". ") || line.substr(digits).starts_with(") ")))
        line = text::trim(line.substr(digits + 2));
    }
    if (line.empty() || is_none_value(line)) continue;
    const std::size_t ascii = line.find(':');
    const std::size_t wide = line.find("\uFF1A");
    // npos is the largest size_t, so the minimum is the earlier colon when both kinds occur and
    // the only one when just one does.
    std::size_t sep = std::min(ascii, wide);
    if (sep == std::string_view::npos) continue;
    const std::size_t sep_len = sep == ascii ? 1 : std::string_view("\uFF1A").size();
    Fact fact;
    fact.key = strip_wrapping(line.substr(0, sep));
    fact.value = strip_wrapping(line.substr(sep + sep_len));
    if (fact.key.empty() || fact.value.empty() || is_none_value(fact.key) || is_none_value(fact.value)) continue;
    facts.push_back(std::move(fact));
  }
  return facts;
}

void demote_stale_facts(const fs::path& root, const std::vector<Fact>& observed) {
  const std::lock_guard guard(facts_lock());
  std::vector<Fact> stored = load_facts(root);
  if (stored.empty()) return;
  std::map<std::string, std::string> observations;
  for (const Fact& fact : observed) {
    if (text::trim(fact.key).empty() || text::trim(fact.value).empty()) continue;
    // A later observation of the same key overwrites an earlier one, as put_last does when
    // recording.
    observations[lower_key(fact.key)] = normalize_fact_value(fact.value);
  }
  bool marked = false;
  for (Fact& fact : stored) {
    // A stale mark is never lifted here; a fact becomes live again when record_facts replaces it.
    if (fact.stale) continue;
    if (const auto it = observations.find(lower_key(fact.key)); it != observations.end()) {
      if (contradicts(normalize_fact_value(fact.value), it->second)) {
        fact.stale = true;
        marked = true;
        continue;
      }
    }
    // Also reached when an observation agrees with the stored value or none exists, so a vanished
    // path is noticed without being mentioned.
    if (fact.category && text::to_lower(*fact.category) == "path" && path_definitely_gone(fact.value)) {
      fact.stale = true;
      marked = true;
    }
  }
  // The file is rewritten only when a mark was added.
  if (marked) save_facts(root, stored);
}

std::uint32_t record_facts(const fs::path& root, const std::vector<Fact>& observed) {
  if (observed.empty()) return 0;
  const std::lock_guard guard(facts_lock());
  std::vector<Fact> fresh;
  for (const Fact& fact : observed) {
    Fact normal = normalize_fact(fact);
    if (!normal.key.empty() && !normal.value.empty()) fresh.push_back(std::move(normal));
  }
  if (fresh.empty()) return 0;
  std::vector<Fact> stored = load_facts(root);
  // New facts go to the end, so keep_newest drops older stored facts before them.
  for (Fact& fact : fresh) put_last(stored, fact);
  keep_newest(stored);
  save_facts(root, stored);
  return static_cast<std::uint32_t>(fresh.size());
}

// Demotion must come first, because it compares the observations with the old values. Recording
// then replaces each fact observed again, while a vanished path that was not mentioned keeps its
// stale mark. Each step takes and releases the lock itself.
std::uint32_t extract_facts_from_reply(const fs::path& root, std::string_view reply) {
  const std::vector<Fact> observed = parse_fact_lines(reply);
  demote_stale_facts(root, observed);
  return record_facts(root, observed);
}

std::string build_known_facts_block(const fs::path& root) {
  std::vector<Fact> live = load_facts(root);
  std::erase_if(live, [](const Fact& f) { return f.stale; });
  if (live.empty()) return {};
  const std::string footer =
      std::string(kBlockFooterStart) + "`.tolvar/memory/facts.jsonl`" + std::string(kBlockFooterEnd);
  // Counted in characters, not bytes, because the heading and the fact lines hold multi-byte text.
  // If the fixed part came to 900, the facts would have 300 left.
  const std::size_t fixed = text::char_count(kBlockHeading) + text::char_count(footer) + 8;
  const std::size_t budget = fixed >= kFactsBlockBudget ? 0 : kFactsBlockBudget - fixed;
  std::string lines;
  std::size_t used = 0;
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    const std::string line = fact_line(*it);
    const std::size_t chars = text::char_count(line);
    // Stops at the first line that does not fit and does not look for a shorter older one, so the
    // block shows an unbroken run of the newest facts.
    if (used + chars > budget) break;
    lines += line;
    used += chars;
  }
  // Reached when even the newest fact exceeds the budget; it is shown cut, with a limit of at
  // least 1 in case the budget is 0.
  if (lines.empty()) lines = text::truncate_with_ellipsis(fact_line(live.back()), std::max<std::size_t>(budget, 1));
  return text::truncate_with_ellipsis(std::string(kBlockHeading) + lines + footer, kFactsBlockBudget);
}

}  // namespace tolvar::agent::learning
