// Checks the three committed catalog files against each other: same keys in the
// same order, the same placeholders and line breaks per key, and real Chinese in
// the two Chinese catalogs.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.hpp"
#include "i18n/catalog_table.hpp"
#include "i18n/lang.hpp"

namespace {

using tolvar::i18n::Lang;
using tolvar::i18n::detail::CatalogMap;
using tolvar::i18n::detail::embedded_catalog_source;
using tolvar::i18n::detail::parse_catalog;

// Adding or removing a key means changing this number and the family table below together: the
// tests hold only when the family counts add up to it.
constexpr std::size_t kKeyCount = 2192;

// Binary mode keeps CR LF as it is on disk, which the line checks and the comparison with the
// embedded copy rely on. A file that cannot be opened gives an empty string, which then fails the
// tests rather than stopping them here.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string catalog_path(Lang lang) {
  return std::string(TOLVAR_SOURCE_DIR) + "/src/i18n/catalogs/" + std::string(tolvar::i18n::code(lang)) + ".toml";
}

// Counts matches that do not overlap, since the search resumes after the whole match: "{}{}" is
// found at 0 and 2 and gives 2. The searched text must not be empty, or the position would not
// advance.
std::size_t count_of(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Accepts two to four segments of lower-case letters, digits and underscores, joined by dots.
// "base.fail.idle" passes with three; "lang" has too few, and "lang..x" fails at the second dot
// because the segment before it is empty.
bool is_key(std::string_view key) {
  std::size_t segments = 1;
  bool segment_empty = true;
  for (char c : key) {
    if (c == '.') {
      if (segment_empty) return false;
      ++segments;
      segment_empty = true;
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      segment_empty = false;
    } else {
      return false;
    }
  }
  // A trailing dot leaves the last segment empty, which is caught here since no further character
  // follows it.
  return !segment_empty && segments >= 2 && segments <= 4;
}

// The keys of a catalog source in file order, checking the line format on the way.
std::vector<std::string> ordered_keys(const std::string& source, Lang lang) {
  std::vector<std::string> keys;
  const std::string name(tolvar::i18n::code(lang));
  EXPECT_FALSE(source.starts_with("\xEF\xBB\xBF")) << name << " starts with a byte-order mark";
  EXPECT_TRUE(source.ends_with("\r\n")) << name << " must end with CR LF";
  std::size_t pos = 0;
  std::size_t line_no = 0;
  // Tracks the layout rule that an empty line must be followed by a comment before the next entry,
  // so a new group starts with its heading.
  bool previous_empty = false;
  while (pos < source.size()) {
    // Splitting on the full pair leaves a lone line feed or carriage return inside the line, where
    // the two checks below can find it.
    const std::size_t end = source.find("\r\n", pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << name << ": last line lacks CR LF";
      break;
    }
    const std::string_view line(source.data() + pos, end - pos);
    ++line_no;
    // Moved on before any of the continue statements below, so a skipped line cannot be read
    // again.
    pos = end + 2;
    EXPECT_EQ(line.find('\n'), std::string_view::npos) << name << ":" << line_no << " bare line feed";
    EXPECT_EQ(line.find('\r'), std::string_view::npos) << name << ":" << line_no << " bare carriage return";
    if (line.empty()) {
      previous_empty = true;
      continue;
    }
    if (line.starts_with("# ")) {
      previous_empty = false;
      continue;
    }
    EXPECT_FALSE(previous_empty) << name << ":" << line_no << " an entry follows an empty line directly";
    previous_empty = false;
    // Finds the closing quote of the key together with the separator. For "a.b" = "x" it is at
    // index 4, so the key is the 3 characters from index 1. The first match is taken, so the same
    // sequence inside the text does no harm.
    const std::size_t key_end = line.find("\" = \"");
    const bool shaped = line.starts_with('"') && line.ends_with('"') && key_end != std::string_view::npos;
    if (!shaped) {
      ADD_FAILURE() << name << ":" << line_no << " is not an entry line: " << line;
      continue;
    }
    const std::string key(line.substr(1, key_end - 1));
    EXPECT_TRUE(is_key(key)) << name << ":" << line_no << " bad key " << key;
    // A badly formed key is still kept, so one mistake does not also shift the order comparison
    // between the languages.
    keys.push_back(key);
  }
  return keys;
}

// A text is language-neutral when, once its status tags ("[ok]", "[warn]",
// "[fail]"), code spans and placeholders are removed, no ASCII letter is left
// ("{} → {}", "  · {}", "[ok] {}"); such a text has nothing to translate.
bool language_neutral(std::string_view text) {
  std::string rest;
  bool in_code = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') {
      // The backtick itself is dropped as well. A span that is not closed hides the rest of the
      // text.
      in_code = !in_code;
      continue;
    }
    if (in_code) continue;
    bool tag = false;
    for (std::string_view status : {"[ok]", "[warn]", "[fail]"}) {
      if (text.substr(i).starts_with(status)) {
        // Stops on the tag's last character because the loop adds one more: for "[ok] {}" the
        // index goes from 0 to 3, and the next turn starts at the space.
        i += status.size() - 1;
        tag = true;
        break;
      }
    }
    if (!tag) rest.push_back(text[i]);
  }
  for (char c : rest) {
    // Braces are not letters, so placeholders can stay in the remainder. The cast matters because
    // isalpha is undefined for negative values, which bytes of UTF-8 text can be where char is
    // signed.
    if (std::isalpha(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Looks for ideographs alone, unlike is_cjk below: a text whose sole Chinese part is a full-width
// comma does not count as translated.
bool has_han(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = tolvar::text::next_code_point(text, pos);
    if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF)) return true;
  }
  return false;
}

