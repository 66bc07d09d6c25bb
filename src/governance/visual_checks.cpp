/*
 * Decides whether a source file holds emoji, hardcoded colours or stock template content, and
 * answers with a passing Decision or one that carries a rule id and a message. Each check asks its
 * gate first, and the colour and template checks also let token, theme, story and test paths
 * through. They then search the lowered code text, so literals have to be lower case. In the regex
 * visitors, returning true goes on to the next match and false stops the scan.
 */
#include "governance/visual_checks.hpp"

#include <vector>

#include "core/regex.hpp"
#include "governance/path_facts.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"
#include "governance/tokenizer.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// The static is built on the first call and then reused, and the language makes that
// initialisation thread-safe; the other regex functions work the same way. The first range also
// covers plain stars, notes and check marks, which is why check_emoji filters its matches through
// is_typographic_glyph.
const Regex& emoji_regex() {
  static const Regex re(
      R"([\x{2600}-\x{27BF}\x{2B00}-\x{2BFF}\x{1F000}-\x{1F0FF}\x{1F100}-\x{1F1FF}\x{1F200}-\x{1F2FF}\x{1F300}-\x{1F5FF}\x{1F600}-\x{1F64F}\x{1F680}-\x{1F6FF}\x{1F700}-\x{1F77F}\x{1F780}-\x{1F7FF}\x{1F800}-\x{1F8FF}\x{1F900}-\x{1F9FF}\x{1FA00}-\x{1FA6F}\x{1FA70}-\x{1FAFF}\x{1F3FB}-\x{1F3FF}])",
      "emoji regex is well-formed at compile time");
  return re;
}

// The closing \b rejects other lengths: #12345 gives no match at all, not a cut-down #1234. Words
// made of hex letters, such as #add or #facade, do match, and check_hardcoded_colors sorts some of
// them out by what stands in front.
const Regex& hex_regex() {
  static const Regex re(R"((?i)#(?:[0-9a-f]{8}|[0-9a-f]{6}|[0-9a-f]{4}|[0-9a-f]{3})\b)", "hex regex is well-formed");
  return re;
}

const Regex& rgb_regex() {
  static const Regex re(R"((?i)\brgba?\s*\()", "rgb regex is well-formed");
  return re;
}

const Regex& hsl_regex() {
  static const Regex re(R"((?i)\bhsla?\s*\()", "hsl regex is well-formed");
  return re;
}

const Regex& modern_color_regex() {
  static const Regex re(R"((?i)\b(?:oklch|oklab|color-mix)\s*\()", "modern color regex is well-formed");
  return re;
}

// A named colour has to follow the colon directly: "border-color: red" matches, "border: 1px solid
// red" does not. Black and white are absent from the names, in line with the hex forms that
// is_black_or_white lets through. The \b before lab and lch keeps oklab( and oklch( out of this
// pattern.
const Regex& css_color_value_regex() {
  static const Regex re(
      "(?i)\\b(?:color|background|background-color|border|border-color|outline|outline-color|fill|stroke|caret-color|"
      "accent-color|text-decoration-color|column-rule-color|stop-color|flood-color)\\s*:\\s*(?:red|blue|green|yellow|"
      "orange|purple|pink|violet|indigo|magenta|cyan|teal|lime|maroon|navy|olive|aqua|fuchsia|crimson|gold|coral|"
      "salmon|turquoise|tomato|orchid|plum|brown|gray|grey|silver|lavender|khaki|beige|gainsboro|tan)\\b"
      "|\\b(?:lab|lch|hwb)\\s*\\(",
      "css color value regex is well-formed");
  return re;
}

// A tokens / theme / design-system file: one under such a folder at any
// depth (a top-level `tokens/` too), or a design-token file by name, as the
// design phase asks a project to keep (`design-tokens.css`).
bool is_design_token_path(std::string_view path) {
  const PathFacts::Lease facts(path);
  if (facts->has_folder({"tokens", "theme", "themes", "design-system", "design-tokens", ".storybook", "fixtures",
                         "mocks"}))
    return true;
  // Marks of a story or a test anywhere in the path, a folder's name too.
  for (std::string_view folder_or_name = facts->slashed_lower(); !folder_or_name.empty();) {
    // Tests the rest of the path after each dot in turn: for "src/button.stories.tsx" that is
    // "stories.tsx", which matches. The mark needs a dot on both sides, so a file named just
    // "test.ts" is not exempted here.
    const std::size_t dot = folder_or_name.find('.');
    if (dot == std::string_view::npos) break;
    folder_or_name.remove_prefix(dot + 1);
    if (starts_with_any(folder_or_name, {"stories.", "test.", "spec."})) return true;
  }
  // The name must begin with the mark: design-tokens.css qualifies, my-design-tokens.css does not.
  const std::string_view name = facts->lower_name();
  return name.starts_with("design-tokens.") || name.starts_with("design_tokens.");
}

