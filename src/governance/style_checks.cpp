/*
 * Flags habits in web front-end source by searching its text, without parsing it. Each check
 * stands alone: it asks its gate whether the path and content concern it, looks for telling
 * substrings in the whole text or line by line, and returns either a pass or a finding with its
 * clause and advice. No state passes between checks, so they can run in any order. In the
 * whole-file checks a guarding word counts wherever it stands, even far from the code it seems to
 * guard. Some line checks count hits and stay silent below a threshold.
 */
#include "governance/style_checks.hpp"

#include <array>

#include "governance/blanking.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Only an example for the two messages of check_post_message_origin; the content is never compared
// with it.
constexpr std::string_view kAppOrigin = "https://app.example.com";

// Looks anywhere in the path: `a.test.ts` and `a.spec.js` match, `tests/a.js` does not. Only the
// var and loose equality checks make this exception.
bool is_test_file(std::string_view path) { return contains(path, ".test.") || contains(path, ".spec."); }

}  // namespace

// Counts lines, so two wildcard imports on one line are one. Two such lines pass and the third
// makes a finding. The search is case-sensitive.
Decision check_wildcard_imports(std::string_view path, std::string_view content) {
  if (!gates::wildcard_imports.admits(path, content)) return Decision::pass();
  std::size_t count = 0;
  for_each_line(content, [&](std::string_view line) {
    if (contains(line, "import * as") || contains(line, "import * from")) ++count;
  });
  if (count < 3) return Decision::pass();
  return Decision::fire(
      "QK-CODE-010",
      cat({"Tolvar: wildcard imports break tree-shaking (QK-CODE-010). `", path, "` has ", std::to_string(count),
           " `import *` statements — this prevents bundlers from removing unused code, bloating the bundle. Use named "
           "imports: `import { formatDate, parseDate } from './utils'`."}));
}

// Counts lines that begin with `var` after their indentation. `var a, b;` is one, and `for (var i
// = 0; ...)` is none because the line begins with `for`. As with wildcard imports, fewer than
// three pass.
Decision check_var_declarations(std::string_view path, std::string_view content) {
  if (!gates::var_declarations.admits(path, content) || is_test_file(path)) return Decision::pass();
  std::size_t count = 0;
  for_each_line(content, [&](std::string_view line) {
    std::string_view t = trim_start(line);
    if (t.starts_with("var ") || t.starts_with("var\t")) ++count;
  });
  if (count < 3) return Decision::pass();
  return Decision::fire(
      "QK-CODE-011",
      cat({"Tolvar: var declarations banned (QK-CODE-011). `", path, "` has ", std::to_string(count),
           " `var` declarations — `var` has function-scoped hoisting causing subtle bugs. Use `const` for values that "
           "never change, and `let` for reassignable variables. Both are block-scoped."}));
}

Decision check_loose_equality(std::string_view path, std::string_view content) {
  // Counted tokens end in "==" or are "!="; blanking never creates '='.
  if (!gates::loose_equality.admits(path, content) || is_test_file(path)) return Decision::pass();
  std::size_t count = 0;
  // Declared outside the callback so that one scratch serves all the lines.
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    // Tested on the line as written, before blanking, and a comment line adds nothing to the
    // count.
    if (is_comment_line(line, {"//", "*", "/*"})) return;
    const std::string_view b = scratch.blank(line);
    for_each_word(b, [&](std::string_view token) {
      // An operator that stands alone as a token is the plain case, as in `a == b`.
      if (token == "==" || token == "!=") {
        ++count;
      } else if (token.size() > 2 && token.ends_with("==") && !token.ends_with("===") && !token.ends_with("!==")) {
        ++count;
      }
    });
  });
  // Four uses are needed for a finding, one more than for imports and `var`.
  if (count < 4) return Decision::pass();
  return Decision::fire(
      "QK-CODE-012",
      cat({"Tolvar: loose equality banned (QK-CODE-012). `", path, "` uses `==`/`!=` (", std::to_string(count),
           "x) — these perform type coercion causing subtle bugs (`0 == ''` is true). Use strict equality `===`/`!==` "
           "instead."}));
}