bool edge_space(std::string_view text, bool leading) {
  // front() and back() are undefined on an empty string.
  if (text.empty()) return false;
  const char c = leading ? text.front() : text.back();
  return c == ' ' || c == '\n' || c == '\t';
}

// CJK ideographs, CJK punctuation and full-width forms: the characters a
// Chinese sentence is made of.
bool is_cjk(char32_t cp) {
  // The last two ranges take in marks such as the full-width comma, so a half-width mark next to a
  // full-width one also counts as touching Chinese text.
  return (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x3000 && cp <= 0x303F) ||
         (cp >= 0xFF00 && cp <= 0xFFEF);
}

// The half-width sentence marks of a text that touch a CJK character, each
// shown with its neighbours. Code spans and URLs are what a program reads and
// keep their ASCII; a placeholder's braces touch nothing.
std::vector<std::string> half_width_beside_cjk(std::string_view text) {
  // Two parallel lists with one entry per character, so that neighbours are found by index rather
  // than by byte offset.
  std::vector<char32_t> cps;
  std::vector<bool> code;
  bool in_code = false;
  bool in_url = false;
  for (std::size_t pos = 0; pos < text.size();) {
    // Decoding moves pos past the character, so its start is saved for the URL test, which
    // compares bytes from there.
    const std::size_t at = pos;
    const char32_t cp = tolvar::text::next_code_point(text, pos);
    if (cp == U'`') in_code = !in_code;
    if (!in_code && (text.substr(at).starts_with("http://") || text.substr(at).starts_with("https://"))) in_url = true;
    // A URL has no closing mark; a space, a line break or a CJK character ends it, and that
    // character is already outside it.
    if (in_url && (cp == U' ' || cp == U'\n' || is_cjk(cp))) in_url = false;
    cps.push_back(cp);
    // On the closing backtick in_code is already false, so the extra test keeps both delimiters
    // inside the span.
    code.push_back(in_code || in_url || cp == U'`');
  }
  std::vector<std::string> found;
  // A pair of parentheses is one width: a half-width one is counted when it
  // or its partner touches CJK text, or when its partner is full-width.
  std::vector<bool> flagged(cps.size(), false);
  // Neighbours count whether or not they lie in code; the bounds tests cover the first and the
  // last character.
  const auto touches = [&](std::size_t i) {
    return (i > 0 && is_cjk(cps[i - 1])) || (i + 1 < cps.size() && is_cjk(cps[i + 1]));
  };
  // Holds the positions of open parentheses of both widths, innermost last, so nested pairs match
  // up. A closing one without a partner, as in "1) 先运行", is not paired and is judged by its own
  // neighbours later.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (code[i]) continue;
    if (cps[i] == U'(' || cps[i] == U'\uFF08') {
      open.push_back(i);
    } else if ((cps[i] == U')' || cps[i] == U'\uFF09') && !open.empty()) {
      const std::size_t o = open.back();
      open.pop_back();
      const bool half_open = cps[o] == U'(';
      const bool half_close = cps[i] == U')';
      if (half_open != half_close) {
        // In a mixed pair the half-width side alone is wrong, so "底座（Claude Code)" gives one
        // finding, not two.
        flagged[half_open ? o : i] = true;
      } else if (half_open && (touches(o) || touches(i))) {
        // One touching side condemns both: in "未评审({})" the closing one has no Chinese neighbour,
        // yet the count is 2.
        flagged[o] = flagged[i] = true;
      }
    }
  }
  constexpr std::u32string_view kHalfWidth = U",:;?!()";
  // A second pass is needed because an opening parenthesis may be flagged by a partner that comes
  // later in the text.
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (code[i] || kHalfWidth.find(cps[i]) == std::u32string_view::npos) continue;
    if (!flagged[i] && !touches(i)) continue;
    std::string shown;
    // Shows up to three characters, clipped at both ends of the text: for "已完成,继续" that is "成,继".
    for (std::size_t j = i > 0 ? i - 1 : i; j <= i + 1 && j < cps.size(); ++j) tolvar::text::append_utf8(shown, cps[j]);
    found.push_back(shown);
  }
  return found;
}

