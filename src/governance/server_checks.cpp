/*
 * Judges a file from its path and text alone, looking for injection-prone queries, missing
 * web-server protections, risky C calls and unstructured logs. A check first decides whether the
 * file concerns it, by a gate or by extension, name and marker text. It then looks for the risky
 * construct, for a sign that the risk is handled, or for both, and fires with a rule id and a
 * message that quotes the path. The searches are for substrings over the whole text, so a sign of
 * handling counts wherever it stands, not just beside the construct. No check calls another or
 * hands it a result.
 */
#include "governance/server_checks.hpp"

#include "core/text.hpp"
#include "governance/blanking.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"
#include "governance/tokenizer.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Published URI of the Java XML parser feature that refuses DOCTYPE declarations.
constexpr std::string_view kDisallowDoctypeFeature = "http://apache.org/xml/features/disallow-doctype-decl";
// Goes into the CORS message as a sample origin; no check compares file text with it.
constexpr std::string_view kExampleOrigin = "https://app.example.com";

// Compares whole names and respects case: `server.js` matches the entry `server.js`, while
// `Server.js` and `my-server.js` do not.
bool name_is_one_of(std::string_view name, Needles names) {
  for (auto n : names)
    if (name == n) return true;
  // An empty list ends here too, so it matches no name.
  return false;
}

// The calls that make an outbound request, each as written up to its "(".
constexpr std::string_view kRequestCalls[] = {"fetch(",       "axios(",         "axios.get(",   "axios.post(",
                                              "axios.put(",   "axios.patch(",   "axios.delete(", "requests.get(",
                                              "requests.post(", "http.Get(",    "reqwest::get("};

// A URL that cannot leave this machine or the page's own origin: a path
// relative to it, or a loopback host.
bool is_local_url_start(std::string_view literal) {
  // Has to come before the next test, because `//host/x` also starts with a single slash and would
  // otherwise be taken for a path on the page's own origin.
  if (literal.starts_with("//")) return false;  // protocol-relative: any host
  if (literal.starts_with("/") || literal.starts_with("./") || literal.starts_with("../") || literal.starts_with("?"))
    return true;
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (!literal.starts_with(scheme)) continue;
    const std::string_view rest = literal.substr(scheme.size());
    for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1"),
                                  std::string_view("[::1]")}) {
      if (!rest.starts_with(host)) continue;
      const std::string_view after = rest.substr(host.size());
      if (after.empty() || after.front() == ':' || after.front() == '/' || after.front() == '?') return true;
    }
  }
  return false;
}

// Whether one request call's URL (its first argument) is fixed or local: a
// string literal with no interpolation, or one whose start is relative or
// loopback whatever follows. Anything else (a variable, a template that
// starts with an interpolation) could point anywhere.
bool request_url_is_safe(std::string_view content, std::size_t argument) {
  // Lets the URL stand on its own line below the call, as formatters often place long arguments.
  while (argument < content.size() && (content[argument] == ' ' || content[argument] == '\n' ||
                                       content[argument] == '\t' || content[argument] == '\r'))
    ++argument;
  if (argument >= content.size()) return false;
  const char quote = content[argument];
  // A first argument that does not open with a quote is treated as dynamic. That covers a
  // variable, a function call and a Python f-string, whose prefix letter comes before the quote.
  if (quote != '"' && quote != '\'' && quote != '`') return false;
  const std::size_t close = content.find(quote, argument + 1);
  // Without a closing quote the extent of the literal is unknown, so the URL is not accepted as
  // fixed.
  if (close == std::string_view::npos) return false;
  const std::string_view literal = content.substr(argument + 1, close - argument - 1);
  // Tested before the search for interpolation, so that `/api/${id}` is accepted on its start.
  // With the two tests swapped, each relative template holding a `${` would be refused.
  if (is_local_url_start(literal)) return true;
  if (literal.find("${") != std::string_view::npos || literal.empty()) return false;
  std::size_t next = close + 1;
  while (next < content.size() && (content[next] == ' ' || content[next] == '\n' || content[next] == '\t')) ++next;
  return next < content.size() && (content[next] == ')' || content[next] == ',');
}