Decision check_effect_deps(std::string_view path, std::string_view content) {
  // A finding needs a hook line and "[])" (which holds no blank, so the
  // blanks that join a window's lines cannot make it).
  if (!gates::effect_deps.admits(path, content)) return Decision::pass();
  if (!contains(content, "[])"))
    return Decision::pass();
  // The lines stream through a window of the last four; a hook line is
  // judged once its window is complete (or the text ends).
  constexpr std::size_t kWindow = 4;
  // A ring of views that are kept after the callback that received them has returned, so the lines
  // must point into the content and not into a buffer that is reused.
  std::array<std::string_view, kWindow> recent;  // recent[(i) % kWindow] is line i
  std::size_t read = 0;
  std::string window;
  // Judges the window that starts at line `first`. That line must be among the last four read, as
  // older slots have been overwritten. Only a hook on the first line counts; a hook further down
  // gets its own turn when its line becomes the first.
  const auto judge = [&](std::size_t first) {
    if (!contains_any(recent[first % kWindow], {"useEffect(", "useMemo(", "useCallback("})) return false;
    window.clear();
    // The bound on `read` shortens the window at the end of the text, where fewer than four lines
    // are left.
    for (std::size_t k = first; k < read && k < first + kWindow; ++k) {
      // The blank lets a match cross a line end: a line ending in "," followed by a line starting
      // with "[])" gives ", [])".
      if (k > first) window += ' ';
      window += recent[k % kWindow];
    }
    // Both must be in the same window: the empty dependency list and a word that hints at state.
    // The hints are case-sensitive substrings, so `userId` counts through "user".
    return contains_any(window, {", [])", ",[])"}) &&
           contains_any(window, {"state", "props", "user", "data", "count", "items", "form", "value"});
  };
  bool found = false;
  for_each_line(content, [&](std::string_view line) {
    // After a find the remaining lines are still delivered but ignored.
    if (found) return;
    recent[read % kWindow] = line;
    ++read;
    if (read >= kWindow) found = judge(read - kWindow);
  });
  // Judges the lines whose windows the end of the text cut short. With ten lines the stream has
  // judged 0 to 6 and this loop takes 7 to 9; with two lines it starts at 0; with none it does not
  // run.
  for (std::size_t first = read >= kWindow ? read - kWindow + 1 : 0; first < read && !found; ++first)
    found = judge(first);
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-058",
      cat({"Tolvar: empty deps array with state references (QK-ARCH-058). `", path,
           "` has a React hook with `[]` deps that references state/props — the callback captures stale values on "
           "re-render. List the dependencies: `useEffect(() => {...}, [userId, data])`."}));
}

// The gate alone decides; there is no further test, so what counts as a finding is changed in the
// gate.
Decision check_document_cookie(std::string_view path, std::string_view content) {
  if (!gates::document_cookie.admits(path, content)) return Decision::pass();
  return Decision::fire(
      "QK-SEC-031",
      cat({"Tolvar: document.cookie access in frontend (QK-SEC-031). `", path,
           "` reads `document.cookie` — this means session cookies are not HttpOnly, so any XSS can steal them. Set "
           "cookies with `httpOnly: true` on the server and access them via server-side APIs. The client should never "
           "need to read auth cookies directly."}));
}

Decision check_untyped_props(std::string_view path, std::string_view content) {
  if (!gates::untyped_props.admits(path, content)) return Decision::pass();
  // The literals searched in this copy have to be lower case, here and in the other checks that
  // use lowered: `React.FC` is found as "react.fc".
  const SharedText c = lowered(content);
  // Needs a use of props and no sign of typing. One `interface` or `PropTypes` in the file quiets
  // the check for the components beside it too.
  if (!contains_any(c, {"({ props }", "(props)", "props."}) ||
      contains_any(c, {"proptypes", "interface ", "type props", "fc<", "react.fc"}))
    return Decision::pass();
  return Decision::fire(
      "QK-CODE-013",
      cat({"Tolvar: untyped component props (QK-CODE-013). `", path,
           "` uses `props` without PropTypes or a TypeScript interface — wrong prop types crash at runtime with no "
           "warning. Either rename to `.tsx` and type the props: `type Props = { title: string }`, or add "
           "`Component.propTypes = { title: PropTypes.string }`."}));
}