class CatalogFiles : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the files are read and parsed a single time
  // and the tests share the result. They must treat it as read-only, or their outcome would depend
  // on the order in which they run.
  static void SetUpTestSuite() {
    for (Lang lang : tolvar::i18n::kAllLangs) {
      const auto i = static_cast<std::size_t>(lang);
      sources_[i] = read_file(catalog_path(lang));
      maps_[i] = parse_catalog(sources_[i]);
    }
  }
  static const CatalogMap& map(Lang lang) { return maps_[static_cast<std::size_t>(lang)]; }
  static const std::string& source(Lang lang) { return sources_[static_cast<std::size_t>(lang)]; }

  // Both arrays are indexed by the numeric value of Lang, so those values must stay within 0 to 2;
  // a further language needs larger arrays.
  static inline std::string sources_[3];
  static inline CatalogMap maps_[3];
};

TEST_F(CatalogFiles, EveryFileParsesToTheFullKeySet) {
  for (Lang lang : tolvar::i18n::kAllLangs) {
    EXPECT_EQ(map(lang).size(), kKeyCount) << tolvar::i18n::code(lang);
  }
  // Comparing sets makes a failure print the keys themselves, where the count alone says just that
  // something is off. Order is left to the next test.
  std::set<std::string> zh_cn_keys;
  for (const auto& [key, text] : map(Lang::ZhCn)) zh_cn_keys.insert(key);
  for (Lang lang : {Lang::ZhTw, Lang::En}) {
    std::set<std::string> keys;
    for (const auto& [key, text] : map(lang)) keys.insert(key);
    EXPECT_EQ(keys, zh_cn_keys) << tolvar::i18n::code(lang);
  }
}

TEST_F(CatalogFiles, LinesAreWellFormedAndKeysShareOneOrder) {
  // Works on the raw lines, which still show repeated keys and the order in the file. The first
  // list then serves as the reference for the other two.
  const auto zh_cn = ordered_keys(source(Lang::ZhCn), Lang::ZhCn);
  EXPECT_EQ(zh_cn.size(), kKeyCount);
  // A set drops repeats, so its size falls below the list's as soon as one key occurs twice.
  EXPECT_EQ(std::set<std::string>(zh_cn.begin(), zh_cn.end()).size(), zh_cn.size()) << "a key occurs twice";
  EXPECT_EQ(ordered_keys(source(Lang::ZhTw), Lang::ZhTw), zh_cn);
  EXPECT_EQ(ordered_keys(source(Lang::En), Lang::En), zh_cn);
}