// Two stars, four musical notes and six check and cross marks, all inside the first range of
// emoji_regex.
bool is_typographic_glyph(char32_t c) {
  return c == 0x2605 || c == 0x2606 || (c >= 0x2669 && c <= 0x266C) || (c >= 0x2713 && c <= 0x2718);
}

// Compares whole lower-case strings, so the caller must pass lowered text. A partly transparent
// form such as #ffffff80 is not listed and counts as a colour.
bool is_black_or_white(std::string_view hex) {
  for (std::string_view v : {"#fff", "#000", "#ffff", "#0000", "#ffffff", "#000000", "#ffffffff", "#000000ff",
                             "#00000000", "#ffffff00"})
    if (hex == v) return true;
  return false;
}

}  // namespace

Decision check_emoji(std::string_view path, std::string_view content) {
  if (!gates::emoji.admits(path, content)) return Decision::pass();
  // Every character of the emoji ranges is encoded with a lead byte E2 or F0.
  if (is_ascii(content) ||
      (content.find('\xE2') == std::string_view::npos && content.find('\xF0') == std::string_view::npos))
    return Decision::pass();
  // Emoji and the exempt glyphs are not ASCII, so the lowered code text (the
  // one the scan shares) holds them at the same places as the code text.
  const SharedText lowered_code = lowered_code_text(content);
  const std::string_view code = lowered_code;
  bool found = false;
  // An exempt glyph continues the scan, so a star followed by a rocket still fires. The first
  // match that is not exempt ends it, since one is enough.
  emoji_regex().for_each(code, [&](const Regex::Match& m) {
    std::size_t pos = m.start;
    if (is_typographic_glyph(decode_at(code, pos))) return true;
    found = true;
    return false;
  });
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-CODE-001",
      cat({"Tolvar: emoji detected in ", extension_of(path), " source file (", path,
           "). Use a declared icon library (Lucide / Heroicons / Tabler) instead of emoji as functional icons. Replace "
           "the emoji before retrying."}));
}

