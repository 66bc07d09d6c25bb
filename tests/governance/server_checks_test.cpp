#include "governance/server_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::vector<CheckCase> kServerCases = {
    // slot 13
    {"ssrf_template_url", &check_ssrf, "api.ts", "const r = await fetch(`${base}/x`)", true},
    {"ssrf_allowlist_comment", &check_ssrf, "api.ts", "// allowlist checked upstream\nfetch(`${base}/x`)", false},
    {"ssrf_metadata_mention", &check_ssrf, "api.ts", "fetch(`${base}/x`) // never 169.254.169.254", false},
    {"ssrf_static_url", &check_ssrf, "api.ts", "fetch('/api/users')", false},
    {"ssrf_relative_template", &check_ssrf, "api.js", "const r = await fetch(`/api/todos/${id}`)", false},
    {"ssrf_loopback_in_test", &check_ssrf, "app.test.js", "await fetch(`http://127.0.0.1:${port}/api/todos`)", false},
    {"ssrf_test_suite_base_url", &check_ssrf, "test/server.test.js",
     "base = `http://127.0.0.1:${server.address().port}`;\nawait fetch(`${base}/api/notes`)", false},
    {"ssrf_tests_folder", &check_ssrf, "app/tests/api.js", "await fetch(`${base}/api/notes`)", false},
    {"ssrf_served_code_named_like_a_test", &check_ssrf, "src/contest/proxy.js", "await fetch(`${base}/x`)", true},
    {"ssrf_localhost_python", &check_ssrf, "t.py", "requests.get(\"http://localhost:8000/items/\" + path)", false},
    {"ssrf_fixed_host", &check_ssrf, "a.js", "const x = `${a}`;\nfetch('https://api.example.com/v1')", false},
    {"ssrf_variable_url", &check_ssrf, "a.js", "const u = `${base}/x`;\nfetch(u)", true},
    {"ssrf_one_of_two_calls", &check_ssrf, "a.js", "fetch(`/api/${id}`);\nfetch(`${userUrl}/hook`)", true},
    {"ssrf_protocol_relative", &check_ssrf, "a.js", "fetch(`//${host}/x`)", true},
    {"ssrf_loopback_lookalike", &check_ssrf, "a.js", "fetch(`http://127.0.0.1.evil.test/${p}`)", true},
    {"ssrf_client_made_elsewhere", &check_ssrf, "a.js", "import axios from 'axios';\napi.get(`${base}/x`)", true},
    {"ssrf_not_in_scope", &check_ssrf, "api.java", "fetch(`${base}/x`)", false},
    // Every place of every call is judged: a safe first use does not hide a later one.
    {"ssrf_later_place_of_one_call", &check_ssrf, "a.js",
     "axios('/api/a');\nconst a = 1;\naxios.get('/b');\naxios(`${userUrl}/hook`)", true},
    {"ssrf_call_inside_a_longer_name", &check_ssrf, "a.js", "myfetch(`${base}/x`);\nfetch('/api/x')", false},
    // slot 14
    {"sql_concat", &check_sql_injection, "db.js", "db.query(\"SELECT * FROM users WHERE id = \" + id)", true},
    {"sql_execute_params", &check_sql_injection, "db.py", "cursor.execute(f\"SELECT * FROM t WHERE id = {i}\", params)", false},
    {"sql_execute_interpolated", &check_sql_injection, "db.py", "cursor.execute(f\"SELECT * FROM t WHERE id = {i}\")", true},
    {"sql_placeholder_only", &check_sql_injection, "db.js", "db.query('SELECT * FROM t WHERE id = ?', [id])", false},
    // slot 15
    {"xpath_concat", &check_xpath_injection, "a.java", "xp.evaluate(\"//user[@id='\" + id + \"']\", doc)", true},
    {"xpath_static", &check_xpath_injection, "a.java", "xp.evaluate(\"//user[@id=$id]\", doc)", false},
    // slot 16
    {"xxe_entity_despite_feature", &check_xxe, "a.java", "DocumentBuilder b; f.setFeature(x, true);\n<!ENTITY xxe SYSTEM \"file:///etc/passwd\">", true},
    {"xxe_doctype_unhardened", &check_xxe, "a.py", "from lxml import etree\n# DOCTYPE handling", true},
    {"xxe_hardened", &check_xxe, "a.py", "from lxml import etree\nparser = etree.XMLParser(resolve_entities=False, no_network=True)  # noent off\n<!doctype x>", false},
    {"xxe_no_xml", &check_xxe, "a.py", "print('doctype')", false},
    // slot 17
    {"cors_next_config", &check_cors_wildcard, "next.config.mjs", "headers: [{ key: 'Access-Control-Allow-Origin: *' }]", true},
    {"cors_java_out_of_scope", &check_cors_wildcard, "App.java", "Access-Control-Allow-Origin: *", false},
    {"cors_explicit", &check_cors_wildcard, "server.js", "app.use(cors({ origin: ['https://a.example'] }))", false},
    // slot 18
    {"cookie_no_samesite", &check_session_cookie, "a.js", "res.cookie('sid', t, { httpOnly: true, secure: true })", true},
    {"cookie_all_flags", &check_session_cookie, "a.js", "res.cookie('sid', t, { httpOnly: true, secure: true, sameSite: 'strict' })", false},
    {"cookie_none_set", &check_session_cookie, "a.js", "const x = 1", false},
    // slot 19
    {"jwt_secret_only_in_string", &check_jwt_none_alg, "auth.ts", "jwt.verify(token, \"secret-key-value\")", true, "hardcoded secret string"},
    {"jwt_secret_identifier", &check_jwt_none_alg, "auth.ts", "jwt.verify(token, secret)", false},
    {"jwt_none_before_secret", &check_jwt_none_alg, "auth.ts", "jwt.verify(token, \"secret\", { algorithms: [\"none\"] })", true, "'none' algorithm"},
    {"jwt_env_secret", &check_jwt_none_alg, "auth.ts", "jwt.verify(token, process.env.JWT_SECRET || \"secret\")", false},
    // slot 20
    {"csp_vue_text_html", &check_csp, "a.vue", "res.type('text/html')", true},
    {"csp_meta", &check_csp, "index.html", "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">", false},
    {"csp_not_html", &check_csp, "a.ts", "const x = 1", false},
    // slot 21
    {"https_server_ts_mentions_https", &check_https_redirect, "server.ts", "app.listen(443) // https only", false},
    {"https_server_mjs_by_name", &check_https_redirect, "server.mjs", "app.listen(80)", false},
    {"https_middleware_by_name", &check_https_redirect, "middleware.ts", "export function middleware() {}", true},
    {"https_js_listen", &check_https_redirect, "src/index.js", "app.listen(80)", true},
    // slot 22
    {"hsts_missing", &check_hsts, "server.js", "app.use(helmetLikeThing); // redirect to https", true},
    {"hsts_max_age", &check_hsts, "server.js", "app.use(x); res.setHeader('Strict-Transport-Security', 'max-age=1')", false},
    {"hsts_no_https", &check_hsts, "server.js", "app.listen(80)", false},
    // slot 23
    {"headers_missing", &check_security_headers, "server.ts", "app.use(express.json())", true},
    {"headers_helmet", &check_security_headers, "server.ts", "app.use(helmet())", false},
    // Header names are case-insensitive: the lower-case spelling sets the same header.
    {"headers_lower_case", &check_security_headers, "server.js",
     "const server = http.createServer((req, res) => { res.setHeader('x-content-type-options', 'nosniff'); });", false},
    // slot 24
    {"auth_guard_missing", &check_route_auth_guard, "route.ts", "export async function DELETE() { await deleteUser() }", true},
    {"auth_guard_session", &check_route_auth_guard, "route.ts", "export async function DELETE() { const s = await getServerSession(); await deleteUser() }", false},
    {"auth_guard_not_sensitive", &check_route_auth_guard, "route.ts", "export async function POST() { ping() }", false},
    // slot 25
    {"rollback_missing", &check_transaction_rollback, "a.ts", "await db.transaction(async tx => { try { x() } catch (e) { throw e } })", true},
    {"rollback_py_commit", &check_transaction_rollback, "a.py", "cur.execute('begin;')\ncur.execute('commit')\n# rollback on failure\nconn.rollback()", false},
    {"rollback_only_in_comment", &check_transaction_rollback, "a.ts", "await db.transaction(async tx => {\n  try { x() } catch (e) { throw e } // rollback\n})", true},
    {"rollback_present", &check_transaction_rollback, "a.ts", "const tx = await db.transaction(); try { x() } catch (e) { await tx.rollback() }", false},
    // Every way to start a transaction, with a handler and no rollback; words
    // that only hold "begin" or "transaction" start none.
    {"rollback_missing_dot_begin", &check_transaction_rollback, "a.ts", "const t = db.BEGIN()\ntry { x() } catch (e) { throw e }", true},
    {"rollback_missing_begin_transaction", &check_transaction_rollback, "a.go", "run(Begin Transaction)\ndefer close()", true},
    {"rollback_missing_start_transaction", &check_transaction_rollback, "a.py", "start transaction\nexcept: pass", true},
    {"rollback_missing_begin_semicolon", &check_transaction_rollback, "a.rb", "begin;\nrescue catch", true},
    {"rollback_missing_start_underscore", &check_transaction_rollback, "a.rs", "conn.start_transaction()\ncatch", true},
    {"rollback_missing_begintransaction", &check_transaction_rollback, "a.java", "conn.beginTransaction(); try { x(); } catch (E e) {}", true},
    {"rollback_missing_begin_underscore", &check_transaction_rollback, "a.js", "db.begin_transaction(); try { x() } catch (e) {}", true},
    {"rollback_only_words", &check_transaction_rollback, "a.ts", "const beginning = transactional(begin, transaction)\ntry { x() } catch (e) {}", false},
    // slot 26
    {"c_fgets", &check_unsafe_c_functions, "a.c", "fgets(buf, n, stdin);", false},
    {"c_gets", &check_unsafe_c_functions, "a.c", "gets(buf);", true, "gets() (use fgets)"},
    {"c_scanf", &check_unsafe_c_functions, "a.c", "scanf(\"%s\", name);", true, "scanf(\"%s\") (use %ns with width)"},
    {"c_string_mention", &check_unsafe_c_functions, "a.c", "printf(\"never call strcpy( here\");", false},
    {"c_two_labels", &check_unsafe_c_functions, "a.cpp", "strcpy(a, b); strcat(a, c);", true, " / "},
    // slot 27
    {"malloc_unchecked", &check_malloc_null, "a.c", "p = malloc(1);\nq = malloc(2);\nr = calloc(1, 3);\nif (!p) return;", true, "3 time(s) but has only 1 NULL check(s)"},
    {"malloc_comment_null", &check_malloc_null, "a.c", "p = malloc(1); /* may be NULL */", false},
    {"malloc_checked", &check_malloc_null, "a.c", "p = malloc(1);\nif (p == NULL) abort();", false},
    // slot 28
    {"rate_limit_missing", &check_rate_limiting, "app/api/x/route.ts", "export async function GET() { return NextResponse.json({}) }", true},
    {"rate_limit_429", &check_rate_limiting, "app/api/x/route.ts", "if (over) return new Response(null, { status: 429 })", false},
    {"rate_limit_not_handler", &check_rate_limiting, "lib/x.ts", "export function f() {}", false},
    // slot 29
    {"logging_py_print", &check_unstructured_logging, "app.py", "import logging\nprint('hi')", true},
    {"logging_ts_logger", &check_unstructured_logging, "app.ts", "const logger = make(); console.error(e)", false},
    {"logging_none", &check_unstructured_logging, "app.ts", "const x = 1", false},
    // Errors to standard error and the start-up line are not application logging.
    {"logging_console_error", &check_unstructured_logging, "server.js",
     "} catch (err) {\n  console.error(err);\n  send(res, 500, { error: 'Internal error' });\n}", false},
    {"logging_startup_line", &check_unstructured_logging, "server.js",
     "server.listen(port, () => console.log(`listening on http://localhost:${port}`));", false},
    {"logging_py_startup", &check_unstructured_logging, "server.py",
     "print(f\"Serving on http://127.0.0.1:{port}\")\nserver.serve_forever()", false},
    {"logging_app_console_log", &check_unstructured_logging, "server.js", "console.log('created note', note.id);", true},
};