TEST_F(CatalogFiles, FamiliesHaveTheirKeys) {
  // Whole maps are compared, so an unlisted family fails just as a changed count does. A new key
  // therefore needs its family's number raised here.
  const std::map<std::string, std::size_t> expected = {
      {"lang", 5}, {"firstrun", 2}, {"picker", 18}, {"backend", 8}, {"common", 5}, {"input", 9}, {"model", 4},
      {"status", 14}, {"mode", 10}, {"trust", 17}, {"chat", 19}, {"recovery", 8}, {"gate", 52}, {"ask", 3},
      {"plan_mode", 1}, {"question", 1}, {"run", 34}, {"intent", 16}, {"attach", 2}, {"plan", 44}, {"team", 57},
      {"constitution", 19}, {"help", 3}, {"preview", 20}, {"init", 40}, {"design", 9}, {"report", 15}, {"greeting", 2},
      {"session", 5}, {"codex", 2}, {"sandbox", 9}, {"config", 2}, {"chitchat", 4}, {"delivery", 10}, {"build", 9},
      {"verify", 58}, {"quit", 3}, {"sessions", 2}, {"resume", 3}, {"compact", 8}, {"continue", 14}, {"revise", 2},
      {"pitfalls", 8}, {"cancel", 1}, {"slash", 13}, {"template", 4}, {"goal", 3}, {"tasks", 12}, {"tui", 163},
      {"redo", 10}, {"quick", 4}, {"export", 3}, {"diff", 4}, {"deploy", 21}, {"review", 25}, {"anim", 4},
      {"doctor", 100}, {"setup", 7}, {"checkpoint", 4}, {"rewind", 8}, {"worker", 4}, {"pipeline", 10}, {"base", 25},
      {"route", 2}, {"usage", 13}, {"lessons", 15}, {"adopt", 23}, {"runtime", 13}, {"pr", 22}, {"auto", 3},
      {"clarify", 5}, {"docs", 10}, {"diag", 9}, {"disk", 4}, {"quality", 12}, {"event", 10}, {"agentic", 3}, {"spec", 5},
      {"continuous", 37}, {"governance", 6}, {"director", 3}, {"cli", 172}, {"wait", 23}, {"learned", 9}, {"signal", 3},
      {"degraded", 4}, {"scorecard", 27}, {"status_page", 28}, {"phase_line", 10}, {"review_loop", 6},
      {"run_line", 26}, {"run_end", 32}, {"pr_check", 10}, {"pr_steps", 4}, {"pr_body", 4},
      {"cmd_error", 32}, {"verify_page", 19}, {"quality_check", 30}, {"gate_detail", 100},
      {"gate_report", 25}, {"review_claim", 52}, {"review_report", 8}, {"history", 13},
      {"file_error", 7}, {"ci_cmd", 16}, {"install_cmd", 13}, {"uninstall_cmd", 15}, {"knowledge_cmd", 22},
      {"mcp_cmd", 18}, {"skill_cmd", 20}, {"finding", 30},
      {"road", 42},
      {"clause_title", 32}, {"config_page", 33}, {"spec_table", 11}, {"runs_page", 8}, {"history_page", 8},
      {"knowledge_page", 10}, {"version_page", 19},
      {"director_delivery", 6},
      {"director_notice", 22}, {"ui_log", 2}, {"git_session", 14}, {"base_ready", 11},
  };
  std::map<std::string, std::size_t> actual;
  // The family is the part before the first dot: "base.fail.idle" counts toward "base".
  for (const auto& [key, text] : map(Lang::ZhCn)) ++actual[key.substr(0, key.find('.'))];
  EXPECT_EQ(actual, expected);
}

TEST_F(CatalogFiles, TextsAgreeAcrossLanguages) {
  for (const auto& [key, zh_cn] : map(Lang::ZhCn)) {
    // The reference language is compared with itself too. Its agreement checks then hold
    // trivially, but the checks for empty text and stray braces still apply to it.
    for (Lang lang : tolvar::i18n::kAllLangs) {
      const auto it = map(lang).find(key);
      if (it == map(lang).end()) continue;  // reported by the key-set test
      const std::string& text = it->second;
      const std::string name = std::string(tolvar::i18n::code(lang)) + " " + key;
      EXPECT_FALSE(text.empty()) << name;
      EXPECT_EQ(count_of(text, "{}"), count_of(zh_cn, "{}")) << name << " placeholders";
      EXPECT_EQ(count_of(text, "\n"), count_of(zh_cn, "\n")) << name << " line breaks";
      // Callers may join texts to other output, so a space or line break at an edge has to be
      // there in every language or in none.
      EXPECT_EQ(edge_space(text, true), edge_space(zh_cn, true)) << name << " leading white space";
      if (key != "doctor.templates_label") {
        EXPECT_EQ(edge_space(text, false), edge_space(zh_cn, false)) << name << " trailing white space";
      }
      std::string without_placeholders = text;
      for (std::size_t at; (at = without_placeholders.find("{}")) != std::string::npos;) {
        without_placeholders.erase(at, 2);
      }
      // find_first_of looks for either brace, whereas the loop above looks for the pair, so "{0}"
      // or a lone "{" is what remains to be reported.
      EXPECT_EQ(without_placeholders.find_first_of("{}"), std::string::npos) << name << " stray brace";
    }
  }
}

