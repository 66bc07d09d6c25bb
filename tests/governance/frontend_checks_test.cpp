/*
 * Checks the twelve frontend rules through two tables, one of short cases and one of complete
 * messages, which a shared macro at the end turns into tests. Each row names a check function and
 * gives it a file path and a source text, since the path decides whether a rule applies at all.
 * The short cases mark where a rule fires and where it stays silent, while the second table fixes
 * the clause id and the wording. Changing a rule's reach usually touches the first table, and
 * changing its message touches the second and sometimes fragments in the first.
 */
#include "governance/frontend_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

// A row holds a name, the check, path, text, whether the check fires and, for some, a fragment of
// its message. Counts follow the search patterns, not the words in the text: one `any` in "let x:
// any; // ok" reports 2 occurrences. For non-null assertions a repeated pattern counts once, so
// "a!.b; c!.d" gives 1 and "a!.b; f()!.g" gives 2. That fragment ends in a blank to rule out the
// plural. Paths matter too: "let x: any;" fires in a.ts but not in a.js, and src/App.tsx is a root
// component while src/app.tsx is not.
const std::vector<CheckCase> kFrontendCases = {
    // slot 1
    {"db_driver_upper_ext", &check_db_driver_in_frontend, "src/components/Db.TSX", "import { Pool } from \"pg\";", true, "`from \"pg\"`"},
    {"db_driver_server_file", &check_db_driver_in_frontend, "server/db.ts", "import { Pool } from \"pg\";", false},
    {"db_driver_mysql2", &check_db_driver_in_frontend, "a.vue", "const m = require('mysql2')", true, "`require('mysql`"},
    {"db_driver_clean", &check_db_driver_in_frontend, "a.jsx", "import React from 'react'", false},
    // slot 2
    {"any_two_hits", &check_ts_any_type, "a.ts", "let x: any; // ok", true, "(2 occurrences)"},
    {"any_in_string", &check_ts_any_type, "a.ts", "const s = \"x: any;\"", false},
    {"any_comment_line", &check_ts_any_type, "a.ts", "  // let x: any;", false},
    {"any_d_ts", &check_ts_any_type, "types.d.ts", "export type F = (x: any) => void", true},
    {"any_unknown_ok", &check_ts_any_type, "a.ts", "let x: unknown;", false},
    {"any_js_not_scanned", &check_ts_any_type, "a.js", "let x: any;", false},
    // slot 3
    {"loose_array_two_needles", &check_loose_array_type, "a.tsx", "let xs: object[] = []; let ys: Array<object>;", true, "(2 hits)"},
    {"loose_array_colon", &check_loose_array_type, "a.tsx", "let xs: object[] = []", true, "(1 hit)"},
    {"loose_array_typed", &check_loose_array_type, "a.ts", "let xs: User[] = []", false},
    // slot 4
    {"non_null_twice", &check_non_null_assertion, "a.ts", "a!.b; f()!.g", true, "`2` non-null assertions"},
    {"non_null_same_needle_once", &check_non_null_assertion, "a.ts", "a!.b; c!.d", true, "`1` non-null assertion "},
    {"non_null_optional_chain", &check_non_null_assertion, "a.ts", "a?.b; if (!x) return;", false},
    // slot 5
    {"debug_guard_comment", &check_debug_residue, "a.js", "console.log(x) // if (DEBUG)", false},
    {"debug_guarded", &check_debug_residue, "a.js", "if (debug) console.log(x)", false},
    {"debug_capital", &check_debug_residue, "a.js", "Console.log(x)", false},
    {"debug_python_comment", &check_debug_residue, "a.py", "# print(\"x\")", false},
    {"debug_two_prints", &check_debug_residue, "a.py", "print(\"a\"); print(f\"b\")", true, "statements (2 hits)"},
    {"debug_md_not_scanned", &check_debug_residue, "a.md", "console.log(x)", false},
    // A server says where it listens on purpose.
    {"debug_py_startup_print", &check_debug_residue, "server.py", "print(f\"Serving on http://localhost:{PORT}\")", false},
    {"debug_js_startup_log", &check_debug_residue, "server.js",
     "app.listen(PORT, () => console.log(`Server listening on http://localhost:${PORT}`));", false},
    {"debug_other_print_still_flagged", &check_debug_residue, "server.py", "print(f\"note {note}\")", true},
    // slot 6
    {"catch_empty", &check_swallowed_catch, "a.ts", "try { x() } catch (e) {}", true, "1 catch block that"},
    {"catch_log_return_null", &check_swallowed_catch, "a.ts", "try { x() } catch (e) { console.error(e); return null; }", true},
    {"catch_log_return_null_lines", &check_swallowed_catch, "a.ts", "try { x() } catch (e) {\n  console.error(e);\n  return null;\n}", true},
    {"catch_rethrow", &check_swallowed_catch, "a.ts", "try { x() } catch (e) { throw e; }", false},
    {"catch_identifier_prefix", &check_swallowed_catch, "a.ts", "mycatch (x) {}", false},
    {"catch_in_string", &check_swallowed_catch, "a.ts", "const s = 'catch (e) {}'", false},
    {"catch_comment_only", &check_swallowed_catch, "a.js", "try { x() } catch (e) {\n  // ignored on purpose\n}", true},
    {"catch_nested_parens", &check_swallowed_catch, "a.js", "p.catch((e) => { handle(e) })", false},
    {"catch_no_body", &check_swallowed_catch, "a.js", "p.catch(handler)", false},
    // The first keyword's walk ends inside an open parenthesis; the ones after
    // it are judged from the depth at their own place.
    {"catch_after_failed_walk", &check_swallowed_catch, "a.js", "x.catch(h\ntry { a() } catch (e) {}\ncatch", true, "has 1 catch"},
    {"catch_body_at_the_keywords_depth", &check_swallowed_catch, "a.js", "x.catch(h\ny.catch(g\nz.catch (e) {}", true, "has 1 catch"},
    {"catch_no_brace_low_enough", &check_swallowed_catch, "a.js", "a.catch(b.catch(c {}", false},
    {"catch_counts_each_body", &check_swallowed_catch, "a.ts", "catch(a\n} catch {} catch (e) { log(e) } catch (f) {}", true, "has 2 catch blocks"},
    // slot 7
    {"api_error_fires", &check_api_error_response, "app/api/users/route.ts", "return NextResponse.json(data)", true},
    {"api_error_status", &check_api_error_response, "app/api/users/route.ts", "return NextResponse.json(data, { status: 500 })", false},
    {"api_error_catch", &check_api_error_response, "route.js", "try { x } catch (e) {} res.json(x)", false},
    {"api_error_not_route", &check_api_error_response, "lib/util.ts", "return x.json()", false},
    // slot 8
    {"validation_missing", &check_api_input_validation, "route.ts", "const b = await req.json()", true},
    {"validation_typeof", &check_api_input_validation, "route.ts", "const b = await req.json(); if (typeof b.x !== 'string') return", false},
    {"validation_zod", &check_api_input_validation, "route.ts", "import { z } from 'zod'; const b = req.body", false},
    {"validation_no_body", &check_api_input_validation, "route.ts", "return NextResponse.json({})", false},
    // slot 9
    {"boundary_app", &check_error_boundary, "src/App.tsx", "export default () => <Main />", true},
    {"boundary_lowercase_name", &check_error_boundary, "src/app.tsx", "export default () => <Main />", false},
    {"boundary_present", &check_error_boundary, "src/App.tsx", "return <ErrorBoundary><Main /></ErrorBoundary>", false},
    // slot 10
    {"cjk_heading", &check_hardcoded_ui_string, "a.tsx", "<h1>欢迎使用</h1>", true},
    {"cjk_const", &check_hardcoded_ui_string, "a.tsx", "const t = \"欢迎使用\";", false},
    {"cjk_placeholder", &check_hardcoded_ui_string, "a.vue", "<input placeholder=\"请输入\"", true},
    {"cjk_placeholder_unclosed", &check_hardcoded_ui_string, "a.vue", "<input placeholder=\"请输入", false},
    {"cjk_i18n_import", &check_hardcoded_ui_string, "a.tsx", "import { IntlProvider } from 'react-intl'\n<h1>欢迎</h1>", false},
    {"cjk_comment", &check_hardcoded_ui_string, "a.tsx", "// <h1>欢迎</h1>", false},
    {"cjk_none_beyond_range", &check_hardcoded_ui_string, "a.tsx", "<h1>\u00E9t\u00E9 \u3042 \uAC00</h1>", false},
    // The decoder reads an over-long four-byte form as the character it spells.
    {"cjk_over_long_form", &check_hardcoded_ui_string, "a.tsx", "<h1>\xF0\x84\xB8\x80</h1>", true},
    // slot 11
    {"a11y_img_upper", &check_accessibility, "a.html", "<IMG SRC=\"a.png\">", true, "<img> missing alt —"},
    {"a11y_img_alt", &check_accessibility, "a.html", "<img src=\"a.png\" alt=\"Logo\">", false},
    {"a11y_both", &check_accessibility, "a.jsx", "<img src={a} />\n<button onClick={go}>\n  <svg />\n</button>", true, " / "},
    {"a11y_button_text", &check_accessibility, "a.jsx", "<button>Save</button>", false},
    // A button's label may sit on the next line or in a visible <span>.
    {"a11y_button_label_next_line", &check_accessibility, "a.jsx", "<button onClick={go}>\n  Go\n</button>", false},
    {"a11y_button_span_label", &check_accessibility, "index.html",
     "<button type=\"submit\" class=\"primary\">\n  <span class=\"icon\" aria-hidden=\"true\"></span>\n  <span>Add note</span>\n</button>", false},
    {"a11y_button_title", &check_accessibility, "index.html", "<button title=\"Delete\"><svg></svg></button>", false},
    {"a11y_button_empty_pair", &check_accessibility, "a.jsx", "<button></button>", true, "<button> missing accessible name"},
    {"a11y_button_icon_only", &check_accessibility, "index.html", "<button class=\"x\">\n  <svg></svg>\n</button>", true,
     "<button> missing accessible name"},
    {"a11y_button_aria", &check_accessibility, "a.jsx", "<button aria-label=\"Close\">", false},
    // slot 12
    {"inline_three", &check_inline_style, "a.tsx", "<a style={{color: 'red'}} />\n<b style={{color: 'red'}} />\n<i style={{color: 'red'}} />", true, "(3 hits)"},
    {"inline_block_continuation", &check_inline_style, "a.tsx", "/*\n * <a style=\"x\" />\n */", false},
    {"inline_one_line_block", &check_inline_style, "a.tsx", "/* <a style=\"x\" /> */", true},
    {"inline_class", &check_inline_style, "a.tsx", "<a className=\"btn\" />", false},
};

