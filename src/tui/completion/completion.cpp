/*
 * Works out the rows of both composer popups from the text in the app state, and writes an
 * accepted mention back into it. Both popups take one route: find the typed word, give each
 * candidate a tier and a fuzzy score, then sort by tier and score. Rows are computed anew on every
 * call; the project's file list is kept in the app once it has been read. A highlight is a bare
 * index that may outlive the rows it was set for, so the code here wraps or clamps it before use.
 */
#include "tui/completion/completion.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unicode/uchar.h>

#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "host/driver.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "tui/completion/slash_table.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxMentionFiles = 2000;
// The root is depth 0, so files up to twelve folders below it are still listed.
constexpr std::size_t kMaxMentionDepth = 12;
constexpr std::size_t kMaxMentionItems = 50;

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());  // one allocation: never more code points than bytes
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(text::next_code_point(text, pos));
  return out;
}

// The code points of possibly invalid UTF-8; valid text (nearly all of it)
// is read in place, without the lossy copy.
std::vector<char32_t> code_points_lossy(std::string_view text) {
  if (text::is_valid_utf8(text)) return code_points(text);
  return code_points(text::decode_utf8_lossy(text));
}

// Folds A to Z only, so É and é remain different characters to fuzzy_score.
char32_t completion_ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

bool is_upper(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE) != 0; }

bool is_alphanumeric(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0 ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Decides how far an @-word reaches, both backwards in mention_query and forwards in
// accept_mention, so the two agree on its ends. A space is not in the set, so it ends the word.
bool is_mention_char(char32_t c) { return c == U'-' || c == U'.' || c == U'/' || c == U'_' || is_alphanumeric(c); }

bool is_word_separator(char32_t c) { return c == U' ' || c == U'-' || c == U'.' || c == U'/' || c == U'\\' || c == U'_'; }

// The "@" word before the cursor: the byte index of the "@" and the query.
struct MentionWord {
  std::size_t at = 0;
  std::string query;
};

// Walks back from the cursor, one character at a time, until it meets the "@" or a character no
// mention can hold. Text after the cursor does not count. For "see @src/ma" with the cursor at the
// end (11), it returns index 4 and the query "src/ma".
std::optional<MentionWord> mention_query(const App& app) {
  const std::size_t end = text::floor_char_boundary(app.input, std::min(app.cursor, app.input.size()));
  std::size_t pos = end;
  while (pos > 0) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping back over them lands on
    // its first byte.
    std::size_t start = pos - 1;
    while (start > 0 && (static_cast<unsigned char>(app.input[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    const char32_t c = text::next_code_point(app.input, probe);
    if (c == U'@') {
      // An "@" counts only at the start of the input or after white space, so typing "user@host"
      // opens no popup.
      if (start > 0) {
        std::size_t before = start - 1;
        while (before > 0 && (static_cast<unsigned char>(app.input[before]) & 0xC0) == 0x80) --before;
        std::size_t at = before;
        if (!agent::state::is_white_space(text::next_code_point(app.input, at))) return std::nullopt;
      }
      return MentionWord{start, app.input.substr(start + 1, end - start - 1)};
    }
    if (!is_mention_char(c)) return std::nullopt;
    pos = start;
  }
  return std::nullopt;
}

// Files of the project, depth first, names in byte order within a folder;
// hidden entries, dependency and build folders and links are left out.
std::vector<std::string> list_project_files(const fs::path& root) {
  std::vector<std::string> files;
  std::vector<std::pair<fs::path, std::size_t>> stack{{root, 0}};
  while (!stack.empty() && files.size() < kMaxMentionFiles) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that cannot be read is passed over and the walk goes on with the rest.
    if (ec) continue;
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    // Directory order is unspecified; sorting makes it repeatable which files get in before the
    // cap is reached.
    std::ranges::sort(entries, {}, [](const fs::directory_entry& e) { return e.path().filename().native(); });
    for (const fs::directory_entry& entry : entries) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.') || name == "node_modules" || name == "target") continue;
      // Following links could lead the walk round in a circle or out of the project.
      if (entry.is_symlink(ec) || ec) continue;
      if (entry.is_directory(ec)) {
        if (depth < kMaxMentionDepth) stack.emplace_back(entry.path(), depth + 1);
        continue;
      }
      if (ec) continue;
      std::string relative = text::decode_utf8_lossy(entry.path().lexically_relative(root).generic_string());
      std::ranges::replace(relative, '\\', '/');
      files.push_back(std::move(relative));
      if (files.size() >= kMaxMentionFiles) break;
    }
  }
  // The walk lists a folder's files before those of its subfolders, so the paths need one last
  // sort. This order later settles ties between equally ranked files.
  std::ranges::sort(files);
  return files;
}

// Reads the disk on the first call only and serves the cached list afterwards, so new files stay
// out until the cache is emptied. The reference points into the app and lasts only as long as that
// list.
const std::vector<std::string>& mention_files(const App& app) {
  if (!app.mention_files) app.mention_files = list_project_files(app.project_root);
  return *app.mention_files;
}

// A candidate's rank: the lower tier wins, then the higher score. The index refers to the caller's
// own list, which must not be reordered while ranks point into it.
struct Ranked {
  std::int32_t score = 0;
  std::uint8_t tier = 0;
  std::size_t index = 0;
};

// The sort is stable, so full ties keep the order in which the candidates were added.
void sort_ranked(std::vector<Ranked>& ranked) {
  std::ranges::stable_sort(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    return a.score > b.score;
  });
}

struct BaseSwitchEntry {
  std::string id;
  std::string help;
};

// Built once; the drivers' display names never change while we run.
const std::vector<BaseSwitchEntry>& base_switch_entries() {
  static const std::vector<BaseSwitchEntry> entries = [] {
    std::vector<BaseSwitchEntry> out;
    for (const std::string_view id : kBackendIds) {
      const auto driver = host::driver_for(id);
      out.push_back({std::string(id), "switch worker to " + (driver ? driver->display_name() : std::string(id))});
    }
    return out;
  }();
  return entries;
}

// The verb typed after the slash, leading white space passed over.
std::string palette_verb(std::string_view input) {
  // Expects the leading slash, since substr(1) throws on an empty input. "/ Run fix" gives "run".
  std::string_view rest = text::trim_start(input.substr(1));
  std::size_t pos = 0;
  while (pos < rest.size()) {
    std::size_t next = pos;
    if (agent::state::is_white_space(text::next_code_point(rest, next))) break;
    pos = next;
  }
  return text::to_lower_ascii(rest.substr(0, pos));
}

// Tier of a palette name for `verb`, or none when the name is left out.
std::optional<std::uint8_t> palette_tier(std::string_view name, std::string_view verb, std::size_t verb_chars) {
  // Tier 0 is the exact name, 1 a prefix, 2 a possible fuzzy match that needs at least two typed
  // characters. An empty verb is a prefix of every name, so a bare "/" lists all the commands.
  if (name == verb) return 0;
  if (text::char_count(name) < verb_chars) {
    if (verb_chars < 2) return std::nullopt;
    return 2;
  }
  if (name.starts_with(verb)) return 1;
  if (verb_chars < 2) return std::nullopt;
  return 2;
}

void move_highlight(std::size_t& highlight, std::size_t n, PopupDirection direction) {
  if (n == 0) return;
  // Wraps at both ends. Going up, a stale highlight of 7 over 3 rows first becomes 1, then 0;
  // adding n before taking 1 keeps the unsigned value from wrapping below zero.
  highlight = direction == PopupDirection::Down ? (highlight + 1) % n : (highlight % n + n - 1) % n;
}

}  // namespace