// True when every request call found takes a fixed or local URL; false when
// one may not, or when none is recognised (a client made elsewhere).
bool every_request_url_is_safe(std::string_view content) {
  // Tells a text whose calls were all accepted from one in which no call was recognised; without
  // it both would leave the loops the same way.
  bool found = false;
  // The scan's filter rules out most calls without a search, and the wide
  // search passes the common first letters ('a', 'f', 'r') a step at a time.
  for (std::string_view call : kRequestCalls) {
    // Resumes one character past the last match, so a skipped longer name does not hide a later
    // real call.
    for (std::size_t at = detail::find(content, call); at != std::string_view::npos;
         at = detail::find(content, call, at + 1)) {
      // "axios(" inside "axios.get(" is not matched; a longer name ending in the call is not this call.
      if (at > 0) {
        // `prefetch(` has `e` before the match and is skipped, while `window.fetch(` has `.` and
        // counts as a request.
        const char before = content[at - 1];
        if ((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') || (before >= '0' && before <= '9') ||
            before == '_')
          continue;
      }
      found = true;
      // The call's spelling includes its opening parenthesis, so adding its size lands on the
      // first character of the argument. One call that is not accepted settles the answer for the
      // whole text.
      if (!request_url_is_safe(content, at + call.size())) return false;
    }
  }
  // False for a text without a recognised call, which makes check_ssrf go on to look for guard
  // words instead of passing the file.
  return found;
}

// A test suite's source: it calls the server it starts itself and never runs
// as a served program, so a request URL in it is no request forgery.
bool is_test_source(std::string_view path) {
  // These markers match at any position in the path, so `src/a.test.ts` and `src/__tests__/a.ts`
  // both count as tests.
  if (contains_any(path, {".test.", ".spec.", "__tests__/"})) return true;
  // The folder must be a whole segment, at the start of the path or after a slash: `tests/a.py`
  // and `pkg/tests/a.py` match, while `latest/a.py` does not, although it holds `test/`.
  for (std::string_view folder : {std::string_view("test/"), std::string_view("tests/")})
    if (path.starts_with(folder) || contains(path, cat({"/", folder}))) return true;
  return false;
}

}  // namespace

