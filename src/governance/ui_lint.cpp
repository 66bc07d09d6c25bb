/*
 * Scans the source of a UI file for fixed textual habits and reports each as a finding with a
 * slug, a message and a severity. The entry function turns files away by extension, takes the code
 * text, lowers it once and runs small detectors that return the offending literal or nothing.
 * Matching is substring search plus a few numeric tests, so a detector sees text and knows nothing
 * of selectors or scopes. Detectors keep no state, and their call order is the order of the
 * findings. The font extractor reuses the declaration helpers.
 */
#include "governance/ui_lint.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/text.hpp"
#include "governance/tokenizer.hpp"

namespace tolvar::governance {
namespace {

using Needles = std::initializer_list<std::string_view>;

// Ends a value at a line break, a semicolon or either brace, so a value wrapped over two lines is
// read only up to the first break.
constexpr std::string_view kDefaultTerminators = "\n;{}";

// Entries must be lower case, since they are searched in lowered text. The search is by substring,
// so #6366f1 is also found inside #6366f180.
constexpr std::array<std::string_view, 12> kPurplePalette = {"#6366f1", "#7c3aed", "#8b5cf6", "#a855f7",
                                                             "#9333ea", "#7e22ce", "#6d28d9", "#764ba2",
                                                             "#667eea", "#5a67d8", "#818cf8", "#a78bfa"};
constexpr std::array<std::string_view, 5> kTextClip = {"background-clip: text", "background-clip:text",
                                                       "-webkit-background-clip: text", "-webkit-background-clip:text",
                                                       "bg-clip-text"};
// Leaves out the body, mono and serif properties, so an overused font declared only through one of
// those raises no finding, though extract_fonts lists it.
constexpr std::array<std::string_view, 4> kPrimaryFontNeedles = {"font-family:", "--font-display:", "--font-sans:",
                                                                 "--font-heading:"};
constexpr std::array<std::string_view, 7> kFontNeedles = {"font-family:",   "--font-display:", "--font-sans:",
                                                          "--font-heading:", "--font-body:",   "--font-mono:",
                                                          "--font-serif:"};
// Compared for equality with the whole first family name: "inter" matches, "inter tight" does not.
constexpr std::array<std::string_view, 9> kOverusedFonts = {"inter",      "roboto",  "open sans", "lato",     "montserrat",
                                                            "poppins",    "nunito",  "arial",     "helvetica"};
// Matched as substrings, so "unleash" also counts for "unleashed". The two spellings of game
// changer are separate entries and count as two when a text has both.
constexpr std::array<std::string_view, 17> kBuzzwords = {
    "streamline your", "empower your",     "supercharge",  "unleash",      "leverage the power", "best-in-class",
    "industry-leading", "enterprise-grade", "next-generation", "cutting-edge", "revolutionize",   "game-changer",
    "game changer",    "mission-critical", "world-class",  "seamless experience", "future-proof"};
// The first entry found wins, so "acme corp" must stand before its own prefix "acme co", or the
// message would quote the shorter one.
constexpr std::array<std::string_view, 6> kPlaceholderNames = {"jane doe",  "john doe", "john smith",
                                                               "acme corp", "acme inc", "acme co"};
constexpr std::array<std::string_view, 12> kUiExtensions = {"ts",   "js",   "tsx",  "jsx",  "vue",   "css",
                                                            "scss", "sass", "less", "html", "astro", "svelte"};

bool contains_text(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Unlike std::isdigit, a plain range test is defined for negative char values, so bytes of
// multi-byte characters can be passed directly.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value of a declaration whose needle ends at `from`: the text up to the
// first terminator, or the first `window` bytes (cut at a character start)
// when no terminator follows at all.
std::string_view declaration_value(std::string_view text, std::size_t from, std::string_view terminators,
                                   std::size_t window) {
  const std::string_view rest = text.substr(from);
  const std::size_t stop = rest.find_first_of(terminators);
  // The window does not limit this branch: a 300-byte value that ends in a semicolon comes back
  // whole.
  if (stop != std::string_view::npos) return rest.substr(0, stop);
  return rest.substr(0, text::floor_char_boundary(rest, std::min(window, rest.size())));
}

// Calls visit(position after the needle) for each occurrence, searching on
// after the end of the previous one, until visit returns false.
template <class Visit>
void for_each_occurrence(std::string_view text, std::string_view needle, Visit&& visit) {
  // The needle must not be empty: find would then return the same position again and the loop
  // would not advance while visit returns true.
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return;
    if (!visit(at + needle.size())) return;
    from = at + needle.size();
  }
}

// The two sets apply to their own end only. Stripping goes byte by byte, so both sets must be
// ASCII, or part of a multi-byte character could be cut off.
std::string_view strip_chars(std::string_view s, std::string_view lead, std::string_view trail) {
  while (!s.empty() && lead.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && trail.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// Accepts a string only if all of it is one number: "1.55" gives 1.55, while "1.5px", "ease" and
// an empty string give nothing.
std::optional<double> parse_decimal(std::string_view s) {
  // std::from_chars rejects a leading plus sign, so it is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars stops at the first character it cannot use and still reports success, so the end
  // pointer has to be compared too.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Takes what follows the last dot of the whole path: "src/Card.TSX" gives "tsx". With a dot only
// in a folder name, "v1.2/readme" gives "2/readme", which equals no listed extension.
std::string lowered_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::to_lower_ascii(path.substr(dot + 1));
}

// Tries the entries in table order, not in order of appearance in hay, and returns the table's own
// literal, so the result does not depend on the lifetime of hay.
std::optional<std::string_view> first_table_entry_in(std::string_view hay, auto const& needles) {
  for (std::string_view n : needles)
    if (contains_text(hay, n)) return n;
  return std::nullopt;
}

// The needles run one after the other, so a font-family declaration late in the text is reported
// ahead of an earlier --font-display one.
std::optional<std::string> overused_primary_font(std::string_view lower) {
  std::optional<std::string> found;
  for (std::string_view needle : kPrimaryFontNeedles) {
    for_each_occurrence(lower, needle, [&](std::size_t after) {
      // The opening quote goes before the cut at the comma, the closing one after it. From "open
      // sans", serif the steps leave open sans", serif, then open sans", then open sans, which is
      // in the table.
      std::string_view value = declaration_value(lower, after, "\n;}", 120);
      value = strip_chars(text::trim(value), " \"'", "");
      const std::size_t comma = value.find(',');
      if (comma != std::string_view::npos) value = value.substr(0, comma);
      value = strip_chars(text::trim(value), "\"'", "\"'");
      for (std::string_view font : kOverusedFonts) {
        if (value == font) {
          found = std::string(font);
          // Ends the scan for this needle only; the test after the call ends the outer loop.
          return false;
        }
      }
      return true;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// Collects the numbers x1, y1, x2, y2 of each curve and fires if y1 or y2 leaves the range -0.1 to
// 1.1. The curve (0.68, -0.55, 0.27, 1.55) fires on its second number, while (0.16, 1, 0.3, 1)
// stays inside.
bool has_bounce_easing(std::string_view lower) {
  constexpr std::string_view kNeedle = "cubic-bezier(";
  std::size_t from = 0;
  while (true) {
    const std::size_t at = lower.find(kNeedle, from);
    if (at == std::string_view::npos) return false;
    const std::size_t open = at + kNeedle.size();
    const std::size_t close = lower.find(')', open);
    // With no closing bracket from here on, no later call can be closed either, so the search
    // ends.
    if (close == std::string_view::npos) return false;
    std::vector<double> numbers;
    std::string_view args = lower.substr(open, close - open);
    while (true) {
      const std::size_t comma = args.find(',');
      // An argument that is not a plain number is skipped, which leaves a four-argument curve one
      // short and rules it out below. When no comma is left, substr(0, npos) takes the remainder.
      if (auto n = parse_decimal(text::trim(args.substr(0, comma)))) numbers.push_back(*n);
      if (comma == std::string_view::npos) break;
      args.remove_prefix(comma + 1);
    }
    const auto overshoots = [](double v) { return v > 1.1 || v < -0.1; };
    if (numbers.size() == 4 && (overshoots(numbers[1]) || overshoots(numbers[3]))) return true;
    from = close;
  }
}

// Examines only the first occurrence of each phrase. A "trusted by" with no digit after it does
// not end the function; the other phrases are still tried.
std::optional<std::string> invented_metric(std::string_view lower) {
  const std::size_t trusted = lower.find("trusted by ");
  if (trusted != std::string_view::npos) {
    const std::size_t next = trusted + std::string_view("trusted by ").size();
    // The digit must follow at once: "trusted by 500 teams" qualifies, "trusted by over 500" does
    // not. The bound covers a text that ends with the phrase.
    if (next < lower.size() && is_ascii_digit(lower[next]))
      return std::string(text::trim(text::truncate_chars(lower.substr(trusted), 24)));
  }
  for (std::string_view needle : {"x faster", "% uptime", "% faster", "x more"}) {
    const std::size_t at = lower.find(needle);
    if (at == std::string_view::npos) continue;
    const std::string_view before = lower.substr(0, at);
    std::string_view trimmed = text::trim(before);
    // Only trailing white space counts: keep the start where it was.
    trimmed = before.substr(0, static_cast<std::size_t>(trimmed.data() - before.data()) + trimmed.size());
    if (trimmed.empty() || !is_ascii_digit(trimmed.back())) continue;
    // Backs up to eight bytes to take in the number, and the comparison keeps the unsigned
    // subtraction from wrapping. In "our app is 10x faster" the phrase is at 13, so the quote
    // starts at 5 with "pp is 10x faster".
    const std::size_t start = text::floor_char_boundary(lower, at >= 8 ? at - 8 : 0);
    return std::string(text::trim(text::truncate_chars(lower.substr(start), 20)));
  }
  return std::nullopt;
}

// Needs two hex digits, because it reads two bytes without looking at the size; cream_colour tests
// the digits first. "fa" gives 250.
int hex_byte(std::string_view two) {
  int v = 0;
  std::from_chars(two.data(), two.data() + 2, v, 16);
  return v;
}

std::optional<std::string> cream_colour(std::string_view lower) {
  // Written as a sum, the bound cannot wrap for a text shorter than seven bytes, as size() - 7
  // would.
  for (std::size_t i = 0; i + 7 <= lower.size(); ++i) {
    if (lower[i] != '#') continue;
    // Only six digits are read, so the alpha pair of an eight-digit colour is ignored.
    const std::string_view digits = lower.substr(i + 1, 6);
    if (!std::all_of(digits.begin(), digits.end(), is_hex_digit)) continue;
    const int r = hex_byte(digits.substr(0, 2)), g = hex_byte(digits.substr(2, 2)), b = hex_byte(digits.substr(4, 2));
    // All channels must be light, fall from red to blue and differ a little: #faf5eb is 250, 245,
    // 235 with a gap of 15, so it counts. #fafaf9 has a gap of 1 and #ffffff of 0, so neither
    // does.
    if (r > 208 && g > 208 && b > 208 && r >= g && g >= b && r - b >= 6 && r - b <= 48)
      return "#" + std::string(digits);
  }
  return std::nullopt;
}

// The literal is the em dash in UTF-8, three bytes long, hence the step of 3.
std::size_t count_em_dashes(std::string_view code) {
  std::size_t count = 0;
  for (std::size_t at = code.find("\xE2\x80\x94"); at != std::string_view::npos; at = code.find("\xE2\x80\x94", at + 3))
    ++count;
  return count;
}

// The text "background:" does not occur inside "background-color:", so no declaration is visited
// twice.
std::optional<std::string> pure_surface(std::string_view lower) {
  std::optional<std::string> found;
  for (std::string_view needle : {"background-color:", "background:"}) {
    for_each_occurrence(lower, needle, [&](std::size_t after) {
      const std::string_view value = declaration_value(lower, after, kDefaultTerminators, 120);
      for (std::string_view literal : {"#000000", "#ffffff", "#000", "#fff"}) {
        const std::size_t at = value.find(literal);
        if (at == std::string_view::npos) continue;
        const std::size_t end = at + literal.size();
        // A hex digit right after the literal means a longer colour: #000 inside #000080 and
        // #ffffff inside #ffffff80 are passed over.
        if (end == value.size() || !is_hex_digit(value[end])) {
          found = std::string(literal);
          return false;
        }
      }
      return true;
    });
    if (found) return found;
  }
  return std::nullopt;
}

// Zero stands for no usable number: "clamp(2rem, 4vw, 4rem)" has no leading digit and "1.2.3" does
// not parse, so both fall below the size limits of the caller.
double leading_number(std::string_view value) {
  std::size_t n = 0;
  while (n < value.size() && (is_ascii_digit(value[n]) || value[n] == '.')) ++n;
  return parse_decimal(value.substr(0, n)).value_or(0.0);
}

bool has_display_size(std::string_view lower) {
  bool found = false;
  for_each_occurrence(lower, "font-size:", [&](std::size_t after) {
    const std::string_view value = text::trim(declaration_value(lower, after, kDefaultTerminators, 24));
    if (value.size() >= 2) {
      const double number = leading_number(value);
      // The "em" ending covers "rem" too, so 2em and 2.5rem both qualify. "3rem !important" ends
      // in neither unit and is passed over.
      if ((value.ends_with("px") && number >= 32) || (value.ends_with("em") && number >= 2)) {
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

// Cuts at the first character that text::trim would remove, so both agree on what white space is.
// Leading white space would give an empty word, which is why the caller trims first.
std::string_view first_word(std::string_view value) {
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = pos;
    (void)text::next_code_point(value, pos);
    if (text::trim(value.substr(start, pos - start)).empty()) return value.substr(0, start);
  }
  return value;
}

std::optional<std::string> heavy_display_weight(std::string_view lower) {
  // The size may be anywhere in the text, not just in the rule that sets the weight: one 48px
  // heading makes a bold weight in an unrelated block count.
  const bool display = has_display_size(lower);
  std::optional<std::string> found;
  for_each_occurrence(lower, "font-weight:", [&](std::size_t after) {
    const std::string_view word = first_word(text::trim(declaration_value(lower, after, kDefaultTerminators, 24)));
    // first_word drops what follows, so "800 !important" still matches. These two weights need no
    // display size; bold does, and is reported as 700.
    if (word == "900" || word == "800") found = std::string(word);
    else if (display && (word == "700" || word == "bold")) found = "700";
    return !found;
  });
  return found;
}

// Takes the rule before the message, while DesignFinding stores the message first. Both are
// strings, so a swapped pair would still compile.
void add(std::vector<DesignFinding>& out, std::string rule, std::string message,
         DesignSeverity severity = DesignSeverity::Soft) {
  out.push_back(DesignFinding{std::move(message), std::move(rule), severity});
}

}  // namespace

std::vector<DesignFinding> lint_design_source(std::string_view path, std::string_view content) {
  const std::string ext = lowered_extension(path);
  if (ext.empty() || std::find(kUiExtensions.begin(), kUiExtensions.end(), ext) == kUiExtensions.end()) return {};
  const std::string code = code_text(content);
  // This string owns the bytes that lower views, so it must outlive the detector calls. Findings
  // copy what they quote.
  const std::string lower_text = text::to_lower_ascii(code);
  const std::string_view lower = lower_text;
  std::vector<DesignFinding> out;

  if (auto color = first_table_entry_in(lower, kPurplePalette))
    add(out, "ai-purple",
        "AI-slop indigo/purple `" + std::string(*color) +
            "` \xE2\x80\x94 the single most recognizable AI tell. Commit to a distinctive brand hue from the chosen "
            "design system instead.",
        DesignSeverity::Hard);
  // Both marks are needed, but they may stand anywhere in the file, not in one rule.
  if (first_table_entry_in(lower, kTextClip) && contains_text(lower, "gradient"))
    add(out, "gradient-text",
        "Gradient text (background-clip: text over a gradient) reads as AI-generated \xE2\x80\x94 use a solid token "
        "color for headings.");
  if (auto font = overused_primary_font(lower))
    add(out, "overused-font",
        "`" + *font +
            "` as the primary typeface is an AI default \xE2\x80\x94 pick a distinctive display font (it may remain in "
            "the fallback stack).");
  if (has_bounce_easing(lower))
    add(out, "bounce-easing",
        "Bounce/elastic easing (overshooting cubic-bezier) reads as toy-like \xE2\x80\x94 use a crafted ease-out such "
        "as cubic-bezier(0.16, 1, 0.3, 1).");
  std::string phrases;
  std::size_t buzz = 0;
  // An entry counts once however often it occurs, so "unleash" ten times gives 1 and stays below
  // the limit of two.
  for (std::string_view word : kBuzzwords) {
    if (!contains_text(lower, word)) continue;
    if (buzz++ > 0) phrases += ", ";
    phrases += word;
  }
  if (buzz >= 2)
    add(out, "buzzwords",
        "Generic marketing buzzwords (" + phrases +
            ") \xE2\x80\x94 write product-specific copy that names the real benefit.");
  if (auto metric = invented_metric(lower))
    add(out, "invented-metrics",
        "Invented metric \"" + *metric +
            "\" \xE2\x80\x94 never ship unverifiable stats; use real numbers or remove the claim.");
  if (auto color = cream_colour(lower))
    add(out, "cream-band",
        "AI cream/beige surface `" + *color +
            "` \xE2\x80\x94 a templated warm off-white. Use the chosen system's surface token (a near-white with the "
            "brand's own slight temperature).");
  if (const std::size_t dashes = count_em_dashes(code); dashes >= 5)
    add(out, "em-dash-overuse",
        std::to_string(dashes) + " em-dashes \xE2\x80\x94 overuse reads as machine-written; prefer periods/commas.");
  if (auto name = first_table_entry_in(lower, kPlaceholderNames))
    add(out, "placeholder-name",
        "Placeholder identity \"" + std::string(*name) + "\" \xE2\x80\x94 use realistic, product-specific names.");
  if (auto color = pure_surface(lower))
    add(out, "pure-bw-surface",
        "Pure `" + *color +
            "` as a surface fill \xE2\x80\x94 reads as a default template. Use an off-black / off-white with a faint "
            "brand tint (e.g. #0a0a0b / #fafaf9).");
  // The message literal is split after \xA4 because a hex escape takes in all hex digits that
  // follow it: joined to 600 it would be read as one oversized escape.
  if (auto weight = heavy_display_weight(lower))
    add(out, "heavy-display-weight",
        "Display weight `" + *weight +
            "` \xE2\x80\x94 shipped systems cap display type at \xE2\x89\xA4" "600 for editorial air. Lower the weight "
            "and let size/tracking carry hierarchy.");
  return out;
}

// Works on the text as given, with no extension test and no code_text step. Names are ordered by
// needle, then by position. The parameter can share its name with the namespace, because a name
// before :: is looked up only among namespaces, types and templates.
std::vector<std::string> extract_fonts(std::string_view text) {
  const std::string lower_text = text::to_lower_ascii(text);
  const std::string_view lower = lower_text;
  std::vector<std::string> fonts;
  for (std::string_view needle : kFontNeedles) {
    for_each_occurrence(lower, needle, [&](std::size_t after) {
      std::string_view value = declaration_value(lower, after, kDefaultTerminators, 160);
      while (true) {
        const std::size_t comma = value.find(',');
        // Pieces are cleaned one by one, so "Inter", sans-serif gives inter and sans-serif;
        // generic families are kept.
        std::string_view piece = strip_chars(text::trim(value.substr(0, comma)), " \"'`", " \"'`");
        if (!piece.empty() && piece.size() < 40 && !contains_text(piece, "var(") && !contains_text(piece, "$") &&
            std::find(fonts.begin(), fonts.end(), piece) == fonts.end())
          fonts.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
      }
      return true;
    });
  }
  return fonts;
}

}  // namespace tolvar::governance
