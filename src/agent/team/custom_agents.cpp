/*
 * Turns the Markdown files of one project directory into review seats. The reader filters
 * directory entries and passes each text to the parser, which splits off the front matter, looks
 * up its values under several key spellings and derives an id. Loading then keeps the agents that
 * sit at the requested node and wraps each in a critic that builds its prompts on demand. Nothing
 * is cached, so each load reads the directory again.
 */
#include "agent/team/custom_agents.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <map>

#include "agent/quality/dir_entries.hpp"
#include "agent/team/condense.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::team {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAgentsDir = ".tolvar/agents";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bounds the methodology alone; the focus enters the system prompt uncut.
constexpr std::size_t kMethodologyChars = 4000;

// Order here is preference: with both `title: A` and `name: B` in a file, `name` wins whichever
// line comes first.
constexpr std::array<std::string_view, 3> kNameKeys{"name", "title", "role"};
constexpr std::array<std::string_view, 4> kFocusKeys{"focus", "prompt", "review", "remit"};
constexpr std::array<std::string_view, 6> kStageKeys{"applies_to", "applies", "stage", "stages", "reviews", "scope"};

// Wider than u_isalnum: the alphabetic property also covers combining vowel signs, so words in
// scripts that use them are not broken up, and the number types admit characters such as "½".
bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Removes every leading and trailing `quote`.
std::string_view strip_surrounding(std::string_view text, std::string_view quotes) {
  // `quotes` is a set of characters, so the two ends need not match and repeated quotes go as
  // well.
  const std::size_t first = text.find_first_not_of(quotes);
  // Text made only of quotes has no first position, and substr would throw on npos.
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(quotes);
  return text.substr(first, last - first + 1);
}

// Joins the half-open range [from, to) without a final newline; an empty range gives an empty
// string.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string joined;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) joined.push_back('\n');
    joined.append(lines[i]);
  }
  return joined;
}

// An absent front matter is nullopt, while two adjacent "---" lines give a present but empty one;
// both end up with no values.
struct SplitFile {
  std::optional<std::string> front_matter;
  std::string body;
};

// A front matter is a "---" line as the first non-blank line and a later
// "---" line; anything else, an unclosed one included, is all body.
SplitFile split_front_matter(std::string_view text) {
  const std::vector<std::string_view> lines = text::split_lines(text);
  std::size_t open = 0;
  while (open < lines.size() && text::trim(lines[open]).empty()) ++open;
  // For the lines "", "---", "name: A", "---", "Body", open is 1 and close is 3, so the front
  // matter is "name: A" and the body "Body". The first closing line wins, and later "---" lines
  // stay in the body as ordinary rules.
  if (open < lines.size() && text::trim(lines[open]) == "---") {
    for (std::size_t close = open + 1; close < lines.size(); ++close) {
      if (text::trim(lines[close]) == "---")
        return {join_lines(lines, open + 1, close), join_lines(lines, close + 1, lines.size())};
    }
  }
  return {std::nullopt, std::string(text)};
}

// One value per key; each line stands alone and a later line wins.
std::map<std::string, std::string, std::less<>> parse_front_matter(std::string_view front_matter) {
  std::map<std::string, std::string, std::less<>> values;
  text::for_each_line(front_matter, [&](std::string_view raw) {
    const std::string_view line = text::trim(raw);
    if (line.empty() || line.starts_with('#')) return;
    // Only the first colon splits, so `focus: forms: labels` keeps "forms: labels" as its value.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // Keys are lower-cased because the alias tables are lower case and the lookup is exact;
    // `Name:` and `NAME:` are one key.
    std::string key = text::to_lower_ascii(text::trim(line.substr(0, colon)));
    if (key.empty()) return;
    std::string_view value = text::trim(line.substr(colon + 1));
    // Double quotes come off before single ones, so `"'x'"` becomes x while `'"x"'` keeps its
    // inner double quotes. The outer trim drops blanks that stood inside the quotes.
    value = text::trim(strip_surrounding(strip_surrounding(value, "\""), "'"));
    // A later blank line for the same key also overwrites, which makes the lookup move on to the
    // next alias.
    values[std::move(key)] = std::string(value);
  });
  return values;
}

// Returns the first alias with a non-blank value. The view points into `values`, so the map must
// outlive the result.
template <std::size_t N>
std::optional<std::string_view> first_value(const std::map<std::string, std::string, std::less<>>& values,
                                            const std::array<std::string_view, N>& keys) {
  for (std::string_view key : keys) {
    const auto found = values.find(key);
    if (found != values.end() && !text::trim(found->second).empty()) return text::trim(found->second);
  }
  return std::nullopt;
}