// One row for each of the twelve checks, with a text that makes it fire, the clause id and the
// complete message. Raw strings keep the quotes and backticks in the messages readable, and the m
// delimiter lets a message contain a closing parenthesis followed by a quote. The path and the
// count are part of the text, so a changed input can change the expected message: two style
// attributes give "2 hits", a single loose array gives "1 hit". Several messages also name the
// remedy, so rewording that advice in a check means editing its row here.
const std::vector<ExactCase> kFrontendExact = {
    {"db_driver", &check_db_driver_in_frontend, "src/components/Db.TSX", "import { Pool } from \"pg\";\n", "QK-SEC-004",
     R"m(Tolvar: database driver in frontend code (QK-SEC-004). `src/components/Db.TSX` imports `from "pg"` — a database driver must NEVER ship to the browser bundle (it leaks credentials and bypasses your API layer). Move DB access to a server route/API handler; the frontend should call your REST/GraphQL endpoints instead.)m"},
    {"ts_any", &check_ts_any_type, "src/a.ts", "let x: any; // ok\n", "QK-ARCH-001",
     R"m(Tolvar: `any` type banned in TypeScript (QK-ARCH-001). `src/a.ts` uses `any` (2 occurrences). `any` disables the type checker — use `unknown` + a narrowing guard, or a concrete type. Example: `function f(x: unknown) { if (typeof x === "string") {...} }`.)m"},
    {"loose_array", &check_loose_array_type, "src/a.ts", "const xs: Array<any> = [];\n", "QK-ARCH-008",
     R"m(Tolvar: loose array type banned (QK-ARCH-008). `src/a.ts` uses a loose array/object type (1 hit) like `any[]` or `Array<any>` — element access returns `any`, defeating the type checker. Use a concrete element type: `string[]`, `User[]`, or `Array<Result<T, E>>`.)m"},
    {"non_null", &check_non_null_assertion, "src/a.ts", "a!.b; f()!.g\n", "QK-ARCH-004",
     R"m(Tolvar: non-null assertion `!` banned (QK-ARCH-004). `src/a.ts` uses `2` non-null assertions (`x!`). If the value IS null at runtime the app crashes with no recovery. Use optional chaining `x?.prop` or an explicit guard: `if (!x) return;`.)m"},
    {"debug_residue", &check_debug_residue, "app.js", "console.log(x)\n", "QK-ARCH-002",
     R"m(Tolvar: debug residue in source (QK-ARCH-002). `app.js` contains leftover console.log statement (1 hit). Remove debug output before shipping — it can log secrets and bloats the bundle. Keep it behind a `if (DEBUG)` guard or use a logger that respects `NODE_ENV`.)m"},
    {"swallowed_catch", &check_swallowed_catch, "a.ts", "try { x() } catch (e) {}\n", "QK-ARCH-006",
     R"m(Tolvar: bare/swallowed catch block (QK-ARCH-006). `a.ts` has 1 catch block that swallow errors without recovery. An empty or log-only catch hides bugs in production. Either rethrow (`throw e`), handle the error, or add a comment explaining why it's intentionally ignored.)m"},
    {"api_error", &check_api_error_response, "app/api/users/route.ts", "export async function GET() { return NextResponse.json(data) }\n", "QK-ARCH-003",
     R"m(Tolvar: API route missing error response (QK-ARCH-003). `app/api/users/route.ts` is an API handler that returns JSON but has no `catch` block and never sets a 4xx/5xx status. Wrap the handler body in try/catch and return a structured error on failure: `catch (e) { return NextResponse.json({ error: "..." }, { status: 500 }) }`.)m"},
    {"api_validation", &check_api_input_validation, "app/api/users/route.ts", "export async function POST(request) { const body = await request.json(); }\n", "QK-ARCH-007",
     R"m(Tolvar: API handler missing input validation (QK-ARCH-007). `app/api/users/route.ts` reads the request body without validating it. Unvalidated input causes crashes, injection, and data corruption. Validate with a schema: `const parsed = Schema.safeParse(await request.json()); if (!parsed.success) return NextResponse.json({error: parsed.error}, {status: 400});`.)m"},
    {"error_boundary", &check_error_boundary, "src/App.tsx", "export default function App() { return <Main /> }\n", "QK-ARCH-005",
     R"m(Tolvar: root component missing ErrorBoundary (QK-ARCH-005). `src/App.tsx` is an app root that renders without an `<ErrorBoundary>` wrapper. A render crash shows a blank white screen in production. Wrap the app tree: `<ErrorBoundary fallback={<Crash />}>{<App />}</ErrorBoundary>`.)m"},
    {"ui_string", &check_hardcoded_ui_string, "src/Hello.tsx", "<h1>你好世界</h1>\n", "QK-ARCH-009",
     R"m(Tolvar: hardcoded UI string without i18n (QK-ARCH-009). `src/Hello.tsx` has CJK user-facing text but no i18n import. A commercial product must localize UI strings. Wrap text with `<FormattedMessage>` / `t("key")` from react-intl or i18next, and move the string to a locale file. (If this file is a test or demo, disable this clause in .tolvar/rules.toml.))m"},
    {"a11y", &check_accessibility, "index.html", "<IMG SRC=\"a.png\">\n", "QK-ARCH-010",
     R"m(Tolvar: accessibility (a11y) violation (QK-ARCH-010). `index.html` has <img> missing alt — a commercial product must be screen-reader accessible. Add `alt="description"` to images, and ensure buttons have visible text or `aria-label`.)m"},
    {"inline_style", &check_inline_style, "a.tsx", "<div style={{color: \"red\"}} />\n<p style={{x: 1}} />\n", "QK-CODE-003",
     R"m(Tolvar: inline style banned (QK-CODE-003). `a.tsx` uses inline styles (2 hits) — they bypass the design system and make theming impossible. Use a CSS class (`className="btn"`), CSS module, or a Tailwind utility instead. Move one-off values to a `.css` file referencing design tokens.)m"},
};

// Hands both tables to the macro from the shared header, so a new case needs only a new row and no
// test code of its own. The line stands after the tables because it uses their names, and because
// objects at namespace scope in one source file are initialized from top to bottom: both vectors
// are filled before anything this line defines is set up. A new check should get rows in both
// tables, otherwise either its limits or its exact wording goes untested.
TOLVAR_CHECK_SUITES(Frontend, kFrontendCases, kFrontendExact);

}  // namespace
}  // namespace tolvar::governance
