#include "governance/transport_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::vector<CheckCase> kTransportCases = {
    // slot 53
    {"upload_form_data", &check_upload_validation, "app/api/upload/route.ts", "const form = await req.formData()", true},
    {"upload_size_checked", &check_upload_validation, "app/api/upload/route.ts", "const form = await req.formData(); if (file.size > MAX) return", false},
    {"upload_tsx_page", &check_upload_validation, "app/upload/page.tsx", "<h1>upload your file</h1>", false},
    // Neither the words "file(s)" nor a zip the app writes itself receive an upload.
    {"upload_plural_text", &check_upload_validation, "server.js",
     "app.post('/api/export', (req, res) => res.json({ message: `exported ${n} file(s)` }));", false},
    {"upload_python_zipfile", &check_upload_validation, "export.py",
     "import zipfile\nwith zipfile.ZipFile(path, 'w') as archive:\n    archive.write(notes_path)\n", false},
    {"upload_multer_unchecked", &check_upload_validation, "server.js", "const upload = multer({ dest: 'uploads/' });", true},
    // slot 54
    {"redirect_next", &check_open_redirect, "a.js", "res.redirect(req.query.next)", true},
    {"redirect_guarded", &check_open_redirect, "a.js", "if (!next.startsWith('/')) return; res.redirect(req.query.next)", false},
    {"redirect_static", &check_open_redirect, "a.js", "res.redirect('/login')", false},
    // slot 55
    {"log_token_fields", &check_sensitive_logging, "a.js", "console.log('token', accessToken)", true, "logs token / accesstoken —"},
    {"log_comment", &check_sensitive_logging, "a.js", "// console.log(password)", false},
    {"log_plain_name", &check_sensitive_logging, "a.js", "logger.info(user.name)", false},
    {"log_py_fstring", &check_sensitive_logging, "a.py", "print(f\"{password}\")", true, "logs password —"},
    {"log_classname_ssn", &check_sensitive_logging, "a.ts", "console.log(className)", true, "logs ssn —"},
    // Fields named in the order the log lines give them; one outside a log line is no finding.
    {"log_fields_in_line_order", &check_sensitive_logging, "a.js",
     "const password = x;\nconsole.log(token)\nlogger.info(secret, password)", true, "logs token / password / secret —"},
    {"log_field_outside_log_lines", &check_sensitive_logging, "a.js", "const password = x;\nconsole.log(user.name)", false},
    // slot 56
    {"rng_session", &check_insecure_random, "a.js", "const sessionId = Math.random().toString(36)", true},
    {"rng_secure_too", &check_insecure_random, "a.js", "const sessionId = Math.random(); crypto.randomBytes(16)", false},
    {"rng_no_context", &check_insecure_random, "a.js", "const jitter = Math.random() * 10", false},
    {"rng_keyframes", &check_insecure_random, "a.js", "const css = '@keyframes spin'; const r = Math.random()", true},
    // slot 57
    {"redos_nested_plus", &check_redos, "a.js", "const re = /^(a+)+$/", true, "((a+)+)"},
    {"redos_case_insensitive", &check_redos, "a.ts", "new RegExp(\"([A-Za-Z]+)*\")", true, "(([a-zA-Z]+)*)"},
    {"redos_two_lines", &check_redos, "a.js", "const a = /(a+)+/\nconst b = /(\\d+)+/\nconst c = /(a+)+/", true, ", "},
    {"redos_py_comment", &check_redos, "a.py", "# (a+)+", false},
    // slot 58
    {"traversal_fires", &check_path_traversal, "a.js", "fs.readFile(path.join(base, req.query.file))", true},
    {"traversal_startswith", &check_path_traversal, "a.js", "const p = path.join(base, req.query.file); if (!resolved.startsWith(base)) return", false},
    {"traversal_dotdot_invalid", &check_path_traversal, "a.js", "fs.readFile(path.join(base, req.query.file)) // '..' is invalid", false},
    // slot 59
    {"mass_create", &check_mass_assignment, "a.js", "await User.create(req.body)", true},
    {"mass_destructured", &check_mass_assignment, "a.js", "const { name, email } = req.body; await User.create(req.body)", false},
    // slot 60
    {"split_header", &check_response_splitting, "a.js", "res.setHeader('X-Name', req.query.name)", true},
    {"split_replaced", &check_response_splitting, "a.js", "res.setHeader('X-Name', req.query.name.replace(/[\\r\\n]/g, ''))", false},
    // A header from a fixed value beside a route that reads its parameters splits nothing.
    {"split_fixed_header_beside_params", &check_response_splitting, "src/server.ts",
     "app.get('/api/bookmarks/:id', (req, res) => {\n  res.setHeader('Content-Type', 'application/json');\n"
     "  const item = store.get(req.params.id);\n  res.set('Cache-Control', 'no-store');\n  res.json(item);\n});", false},
    {"split_header_from_bound_param", &check_response_splitting, "src/server.ts",
     "app.get('/api/bookmarks/:id', (req, res) => {\n  const { id } = req.params;\n"
     "  res.setHeader('Location', '/api/bookmarks/' + id);\n  res.end();\n});", true},
    {"split_header_from_query_in_writehead", &check_response_splitting, "server.js",
     "res.writeHead(302, {\n  Location: req.query.next\n});", true},
    {"split_python_fixed_header", &check_response_splitting, "server.py",
     "name = request.args.get('name')\nself.send_header('Content-Type', 'text/plain')\n", false},
    // slot 61
    {"leak_message", &check_error_leak, "a.js", "try { x() } catch (e) { res.status(500).json({ error: e.message }) }", true},
    {"leak_logged", &check_error_leak, "a.js", "try { x() } catch (e) { logger.error(e); res.status(500).json({ error: e.message }) }", false},
    {"leak_no_handler", &check_error_leak, "a.js", "res.json({ error: e.message })", false},
    // A 400 that returns the app's own validation message leaks nothing internal.
    {"leak_own_400_message", &check_error_leak, "server.js",
     "try { note = parseNote(body); } catch (err) {\n  return send(res, 400, { error: err.message });\n}", false},
    {"leak_own_400_python", &check_error_leak, "server.py",
     "try:\n    note = parse(body)\nexcept ValueError as e:\n    self._send(400, {\"error\": str(e)})\n", false},
    {"leak_500_after_400", &check_error_leak, "server.js",
     "try { a() } catch (err) { return send(res, 400, { error: err.message }); }\n"
     "try { b() } catch (err) { return send(res, 500, { error: err.message }); }", true},
    // slot 62
    {"frame_static_only", &check_clickjacking, "server.js", "app.use(express.static('public'))", true},
    {"frame_helmet", &check_clickjacking, "server.js", "app.use(helmet())", false},
    {"frame_guard_off", &check_clickjacking, "server.js", "app.use(helmet({ frameguard: false }))", true},
    {"frame_ancestors", &check_clickjacking, "index.html", "<meta http-equiv=\"Content-Security-Policy\" content=\"frame-ancestors 'none'\">", false},
    // A static page cannot send a response header; the server that serves it can.
    {"frame_static_page", &check_clickjacking, "public/index.html", "<!doctype html>\n<html lang=\"en\"><body><main></main></body></html>", false},
    {"frame_not_web", &check_clickjacking, "lib/a.ts", "export const x = 1", false},
    // slot 63
    {"tls_reject_false", &check_insecure_tls, "a.js", "https.Agent({ rejectUnauthorized: false })", true, "(`rejectunauthorized: false`)"},
    {"tls_env_name", &check_insecure_tls, "a.js", "process.env.NODE_TLS_REJECT_UNAUTHORIZED=1", true, "(`node_tls_reject_unauthorized`)"},
    {"tls_verify_false", &check_insecure_tls, "a.py", "requests.get(u, verify=False)", false},
    // slot 64
    {"csrf_post", &check_csrf, "route.ts", "export async function POST(req) {}", true},
    {"csrf_py", &check_csrf, "route.py", "export async function POST(req) {}", false},
    {"csrf_samesite", &check_csrf, "route.ts", "export async function POST(req) { cookies().set('s', v, { sameSite: 'strict' }) }", false},
};