// Expects a lower-cased word and matches it whole: "ui" gives PreviewGate and "security" gives
// Quality, but "ui-kit" gives nothing.
std::optional<ReviewNode> stage_word(std::string_view word) {
  static constexpr std::array<std::string_view, 6> kDocs{"doc", "docs", "document", "documents", "planning",
                                                         "design-docs"};
  static constexpr std::array<std::string_view, 5> kPreview{"ui", "ux", "design", "preview", "frontend"};
  static constexpr std::array<std::string_view, 6> kQuality{"qa", "code", "test", "quality", "delivery", "security"};
  const auto in = [word](const auto& words) { return std::find(words.begin(), words.end(), word) != words.end(); };
  if (in(kDocs)) return ReviewNode::DocsGate;
  if (in(kPreview)) return ReviewNode::PreviewGate;
  if (in(kQuality)) return ReviewNode::Quality;
  return std::nullopt;
}

// The nodes a stages value names; "*", "all" or "any" anywhere means every
// node (an empty list), and unknown words are ignored.
std::vector<ReviewNode> parse_stages(std::string_view value) {
  std::vector<ReviewNode> stages;
  std::size_t pos = 0;
  // At pos == size the piece is empty and pos moves past the end, which stops the loop. Brackets
  // are separators too, so "[docs, QA]" yields DocsGate and Quality with the empty pieces skipped.
  while (pos <= value.size()) {
    const std::size_t end = std::min(value.find_first_of(" ,;[]", pos), value.size());
    const std::string_view piece = text::trim(strip_surrounding(text::trim(value.substr(pos, end - pos)), "'\""));
    pos = end + 1;
    if (piece.empty()) continue;
    const std::string word = text::to_lower_ascii(piece);
    // Returns at once and drops nodes already collected, because the empty list is what stands for
    // every node.
    if (word == "*" || word == "all" || word == "any") return {};
    const std::optional<ReviewNode> node = stage_word(word);
    if (node && std::find(stages.begin(), stages.end(), *node) == stages.end()) stages.push_back(*node);
  }
  // A value made up only of unknown words also ends as an empty list, so such an agent reviews
  // everywhere.
  return stages;
}


class CustomCritic final : public RoleCritic {
 public:
  explicit CustomCritic(CustomAgent agent) : agent_(std::move(agent)) {}

  // The view refers to the critic's own agent and is valid only while the critic lives.
  std::string_view name() const override { return agent_.id; }

  std::string system_prompt() const override {
    std::string prompt = "You are a STRICT senior " + agent_.label +
                         " on a COMMERCIAL product's delivery team, doing a FOCUSED specialist cross-review from "
                         "your OWN seat. Review the artifacts below ONLY through your specialist lens described next "
                         "— the other seats cover the general product / architecture / code review, so do NOT "
                         "re-derive that. Flag only REAL issues a user or operator would actually feel from your "
                         "discipline; ignore style nits.";
    if (!agent_.focus.empty()) prompt += "\n\n## Your review focus\n" + agent_.focus;
    if (!agent_.methodology.empty()) prompt += "\n\n## Your methodology\n" + text::truncate_with_ellipsis(agent_.methodology, kMethodologyChars);
    // The answer format comes last, after the text taken from the agent's file, and is added
    // whichever of the two sections is present.
    prompt +=
        "\n\nReturn STRICT JSON only, exactly this shape: {\"accepts\": <true|false>, \"blocking\": [\"<must-fix "
        "issue>\", ...], \"advisory\": [\"<nice-to-have>\", ...], \"evidence\": [\"<file/where/why>\", ...]}";
    return prompt;
  }

  std::string user_prompt(const CriticArtifacts& a) const override {
    std::string prompt = "## Requirement\n" + text::truncate_with_ellipsis(a.requirement, 1200);
    // Leaves out the heading along with a blank field, so the model sees no empty sections; the
    // requirement above is written even when empty. `shorten` gets the trimmed text, so
    // surrounding blanks do not use up its limit.
    const auto section = [&prompt](std::string_view label, std::string_view field, auto shorten) {
      const std::string_view trimmed = text::trim(field);
      if (trimmed.empty()) return;
      prompt.append("\n\n## ").append(label).append("\n").append(shorten(trimmed));
    };
    const auto excerpt_3000 = [](std::string_view t) { return select_expert_guidance(t, 3000); };
    const auto cut_1500 = [](std::string_view t) { return text::truncate_with_ellipsis(t, 1500); };
    section("PRD", a.prd, excerpt_3000);
    section("Architecture", a.architecture, excerpt_3000);
    section("UI/UX spec", a.uiux, excerpt_3000);
    section("Deterministic QA floor (already flagged — build on it)", a.qa_floor, cut_1500);
    section("Deterministic security floor (already flagged — build on it)", a.security_floor, cut_1500);
    section("Delivered code", a.code, [](std::string_view t) { return text::truncate_with_ellipsis(t, 14000); });
    return prompt;
  }

