#include "governance/frontend_checks.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "governance/blanking.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

constexpr std::string_view kCommentPrefixes[] = {"//", "*", "/*"};

// One hit per needle contained in a blanked, non-comment line.
std::size_t count_needle_hits_per_line(std::string_view content, Needles needles) {
  std::size_t hits = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, kCommentPrefixes)) return;
    const std::string_view blanked = scratch.blank(line);
    for (auto n : needles)
      if (contains(blanked, n)) ++hits;
  });
  return hits;
}

bool is_cjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

bool has_cjk(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (is_cjk(decode_at(text, pos))) return true;
  }
  return false;
}

// Whether has_cjk can hold anywhere in `text`: a character of U+4E00 to
// U+9FFF begins with a byte E4 to E9, or F0 in an over-long four-byte form
// (which the lenient decoder still reads as a character).
bool may_hold_cjk(std::string_view text) {
  // Most source text is ASCII throughout, which one pass in blocks shows.
  if (is_ascii(text)) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of ASCII go eight bytes at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i++]);
    if ((c >= 0xE4 && c <= 0xE9) || c == 0xF0) return true;
  }
  return false;
}

bool is_ident_char(char32_t c) { return c == '_' || is_alpha_or_numeric(c); }

// Finds the brace that opens a catch body: the first '{' at or after a
// position whose parenthesis depth (counted from the start of the text) is
// at most the depth there. A keyword whose walk finds none is dropped and the
// scan goes on one character later, so repeated failing walks to the end
// would be quadratic: after the first failure an index of the braces with
// the smallest depth among the braces from each one on answers at once.
// Positions asked about never decrease, so one cursor gives their depths.
class BodyBraceFinder {
 public:
  explicit BodyBraceFinder(std::string_view text) : text_(text) {}

  // The body brace at or after `from`, or npos.
  std::size_t operator()(std::size_t from) {
    if (!indexed_) {
      std::int64_t parens = 0;
      for (std::size_t i = from; i < text_.size(); ++i) {
        if (text_[i] == '(') ++parens;
        else if (text_[i] == ')') --parens;
        else if (text_[i] == '{' && parens <= 0) return i;
      }
      index_braces();
      return std::string_view::npos;
    }
    const std::int64_t depth = depth_at(from);
    if (from < asked_) next_brace_ = 0;
    asked_ = from;
    while (next_brace_ < braces_.size() && braces_[next_brace_].position < from) ++next_brace_;
    if (next_brace_ == braces_.size() || min_depth_from_[next_brace_] > depth) return std::string_view::npos;
    std::size_t b = next_brace_;
    while (braces_[b].depth > depth) ++b;
    return braces_[b].position;
  }

 private:
  struct Brace {
    std::size_t position;
    std::int64_t depth;
  };

  void index_braces() {
    std::int64_t depth = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (text_[i] == '(') ++depth;
      else if (text_[i] == ')') --depth;
      else if (text_[i] == '{') braces_.push_back({i, depth});
    }
    min_depth_from_.resize(braces_.size());
    for (std::size_t b = braces_.size(); b-- > 0;)
      min_depth_from_[b] = b + 1 < braces_.size() ? std::min(braces_[b].depth, min_depth_from_[b + 1]) : braces_[b].depth;
    indexed_ = true;
  }

  // The parenthesis depth before byte `at`.
  std::int64_t depth_at(std::size_t at) {
    if (at < cursor_) cursor_ = cursor_depth_ = 0;
    for (; cursor_ < at; ++cursor_) {
      if (text_[cursor_] == '(') ++cursor_depth_;
      else if (text_[cursor_] == ')') --cursor_depth_;
    }
    return cursor_depth_;
  }

  std::string_view text_;
  bool indexed_ = false;
  std::vector<Brace> braces_;
  std::vector<std::int64_t> min_depth_from_;  // the smallest depth of braces_[b..]
  std::size_t asked_ = 0;                    // the last position asked about
  std::size_t next_brace_ = 0;               // the first brace at or after it
  std::size_t cursor_ = 0;
  std::int64_t cursor_depth_ = 0;
};

}  // namespace