const std::vector<ExactCase> kServerExact = {
    {"ssrf", &check_ssrf, "api.ts", "fetch(`${base}/x`)\n", "QK-SEC-009",
     R"m(Tolvar: potential SSRF (QK-SEC-009). `api.ts` makes an outbound request with a dynamic URL but has no allowlist or private-IP guard. An attacker can target internal services or the cloud metadata endpoint (169.254.169.254). Validate the URL against an allowlist of public hosts, and reject private/loopback/link-local addresses before fetching.)m"},
    {"sql", &check_sql_injection, "db.js", "db.query(\"SELECT * FROM users WHERE id = \" + id)\n", "QK-SEC-011",
     R"m(Tolvar: potential SQL injection (QK-SEC-011). `db.js` builds SQL with string interpolation/concatenation — user input can break out of the query. Use parameterized queries: `db.query("SELECT * FROM users WHERE id = ?", [userId])`.)m"},
    {"xpath", &check_xpath_injection, "a.py", "doc.xpath(\"//user[@name='\" + name + \"']\")\n", "QK-SEC-012",
     R"m(Tolvar: potential XPath injection (QK-SEC-012). `a.py` builds an XPath query with string interpolation — user input can break out of the expression. Use XPath variables or a safe evaluator that escapes input, never concatenation.)m"},
    {"jwt_none", &check_jwt_none_alg, "auth.js", "jwt.verify(t, k, { algorithms: [\"none\"] })\n", "QK-SEC-015",
     R"m(Tolvar: JWT accepts 'none' algorithm (QK-SEC-015). `auth.js` configures JWT verification to accept the `none` algorithm — an attacker can forge tokens with no signature. Always specify a concrete algorithm: `{ algorithms: ['HS256'] }`.)m"},
    {"jwt_secret", &check_jwt_none_alg, "auth.js", "jwt.verify(token, \"my-secret-value\")\n", "QK-SEC-015",
     R"m(Tolvar: JWT verified with hardcoded secret (QK-SEC-015). `auth.js` verifies JWT with a hardcoded secret string — anyone with source access can forge tokens. Load the secret from an env var: `jwt.verify(token, process.env.JWT_SECRET)`.)m"},
    {"session_cookie", &check_session_cookie, "a.js", "res.cookie('sid', t, { httpOnly: true, secure: true })\n", "QK-SEC-014",
     R"m(Tolvar: insecure session cookie (QK-SEC-014). `a.js` sets a cookie without all of HttpOnly + Secure + SameSite. Missing HttpOnly → XSS can steal it; missing Secure → sent over plain HTTP; missing SameSite → CSRF. `res.cookie('sid', token, { httpOnly: true, secure: true, sameSite: 'strict' })`.)m"},
    {"csp", &check_csp, "public/index.html", "<html><body></body></html>\n", "QK-ARCH-013",
     R"m(Tolvar: missing Content-Security-Policy (QK-ARCH-013). `public/index.html` serves HTML but sets no CSP header — the app is vulnerable to XSS injection. Add a CSP header: in a `<meta>` tag (`<meta http-equiv="Content-Security-Policy" content="default-src 'self'">`) or as a response header on the server.)m"},
    {"https", &check_https_redirect, "server.ts", "app.listen(3000)\n", "QK-ARCH-016",
     R"m(Tolvar: server missing HTTPS redirect (QK-ARCH-016). `server.ts` configures a web server but has no HTTPS redirect. Production traffic must be encrypted. Add a redirect: `if (req.headers['x-forwarded-proto'] !== 'https') return res.redirect(301, 'https://...')`, or set `forceSsl: true` / HSTS header.)m"},
    {"hsts", &check_hsts, "server.ts", "app.use(helmetLike()); app.listen(3000); // https\n", "QK-ARCH-022",
     R"m(Tolvar: server missing HSTS header (QK-ARCH-022). `server.ts` serves HTTPS but sets no Strict-Transport-Security header — without HSTS, a man-in-the-middle can SSL-strip the connection on the first request. Add: `res.setHeader('Strict-Transport-Security', 'max-age=31536000; includeSubDomains')` or enable `hsts` in helmet().)m"},
    {"security_headers", &check_security_headers, "server.ts", "app.use(express.json()); app.listen(3000)\n", "QK-ARCH-019",
     R"m(Tolvar: server missing security headers (QK-ARCH-019). `server.ts` starts a web server but sets no security headers. Add `app.use(helmet())` (Express) or manually set X-Content-Type-Options, X-Frame-Options, and HSTS.)m"},
    {"route_auth", &check_route_auth_guard, "app/api/user/route.ts", "export async function POST() { await db.user.delete() }\n", "QK-ARCH-026",
     R"m(Tolvar: sensitive API route missing auth guard (QK-ARCH-026). `app/api/user/route.ts` is a mutation endpoint handling sensitive data (user/admin/payment) but has no authentication check. Add an auth guard: `const session = await getSession(); if (!session) return NextResponse.json({error: 'Unauthorized'}, {status: 401});` or wrap with `withAuth()` / `@PreAuthorize`.)m"},
    {"rollback", &check_transaction_rollback, "a.ts", "await db.transaction(async tx => { try { x() } catch (e) { throw e } })\n", "QK-ARCH-027",
     R"m(Tolvar: transaction missing rollback (QK-ARCH-027). `a.ts` starts a database transaction but has no explicit rollback on error. A failure mid-transaction leaves partial writes. Wrap in try/catch and call `rollback()`, or use an ORM transaction helper that auto-rolls-back: `await tx.rollback()` in the catch block.)m"},
    {"unsafe_c", &check_unsafe_c_functions, "a.c", "gets(buf);\n", "QK-ARCH-028",
     R"m(Tolvar: unsafe C function — buffer overflow risk (QK-ARCH-028). `a.c` uses gets() (use fgets) — these don't check buffer bounds and cause overflow vulnerabilities. Use the bounded variants: `strncpy`, `strncat`, `fgets`, `snprintf`.)m"},
    {"malloc", &check_malloc_null, "a.c", "char *a = malloc(1);\nchar *b = malloc(2);\nchar *c = malloc(3);\nif (!a) return;\n", "QK-ARCH-029",
     R"m(Tolvar: malloc without NULL check (QK-ARCH-029). `a.c` calls malloc/calloc/realloc 3 time(s) but has only 1 NULL check(s). Dereferencing a NULL return crashes the process. Always check: `char *p = malloc(n); if (!p) { /* handle */ }`.)m"},
    {"rate_limit", &check_rate_limiting, "app/api/x/route.ts", "export async function GET() {}\n", "QK-ARCH-011",
     R"m(Tolvar: API endpoint missing rate limiting (QK-ARCH-011). `app/api/x/route.ts` is a public API handler with no rate limiter. Without it, a single client can DoS the endpoint or abuse it. Add a limiter: `@upstash/ratelimit` (edge), `express-rate-limit` (Node), or a Redis token-bucket. Return HTTP 429 when exceeded.)m"},
    {"logging", &check_unstructured_logging, "app.py", "import logging\nprint(\"hi\")\n", "QK-ARCH-012",
     R"m(Tolvar: unstructured logging (QK-ARCH-012). `app.py` uses console.*/print() for application logging but has no structured logger. Production logs must be JSON key-value for searchability. Use `pino`/`winston` (Node), `structlog` (Python), or `tracing` (Rust): `logger.info({ event: "login", userId: id })`.)m"},
    {"xxe", &check_xxe, "parse.java", "DocumentBuilder b;\n<!ENTITY x SYSTEM \"file:///etc/passwd\">", "QK-SEC-013",
     R"m(Tolvar: potential XXE injection (QK-SEC-013). `parse.java` parses XML that may resolve external entities — an attacker can read local files or trigger SSRF. Disable external entities: `factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true)` (Java), `XML_PARSE_NOENT` flag off (C/lxml), or use a SAX parser with external entities disabled.)m"},
    {"cors", &check_cors_wildcard, "server.js", "app.use(cors({ origin: '*' }))", "QK-SEC-010",
     R"m(Tolvar: insecure CORS wildcard (QK-SEC-010). `server.js` sets CORS origin to `*` — this lets ANY website make authenticated requests to your API. Specify an explicit allowlist of origins: `cors({ origin: ["https://app.example.com"] })`.)m"},
};

TOLVAR_CHECK_SUITES(Server, kServerCases, kServerExact);

}  // namespace
}  // namespace tolvar::governance