// Matches the query's characters in order, each at its first place after the previous one, without
// going back for a better fit. "ma" in "main.cpp" earns 16 + 26 for each letter, 84, less 8 / 4
// for length: 82.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
  std::vector<char32_t> q = code_points_lossy(query);
  if (q.empty()) return 0;
  for (char32_t& c : q) c = completion_ascii_lower(c);
  const std::vector<char32_t> cand = code_points_lossy(candidate);
  if (cand.size() < q.size()) return std::nullopt;

  std::int32_t score = 0;
  std::optional<std::size_t> previous;
  std::int32_t previous_bonus = 0;
  std::size_t from = 0;
  for (const char32_t wanted : q) {
    std::size_t j = from;
    while (j < cand.size() && completion_ascii_lower(cand[j]) != wanted) ++j;
    if (j == cand.size()) return std::nullopt;
    std::int32_t bonus = 0;
    if (j == 0) {
      bonus = 26;
    } else if (is_word_separator(cand[j - 1])) {
      bonus = 18;
    } else if (is_upper(cand[j]) && !is_upper(cand[j - 1])) {
      bonus = 18;
    } else if (previous && j == *previous + 1) {
      // A run of adjacent matches carries on the bonus it began with, and never gets less than 14.
      bonus = std::max(previous_bonus, 14);
    }
    std::int32_t penalty = 0;
    if (!previous) {
      penalty = static_cast<std::int32_t>(std::min<std::size_t>(j, 12));
    } else if (j != *previous + 1) {
      // A gap costs the skipped characters plus 2, at most 12. For "mc" in "main.cpp" four are
      // skipped, so the "c" adds 16 + 18 - 6 = 28.
      penalty = static_cast<std::int32_t>(std::min<std::size_t>(j - *previous - 1 + 2, 12));
    }
    score += 16 + bonus - penalty;
    previous = j;
    previous_bonus = bonus;
    from = j + 1;
  }
  return score - static_cast<std::int32_t>(cand.size() / 4);
}