Decision check_db_driver_in_frontend(std::string_view path, std::string_view content) {
  if (!gates::db_driver_in_frontend.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  std::string_view needle = first_contained(
      c, {"from \"pg\"", "require(\"pg\")", "from 'pg'", "require('pg')", "from \"mongoose\"", "require(\"mongoose\")",
          "from 'mongoose'", "require('mongoose')", "from \"mysql", "require(\"mysql", "from 'mysql", "require('mysql",
          "from \"mongodb\"", "require(\"mongodb\")", "from 'mongodb'", "require('mongodb')", "from \"redis\"",
          "require(\"redis\")", "from 'redis'", "require('redis')", "createconnection", "createclient(\"pg"});
  if (needle.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-004",
      cat({"Tolvar: database driver in frontend code (QK-SEC-004). `", path, "` imports `", needle,
           "` — a database driver must NEVER ship to the browser bundle (it leaks credentials and bypasses your API "
           "layer). Move DB access to a server route/API handler; the frontend should call your REST/GraphQL "
           "endpoints instead."}));
}

Decision check_ts_any_type(std::string_view path, std::string_view content) {
  // Blanking only turns characters into spaces, so every needle's "any" must
  // already be in the raw text; without it no line can count.
  if (!gates::ts_any_type.admits(path, content)) return Decision::pass();
  std::size_t n = count_needle_hits_per_line(content, {": any", " as any", "<any>", ": any[", ": any,", ": any;", ": any)"});
  if (n == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-001",
      cat({"Tolvar: `any` type banned in TypeScript (QK-ARCH-001). `", path, "` uses `any` (", std::to_string(n),
           " occurrence", plural(n),
           "). `any` disables the type checker — use `unknown` + a narrowing guard, or a concrete type. Example: "
           "`function f(x: unknown) { if (typeof x === \"string\") {...} }`."}));
}

Decision check_loose_array_type(std::string_view path, std::string_view content) {
  // Blanking turns characters into spaces only, so the blank-free parts of the
  // needles must stand in the content as written.
  if (!gates::loose_array_type.admits(path, content)) return Decision::pass();
  std::size_t n = count_needle_hits_per_line(content, {"Array<any>", "Array<object>", ": object[]", ": {}[]"});
  if (n == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-008",
      cat({"Tolvar: loose array type banned (QK-ARCH-008). `", path, "` uses a loose array/object type (",
           std::to_string(n), " hit", plural(n),
           ") like `any[]` or `Array<any>` — element access returns `any`, defeating the type checker. Use a concrete "
           "element type: `string[]`, `User[]`, or `Array<Result<T, E>>`."}));
}

Decision check_non_null_assertion(std::string_view path, std::string_view content) {
  if (!gates::non_null_assertion.admits(path, content)) return Decision::pass();
  std::size_t n = count_needle_hits_per_line(content, {"!.", ")!.", "]!."});
  if (n == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-004",
      cat({"Tolvar: non-null assertion `!` banned (QK-ARCH-004). `", path, "` uses `", std::to_string(n),
           "` non-null assertion", plural(n),
           " (`x!`). If the value IS null at runtime the app crashes with no recovery. Use optional chaining "
           "`x?.prop` or an explicit guard: `if (!x) return;`."}));
}

Decision check_debug_residue(std::string_view path, std::string_view content) {
  if (!gates::debug_residue.admits(path, content)) return Decision::pass();
  struct Row {
    std::string_view needle, label;
  };
  static constexpr Row kRows[] = {{"console.log", "console.log"},     {"console.debug", "console.debug"},
                                  {"console.trace", "console.trace"}, {"debugger;", "debugger"},
                                  {"debugger ", "debugger"},          {"print(\"", "print(\"...\")"},
                                  {"print(f\"", "print(f\"...\")"}};
  LabelList labels;
  std::size_t hits = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    std::string_view t = trim_start(line);
    if (starts_with_any(t, {"//", "#", "*", "/*"})) return;
    const std::string_view l = scratch.lower(t);
    if (contains_any(l, {"if (debug", "if(debug", "if (__dev"})) return;
    // A server says where it listens on purpose; that line is no debug residue.
    if (is_startup_notice(l)) return;
    for (const auto& row : kRows) {
      if (contains(t, row.needle)) {
        ++hits;
        labels.add(row.label);
      }
    }
  });
  if (hits == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-002",
      cat({"Tolvar: debug residue in source (QK-ARCH-002). `", path, "` contains leftover ", labels.join(" / "),
           " statement", plural(labels.size()), " (", std::to_string(hits), " hit", plural(hits),
           "). Remove debug output before shipping — it can log secrets and bloats the bundle. Keep it behind a `if "
           "(DEBUG)` guard or use a logger that respects `NODE_ENV`."}));
}

