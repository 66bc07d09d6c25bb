/*
 * Turns a project's Markdown list of open decisions into a short prompt block. The file is split
 * at its "## " headings, and each section is parsed into a decision whose status, category and
 * title come from the heading and whose other fields come from labelled body lines. Resolved
 * decisions are counted but not listed; the open ones are rendered in file order until a line or
 * character limit is reached. A file that cannot be read, or one without open decisions, gives an
 * empty block.
 */
#include "agent/learning/open_decisions.hpp"

#include <array>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxSections = 256;
constexpr std::size_t kMaxLines = 12;
// Covers the whole block in characters, its introduction included.
constexpr std::size_t kBlockChars = 1600;
constexpr std::size_t kDecisionTitleChars = 160;
constexpr std::size_t kFieldChars = 200;
constexpr std::size_t kLineChars = 280;

// Lower case, because they are searched for in a lower-cased heading; the first one found in this
// order wins.
constexpr std::array<std::string_view, 3> kCategories{"waiting-on-external-condition", "design-decision-to-evaluate",
                                                      "existing-design-boundary"};
// Must stay lower case for starts_with_ignoring_ascii_case. "open" is removed from titles like the
// others but does not mark a decision as resolved.
constexpr std::array<std::string_view, 5> kStatusPrefixes{"resolved", "closed", "done", "answered", "open"};
constexpr std::string_view kTitleTrimChars = "—–-·|:*#[]()";
constexpr std::string_view kWordSeparators = "-:|—–·";

// The set holds multi-byte dashes and dots, so it is compared by code point; a byte search could
// match part of another character.
bool is_title_trim_char(char32_t c) {
  if (u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
  std::size_t pos = 0;
  while (pos < kTitleTrimChars.size()) {
    if (text::next_code_point(kTitleTrimChars, pos) == c) return true;
  }
  return false;
}

bool is_word_separator(char32_t c) {
  if (u_isUWhiteSpace(static_cast<UChar32>(c))) return true;
  std::size_t pos = 0;
  while (pos < kWordSeparators.size()) {
    if (text::next_code_point(kWordSeparators, pos) == c) return true;
  }
  return false;
}

// Both ends are found by decoding forwards, so no cut falls inside a character. "— [Cache size] —"
// becomes "Cache size", and a text of nothing but trimmed characters becomes empty. The result is
// a view into the argument.
std::string_view trim_title(std::string_view t) {
  // From the front.
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t next = pos;
    if (!is_title_trim_char(text::next_code_point(t, next))) break;
    pos = next;
  }
  t.remove_prefix(pos);
  // From the back: find the end of the last character that is not trimmed.
  std::size_t keep = 0;
  pos = 0;
  while (pos < t.size()) {
    const char32_t c = text::next_code_point(t, pos);
    // Moves past each kept character, so it ends behind the last one and marks inside the title
    // survive.
    if (!is_title_trim_char(c)) keep = pos;
  }
  return t.substr(0, keep);
}

// Leading separators are skipped and the next one ends the word: "- Done: use a queue" gives
// "Done". A text of separators alone gives an empty string.
std::string first_word(std::string_view h) {
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < h.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(h, pos);
    if (is_word_separator(c)) {
      if (start != std::string_view::npos) return std::string(h.substr(start, at - start));
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  return start == std::string_view::npos ? std::string() : std::string(h.substr(start));
}

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The prefix is compared as it stands, so it must be given in lower case.
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text::to_lower_ascii(text.substr(0, prefix.size())) == prefix;
}

// The search text must not be empty, or the loop would never end. An unpaired mark stays: removing
// "**" from "***" leaves "*".
void erase_all(std::string& s, std::string_view what) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

// The heading is a view into the file's text, which must outlive the section; the body is a copy
// with line ends reduced to a line feed.
struct DecisionSection {
  std::string_view heading;
  std::string body;
};

std::vector<DecisionSection> split_sections(std::string_view text) {
  std::vector<DecisionSection> sections;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The space matters: "### Details" does not match and stays in the body of the current
    // section. Lines before the first heading are dropped.
    if (line.starts_with("## ")) {
      sections.push_back({line, {}});
    } else if (!sections.empty()) {
      sections.back().body.append(line);
      sections.back().body += '\n';
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return sections;
}

}  // namespace

// The first matching line of the body wins, whatever the order of the labels, which must be lower
// case. "- **Open item:** cache size" loses its leading marks, then the inner "**", and splits
// into the label "open item" and the value "cache size".
std::optional<std::string> section_field(std::string_view body, const std::vector<std::string_view>& labels) {
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    std::string_view raw = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    std::string_view trimmed = text::trim(raw);
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '*' || trimmed.front() == '-'))
      trimmed.remove_prefix(1);
    std::string line(trimmed);
    erase_all(line, "**");
    erase_all(line, "__");
    erase_all(line, "`");
    // Only the first colon splits, so "Trigger: at 10:30" keeps the value "at 10:30".
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string label = text::to_lower(text::trim(std::string_view(line).substr(0, colon)));
    const std::string_view value = text::trim(std::string_view(line).substr(colon + 1));
    for (const std::string_view wanted : labels) {
      if (!label.starts_with(wanted)) continue;
      // Leaves only the loop over labels; a later line may still supply the value.
      if (value.empty()) break;
      return text::truncate_with_ellipsis(value, kFieldChars);
    }
  }
  return std::nullopt;
}

