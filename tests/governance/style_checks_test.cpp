/*
 * Runs text-based style checks on small JavaScript, TypeScript and Vue snippets held in two
 * tables. Rows in the first table say whether a check fires and may add a fragment its message
 * must contain; rows in the second pin the clause and the full message. Each row carries a pointer
 * to its check, a file path and the file's content. The path is part of the input, since the same
 * content can fire under one extension and pass under another. Both tables go to one macro at the
 * end.
 */
#include "governance/style_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

// Counting checks have a lowest firing count, and rows sit on both sides of it: three wildcard
// imports fire and two do not, and loose equality needs four lines. A line that starts with a
// block comment adds nothing, so loose_block_comment_line stops at three, while a trailing comment
// leaves its line counted and reaches four. For hooks, the empty array must be close to the call:
// two lines below still fires, four lines below does not. A spec or test file name switches off
// the var and equality checks even when the count is reached.
const std::vector<CheckCase> kStyleCases = {
    // slot 84
    {"wildcard_two", &check_wildcard_imports, "a.ts", "import * as a from 'a'\nimport * as b from 'b'", false},
    {"wildcard_three", &check_wildcard_imports, "a.ts", "import * as a from 'a'\nimport * as b from 'b'\nimport * as c from 'c'", true, "has 3 `import *`"},
    {"wildcard_export", &check_wildcard_imports, "a.ts", "export * from './x'\nexport * from './y'\nexport * from './z'", false},
    {"wildcard_vue", &check_wildcard_imports, "a.vue", "import * as a from 'a'\nimport * as b from 'b'\nimport * as c from 'c'", false},
    // slot 85
    {"var_three", &check_var_declarations, "a.js", "var a = 1\n  var b = 2\nvar\tc = 3", true, "has 3 `var`"},
    {"var_comments_and_loops", &check_var_declarations, "a.js", "// var x = 1\n * var y\nfor (var i = 0; ;) {}\nVAR z\nvariable = 1", false},
    {"var_test_file", &check_var_declarations, "util.test.js", "var a\nvar b\nvar c", false},
    // slot 86
    {"loose_four", &check_loose_equality, "a.ts", "if (a == b) x()\nif (a == b) x()\nif (a == b) x()\nif (a == b) x()", true, "(4x)"},
    {"loose_strict", &check_loose_equality, "a.ts", "a === b\na !== b\na === b\na !== b\na === b", false},
    {"loose_token_suffix", &check_loose_equality, "a.ts", "a== b\nc== d\nx != y\ne == f", true, "(4x)"},
    {"loose_glued", &check_loose_equality, "a.ts", "a==b\nc==d\ne==f\ng==h", false},
    {"loose_in_literal", &check_loose_equality, "a.ts", "s = 'a == b'\ns = 'a == b'\ns = 'a == b'\ns = 'a == b'", false},
    {"loose_block_comment_line", &check_loose_equality, "a.ts", "/* a == b */\na == b\na == b\na == b", false},
    {"loose_trailing_comment_counts", &check_loose_equality, "a.ts", "a == b /* note */\na == b\na == b\na == b", true},
    {"loose_spec_file", &check_loose_equality, "foo.spec.ts", "a == b\na == b\na == b\na == b", false},
    // slot 87
    {"deps_user", &check_effect_deps, "a.tsx", "useEffect(() => { load(user.id) }, [])", true},
    {"deps_no_state", &check_effect_deps, "a.tsx", "useEffect(() => { init() }, [])", false},
    {"deps_too_far", &check_effect_deps, "a.tsx", "useEffect(() => {\n  load(user.id)\n  a()\n  b()\n}, [])", false},
    {"deps_use_state_only", &check_effect_deps, "a.tsx", "useEffect(() => { useState() }, [])", false},
    {"deps_across_join", &check_effect_deps, "a.tsx", "useMemo(() => items,\n[])", true},
    {"deps_last_line_is_hook", &check_effect_deps, "a.tsx", "const a = 1\nuseEffect(() => load(data), [])", true},
    {"deps_window_ends_with_text", &check_effect_deps, "a.tsx", "x\ny\nuseCallback(() =>\n  save(form),\n[])", true},
    {"deps_later_hook_in_long_file", &check_effect_deps, "a.jsx", "a\nb\nc\nd\ne\nuseEffect(() => {\n}, [])\nf\ng\nuseMemo(() => count, [])\nh", true},
    // slot 88
    {"cookie_tsx", &check_document_cookie, "App.tsx", "document.cookie", true},
    {"cookie_ts", &check_document_cookie, "api.ts", "document.cookie", false},
    // slot 89
    {"props_untyped", &check_untyped_props, "Card.jsx", "function Card(props) { return <p>{props.title}</p> }", true},
    {"props_proptypes", &check_untyped_props, "Card.jsx", "function Card(props) { return <p>{props.title}</p> }\nCard.propTypes = {}", false},
    {"props_tsx", &check_untyped_props, "Card.tsx", "function Card(props) { return <p>{props.title}</p> }", false},
    // slot 90
    {"open_url", &check_window_open, "a.js", "window.open(url)", true},
    {"open_static", &check_window_open, "a.js", "window.open('/help')", false},
    {"open_guarded", &check_window_open, "a.js", "if (url.startsWith('https')) window.open(url)", false},
    {"open_req", &check_window_open, "a.ts", "window.open(req.query.next)", true},
    // slot 91
    {"render_fetch", &check_render_side_effect, "a.tsx", "const data = await fetch('/api')", true},
    {"render_effect", &check_render_side_effect, "a.tsx", "useEffect(() => {}); const data = await fetch('/api')", false},
    // slot 92
    {"then_no_catch", &check_promise_catch, "a.js", "fetch(u).then(r => r.json())", true},
    {"then_await", &check_promise_catch, "a.js", "fetch(u).then(r => r.json()); const x = await y", false},
    // slot 93
    {"export_object", &check_mutable_default_export, "a.ts", "export default { routes }", true},
    {"export_const", &check_mutable_default_export, "a.ts", "export default { routes } as const", false},
    {"export_function", &check_mutable_default_export, "a.ts", "export default function App() {}", false},
    // slot 94
    {"location_url", &check_client_redirect, "a.js", "window.location.href = url", true},
    {"location_static", &check_client_redirect, "a.js", "window.location.href = '/home'", false},
    {"location_encoded", &check_client_redirect, "a.js", "window.location.href = url + encodeURIComponent(q)", false},
    // slot 95
    {"date_input", &check_date_parse, "a.ts", "const d = new Date(input)", true},
    {"date_isnan", &check_date_parse, "a.ts", "const d = new Date(input); if (isNaN(d.getTime())) throw 1", false},
    {"date_now_too", &check_date_parse, "a.ts", "const d = new Date(input); const n = new Date()", false},
    // slot 96
    {"parse_int", &check_number_parse, "a.ts", "parseInt(x)", true},
    {"parse_int_radix", &check_number_parse, "a.ts", "parseInt(x, 10)", false},
    {"parse_float_isnan", &check_number_parse, "a.ts", "const n = parseFloat(v); if (isNaN(n)) {}", false},
    {"parse_comment", &check_number_parse, "a.ts", "// parseInt(x)", false},
    // slot 97
    {"json_parse", &check_json_parse, "a.ts", "JSON.parse(raw)", true},
    {"json_entry_has_try", &check_json_parse, "a.ts", "const entry = JSON.parse(raw)", false},
    // slot 98
    {"post_star_double", &check_post_message_origin, "a.js", "window.parent.postMessage(msg, \"*\")", false},
    {"listener_checked", &check_post_message_origin, "a.js", "window.addEventListener('message', e => { if (e.origin !== o) return })", false},
    // slot 99
    {"for_in_items", &check_for_in_array, "a.ts", "for (const k in items) {}", true},
    {"for_of_items", &check_for_in_array, "a.ts", "for (const k of items) {}", false},
    {"for_in_obj", &check_for_in_array, "a.ts", "for (const key in obj) {}", false},
    {"for_in_comment", &check_for_in_array, "a.ts", "// for (x in list)", false},
};