 private:
  CustomAgent agent_;
};

}  // namespace

bool CustomAgent::reviews_at(ReviewNode node) const {
  return stages.empty() || std::find(stages.begin(), stages.end(), node) != stages.end();
}

std::string agent_slug(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  std::string slug;
  bool pending_separator = false;
  std::size_t pos = 0;
  while (pos < trimmed.size()) {
    const std::size_t start = pos;
    const char32_t c = text::next_code_point(trimmed, pos);
    const bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // ASCII is settled without ICU: below 0x80 only letters and digits are kept, and larger code
    // points go to the Unicode test.
    if (!ascii_alnum && (c < 0x80 || !is_alphanumeric(c))) {
      // The dash is only noted here and written once another kept character follows, so a run
      // gives one dash and a trailing run none. "C++ / QA" becomes "c-qa".
      pending_separator = true;
      continue;
    }
    if (pending_separator && !slug.empty()) slug.push_back('-');
    pending_separator = false;
    if (ascii_alnum) slug.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    else slug.append(trimmed.substr(start, pos - start));
  }
  return slug;
}

std::optional<CustomAgent> parse_custom_agent(std::string_view stem, std::string_view text) {
  // The mark has to go first, since it would otherwise stand in front of the opening "---".
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  const SplitFile file = split_front_matter(text);
  const auto values = file.front_matter ? parse_front_matter(*file.front_matter)
                                        : std::map<std::string, std::string, std::less<>>{};
  CustomAgent agent;
  const std::optional<std::string_view> name = first_value(values, kNameKeys);
  agent.label = std::string(name ? *name : text::trim(stem));
  agent.id = agent_slug(agent.label);
  // A name such as "!!!" has no slug, so the id falls back to the file stem while the label keeps
  // the name as written.
  if (agent.id.empty()) agent.id = agent_slug(stem);
  if (agent.id.empty()) return std::nullopt;
  agent.focus = std::string(first_value(values, kFocusKeys).value_or(std::string_view()));
  agent.methodology = std::string(text::trim(file.body));
  // With neither text the system prompt would carry no lens of its own.
  if (agent.focus.empty() && agent.methodology.empty()) return std::nullopt;
  if (const std::optional<std::string_view> stages = first_value(values, kStageKeys))
    agent.stages = parse_stages(*stages);
  return agent;
}

std::vector<CustomAgent> read_custom_agents(const fs::path& project_root) {
  std::vector<CustomAgent> agents;
  for (const quality::DirEntry& entry : quality::sorted_entries(project_root / kAgentsDir)) {
    if (entry.kind != quality::EntryKind::File) continue;  // links and subdirectories are never read
    // The comparison is case-sensitive, so "a.MD" is skipped, and a file named just ".md" has no
    // extension by the filesystem rules and is skipped too.
    if (entry.path.extension() != ".md") continue;
    // A link to a file outside the project would put that file in a prompt.
    const files::RegularFileRead read = files::read_regular_file(entry.path, files::LinkPolicy::Refuse);
    // The slug code steps through code points, so text that is not valid UTF-8 is refused before
    // parsing.
    if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
    const std::string stem = entry.path.stem().string();
    // A stem that is not valid UTF-8 is passed as empty; the file then loads only if its front
    // matter gives a name with a usable slug.
    if (auto agent = parse_custom_agent(text::is_valid_utf8(stem) ? std::string_view(stem) : std::string_view(),
                                        read.bytes))
      agents.push_back(std::move(*agent));
  }
  return agents;
}

ReviewTeam load_custom_agents(const fs::path& project_root, ReviewNode node) {
  ReviewTeam team;
  for (CustomAgent& agent : read_custom_agents(project_root)) {
    // The stage test must run before the move empties the agent. The loop keeps the returned
    // vector alive, so moving out of its elements is allowed.
    if (agent.reviews_at(node)) team.push_back(make_custom_critic(std::move(agent)));
  }
  return team;
}

std::unique_ptr<RoleCritic> make_custom_critic(CustomAgent agent) {
  return std::make_unique<CustomCritic>(std::move(agent));
}

}  // namespace tolvar::agent::team