Decision check_hardcoded_colors(std::string_view path, std::string_view content) {
  if (!gates::hardcoded_colors.admits(path, content) || is_design_token_path(path)) return Decision::pass();
  const std::string ext = extension_of(path);
  // Every pattern here ignores case, so it finds the same matches in the
  // lowered code text that the scan shares; only the named-colour label
  // quotes the code as written.
  const SharedText lowered_code = lowered_code_text(content);
  const std::string_view code = lowered_code;
  LabelList found;
  std::size_t hex_count = 0;
  if (contains(code, "#")) hex_regex().for_each(code, [&](const Regex::Match& m) {
    const std::string hex(m.text(code));
    if (is_black_or_white(hex)) return true;
    if (m.start > 0) {
      // With one of these in front, the match belongs to something longer: &#8212; is a character
      // reference whose #8212 looks like a four-digit colour, and page#add is a name with a
      // fragment.
      const char32_t before = char_before(code, m.start);
      if (before == '&' || before == '_' || is_alpha_or_numeric(before)) return true;
      // A three- or four-digit form right after an equals sign and a quote is taken for a fragment
      // link, so href="#add" is skipped, while "#aabbcc" in the same place is kept. The test on
      // m.start keeps the index two places back in range.
      const std::size_t len = m.end - m.start;
      if ((len == 4 || len == 5) && (before == '"' || before == '\'' || before == '`') && m.start >= 2 &&
          code[m.start - 2] == '=')
        return true;
    }
    // add can leave the list as it was, so growth is read from its size. Only labels that enlarge
    // the list count towards the five that end the scan.
    const std::size_t before_add = found.size();
    found.add(hex);
    if (found.size() > before_add) ++hex_count;
    return hex_count < 5;
  });
  // Each pattern runs only when the text holds a word every match contains.
  if (may_hold_any_folded(code, {"rgb"}) && rgb_regex().search(code)) found.add("rgb()/rgba()");
  if (may_hold_any_folded(code, {"hsl"}) && hsl_regex().search(code)) found.add("hsl()/hsla()");
  if (may_hold_any_folded(code, {"oklch", "oklab", "color-mix"})) {
    // Only the first match is named. Its text runs up to the bracket, so the bracket and the
    // blanks before it are cut and "()" is put back: "oklch (" becomes "oklch()".
    if (auto m = modern_color_regex().find(code)) {
      std::string_view name = m->text(code);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '(')) name.remove_suffix(1);
      found.add(std::string(name) + "()");
    }
  }
  // A property added to css_color_value_regex needs a word of its name in this list, or files that
  // hold no other listed word would skip the regex.
  if (ext_in(ext, {"css", "scss", "sass"}) &&
      may_hold_any_folded(code, {"color", "background", "border", "outline", "fill", "stroke", "lab", "lch", "hwb"})) {
    if (auto m = css_color_value_regex().find(code)) {
      // The label quotes the match as written: the same bytes of the code
      // text before lower-casing.
      const std::string written = code_text(content);
      // Joins the words with single spaces, so a match written with a line break after the colon
      // is still quoted on one line, as in 'color: Red'.
      std::string normalised;
      for_each_word(m->text(written), [&](std::string_view word) {
        if (!normalised.empty()) normalised += ' ';
        normalised += word;
      });
      found.add(cat({"hardcoded color '", normalised, "'"}));
    }
  }
  if (found.empty()) return Decision::pass();
  return Decision::fire(
      "QK-CODE-002",
      cat({"Tolvar: hardcoded colors detected in ", path, ": ", found.join(", "),
           ". Use design tokens (CSS vars, theme constants, or Tailwind theme keys) from output/*-uiux.md instead. If "
           "this is a tokens / theme / design-system file, move it under tokens/ or theme/ to exempt the check."}));
}

Decision check_ai_slop(std::string_view path, std::string_view content) {
  if (!gates::ai_slop.admits(path, content) || is_design_token_path(path)) return Decision::pass();
  const SharedText c = lowered_code_text(content);
  // The views point at string literals, which live as long as the program, so they stay valid
  // until they are joined.
  std::vector<std::string_view> tells;
  if (contains_any(c, {"lorem ipsum", "dolor sit amet"})) tells.push_back("Lorem ipsum placeholder text");
  // The two marks need not be near each other: the phrase in a paragraph and an <h1 elsewhere in
  // the file are enough. The gradient tests below combine their words in the same way.
  if (contains(c, "welcome to") && contains_any(c, {"<h1", "<h2", "heading"}))
    tells.push_back("Generic 'Welcome to [App]' heading");
  const bool gradient = contains_any(c, {"linear-gradient", "radial-gradient"});
  if (gradient && contains_any(c, {"#7c3aed", "#8b5cf6", "#a855f7", "#9333ea", "purple", "violet"}) &&
      contains_any(c, {"#ec4899", "#f472b6", "pink", "fuchsia"}))
    tells.push_back("Purple-to-pink gradient (classic AI template pattern)");
  if (gradient && contains_any(c, {"#667eea", "#5a67d8"}) && contains(c, "#764ba2"))
    tells.push_back("Canonical AI hero gradient (#667eea\u2192#764ba2 indigo-purple)");
  if (contains_any(c, {"your code here", "your message here", "your text here", "replace this", "your-api-key-here"}))
    tells.push_back("Unfilled placeholder text");
  if (contains(c, "://example.com")) tells.push_back("example.com placeholder URL (use a real domain)");
  if (contains_any(c, {"test@test.com", "user@example", "john@example"}))
    tells.push_back("Fake placeholder email (use realistic sample data)");
  if (contains(c, "console.log(")) tells.push_back("console.log() debug residue (remove before shipping)");
  if (tells.empty()) return Decision::pass();
  std::string joined;
  for (std::size_t i = 0; i < tells.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += tells[i];
  }
  // Shares its id with check_hardcoded_colors, so only the message tells the two apart.
  return Decision::fire("QK-CODE-002",
                        cat({"Tolvar anti-slop: ", joined, " detected in ", path,
                             ". These patterns make output look AI-generated. Use real content and design tokens from "
                             "output/*-uiux.md."}));
}

}  // namespace tolvar::governance