// These rows compare whole messages, so a change to any punctuation mark, backtick or count in a
// check's wording must be repeated here. The path appears as given, directory included, as
// src/embed.ts shows, and counts come from the content: three var lines give 3, four comparisons
// give (4x). The two QK-ARCH-064 rows call the same check, which picks its message by whether the
// content posts to a wildcard or listens without an origin test. The raw strings use the delimiter
// m, so brackets and quotes inside a message need no escaping and only the closing sequence with m
// ends it.
const std::vector<ExactCase> kStyleExact = {
    {"wildcard", &check_wildcard_imports, "a.ts", "import * as a from 'a'\nimport * as b from 'b'\nimport * as c from 'c'\n", "QK-CODE-010",
     R"m(Tolvar: wildcard imports break tree-shaking (QK-CODE-010). `a.ts` has 3 `import *` statements — this prevents bundlers from removing unused code, bloating the bundle. Use named imports: `import { formatDate, parseDate } from './utils'`.)m"},
    {"var", &check_var_declarations, "a.js", "var a = 1\nvar b = 2\nvar c = 3\n", "QK-CODE-011",
     R"m(Tolvar: var declarations banned (QK-CODE-011). `a.js` has 3 `var` declarations — `var` has function-scoped hoisting causing subtle bugs. Use `const` for values that never change, and `let` for reassignable variables. Both are block-scoped.)m"},
    {"loose_eq", &check_loose_equality, "a.js", "if (a == b) x()\nif (a == b) x()\nif (a == b) x()\nif (a == b) x()\n", "QK-CODE-012",
     R"m(Tolvar: loose equality banned (QK-CODE-012). `a.js` uses `==`/`!=` (4x) — these perform type coercion causing subtle bugs (`0 == ''` is true). Use strict equality `===`/`!==` instead.)m"},
    {"effect_deps", &check_effect_deps, "a.tsx", "useEffect(() => { load(user.id) }, [])\n", "QK-ARCH-058",
     R"m(Tolvar: empty deps array with state references (QK-ARCH-058). `a.tsx` has a React hook with `[]` deps that references state/props — the callback captures stale values on re-render. List the dependencies: `useEffect(() => {...}, [userId, data])`.)m"},
    {"cookie", &check_document_cookie, "App.tsx", "const c = document.cookie\n", "QK-SEC-031",
     R"m(Tolvar: document.cookie access in frontend (QK-SEC-031). `App.tsx` reads `document.cookie` — this means session cookies are not HttpOnly, so any XSS can steal them. Set cookies with `httpOnly: true` on the server and access them via server-side APIs. The client should never need to read auth cookies directly.)m"},
    {"props", &check_untyped_props, "Card.jsx", "function Card(props) { return <p>{props.title}</p> }\n", "QK-CODE-013",
     R"m(Tolvar: untyped component props (QK-CODE-013). `Card.jsx` uses `props` without PropTypes or a TypeScript interface — wrong prop types crash at runtime with no warning. Either rename to `.tsx` and type the props: `type Props = { title: string }`, or add `Component.propTypes = { title: PropTypes.string }`.)m"},
    {"window_open", &check_window_open, "a.js", "window.open(url)\n", "QK-ARCH-059",
     R"m(Tolvar: window.open with unvalidated URL (QK-ARCH-059). `a.js` calls `window.open()` with a dynamic URL — an attacker can inject `javascript:` or phishing URLs. Validate the URL scheme before opening: `if (url.startsWith('http')) window.open(url)`.)m"},
    {"render_effect", &check_render_side_effect, "a.tsx", "const data = await fetch('/api')\n", "QK-CODE-014",
     R"m(Tolvar: async side effect in render body (QK-CODE-014). `a.tsx` calls async functions (`await fetch/axios`) in the component body without `useEffect` — this runs on every render, causing infinite loops. Move side effects into: `useEffect(() => { fetchData(); }, [])`.)m"},
    {"promise", &check_promise_catch, "a.js", "fetch(u).then(r => r.json())\n", "QK-ARCH-060",
     R"m(Tolvar: Promise chain without .catch() (QK-ARCH-060). `a.js` has `.then()` chains with no `.catch()` — a rejection becomes an unhandled promise error. Add `.catch(err => console.error(err))` or convert to `async/await` with `try/catch`.)m"},
    {"default_export", &check_mutable_default_export, "a.ts", "export default { routes }\n", "QK-CODE-015",
     R"m(Tolvar: mutable default export (QK-CODE-015). `a.ts` exports a mutable object as default — importers can accidentally mutate it, causing cross-module corruption. Freeze it: `export default Object.freeze({ config, routes })` or `export default { config, routes } as const`.)m"},
    {"client_redirect", &check_client_redirect, "a.js", "window.location.href = url\n", "QK-ARCH-061",
     R"m(Tolvar: client-side redirect injection (QK-ARCH-061). `a.js` assigns `window.location` from a dynamic URL without validation — an attacker can craft a phishing redirect. Validate: `if (url.startsWith('https')) window.location = url`.)m"},
    {"date", &check_date_parse, "a.ts", "const d = new Date(input)\n", "QK-CODE-016",
     R"m(Tolvar: unsafe Date parse without validation (QK-CODE-016). `a.ts` parses `new Date(variable)` without checking validity — invalid input produces `Invalid Date` silently, crashing downstream code. Validate: `const d = new Date(input); if (isNaN(d.getTime())) throw ...`.)m"},
    {"number", &check_number_parse, "a.ts", "const n = parseInt(x)\n", "QK-ARCH-062",
     R"m(Tolvar: unsafe parseInt/parseFloat (QK-ARCH-062). `a.ts` uses parseInt without radix or parseFloat without NaN check. Always pass radix: `parseInt(x, 10)`, and validate: `const n = parseFloat(x); if (Number.isNaN(n)) ...`.)m"},
    {"json", &check_json_parse, "a.ts", "const v = JSON.parse(raw)\n", "QK-ARCH-063",
     R"m(Tolvar: JSON.parse without try/catch (QK-ARCH-063). `a.ts` calls `JSON.parse()` without error handling — malformed JSON throws and crashes. Wrap: `try { return JSON.parse(x); } catch { return null; }`.)m"},
    {"for_in", &check_for_in_array, "a.ts", "for (const k in items) {}\n", "QK-CODE-017",
     R"m(Tolvar: for...in over array (QK-CODE-017). `a.ts` uses `for...in` to iterate an array — it enumerates ALL properties (including inherited), not just indices, causing subtle bugs. Use `for...of` (values), `for (let i = 0; i < arr.length; i++)` (indices), or `.forEach()`.)m"},
    {"post_message_wildcard", &check_post_message_origin, "src/embed.ts", "window.parent.postMessage(msg, '*')", "QK-ARCH-064",
     R"m(Tolvar: postMessage with wildcard origin (QK-ARCH-064). `src/embed.ts` uses `postMessage(data, '*')` — the message goes to any listening window, including malicious iframes. Specify the exact origin: `postMessage(data, 'https://app.example.com')`.)m"},
    {"message_listener", &check_post_message_origin, "src/embed.ts", "window.addEventListener('message', e => handle(e.data))", "QK-ARCH-064",
     R"m(Tolvar: message handler without origin check (QK-ARCH-064). `src/embed.ts` listens for `message` events without checking `event.origin` — a malicious iframe can send arbitrary messages. Add: `if (event.origin !== 'https://app.example.com') return;`.)m"},
};

// The macro refers to both tables by name, so it has to stay below them. Objects at namespace
// scope in one source file are initialized from top to bottom, so the rows are filled in before
// anything the macro may define here is initialized.
TOLVAR_CHECK_SUITES(Style, kStyleCases, kStyleExact);

}  // namespace
}  // namespace tolvar::governance