Decision check_swallowed_catch(std::string_view path, std::string_view content) {
  // Blanking only turns characters into spaces, so a keyword in the blanked
  // text stands in the content too.
  if (!gates::swallowed_catch.admits(path, content)) return Decision::pass();
  const std::string text = blank_string_literals(content);
  const std::size_t n = text.size();
  BodyBraceFinder find_body(text);

  std::size_t count = 0;
  std::size_t pos = 0;
  while ((pos = text.find("catch", pos)) != std::string::npos) {
    if (pos > 0 && is_ident_char(char_before(text, pos))) {
      pos += 1;
      continue;
    }
    const std::size_t open = find_body(pos + 5);
    if (open == std::string::npos) {
      pos += 1;
      continue;
    }
    // Body up to the matching '}' (nesting braces); unclosed runs to the end.
    std::size_t close = open + 1;
    long braces = 1;
    for (; close < n; ++close) {
      if (text[close] == '{') ++braces;
      else if (text[close] == '}' && --braces == 0) break;
    }
    std::string_view body = std::string_view(text).substr(open + 1, close - open - 1);
    bool swallowed = true;
    for_each_line(body, [&](std::string_view raw) {
      std::string_view line = trim_both(raw);
      if (line.empty() || line.front() == '{' || line.front() == '}') return;
      // Comment lines are dropped too: a body of comments only still swallows the error.
      if (starts_with_any(line, {"//", "*", "/*"})) return;
      if (line.starts_with("console.") || line.starts_with("console ")) return;
      if (line == "return;" || line == "return null;" || line == "return undefined;") return;
      swallowed = false;
    });
    if (swallowed) ++count;
    pos = close + 1;
  }
  if (count == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-006",
      cat({"Tolvar: bare/swallowed catch block (QK-ARCH-006). `", path, "` has ", std::to_string(count), " catch block",
           plural(count),
           " that swallow errors without recovery. An empty or log-only catch hides bugs in production. Either "
           "rethrow (`throw e`), handle the error, or add a comment explaining why it's intentionally ignored."}));
}