std::vector<std::string> complete_mention(const App& app) {
  if (app.mention_dismissed) return {};
  const std::optional<MentionWord> word = mention_query(app);
  if (!word) return {};
  const std::vector<std::string>& files = mention_files(app);
  const std::string q = text::to_lower(word->query);
  const std::size_t qc = text::char_count(q);

  std::vector<Ranked> ranked;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    const std::size_t slash = path.rfind('/');
    const std::string_view base = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    if (q.empty()) {
      ranked.push_back({0, 0, i});
    } else if (text::to_lower(base).starts_with(q)) {
      // The prefix test and fuzzy_score fold case by different functions, so a prefix match may
      // come without a score; it then keeps its tier with a score of 0.
      ranked.push_back({fuzzy_score(word->query, base).value_or(0), 0, i});
    } else if (text::to_lower(path).starts_with(q)) {
      ranked.push_back({fuzzy_score(word->query, path).value_or(0), 1, i});
    } else if (qc >= 2) {
      // The file name is tried before the whole path. A query with a slash can match only the
      // path.
      std::optional<std::int32_t> score = fuzzy_score(word->query, base);
      if (!score) score = fuzzy_score(word->query, path);
      if (score) ranked.push_back({*score, 2, i});
    }
  }
  sort_ranked(ranked);
  std::vector<std::string> out;
  for (const Ranked& r : ranked) {
    // The cut comes after the sort, so the best rows survive and not the first ones found.
    if (out.size() == kMaxMentionItems) break;
    out.push_back(files[r.index]);
  }
  return out;
}

std::vector<PaletteItem> complete_slash(const App& app) {
  if (!app.input.starts_with('/')) return {};
  const std::string verb = palette_verb(app.input);
  const std::size_t qc = text::char_count(verb);

  std::vector<PaletteItem> items;
  std::vector<Ranked> ranked;
  const auto rate = [&](std::string_view name, PaletteItem item) {
    const std::optional<std::uint8_t> tier = palette_tier(name, verb, qc);
    if (!tier) return;
    const std::optional<std::int32_t> score = fuzzy_score(verb, name);
    if (!score) return;
    // The index is taken before the item is appended, so it names the item's own place.
    ranked.push_back({*score, *tier, items.size()});
    items.push_back(std::move(item));
  };
  for (const SlashCommand& command : slash_commands()) {
    std::optional<std::string> hint;
    if (command.args_hint) hint = shown_args_hint(*command.args_hint, app.lang);
    rate(command.name, {std::string(command.name), std::string(i18n::t_in(app.lang, command.help_key)), std::move(hint)});
  }
  for (const BaseSwitchEntry& entry : base_switch_entries()) {
    // "codex" and "opencode" are also table commands, and a table row already kept must not appear
    // twice. "claude-code" is in no table row, so it can only come from here.
    const bool kept = std::ranges::any_of(ranked, [&](const Ranked& r) { return items[r.index].name == entry.id; });
    if (!kept) rate(entry.id, {entry.id, entry.help, std::nullopt});
  }
  sort_ranked(ranked);
  std::vector<PaletteItem> out;
  out.reserve(ranked.size());
  for (const Ranked& r : ranked) out.push_back(std::move(items[r.index]));
  return out;
}

void move_mention_selection(App& app, PopupDirection direction) {
  move_highlight(app.mention_sel, complete_mention(app).size(), direction);
}

void move_palette_selection(App& app, PopupDirection direction) {
  move_highlight(app.palette_sel, complete_slash(app).size(), direction);
}

// Replaces the whole @-word, including its part after the cursor, with the highlighted path. The
// list and the word are both taken before the edit, because their positions refer to the old text.
void accept_mention(App& app) {
  const std::vector<std::string> list = complete_mention(app);
  const std::optional<MentionWord> word = mention_query(app);
  if (list.empty() || !word) return;
  const std::string& chosen = list[std::min(app.mention_sel, list.size() - 1)];
  std::size_t end = text::floor_char_boundary(app.input, std::min(app.cursor, app.input.size()));
  while (end < app.input.size()) {
    std::size_t next = end;
    if (!is_mention_char(text::next_code_point(app.input, next))) break;
    end = next;
  }
  // The trailing space ends the word, so mention_query finds nothing at the new cursor and the
  // popup closes.
  const std::string replacement = "@" + chosen + " ";
  app.input.replace(word->at, end - word->at, replacement);
  app.cursor = word->at + replacement.size();
  app.mention_sel = 0;
  app.mention_dismissed = false;
}

}  // namespace tolvar::tui