// Fires when four things hold together: the file is admitted and is no test, its text shows a sign
// of a dynamic URL, the request calls are not all fixed or local, and no guard is named.
Decision check_ssrf(std::string_view path, std::string_view content) {
  if (!gates::ssrf.admits(path, content) || is_test_source(path)) return Decision::pass();
  // These markers are looked for in the whole text, not in the request's argument. They are a
  // cheap first sign; the next step examines the calls themselves.
  if (!contains_any(content, {"${", "url +", "+ path", "targetUrl", "userUrl", "callbackUrl"})) return Decision::pass();
  if (every_request_url_is_safe(content)) return Decision::pass();
  // The metadata address counts as a guard because code that blocks it has to name it. The search
  // respects case, hence both `allowlist` and `allowList`.
  if (contains_any(content, {"allowlist", "allowList", "allowedHosts", "isPublicIp", "validateUrl", "blockPrivate",
                             "169.254.169.254"}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-009",
      cat({"Tolvar: potential SSRF (QK-SEC-009). `", path,
           "` makes an outbound request with a dynamic URL but has no allowlist or private-IP guard. An attacker can "
           "target internal services or the cloud metadata endpoint (169.254.169.254). Validate the URL against an "
           "allowlist of public hosts, and reject private/loopback/link-local addresses before fetching."}));
}

// Works on lowered text, so the words searched for must be lower case; an entry with a capital
// would not match.
Decision check_sql_injection(std::string_view path, std::string_view content) {
  if (!gates::sql_injection.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // Covers template literals, Python f-strings, quotes joined with `+`, `.format(` and percent
  // formatting. One of them in the text is enough.
  const bool interpolation = contains_any(c, {"${", "f\"", "f'", "\" + ", "'+", "+\"", ".format(", "% (", "%s"});
  bool fires;
  if (contains(c, "execute(")) {
    // With an `execute(` call, a sign of bound parameters outweighs interpolation: a text holding
    // both `${table}` and `$1` passes.
    fires = interpolation && !contains_any(c, {"?,", "? ", "?)", "$1", ":id", "params", "args"});
  } else {
    // Without `execute(` the parameter signs are not consulted, so the same `${table}` and `$1`
    // text using `db.query(` fires.
    fires = interpolation;
  }
  if (!fires) return Decision::pass();
  return Decision::fire(
      "QK-SEC-011",
      cat({"Tolvar: potential SQL injection (QK-SEC-011). `", path,
           "` builds SQL with string interpolation/concatenation — user input can break out of the query. Use "
           "parameterized queries: `db.query(\"SELECT * FROM users WHERE id = ?\", [userId])`."}));
}

Decision check_xpath_injection(std::string_view path, std::string_view content) {
  if (!gates::xpath_injection.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // A shorter list than the SQL check's: `f'`, `+"`, `% (` and `%s` do not count as interpolation
  // here.
  if (!contains_any(c, {"${", "\" + ", "'+", ".format(", "f\""}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-012",
      cat({"Tolvar: potential XPath injection (QK-SEC-012). `", path,
           "` builds an XPath query with string interpolation — user input can break out of the expression. Use "
           "XPath variables or a safe evaluator that escapes input, never concatenation."}));
}

Decision check_xxe(std::string_view path, std::string_view content) {
  if (!gates::xxe.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  bool fires;
  // The order of the three cases decides the verdict. A declared entity or a SYSTEM reference to a
  // file or http address fires even when the text also calls `setFeature(`, because this case is
  // tried first.
  if (contains_any(c, {"<!entity", "system \"file:", "system \"http:"})) {
    // Naming one of the parser settings for external entities ends the check with a pass, so a
    // `<!DOCTYPE` in the same text no longer matters.
    fires = true;
  } else if (contains_any(c, {"disallow-doctype-decl", "disallow_doctype_decl", "xml_parse_noent", "setfeature(",
                              "external-general-entities", "resolveexternals", "noent"})) {
    fires = false;
  } else {
    // With neither an entity nor a parser setting in the text, a doctype alone is enough to fire.
    fires = contains(c, "doctype") && !contains(c, "xml.setfeature");
  }
  if (!fires) return Decision::pass();
  return Decision::fire(
      "QK-SEC-013",
      cat({"Tolvar: potential XXE injection (QK-SEC-013). `", path,
           "` parses XML that may resolve external entities — an attacker can read local files or trigger SSRF. "
           "Disable external entities: `factory.setFeature(\"",
           kDisallowDoctypeFeature,
           "\", true)` (Java), `XML_PARSE_NOENT` flag off (C/lxml), or use a SAX parser with external entities "
           "disabled."}));
}

Decision check_cors_wildcard(std::string_view path, std::string_view content) {
  // The extension list has no `mjs`, so `next.config.mjs` gets in through its name.
  if (!has_extension(path, {"ts", "js", "py", "rb", "go"}) &&
      !name_is_one_of(file_name_of(path), {"next.config.mjs", "next.config.js", "next.config.ts"}))
    return Decision::pass();
  const SharedText c = lowered(content);
  // Quotes and spacing must match an entry exactly, since lowering changes letter case alone. A
  // new way of writing the wildcard needs its own entry, in lower case.
  if (!contains_any(c, {"access-control-allow-origin: *", "access-control-allow-origin:*", "origin: \"*\"",
                        "origin: '*'", "origin: \"*\",", "cors({ origin: \"*\" })", "cors({origin:\"*\"})",
                        "cors({ origin: '*' })", "origins: [\"*\"]", "resources: { \"*\" }", "allow_all_origins",
                        "allow_origins=*"}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-010",
      cat({"Tolvar: insecure CORS wildcard (QK-SEC-010). `", path,
           "` sets CORS origin to `*` — this lets ANY website make authenticated requests to your API. Specify an "
           "explicit allowlist of origins: `cors({ origin: [\"",
           kExampleOrigin, "\"] })`."}));
}

Decision check_session_cookie(std::string_view path, std::string_view content) {
  if (!gates::session_cookie.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // All three groups must be met. `{ httpOnly: true, secure: true }` meets the first two but names
  // no SameSite, so it fires. The attributes may stand in different places in the text.
  if (contains_any(c, {"httponly", "http_only", "httponly:"}) &&
      contains_any(c, {"secure: true", "secure=true", "', secure"}) && contains(c, "samesite"))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-014",
      cat({"Tolvar: insecure session cookie (QK-SEC-014). `", path,
           "` sets a cookie without all of HttpOnly + Secure + SameSite. Missing HttpOnly → XSS can steal it; "
           "missing Secure → sent over plain HTTP; missing SameSite → CSRF. `res.cookie('sid', token, { httpOnly: "
           "true, secure: true, sameSite: 'strict' })`."}));
}

Decision check_jwt_none_alg(std::string_view path, std::string_view content) {
  if (!gates::jwt_none_alg.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // Comes first, so that accepting `none` is reported even in a file that reads its secret from
  // the environment, which the later steps would pass.
  if (contains_any(c, {"\"none\"", "'none'", "algorithms: ['none']", "algorithm: none"})) {
    return Decision::fire(
        "QK-SEC-015",
        cat({"Tolvar: JWT accepts 'none' algorithm (QK-SEC-015). `", path,
             "` configures JWT verification to accept the `none` algorithm — an attacker can forge tokens with no "
             "signature. Always specify a concrete algorithm: `{ algorithms: ['HS256'] }`."}));
  }
  // The second question, a hardcoded secret, arises only when the text both verifies something and
  // mentions a secret.
  if (!contains_any(c, {"jwt.verify(", ".verify("}) || !contains(c, "secret")) return Decision::pass();
  // Searches the original text, not the lowered copy, because entries such as `ENV[` and
  // `System.getenv` hold capitals.
  if (contains_any(content, {"process.env", "os.environ", "ENV[", "getenv", "System.getenv"})) return Decision::pass();
  // Tells a name from a literal. In `jwt.verify(t, jwtSecret)` the word survives the blanking of
  // strings and the file passes; in `jwt.verify(t, "my-secret")` it stood inside the quotes, is
  // gone, and the check fires.
  if (contains(lower(blank_string_literals(content)), "secret")) return Decision::pass();
  return Decision::fire(
      "QK-SEC-015",
      cat({"Tolvar: JWT verified with hardcoded secret (QK-SEC-015). `", path,
           "` verifies JWT with a hardcoded secret string — anyone with source access can forge tokens. Load the "
           "secret from an env var: `jwt.verify(token, process.env.JWT_SECRET)`."}));
}

Decision check_csp(std::string_view path, std::string_view content) {
  // Three ways in: the html extension, a known document name, or text that holds or serves HTML.
  // The last lets a server script that sends `text/html` be checked as well.
  if (!has_extension(path, {"html"}) && !name_is_one_of(file_name_of(path), {"index.html", "_document.tsx", "_document.jsx"}) &&
      !contains_any(content, {"<html", "text/html"}))
    return Decision::pass();
  if (contains_any(content, {"Content-Security-Policy", "content-security-policy",
                             "http-equiv=\"Content-Security-Policy\"", "csp()"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-013",
      cat({"Tolvar: missing Content-Security-Policy (QK-ARCH-013). `", path,
           "` serves HTML but sets no CSP header — the app is vulnerable to XSS injection. Add a CSP header: in a "
           "`<meta>` tag (`<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'\">`) or as a "
           "response header on the server."}));
}

Decision check_https_redirect(std::string_view path, std::string_view content) {
  const std::string_view name = file_name_of(path);
  // A prefix test admits `next.config.mjs` and `middleware.ts` alike. The dot that ends the second
  // prefix keeps `middlewares.ts` out.
  const bool by_name = (text::char_count(name) > 10 && (name.starts_with("next.config") || name.starts_with("middleware."))) ||
                       name_is_one_of(name, {"server.ts", "server.js", "nginx.conf"});
  // A file with another name must be a script that visibly starts a server or registers a route.
  if (!by_name && !(has_extension(path, {"ts", "js"}) &&
                    contains_any(content, {"app.listen", "createServer", "app.get("})))
    return Decision::pass();
  // A mention in any role counts, be it an import, a URL or a redirect call.
  if (contains_any(content, {"https", "forceSsl", "forceSSL", "redirect", "HSTS", "Strict-Transport-Security"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-016",
      cat({"Tolvar: server missing HTTPS redirect (QK-ARCH-016). `", path,
           "` configures a web server but has no HTTPS redirect. Production traffic must be encrypted. Add a "
           "redirect: `if (req.headers['x-forwarded-proto'] !== 'https') return res.redirect(301, 'https://...')`, "
           "or set `forceSsl: true` / HSTS header."}));
}

Decision check_hsts(std::string_view path, std::string_view content) {
  // Narrower by name than the redirect check: `server.js` and `middleware.ts` get in here through
  // their content, not their names.
  if (!(has_extension(path, {"ts", "js"}) && contains_any(content, {"app.listen", "createServer", "app.use"})) &&
      !name_is_one_of(file_name_of(path), {"next.config.js", "next.config.ts"}))
    return Decision::pass();
  // Asks for HSTS only where HTTPS is in play. `https` passes the redirect check but lets this one
  // go on, so a file with `createServer` and `https` and no HSTS sign passes there and fires here.
  if (!contains_any(content, {"https", "forceSsl", "redirect", "helmet"})) return Decision::pass();
  if (contains_any(content, {"Strict-Transport-Security", "hsts", "HSTS", "maxAge", "max-age"})) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-022",
      cat({"Tolvar: server missing HSTS header (QK-ARCH-022). `", path,
           "` serves HTTPS but sets no Strict-Transport-Security header — without HSTS, a man-in-the-middle can "
           "SSL-strip the connection on the first request. Add: `res.setHeader('Strict-Transport-Security', "
           "'max-age=31536000; includeSubDomains')` or enable `hsts` in helmet()."}));
}

// One of the listed names is enough to pass; the check does not ask for the full set of headers.
Decision check_security_headers(std::string_view path, std::string_view content) {
  if (!gates::security_headers.admits(path, content)) return Decision::pass();
  // Header names are case-insensitive on the wire; `setHeader('x-frame-options', …)` sets the same header.
  if (contains_any(lowered(content), {"helmet", "x-content-type-options", "x-frame-options",
                                      "strict-transport-security", "x-xss-protection"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-019",
      cat({"Tolvar: server missing security headers (QK-ARCH-019). `", path,
           "` starts a web server but sets no security headers. Add `app.use(helmet())` (Express) or manually set "
           "X-Content-Type-Options, X-Frame-Options, and HSTS."}));
}

Decision check_route_auth_guard(std::string_view path, std::string_view content) {
  // A file named `route.*` is admitted whichever handlers it exports, while other files need a
  // handler that changes data.
  if (!file_name_of(path).starts_with("route.") &&
      !contains_any(content, {"export async function POST", "export async function PUT", "export async function DELETE",
                              "app.post(", "app.put(", "app.delete("}))
    return Decision::pass();
  const SharedText c = lowered(content);
  // Matches parts of words, so `userId` counts as `user`. A handler admitted by `app.delete(` or
  // an exported DELETE function satisfies this by itself, because its own text holds `delete`.
  if (!contains_any(c, {"user", "admin", "payment", "order", "account", "profile", "delete"})) return Decision::pass();
  // Compared with lowered text, so `getServerSession` is found as `getserversession`; add new
  // guard names in lower case.
  if (contains_any(c, {"getsession", "getserversession", "requireauth", "require_role", "auth(", "authmiddleware",
                       "isauthenticated", "checkauth", "verifytoken", "jwtauth", "@authorized", "@preauthorize",
                       "@requiresauthentication", "useauth", "withauth", "session.user"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-026",
      cat({"Tolvar: sensitive API route missing auth guard (QK-ARCH-026). `", path,
           "` is a mutation endpoint handling sensitive data (user/admin/payment) but has no authentication check. "
           "Add an auth guard: `const session = await getSession(); if (!session) return NextResponse.json({error: "
           "'Unauthorized'}, {status: 401});` or wrap with `withAuth()` / `@PreAuthorize`."}));
}

Decision check_transaction_rollback(std::string_view path, std::string_view content) {
  if (!gates::transaction_rollback.admits(path, content)) return Decision::pass();
  const SharedText c = lowered_code_text(content);
  // Each way to start a transaction holds "begin" or "transaction": two
  // searches rule out most texts before the eight.
  if (!contains_any(c, {"begin", "transaction"})) return Decision::pass();
  if (!contains_any(c, {".transaction(", ".begin(", "begin transaction", "start transaction", "begin;",
                        "start_transaction", "begintransaction", "begin_transaction"}))
    return Decision::pass();
  const bool rollback = contains_any(c, {"rollback", "revert", "abort"});
  const bool handler = contains_any(c, {"catch", "except", "defer"});
  // With an error handler, a rollback word is enough: Go's `defer tx.Rollback()` supplies both.
  // Without one, the rollback must come with a commit or recover, so a plain SQL script holding
  // BEGIN, COMMIT and ROLLBACK passes, while a `catch` with no rollback fires.
  const bool passes = handler ? rollback : rollback && contains_any(c, {"recover", "commit"});
  if (passes) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-027",
      cat({"Tolvar: transaction missing rollback (QK-ARCH-027). `", path,
           "` starts a database transaction but has no explicit rollback on error. A failure mid-transaction leaves "
           "partial writes. Wrap in try/catch and call `rollback()`, or use an ORM transaction helper that "
           "auto-rolls-back: `await tx.rollback()` in the catch block."}));
}

Decision check_unsafe_c_functions(std::string_view path, std::string_view content) {
  if (!gates::unsafe_c_functions.admits(path, content)) return Decision::pass();
  LabelList labels;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    // The bare `*` covers the inner lines of a block comment, which often begin with one.
    if (is_comment_line(line, {"//", "/*", "*"})) return;
    // Calls are looked for in the blanked line, so that a function name quoted in a string is not
    // reported.
    const std::string_view b = scratch.blank(line);
    if (contains(b, "strcpy(")) labels.add("strcpy() (use strncpy)");
    if (contains(b, "strcat(")) labels.add("strcat() (use strncat)");
    // `fgets(` contains `gets(`, so each match needs a look at the letter before it. In `fgets(a,
    // n, f); gets(b);` the first match is skipped and the second is reported, then the break ends
    // the search for this line.
    for (std::size_t at = b.find("gets("); at != std::string::npos; at = b.find("gets(", at + 1)) {
      if (at > 0 && b[at - 1] == 'f') continue;
      labels.add("gets() (use fgets)");
      break;
    }
    // Needs no such look back, because the bounded `snprintf(` does not contain `sprintf(`;
    // `vsprintf(` does and is reported under this label.
    if (contains(b, "sprintf(")) labels.add("sprintf() (use snprintf)");
    // Reads the raw line, because the `%s` it looks for lies inside a string literal.
    if (contains(line, "scanf(\"%s")) labels.add("scanf(\"%s\") (use %ns with width)");
  });
  if (labels.empty()) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-028",
      cat({"Tolvar: unsafe C function — buffer overflow risk (QK-ARCH-028). `", path, "` uses ", labels.join(" / "),
           " — these don't check buffer bounds and cause overflow vulnerabilities. Use the bounded variants: "
           "`strncpy`, `strncat`, `fgets`, `snprintf`."}));
}

Decision check_malloc_null(std::string_view path, std::string_view content) {
  if (!gates::malloc_null.admits(path, content)) return Decision::pass();
  std::size_t allocations = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"//", "/*"})) return;
    // Counts lines, not calls: two `malloc(` calls on one line add one.
    if (contains_any(scratch.blank(line), {"malloc(", "calloc(", "realloc("})) ++allocations;
  });
  if (allocations == 0) return Decision::pass();
  // Counting stops once the checks cover the allocations: more cannot change the verdict.
  std::size_t checks = count_occurrences(content, "NULL", allocations);
  // Each search is limited to the checks still lacking, and the condition keeps that subtraction
  // from going below zero. With 3 allocations, 1 `NULL`, no `== 0` and 1 `if (!`, the count goes
  // 1, 1, 2; 2 is less than 3, so the check fires and reports both numbers.
  if (checks < allocations) checks += count_occurrences(content, "== 0", allocations - checks);
  if (checks < allocations) checks += count_occurrences(content, "if (!", allocations - checks);
  if (checks >= allocations) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-029",
      cat({"Tolvar: malloc without NULL check (QK-ARCH-029). `", path, "` calls malloc/calloc/realloc ",
           std::to_string(allocations), " time(s) but has only ", std::to_string(checks),
           " NULL check(s). Dereferencing a NULL return crashes the process. Always check: `char *p = malloc(n); if "
           "(!p) { /* handle */ }`."}));
}

Decision check_rate_limiting(std::string_view path, std::string_view content) {
  if (!file_name_of(path).starts_with("route.") &&
      !contains_any(content, {"NextResponse", "export async function GET", "app.get(", "app.post("}))
    return Decision::pass();
  // The text is not lowered here, so `rateLimit`, `ratelimit` and `RateLimiter` each need an
  // entry. Handling of status 429 counts as a sign of a limiter.
  if (contains_any(content, {"rateLimit", "ratelimit", "rate-limit", "RateLimiter", "throttle", "upstash",
                             "express-rate-limit", "@upstash/ratelimit", "tooManyRequests", "429"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-011",
      cat({"Tolvar: API endpoint missing rate limiting (QK-ARCH-011). `", path,
           "` is a public API handler with no rate limiter. Without it, a single client can DoS the endpoint or abuse "
           "it. Add a limiter: `@upstash/ratelimit` (edge), `express-rate-limit` (Node), or a Redis token-bucket. "
           "Return HTTP 429 when exceeded."}));
}

Decision check_unstructured_logging(std::string_view path, std::string_view content) {
  // Every counted line holds one of the gate's calls.
  if (!gates::unstructured_logging.admits(path, content)) return Decision::pass();
  const std::string ext = extension_of(path);
  // console.error / console.warn write diagnostics to standard error, which
  // is what the error-leak rule asks a handler to do with a caught error; a
  // start-up line saying where the server listens is no application log.
  // Every counted line holds one of the calls, so a text holding none is
  // passed without walking its lines.
  if (!contains_any(content, {"console.log", "console.info"}) && !(ext == "py" && contains(content, "print(")))
    return Decision::pass();
  std::size_t console = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    // Applies to one line the same test as the whole-text search above. The two must stay in step:
    // a call added here alone would be missed in texts that pass early.
    if (!contains_any(line, {"console.log", "console.info"}) && !(ext == "py" && contains(line, "print("))) return;
    // Commented-out calls and start-up notices are left out, so a file whose logging is nothing
    // else keeps a count of zero and passes.
    if (is_comment_line(line, {"//", "#", "*"}) || is_startup_notice(scratch.lower(line))) return;
    ++console;
  });
  if (console == 0) return Decision::pass();
  // A structured logger named in the text passes the file even when console calls remain beside
  // it.
  if (contains_any(content, {"pino", "winston", "bunyan", "loglevel", "structlog", "logging.getLogger", "log.Printf",
                             "tracing::", "log::", "Logger", "logger"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-012",
      cat({"Tolvar: unstructured logging (QK-ARCH-012). `", path,
           "` uses console.*/print() for application logging but has no structured logger. Production logs must be "
           "JSON key-value for searchability. Use `pino`/`winston` (Node), `structlog` (Python), or `tracing` "
           "(Rust): `logger.info({ event: \"login\", userId: id })`."}));
}

}  // namespace tolvar::governance
