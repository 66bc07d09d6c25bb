#include "governance/frontend_checks.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "governance/blanking.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

const Needles kTsExt = {"ts", "tsx"};
const Needles kCommentPrefixes = {"//", "*", "/*"};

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

bool is_ident_char(char32_t c) { return c == '_' || is_alpha_or_numeric(c); }

}  // namespace

Decision check_db_driver_in_frontend(std::string_view path, std::string_view content) {
  if (!ext_in(extension_of(path), {"jsx", "tsx", "vue", "html", "astro", "svelte"})) return Decision::pass();
  const std::string c = lower(content);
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
  if (!ext_in(extension_of(path), kTsExt)) return Decision::pass();
  // Blanking only turns characters into spaces, so every needle's "any" must
  // already be in the raw text; without it no line can count.
  if (!contains(content, "any")) return Decision::pass();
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
  if (!ext_in(extension_of(path), kTsExt)) return Decision::pass();
  if (!contains_any(content, {"Array<", "object[]", "{}[]"})) return Decision::pass();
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
  if (!ext_in(extension_of(path), kTsExt)) return Decision::pass();
  if (!contains(content, "!.")) return Decision::pass();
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
  if (!ext_in(extension_of(path), {"js", "ts", "py", "rb", "go", "rs", "kt", "jsx", "tsx", "php", "vue", "java",
                                   "swift", "svelte"}))
    return Decision::pass();
  if (!contains_any(content, {"console.log", "console.debug", "console.trace", "debugger", "print(\"", "print(f\""}))
    return Decision::pass();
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
  if (!ext_in(extension_of(path), {"js", "ts", "jsx", "tsx"})) return Decision::pass();
  const std::string text = blank_string_literals(content);
  const std::size_t n = text.size();

  // A keyword whose walk finds no body brace is dropped and the scan goes on
  // one character later; repeated failing walks would be quadratic. After the
  // first failure, prefix paren depths and suffix minima of the depth at each
  // '{' answer "is there a brace at depth <= D(k) after k" in O(1).
  std::vector<std::int32_t> depth;
  std::vector<std::int32_t> min_brace_depth;
  constexpr std::int32_t kNone = INT32_MAX;
  auto index_braces = [&] {
    depth.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i)
      depth[i + 1] = depth[i] + (text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0);
    min_brace_depth.assign(n + 1, kNone);
    for (std::size_t i = n; i-- > 0;)
      min_brace_depth[i] = std::min(min_brace_depth[i + 1], text[i] == '{' ? depth[i] : kNone);
  };
  // The body brace after byte `from`, or npos.
  auto find_body = [&](std::size_t from) -> std::size_t {
    if (!depth.empty()) {
      if (min_brace_depth[from] > depth[from]) return std::string::npos;
      std::size_t open = from;
      while (!(text[open] == '{' && depth[open] <= depth[from])) ++open;
      return open;
    }
    long parens = 0;
    for (std::size_t i = from; i < n; ++i) {
      if (text[i] == '(') ++parens;
      else if (text[i] == ')') --parens;
      else if (text[i] == '{' && parens <= 0) return i;
    }
    index_braces();
    return std::string::npos;
  };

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
  if (!ext_in(extension_of(path), {"jsx", "tsx", "vue", "svelte"})) return Decision::pass();
  if (contains_any(content, {"react-intl", "i18next", "useTranslation", "FormattedMessage", "@formatjs", "vue-i18n",
                             "$t("}))
    return Decision::pass();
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

Decision check_accessibility(std::string_view path, std::string_view content) {
  if (!ext_in(extension_of(path), {"html", "jsx", "tsx", "vue"})) return Decision::pass();
  if (!contains_any(lower(content), {"<img", "<button"})) return Decision::pass();
  LabelList issues;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    const std::string_view l = scratch.lower(line);
    if (contains(l, "<img") && !contains(l, "alt=")) issues.add("<img> missing alt");
    std::size_t at = l.find("<button");
    if (at == std::string::npos) return;
    std::string_view rest = line.substr(at);
    if (contains(rest, "aria-label")) return;
    std::size_t gt = rest.find('>');
    bool missing = gt == std::string_view::npos;
    if (!missing) {
      std::string_view after = trim_both(rest.substr(gt + 1));
      while (!after.empty() && after.front() == '{') after.remove_prefix(1);
      while (!after.empty() && after.front() == '/') after.remove_prefix(1);
      after = trim_both(after);
      missing = true;
      std::size_t pos = 0;
      while (pos < after.size()) {
        char32_t c = decode_at(after, pos);
        if (!(is_white_space(c) || c == '<' || c == '{' || c == '}')) {
          missing = false;
          break;
        }
      }
    }
    if (missing) issues.add("<button> missing accessible name");
  });
  if (issues.empty()) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-010",
      cat({"Tolvar: accessibility (a11y) violation (QK-ARCH-010). `", path, "` has ", issues.join(" / "),
           " — a commercial product must be screen-reader accessible. Add `alt=\"description\"` to images, and ensure "
           "buttons have visible text or `aria-label`."}));
}

Decision check_inline_style(std::string_view path, std::string_view content) {
  if (!ext_in(extension_of(path), {"html", "jsx", "tsx", "vue"})) return Decision::pass();
  if (!contains_any(content, {"style={{", "style=\""})) return Decision::pass();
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