const std::vector<ExactCase> kTransportExact = {
    {"upload", &check_upload_validation, "app/api/upload/route.ts", "const form = await req.formData();\n", "QK-ARCH-041",
     R"m(Tolvar: file upload without validation (QK-ARCH-041). `app/api/upload/route.ts` accepts file uploads but has no type/size validation. An attacker can upload web shells or oversized files (DoS). Configure limits: `multer({ limits: { fileSize: 5_000_000 }, fileFilter })` or validate `mimetype` and `size` manually before saving.)m"},
    {"logging", &check_sensitive_logging, "a.js", "logger.info(user.password)\n", "QK-ARCH-042",
     R"m(Tolvar: sensitive data in log output (QK-ARCH-042). `a.js` logs password — credentials in logs are a breach vector (log aggregation, shared dashboards, accidental screen-shares). Strip or mask sensitive fields before logging: `{ ...user, password: '[REDACTED]' }`.)m"},
    {"random", &check_insecure_random, "a.js", "const sessionId = Math.random().toString(36)\n", "QK-ARCH-043",
     R"m(Tolvar: insecure RNG in security context (QK-ARCH-043). `a.js` uses a non-cryptographic random generator (Math.random / random / rand) in code that handles tokens, keys, or sessions — its output is predictable and guessable. Use a crypto-safe RNG: `crypto.getRandomValues()` (JS), `secrets.token_hex()` (Python), `SecureRandom` (Java/Ruby), `crypto/rand` (Go).)m"},
    {"redos", &check_redos, "a.js", "const re = /^(a+)+$/\n", "QK-ARCH-044",
     R"m(Tolvar: potential ReDoS regex (QK-ARCH-044). `a.js` contains nested-quantifier regex pattern(s) ((a+)+) — these cause catastrophic backtracking on crafted input (DoS). Rewrite with a single quantifier, use a non-backtracking engine, or add an input-length limit before matching.)m"},
    {"traversal", &check_path_traversal, "a.js", "fs.readFile(path.join(base, req.query.file))\n", "QK-SEC-020",
     R"m(Tolvar: potential path traversal (QK-SEC-020). `a.js` reads/builds a file path from user input without sanitization — an attacker can escape the base dir with `../../etc/passwd`. Validate: reject `..` segments, resolve and check `resolvedPath.startsWith(baseDir)`, or use `path.normalize` + containment check.)m"},
    {"mass", &check_mass_assignment, "a.js", "await User.create(req.body)\n", "QK-SEC-021",
     R"m(Tolvar: mass assignment (QK-SEC-021). `a.js` passes raw user input to a model/DB operation — an attacker can set `role`, `isAdmin`, or other privileged fields. Whitelist specific fields: `const { name, email } = req.body; User.create({ name, email })` or use `.pick()`.)m"},
    {"splitting", &check_response_splitting, "a.js", "res.setHeader('X-Name', req.query.name)\n", "QK-SEC-022",
     R"m(Tolvar: potential HTTP response splitting (QK-SEC-022). `a.js` sets a response header with user-supplied input — if the input contains `\r\n` (CRLF), an attacker can inject arbitrary headers or split the response. Sanitize the value: strip `\r` and `\n`, or use `encodeURIComponent` before setting it as a header.)m"},
    {"leak", &check_error_leak, "a.js", "try { x() } catch (e) { res.status(500).json({ error: e.message }) }\n", "QK-ARCH-045",
     R"m(Tolvar: error details leaked to client (QK-ARCH-045). `a.js` returns raw error messages/stack traces in the API response — this leaks internal structure (file paths, SQL, versions) that helps attackers. Return a generic message: `return res.json({ error: 'Internal error' }, { status: 500 })` and log the full error server-side with `logger.error(e)`.)m"},
    {"clickjacking", &check_clickjacking, "server.js", "app.use(express.static('public'))\n", "QK-ARCH-046",
     R"m(Tolvar: missing clickjacking protection (QK-ARCH-046). `server.js` serves web content but sets no X-Frame-Options or CSP frame-ancestors header — the page can be embedded in an invisible iframe and clickjacked. Add: `res.setHeader('X-Frame-Options', 'DENY')` or ensure `helmet()` is active (it sets this by default).)m"},
    {"tls", &check_insecure_tls, "a.js", "new https.Agent({ rejectUnauthorized: false })\n", "QK-SEC-023",
     R"m(Tolvar: insecure TLS configuration (QK-SEC-023). `a.js` disables certificate verification (`rejectunauthorized: false`) — this allows man-in-the-middle attacks on HTTPS connections. Enable cert verification: `rejectUnauthorized: true` (Node), `verify_mode: ssl.CERT_REQUIRED` (Python), or the default secure settings. Add internal CA certs to the trust store instead of disabling verification.)m"},
    {"csrf", &check_csrf, "route.ts", "export async function POST(req) {}\n", "QK-ARCH-047",
     R"m(Tolvar: missing CSRF protection (QK-ARCH-047). `route.ts` has state-changing endpoints (POST/PUT/DELETE) but no CSRF middleware. A cross-site form POST can trigger actions on behalf of a logged-in user. Add `csurf()` middleware (Express), `SameSite` cookie, or a `X-CSRF-Token` header check.)m"},
    {"open_redirect", &check_open_redirect, "src/login.ts", "res.redirect(req.query.next)", "QK-SEC-019",
     R"m(Tolvar: potential open redirect (QK-SEC-019). `src/login.ts` redirects to a user-supplied URL without validation — attackers can craft phishing links like `?next=https://evil.example`. Validate the redirect target against an allowlist: `if (!ALLOWED_HOSTS.includes(host)) return res.redirect('/')`.)m"},
};

TOLVAR_CHECK_SUITES(Transport, kTransportCases, kTransportExact);

}  // namespace
}  // namespace tolvar::governance