TEST_F(CatalogFiles, ChineseCatalogsAreChinese) {
  // Driven by the English texts because they decide whether there is anything to translate; "{} →
  // {}" is skipped for both Chinese catalogs.
  for (const auto& [key, en] : map(Lang::En)) {
    for (Lang lang : {Lang::ZhCn, Lang::ZhTw}) {
      const auto it = map(lang).find(key);
      if (it == map(lang).end()) continue;
      if (language_neutral(en)) continue;
      EXPECT_TRUE(has_han(it->second)) << tolvar::i18n::code(lang) << " " << key << ": " << it->second;
      // A separate check, since an English text that itself holds a Chinese character would pass
      // the one above when copied.
      EXPECT_NE(it->second, en) << tolvar::i18n::code(lang) << " " << key << " copies the English text";
    }
  }
}

TEST_F(CatalogFiles, ChineseSentencesUseFullWidthPunctuation) {
  // One punctuation width per Chinese sentence: a comma, colon, semicolon,
  // question or exclamation mark or parenthesis beside a CJK character is the
  // full-width one.
  for (Lang lang : {Lang::ZhCn, Lang::ZhTw}) {
    for (const auto& [key, text] : map(lang)) {
      const std::vector<std::string> found = half_width_beside_cjk(text);
      // The streamed message is evaluated just when the check fails, so front() is not called on
      // an empty list.
      EXPECT_TRUE(found.empty()) << tolvar::i18n::code(lang) << " " << key << ": half-width punctuation in \""
                                 << found.front() << "\"";
    }
  }
}

TEST(HalfWidthBesideCjk, FindsOnlySentencePunctuationTouchingChineseOutsideCode) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"已完成,继续", 1},           {"运行未验证:{}", 1},        {"未评审({})", 2},
      {"已完成，继续", 0},         {"见 `a,b:c` 段", 0},         {"打开 http://x:3000/a?b=1 即可", 0},
      {"共 1,000 行,耗时 3:00", 1}, {"底座 (Claude Code) 已就绪", 0}, {"1) 先运行", 0},
      {"完成?", 1},                {"注意!{}", 1},               {"OK, done: yes", 0},
      {"底座（Claude Code)", 1},    {"（见 a.md) 后", 1},         {"(QK-SEC-001)", 0},
  };
  // In "共 1,000 行,耗时 3:00" the comma and colon between digits are left alone and the comma after 行
  // gives the 1. In "底座 (Claude Code) 已就绪" spaces separate the parentheses from the Chinese text,
  // so the count is 0.
  for (const auto& [text, count] : cases) EXPECT_EQ(half_width_beside_cjk(text).size(), count) << text;
}

TEST_F(CatalogFiles, TraditionalIsNotASimplifiedCopy) {
  // Most texts hold characters that differ between the two scripts; a catalog
  // that is mostly identical to zh-CN was not converted.
  std::size_t differing = 0;
  for (const auto& [key, zh_cn] : map(Lang::ZhCn)) {
    const auto it = map(Lang::ZhTw).find(key);
    if (it != map(Lang::ZhTw).end() && it->second != zh_cn) ++differing;
  }
  // With 2192 keys at least 1097 texts must differ. Some may rightly be equal, as when a text uses
  // characters common to both scripts.
  EXPECT_GT(differing, kKeyCount / 2);
}

TEST_F(CatalogFiles, EmbeddedCatalogsAreTheCommittedFiles) {
  for (Lang lang : tolvar::i18n::kAllLangs) {
    // Compares every byte, line ends included. This ties the other tests to the program, since
    // they read the files on disk and not the embedded copy.
    EXPECT_EQ(embedded_catalog_source(lang), source(lang)) << tolvar::i18n::code(lang);
  }
}

TEST_F(CatalogFiles, CallersArgumentCountsHold) {
  // Callers pass one argument list whatever the language; these counts are the
  // contract with them.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"lang.changed", 1},
      {"continuous.tool_call_blocked", 4},
      {"diag.transient_retry", 6},
      {"run.preflight_plan", 5},
      {"init.manifest_written", 5},
      {"export.latest_proof_pack", 4},
      {"trust.suggest_auto", 2},
      {"continuous.node.docs", 0},
      {"base.fail.idle", 1},
  };
  for (const auto& [key, args] : cases) {
    for (Lang lang : tolvar::i18n::kAllLangs) {
      const auto it = map(lang).find(key);
      // Stops the test here because the next line dereferences the iterator.
      ASSERT_NE(it, map(lang).end()) << key;
      // Zero is a contract as well: a placeholder added to a text listed with 0 would have no
      // argument to fill it.
      EXPECT_EQ(count_of(it->second, "{}"), args) << tolvar::i18n::code(lang) << " " << key;
    }
  }
}

}  // namespace