Decision check_window_open(std::string_view path, std::string_view content) {
  if (!gates::window_open.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // The openings match by prefix, so `window.open(targetUrl)` is found through
  // "window.open(target", while a quoted fixed address matches none of them. Any of the validating
  // calls in the second list then makes the file pass.
  if (!contains_any(c, {"window.open(url", "window.open(target", "window.open(link", "window.open(href",
                        "window.open(redirect", "window.open(`", "window.open(${", "window.open(req."}) ||
      contains_any(c, {"startswith", "includes(", "match(", "url.parse", "new url(", "isvalid", "allowlist"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-059",
      cat({"Tolvar: window.open with unvalidated URL (QK-ARCH-059). `", path,
           "` calls `window.open()` with a dynamic URL — an attacker can inject `javascript:` or phishing URLs. "
           "Validate the URL scheme before opening: `if (url.startsWith('http')) window.open(url)`."}));
}

Decision check_render_side_effect(std::string_view path, std::string_view content) {
  if (!gates::render_side_effect.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // The gate has picked the content already; a useEffect anywhere in it is enough to pass.
  if (contains(c, "useeffect"))
    return Decision::pass();
  return Decision::fire(
      "QK-CODE-014",
      cat({"Tolvar: async side effect in render body (QK-CODE-014). `", path,
           "` calls async functions (`await fetch/axios`) in the component body without `useEffect` — this runs on "
           "every render, causing infinite loops. Move side effects into: `useEffect(() => { fetchData(); }, [])`."}));
}

Decision check_promise_catch(std::string_view path, std::string_view content) {
  if (!gates::promise_catch.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // `await` counts as handling along with `.catch(` and `try`, so a file that mixes `.then()`
  // chains with `await` is passed over.
  if (contains_any(c, {".catch(", "await ", "try ", "try{"})) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-060",
      cat({"Tolvar: Promise chain without .catch() (QK-ARCH-060). `", path,
           "` has `.then()` chains with no `.catch()` — a rejection becomes an unhandled promise error. Add "
           "`.catch(err => console.error(err))` or convert to `async/await` with `try/catch`."}));
}

Decision check_mutable_default_export(std::string_view path, std::string_view content) {
  if (!gates::mutable_default_export.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // A single frozen or read-only value quiets the check, whether or not it is the one exported.
  if (contains_any(c, {"object.freeze", "as const", "readonly"}))
    return Decision::pass();
  return Decision::fire(
      "QK-CODE-015",
      cat({"Tolvar: mutable default export (QK-CODE-015). `", path,
           "` exports a mutable object as default — importers can accidentally mutate it, causing cross-module "
           "corruption. Freeze it: `export default Object.freeze({ config, routes })` or `export default { config, "
           "routes } as const`."}));
}

Decision check_client_redirect(std::string_view path, std::string_view content) {
  if (!gates::client_redirect.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // Spacing is part of these patterns: `window.location = url` needs one blank on each side of the
  // '='. "location.href = data" has no `window.` in front, so it finds both spellings. In the
  // second list "encodeuri" covers `encodeURI` and `encodeURIComponent`.
  if (!contains_any(c, {"window.location = url", "window.location = target", "window.location = redirect",
                        "window.location.href = url", "window.location.href = req.", "window.location.href = `",
                        "location.assign(url", "location.replace(url", "location.href = data"}) ||
      contains_any(c, {"startswith", "includes(", "match(", "isvalid", "encodeuri"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-061",
      cat({"Tolvar: client-side redirect injection (QK-ARCH-061). `", path,
           "` assigns `window.location` from a dynamic URL without validation — an attacker can craft a phishing "
           "redirect. Validate: `if (url.startsWith('https')) window.location = url`."}));
}

Decision check_date_parse(std::string_view path, std::string_view content) {
  if (!gates::date_parse.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // A `new Date()` without an argument anywhere passes the whole file, as does any mark of a
  // validity test or of a fallback such as `|| new Date`.
  if (contains(c, "new date()") ||
      contains_any(c, {"isnan", "isfinite", "isvalid", "date.isvalid", "try", "|| new date", "?? new date"}))
    return Decision::pass();
  return Decision::fire(
      "QK-CODE-016",
      cat({"Tolvar: unsafe Date parse without validation (QK-CODE-016). `", path,
           "` parses `new Date(variable)` without checking validity — invalid input produces `Invalid Date` silently, "
           "crashing downstream code. Validate: `const d = new Date(input); if (isNaN(d.getTime())) throw ...`."}));
}

// Goes line by line because the radix or NaN test must stand on the same line as the call. One hit
// is enough here, without the threshold that the counting checks above use.
Decision check_number_parse(std::string_view path, std::string_view content) {
  if (!gates::number_parse.admits(path, content)) return Decision::pass();
  std::size_t total = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    const std::string_view l = scratch.lower(line);
    if (is_comment_line(l, {"//", "*"})) return;
    // `parseInt(x, 10)` passes and `parseInt(x)` counts. The two tests are independent, so
    // `parseInt(a) + parseFloat(b)` adds two.
    if (contains(l, "parseint(") && !contains_any(l, {", 10)", ",10)", ", 0x"})) ++total;
    if (contains(l, "parsefloat(") && !contains(l, "isnan") && !contains(l, "number.isnan")) ++total;
  });
  if (total == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-062",
      cat({"Tolvar: unsafe parseInt/parseFloat (QK-ARCH-062). `", path,
           "` uses parseInt without radix or parseFloat without NaN check. Always pass radix: `parseInt(x, 10)`, and "
           "validate: `const n = parseFloat(x); if (Number.isNaN(n)) ...`."}));
}

Decision check_json_parse(std::string_view path, std::string_view content) {
  if (!gates::json_parse.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // A `catch` alone is enough, so a promise's `.catch(` also counts as handling the parse error.
  if (contains_any(c, {"try", "catch", "try {", "try{"})) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-063",
      cat({"Tolvar: JSON.parse without try/catch (QK-ARCH-063). `", path,
           "` calls `JSON.parse()` without error handling — malformed JSON throws and crashes. Wrap: `try { return "
           "JSON.parse(x); } catch { return null; }`."}));
}

Decision check_post_message_origin(std::string_view path, std::string_view content) {
  if (!gates::post_message_origin.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // The sending side comes first and returns, so a file with both problems reports only this one.
  // The call and the quoted star may be in different places of the file.
  if (contains(c, "postmessage(") && contains(c, "'*'")) {
    return Decision::fire(
        "QK-ARCH-064",
        cat({"Tolvar: postMessage with wildcard origin (QK-ARCH-064). `", path,
             "` uses `postMessage(data, '*')` — the message goes to any listening window, including malicious "
             "iframes. Specify the exact origin: `postMessage(data, '",
             kAppOrigin, "')`."}));
  }
  // The receiving side: a listener for `message` is reported unless the text reads or compares an
  // origin. "origin ===" covers handlers that have taken `origin` out of the event first.
  if (contains_any(c, {"addeventlistener('message'", "addeventlistener(\"message\""}) &&
      !contains_any(c, {"event.origin", "e.origin", "origin ===", "origin == "})) {
    return Decision::fire(
        "QK-ARCH-064",
        cat({"Tolvar: message handler without origin check (QK-ARCH-064). `", path,
             "` listens for `message` events without checking `event.origin` — a malicious iframe can send arbitrary "
             "messages. Add: `if (event.origin !== '",
             kAppOrigin, "') return;`."}));
  }
  return Decision::pass();
}

Decision check_for_in_array(std::string_view path, std::string_view content) {
  if (!gates::for_in_array.admits(path, content)) return Decision::pass();
  {
    // A quick test of the whole text, which spares most files the line scan; the block ends the
    // life of the copy before that scan. It misses nothing, since a line that holds both parts
    // puts both in the file. The name list must match the one below, or a name added only there is
    // lost in files with no other.
    const SharedText c = lowered(content);
    if (!contains_any(c, {"for (", "for("}) ||
        !contains_any(c, {" in items", " in list", " in data", " in array", " in arr", " in users", " in results"}))
      return Decision::pass();
  }
  bool found = false;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (found || is_comment_line(line, {"//", "*"})) return;
    const std::string_view l = scratch.lower(line);
    // Here the loop and the name must share a line. Names match by prefix, so `for (const k in
    // itemsById)` is found through " in items".
    if (contains_any(l, {" in items", " in list", " in data", " in array", " in arr", " in users", " in results"}) &&
        contains_any(l, {"for (", "for("}))
      found = true;
  });
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-CODE-017",
      cat({"Tolvar: for...in over array (QK-CODE-017). `", path,
           "` uses `for...in` to iterate an array — it enumerates ALL properties (including inherited), not just "
           "indices, causing subtle bugs. Use `for...of` (values), `for (let i = 0; i < arr.length; i++)` (indices), "
           "or `.forEach()`."}));
}

}  // namespace tolvar::governance