// "## RESOLVED — design-decision-to-evaluate: Cache size" is resolved by its first word and takes
// its category from the text. Removing the status and then the category leaves " — : Cache size",
// which is trimmed to "Cache size".
std::optional<OpenDecision> parse_open_decision(std::string_view heading, std::string_view body) {
  std::string_view h = heading;
  while (h.starts_with('#')) h.remove_prefix(1);
  h = text::trim(h);

  OpenDecision decision;
  const std::string word = to_upper_ascii(first_word(h));
  decision.resolved = word == "DONE" || word == "CLOSED" || word == "RESOLVED" || word == "ANSWERED";

  const std::string lower = text::to_lower(h);
  for (const std::string_view category : kCategories) {
    if (lower.find(category) != std::string::npos) {
      decision.category = std::string(category);
      break;
    }
  }

  std::string t(h);
  for (const std::string_view prefix : kStatusPrefixes) {
    if (starts_with_ignoring_ascii_case(t, prefix)) {
      t.erase(0, prefix.size());
      break;
    }
  }
  if (decision.category) {
    const std::string t_lower = text::to_lower(t);
    // Lower-casing can change the byte length of some letters, and an offset found in the copy
    // would then be wrong for the original; in that case the category stays in the title.
    if (t_lower.size() == t.size()) {
      if (const std::size_t at = t_lower.find(*decision.category); at != std::string::npos)
        t.erase(at, decision.category->size());
    }
  }
  std::string title(trim_title(t));
  // A heading such as "## DONE" has nothing left after the removals, so its full text serves as
  // the title.
  if (title.empty()) title = std::string(h);
  // Only a heading with no text at all gets here; its section yields no decision.
  if (title.empty()) return std::nullopt;
  decision.title = text::truncate_with_ellipsis(title, kDecisionTitleChars);
  decision.item = section_field(body, {"open item", "item", "decision", "question", "topic"});
  decision.resolves_when =
      section_field(body, {"resolves when", "resolved when", "resolve when", "unblocks when", "trigger", "condition"});
  return decision;
}

std::string render_open_decision(const OpenDecision& d) {
  std::string line = fmt::format("- [{}] {}", d.category ? *d.category : "uncategorized", d.title);
  if (d.item && !d.item->empty()) line += " — " + *d.item;
  if (d.resolves_when && !d.resolves_when->empty()) line += " · resolves when: " + *d.resolves_when;
  // The line break is added after the cut, so a shortened entry still ends its line.
  return text::truncate_with_ellipsis(line, kLineChars) + "\n";
}

std::string build_open_decisions_block(const fs::path& root) {
  const auto read = files::read_regular_file(root / kOpenDecisionsPath, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  std::vector<OpenDecision> decisions;
  for (const DecisionSection& section : split_sections(read.bytes)) {
    if (auto d = parse_open_decision(section.heading, section.body)) decisions.push_back(std::move(*d));
  }
  // Keeps the last 256 in the file. This comes before the counting, so dropped sections appear in
  // neither total.
  if (decisions.size() > kMaxSections)
    decisions.erase(decisions.begin(), decisions.end() - static_cast<std::ptrdiff_t>(kMaxSections));
  std::size_t resolved = 0;
  for (const OpenDecision& d : decisions) resolved += d.resolved ? 1 : 0;
  const std::size_t open = decisions.size() - resolved;
  if (open == 0) return {};
  std::string block = fmt::format(
      "## OPEN DECISIONS — unresolved parking-lot ({} unresolved + {} resolved)\n\nThese items were deferred / "
      "undecided / blocked on THIS project and are still UNRESOLVED. Re-evaluate each one if the current task can "
      "settle it; never silently drop one — resolve it in place in `{}` when the trigger fires:\n",
      open, resolved, kOpenDecisionsPath);
  std::size_t chars = text::char_count(block);
  std::size_t listed = 0;
  for (const OpenDecision& d : decisions) {
    if (d.resolved) continue;
    if (listed == kMaxLines) break;
    const std::string line = render_open_decision(d);
    const std::size_t line_chars = text::char_count(line);
    // Stops at the first entry that does not fit instead of trying shorter ones later: at 1500
    // characters a line of 100 still fits, one of 120 ends the list. The heading's total still
    // counts the open decisions left out.
    if (chars + line_chars > kBlockChars) break;
    block += line;
    chars += line_chars;
    ++listed;
  }
  return block;
}

}  // namespace tolvar::agent::learning