Decision check_api_error_response(std::string_view path, std::string_view content) {
  if (!file_name_of(path).starts_with("route.") &&
      !contains_any(content, {"NextResponse", "export async function POST", "export async function GET"}))
    return Decision::pass();
  if (!contains(content, ".json(") || contains(content, "catch") ||
      contains_any(content, {"status: 4", "status: 5", ".status(4", ".status(5"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-003",
      cat({"Tolvar: API route missing error response (QK-ARCH-003). `", path,
           "` is an API handler that returns JSON but has no `catch` block and never sets a 4xx/5xx status. Wrap the "
           "handler body in try/catch and return a structured error on failure: `catch (e) { return "
           "NextResponse.json({ error: \"...\" }, { status: 500 }) }`."}));
}

Decision check_api_input_validation(std::string_view path, std::string_view content) {
  if (!file_name_of(path).starts_with("route.") &&
      !contains_any(content, {"NextResponse", "export async function POST", "export async function PUT",
                              "export async function PATCH"}))
    return Decision::pass();
  const bool reads_body = contains_any(content, {"req.body", "req.json()", "request.json()", "await request.json",
                                                 "await req.json", "ctx.request.body", "ctx.req.body"});
  const bool validates = contains_any(
      content, {"zod", "safeParse", ".parse(", "joi", "schema.validate", "yup", "assert(", "typeof ", "if (!"});
  if (!reads_body || validates) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-007",
      cat({"Tolvar: API handler missing input validation (QK-ARCH-007). `", path,
           "` reads the request body without validating it. Unvalidated input causes crashes, injection, and data "
           "corruption. Validate with a schema: `const parsed = Schema.safeParse(await request.json()); if "
           "(!parsed.success) return NextResponse.json({error: parsed.error}, {status: 400});`."}));
}

Decision check_error_boundary(std::string_view path, std::string_view content) {
  const std::string_view name = file_name_of(path);
  bool root = false;
  for (auto r : {"App.tsx", "App.jsx", "_app.tsx", "_app.jsx", "main.tsx", "main.jsx", "index.tsx", "index.jsx",
                 "layout.tsx", "layout.jsx"})
    if (name == r) root = true;
  if (!root) return Decision::pass();
  if (!contains_any(content, {"return", "=>"}) ||
      contains_any(content, {"ErrorBoundary", "errorElement", "componentError"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-005",
      cat({"Tolvar: root component missing ErrorBoundary (QK-ARCH-005). `", path,
           "` is an app root that renders without an `<ErrorBoundary>` wrapper. A render crash shows a blank white "
           "screen in production. Wrap the app tree: `<ErrorBoundary fallback={<Crash />}>{<App />}</ErrorBoundary>`."}));
}

Decision check_hardcoded_ui_string(std::string_view path, std::string_view content) {
  if (!gates::hardcoded_ui_string.admits(path, content)) return Decision::pass();
  if (contains_any(content, {"react-intl", "i18next", "useTranslation", "FormattedMessage", "@formatjs", "vue-i18n",
                             "$t("}))
    return Decision::pass();
  // Both ways of showing interface text need a CJK character on the line.
  if (!may_hold_cjk(content)) return Decision::pass();
  bool found = false;
  for_each_line(content, [&](std::string_view line) {
    if (found || is_comment_line(line, kCommentPrefixes)) return;
    if (contains(line, ">") && contains(line, "<") && has_cjk(line)) {
      found = true;
      return;
    }
    for (std::string_view opener :
         {"placeholder=\"", "placeholder='", "label=\"", "label='", "title=\"", "title='"}) {
      std::size_t at = line.find(opener);
      if (at == std::string_view::npos) continue;
      std::size_t value_start = at + opener.size();
      std::size_t close = line.find(opener.back(), value_start);
      if (close == std::string_view::npos) continue;
      if (has_cjk(line.substr(value_start, close - value_start))) {
        found = true;
        return;
      }
    }
  });
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-009",
      cat({"Tolvar: hardcoded UI string without i18n (QK-ARCH-009). `", path,
           "` has CJK user-facing text but no i18n import. A commercial product must localize UI strings. Wrap text "
           "with `<FormattedMessage>` / `t(\"key\")` from react-intl or i18next, and move the string to a locale file. "
           "(If this file is a test or demo, disable this clause in .tolvar/rules.toml.)"}));
}

namespace {

// Whether text holds something a reader sees once its tags are removed:
// any character but white space and the braces of a template expression.
bool holds_visible_text(std::string_view markup) {
  bool in_tag = false;
  std::size_t pos = 0;
  while (pos < markup.size()) {
    const char32_t c = decode_at(markup, pos);
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag && !(is_white_space(c) || c == '{' || c == '}' || c == '/')) return true;
  }
  return false;
}

// Whether a `<button …>…</button>` starting at `at` of the lowered text has
// an accessible name: an `aria-label`/`aria-labelledby` or `title` on the
// tag, or visible text anywhere inside it (in a nested `<span>`, on the
// following lines).
bool button_is_named(std::string_view lowered, std::size_t at) {
  const std::size_t gt = lowered.find('>', at);
  if (gt == std::string_view::npos) return false;
  const std::string_view tag = lowered.substr(at, gt - at);
  if (contains_any(tag, {"aria-label", "title="})) return true;
  const std::size_t close = lowered.find("</button", gt + 1);
  const std::string_view inner =
      lowered.substr(gt + 1, close == std::string_view::npos ? std::string_view::npos : close - gt - 1);
  return holds_visible_text(inner);
}

}  // namespace

Decision check_accessibility(std::string_view path, std::string_view content) {
  if (!gates::accessibility.admits(path, content)) return Decision::pass();
  const SharedText folded = lowered(content);
  const std::string_view lowered_content = folded.view();
  if (!contains_any(lowered_content, {"<img", "<button"})) return Decision::pass();
  LabelList issues;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    const std::string_view l = scratch.lower(line);
    if (contains(l, "<img") && !contains(l, "alt=")) issues.add("<img> missing alt");
  });
  for (std::size_t at = lowered_content.find("<button"); at != std::string_view::npos;
       at = lowered_content.find("<button", at + 1)) {
    if (!button_is_named(lowered_content, at)) issues.add("<button> missing accessible name");
  }
  if (issues.empty()) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-010",
      cat({"Tolvar: accessibility (a11y) violation (QK-ARCH-010). `", path, "` has ", issues.join(" / "),
           " — a commercial product must be screen-reader accessible. Add `alt=\"description\"` to images, and ensure "
           "buttons have visible text or `aria-label`."}));
}

Decision check_inline_style(std::string_view path, std::string_view content) {
  if (!gates::inline_style.admits(path, content)) return Decision::pass();
  std::size_t hits = 0;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"//", "*"})) return;
    if (contains(line, "style={{") || contains(line, "style=\"")) ++hits;
  });
  if (hits == 0) return Decision::pass();
  return Decision::fire(
      "QK-CODE-003",
      cat({"Tolvar: inline style banned (QK-CODE-003). `", path, "` uses inline styles (", std::to_string(hits), " hit",
           plural(hits),
           ") — they bypass the design system and make theming impossible. Use a CSS class (`className=\"btn\"`), CSS "
           "module, or a Tailwind utility instead. Move one-off values to a `.css` file referencing design tokens."}));
}

}  // namespace tolvar::governance
