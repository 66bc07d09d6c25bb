/*
 * Judges the text of one source file by searching it for telltale words; nothing is parsed or run.
 * Each check takes the path and content, passes when the file is out of scope (by a gate, or by
 * tests of its own), then looks in a lower-cased copy for signs of the risky act and for signs
 * that it is already guarded. What is left fires one Decision holding a clause and a message that
 * names the path. The simpler checks weigh the text as a whole, while those for logging, regexes,
 * headers and error replies go on to lines or call arguments. The checks keep no state between
 * calls beyond constant tables, so they can run in any order.
 */
#include "governance/transport_checks.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Extensions that bring a file into check_upload_validation by themselves, without a route file
// name or a POST handler in the text.
constexpr std::string_view kWebLangs[] = {"ts", "js", "py", "rb", "go", "java"};

// Whether a line names an HTTP status of the class `first` ('4' for 4xx,
// '5' for 5xx) as a number standing alone ("400", `status(404)`, `, 503,`),
// not inside a longer number.
bool holds_status_of_class(std::string_view line, char first) {
  // Compares ranges directly, so the result does not depend on the locale and a negative char is
  // simply no digit.
  const auto is_ascii_digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  for (std::size_t at = line.find(first); at != std::string_view::npos; at = line.find(first, at + 1)) {
    // Fewer than three characters are left from here, and a later match would have fewer still, so
    // the search can end. The test also keeps the two reads below within the line.
    if (at + 3 > line.size()) return false;
    const bool digits = is_ascii_digit(line[at + 1]) && is_ascii_digit(line[at + 2]);
    // Both neighbours must be something other than a letter or digit. With '4', `status(404)`
    // matches, but in "14005" the '4' follows a '1' and is refused.
    const bool alone_before = at == 0 || !is_ascii_alnum(line[at - 1]);
    const bool alone_after = at + 3 == line.size() || !is_ascii_alnum(line[at + 3]);
    if (digits && alone_before && alone_after) return true;
  }
  return false;
}
constexpr std::string_view kAttackerSite = "https://evil.example";

}  // namespace

// Has no gate from rule_gates, so the scope test comes first, on the text as written. A file is
// skipped only if all three signs fail: a name starting with "route.", a POST handler in the text,
// and a listed extension.
Decision check_upload_validation(std::string_view path, std::string_view content) {
  if (!file_name_of(path).starts_with("route.") &&
      !contains_any(content, {"export async function POST", "app.post("}) && !has_extension(path, kWebLangs))
    return Decision::pass();
  const SharedText c = lowered(content);
  // What receives an upload, not any text with "file(" in it: the words
  // "file(s)" or a `zipfile.ZipFile(` an app writes itself accept nothing.
  if (!contains_any(c, {"multer", "formdata", "form-data", "request.files", "req.files", "req.file", "upload",
                        "multipart", "uploadedfile", "formfile("}))
    return Decision::pass();
  // The whole text is searched, so limits declared far from the handler count too. The needles
  // must be lower case because `c` is: `maxFileSize` is found as "maxfilesize".
  if (contains_any(c, {"maxfilesize", "max_size", "maxsize", "limit:", "allowedtypes", "allowed_types", "mimetype",
                       "mime_type", "content-type", "filesize", "file.size", "limits:", "accept:", "validate("}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-041",
      cat({"Tolvar: file upload without validation (QK-ARCH-041). `", path,
           "` accepts file uploads but has no type/size validation. An attacker can upload web shells or oversized "
           "files (DoS). Configure limits: `multer({ limits: { fileSize: 5_000_000 }, fileFilter })` or validate "
           "`mimetype` and `size` manually before saving."}));
}

// Fires when a redirect call opens directly with a request value or a telling name and no
// validation word stands anywhere in the text. The "(" in each needle ties the name to the first
// argument: `redirect(returnUrl)` matches, `redirect("/home")` does not.
Decision check_open_redirect(std::string_view path, std::string_view content) {
  if (!gates::open_redirect.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // The needles stop partway through a name so that they cover its longer forms: "redirect(target"
  // also finds `redirect(targetUrl)`.
  if (!contains_any(c, {"redirect(req.", "redirect(query", "redirect(params", "redirect(body", "redirect(next",
                        "redirect(redirect", "redirect(target", "redirect(callback", "redirect(returnurl",
                        "redirect(return_url"}) ||
      contains_any(c, {"allowlist", "startswith", "starts_with", "includes(", "isvalidurl", "validateurl", "url.parse",
                       "new url("}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-019",
      cat({"Tolvar: potential open redirect (QK-SEC-019). `", path,
           "` redirects to a user-supplied URL without validation — attackers can craft phishing links like `?next=",
           kAttackerSite,
           "`. Validate the redirect target against an allowlist: `if (!ALLOWED_HOSTS.includes(host)) return "
           "res.redirect('/')`."}));
}

// Narrows in steps: fields the whole text holds, then lines with a logging call, then fields on
// those lines. A field and a log call on different lines do not add up to a finding.
Decision check_sensitive_logging(std::string_view path, std::string_view content) {
  if (!gates::sensitive_logging.admits(path, content)) return Decision::pass();
  static constexpr std::string_view kFields[] = {
      "password",   "passwd",     "token",        "accesstoken",   "access_token",    "refreshtoken",
      "refresh_token", "apikey",  "api_key",      "secret",        "creditcard",      "credit_card",
      "cardnumber", "card_number", "ssn",         "social_security", "privatekey",    "private_key",
      "authorization", "cookie",  "sessionid",    "session_id"};
  // Matched in lower-cased text, so entries must be lower case. Those without a "(" cover a family
  // of calls: "logger." stands for all its methods, and "system.out.print" also finds
  // `System.out.println`.
  static constexpr std::string_view kLogCalls[] = {
      "console.log", "console.info", "console.warn", "console.error", "logger.",   "log.info",        "log.debug",
      "log.error",   "log.warn",     "log.printf",   "print(",        "fmt.print", "system.out.print"};
  const SharedText low = lowered(content);
  // A line holds no field its text lacks: each line is searched only for the
  // fields the whole text holds (found by the scan's filter, mostly without
  // a search), in the table's order, so the labels come out as before.
  const std::vector<std::string_view> present = needles_within(low, kFields);
  // With no field name in the text no line can hold one, so the walk over the logging lines is
  // skipped.
  if (present.empty()) return Decision::pass();
  LabelList fields;
  LinesHolding calls(content, low, kLogCalls);
  for (std::string_view line, l; calls.next(line, l);) {
    // The comment test reads `line` and the field search below reads its partner `l`. The "*"
    // marker is there for the inner lines of a block comment.
    if (is_comment_line(line, {"//", "#", "*", "/*"})) continue;
    // Fields match as substrings and the loop does not stop at the first, so
    // `console.log(accessToken)` adds both "token" and "accesstoken".
    for (std::string_view field : present)
      if (contains(l, field)) fields.add(field);
  }
  if (fields.empty()) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-042",
      cat({"Tolvar: sensitive data in log output (QK-ARCH-042). `", path, "` logs ", fields.join(" / "),
           " — credentials in logs are a breach vector (log aggregation, shared dashboards, accidental screen-shares). "
           "Strip or mask sensitive fields before logging: `{ ...user, password: '[REDACTED]' }`."}));
}

// The gate picks the files; this part then needs a word of secrecy in the text and no mention of a
// cryptographic generator. Both are judged over the whole text, not per call.
Decision check_insecure_random(std::string_view path, std::string_view content) {
  if (!gates::insecure_random.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // Words match inside longer names: "key" is found in `apiKey`, which is searched as "apikey".
  if (!contains_any(c, {"token", "key", "secret", "nonce", "session", "password", "otp", "verification", "csrf"}) ||
      contains_any(c, {"crypto.getrandomvalues", "crypto.randombytes", "secrets.", "secrets.token", "securerandom",
                       "crypto/rand", "os.urandom", "rand::thread_rng", "rand::rngs"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-043",
      cat({"Tolvar: insecure RNG in security context (QK-ARCH-043). `", path,
           "` uses a non-cryptographic random generator (Math.random / random / rand) in code that handles tokens, "
           "keys, or sessions — its output is predictable and guessable. Use a crypto-safe RNG: "
           "`crypto.getRandomValues()` (JS), `secrets.token_hex()` (Python), `SecureRandom` (Java/Ruby), "
           "`crypto/rand` (Go)."}));
}

// Looks for a fixed list of nested-quantifier shapes as literal text; it does not analyse regexes.
// A search of the whole content decides quickly whether the slower line walk, which leaves out
// comment lines, is worth doing.
Decision check_redos(std::string_view path, std::string_view content) {
  if (!gates::redos.admits(path, content)) return Decision::pass();
  // These spellings go into the message, while their lower-cased twins in kLowered do the
  // matching. The doubled backslashes are C++ escapes: "(\\w+)+" searches for `(\w+)+`.
  static constexpr std::string_view kPatterns[] = {"(a+)+",  "(a*)*",        "(a|a)*",       "(.*+)+", "(.+)+",
                                                   "(.*)+",  "(.+)*",        "(.*)*",        "([a-zA-Z]+)*",
                                                   "([a-zA-Z]*)*", "(\\w+)+", "(\\w*)*",     "(\\d+)+",
                                                   "([\\w-]+)+"};
  // Needed because the searched text is lower-cased: "([a-zA-Z]+)*" can only be found as
  // "([a-za-z]+)*". Built once, on the first call that gets past the gate, and in the order of
  // kPatterns, since the loop below pairs the two tables by index.
  static const std::vector<std::string> kLowered = [] {
    std::vector<std::string> v;
    for (auto p : kPatterns) v.push_back(lower(p));
    return v;
  }();
  {
    // The block limits the lower-cased copy to this first search; the walk below lowers one line
    // at a time instead.
    const SharedText c = lowered(content);
    bool any = false;
    // Once `any` is true, the || skips the remaining searches.
    for (const auto& p : kLowered) any = any || contains(c, p);
    if (!any) return Decision::pass();
  }
  LabelList found;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"//", "#", "*"})) return;
    const std::string_view l = scratch.lower(line);
    for (std::size_t i = 0; i < kLowered.size(); ++i)
      if (contains(l, kLowered[i])) found.add(kPatterns[i]);
  });
  // Reached with an empty list when the shapes occurred only in comment lines.
  if (found.empty()) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-044",
      cat({"Tolvar: potential ReDoS regex (QK-ARCH-044). `", path, "` contains nested-quantifier regex pattern(s) (",
           found.join(", "),
           ") — these cause catastrophic backtracking on crafted input (DoS). Rewrite with a single quantifier, use a "
           "non-backtracking engine, or add an input-length limit before matching."}));
}

// Needs a sign of outside input or of a file name variable, and then passes on either of two kinds
// of guard: a known containment or clean-up word, or ".." together with a word of refusal. A ".."
// alone excuses nothing, as it may just be a relative path. A text with `if (name.includes(".."))
// throw new Error("Invalid name")` passes through ".." and "invalid".
Decision check_path_traversal(std::string_view path, std::string_view content) {
  if (!gates::path_traversal.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (!contains_any(c, {"req.query", "req.params", "req.body", "request.get", "user_input", "userinput", "filename",
                        "filepath", "file_name", "file_path"}) ||
      contains_any(c, {"startswith", "starts_with", "realpath", "canonicalize", "issubpath", "contain", "normalize",
                       "sanitize"}) ||
      (contains(c, "..") && contains_any(c, {"reject", "deny", "forbidden", "invalid"})))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-020",
      cat({"Tolvar: potential path traversal (QK-SEC-020). `", path,
           "` reads/builds a file path from user input without sanitization — an attacker can escape the base dir "
           "with `../../etc/passwd`. Validate: reject `..` segments, resolve and check "
           "`resolvedPath.startsWith(baseDir)`, or use `path.normalize` + containment check."}));
}

// The gate alone decides whether raw input reaches a model; what remains here is the search for
// field selection. Any one sign in the text passes the file.
Decision check_mass_assignment(std::string_view path, std::string_view content) {
  if (!gates::mass_assignment.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // "const { " stands for picking fields by destructuring, as in `const { name, email } =
  // req.body`. Its trailing space is part of the needle.
  if (contains_any(c, {"pick(", ".pick(", "permit(", "allowlist", "whitelist", "allowedfields", "allowed_fields",
                       "select(", "const { "}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-021",
      cat({"Tolvar: mass assignment (QK-SEC-021). `", path,
           "` passes raw user input to a model/DB operation — an attacker can set `role`, `isAdmin`, or other "
           "privileged fields. Whitelist specific fields: `const { name, email } = req.body; User.create({ name, "
           "email })` or use `.pick()`."}));
}

namespace {

// Where user input comes from, in lower-cased text.
constexpr std::string_view kUserInput[] = {
    "req.query", "req.params", "req.body", "request.get", "request.args", "userinput", "user_input", "redirecturl",
    "redirect_url"};

// Calls that set a response header, in lower-cased text.
constexpr std::string_view kHeaderCalls[] = {
    "setheader(", "set_header(", "res.set(", "res.header(", "res.append(", "writehead(", "addheader(", "send_header(",
    "res.location("};

// Defines where a name ends, for both collecting and finding bindings; the two must agree or a
// collected name would not be found again. With '$' included, `$id` and `id` are different names.
// A '.' is left out and handled by holds_binding.
bool is_binding_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '$'; }

// Whether `name` stands in `text` as a whole identifier (not `x.name`'s member).
bool holds_binding(std::string_view text, std::string_view name) {
  // `name` must not be empty; collect_input_bindings never stores an empty one. For "id", the
  // search refuses `grid` and `user.id` but accepts `id.trim()`, since a '.' matters only in
  // front.
  for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const bool alone_before = at == 0 || (!is_binding_char(text[at - 1]) && text[at - 1] != '.');
    const bool alone_after = at + name.size() == text.size() || !is_binding_char(text[at + name.size()]);
    if (alone_before && alone_after) return true;
  }
  return false;
}

// The names a line binds from user input: `const id = req.params.id`,
// `const { a, b: c } = req.query`, `name = request.args.get("n")`.
void collect_input_bindings(std::string_view line, std::vector<std::string>& names) {
  // Position of the earliest input on the line. npos is the largest size_t, so std::min keeps a
  // real position over a needle that was not found.
  const std::size_t input = [&] {
    std::size_t first = std::string_view::npos;
    for (std::string_view needle : kUserInput) first = std::min(first, line.find(needle));
    return first;
  }();
  if (input == std::string_view::npos) return;
  // Searching backwards from the input finds the "=" nearest to it, so an input left of the "="
  // binds nothing: `req.query.id = x` has none before its input and returns below.
  const std::size_t eq = line.rfind('=', input);
  // Comparisons are no bindings: in `a == req.query.b` the search lands on the second "=", and the
  // "=" before it gives the comparison away.
  if (eq == std::string_view::npos || eq == 0 || line[eq - 1] == '=' || line[eq - 1] == '!' ||
      (eq + 1 < line.size() && line[eq + 1] == '='))
    return;
  // Only the text after the last declaring keyword is kept, and this must happen before the member
  // test below: in `if (ok) { const id = req.params.id` the "(" belongs to the code ahead of the
  // name and would otherwise discard the line.
  std::string_view left = trim_both(line.substr(0, eq));
  for (std::string_view keyword : {"const ", "let ", "var "})
    if (const std::size_t at = left.rfind(keyword); at != std::string_view::npos) left = left.substr(at + keyword.size());
  // A member or element set from input (`this.x = …`) is not followed.
  if (left.find_first_of(".[(") != std::string_view::npos) return;
  // Each name of the binding: in a destructuring, the name after a rename's ":".
  std::string current;
  const auto flush = [&] {
    // Numbers are dropped, which lets defaults through: `const { page = 1 } = req.query` leaves "{
    // page = 1 }" as the left side and yields only "page". It also keeps empty names out of the
    // list.
    if (!current.empty() && !(current.front() >= '0' && current.front() <= '9')) names.push_back(current);
    current.clear();
  };
  for (char c : left) {
    if (is_binding_char(c)) {
      current += c;
    } else {
      // A ":" throws away the name before it, so `{ a, b: c }` gives "a" and "c": "b" is the key
      // in the request, not a variable of this code.
      if (c == ':') current.clear();
      else flush();
    }
  }
  // The last name has no separator after it when the left side is a plain `id`.
  flush();
}

// The text of a call's arguments, from just after its "(" to its matching
// ")" (or a bounded stretch when it does not close).
std::string_view header_call_arguments(std::string_view text, std::size_t open) {
  // Keeps an unclosed call from taking in the rest of the file, where unrelated input would be
  // counted as its argument.
  constexpr std::size_t kMaxArguments = 600;
  // Starts at 1 because `open` lies just past the call's own "(". In `res.set("x-ref", f(id))` the
  // depth goes to 2 at `f(`, back to 1, and reaches 0 at the last ")", which is left out of the
  // result.
  int depth = 1;
  std::size_t at = open;
  while (at < text.size() && at - open < kMaxArguments) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')' && --depth == 0) break;
    ++at;
  }
  return text.substr(open, at - open);
}

}  // namespace

// Response splitting needs a header whose value carries the request's own
// text: a header set from a fixed value beside a route that reads
// `req.params` splits nothing.
Decision check_response_splitting(std::string_view path, std::string_view content) {
  // Runs in three stages: word tests on the whole text, a pass over the lines to collect names
  // bound from input, then a look at the arguments of each header call for direct input or one of
  // those names.
  if (!gates::response_splitting.admits(path, content)) return Decision::pass();
  // Must outlive `rest`, `text` and `arguments`, which are views into it. The names in `tainted`
  // are copies of their own.
  const SharedText c = lowered(content);
  // The needle "\\r\\n" is the four visible characters `\r\n`, as code that strips line breaks
  // would spell them, not a real line break.
  if (!contains_any(c, kUserInput) || contains_any(c, {"replace(", "encodeuri", "sanitize", "strip", "\\r\\n", "crlf"}))
    return Decision::pass();
  // Names are gathered from the whole file before any header call is examined, with no regard to
  // scope or order: a binding in another function, or below the call, counts as well.
  std::vector<std::string> tainted;
  std::string_view rest = c;
  while (!rest.empty()) {
    // The last line may have no '\n'; find then gives npos and the minimum turns it into the
    // remaining length.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    collect_input_bindings(rest.substr(0, end), tainted);
    // Steps over the '\n' as well, but never past the end. For "a\nb" it removes 2 characters,
    // then 1, and the loop ends on an empty view.
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const std::string_view text = c;
  bool from_input = false;
  for (std::string_view call : kHeaderCalls) {
    // Once input is found the inner loop stops, and for the remaining calls its condition fails at
    // once.
    for (std::size_t at = text.find(call); at != std::string_view::npos && !from_input;
         at = text.find(call, at + call.size())) {
      const std::string_view arguments = header_call_arguments(text, at + call.size());
      // With `const id = req.params.id` collected, `res.set("x-ref", id)` is caught through the
      // name, and `res.set("x-ref", req.params.id)` directly. A fixed value such as
      // `res.set("x-ref", "1")` matches neither.
      from_input = contains_any(arguments, kUserInput) ||
                   std::any_of(tainted.begin(), tainted.end(),
                               [&](const std::string& name) { return holds_binding(arguments, name); });
    }
  }
  if (!from_input) return Decision::pass();
  return Decision::fire(
      "QK-SEC-022",
      cat({"Tolvar: potential HTTP response splitting (QK-SEC-022). `", path,
           "` sets a response header with user-supplied input — if the input contains `\\r\\n` (CRLF), an attacker "
           "can inject arbitrary headers or split the response. Sanitize the value: strip `\\r` and `\\n`, or use "
           "`encodeURIComponent` before setting it as a header."}));
}

// First asks of the whole text whether it handles errors, sends replies, holds error details and
// does no error logging; only then are the lines judged one by one for the status sent with them.
Decision check_error_leak(std::string_view path, std::string_view content) {
  if (!gates::error_leak.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // Shared by the whole-text test and the line test, so both go by the same list of needles.
  const auto holds_leak = [](std::string_view text) {
    return contains_any(text, {"err.message", "err.stack", "error.message", "error.stack", "e.message", "e.stack",
                               "error: err", "error: e", "error: error", "message: err", "message: e",
                               "detail: err", "str(e)", "traceback", "stacktrace"});
  };
  if (!contains_any(c, {"catch", "except", "recover", "throw"}) ||
      !contains_any(c, {"json(", "send(", "return {", "return{", "res.", "response."}) || !holds_leak(c) ||
      contains_any(c, {"logger.error", "console.error", "log.error", "log.errorf", "print(e)", "logging.error"}))
    return Decision::pass();
  // A message sent with a 4xx status is the app's own word to a client about
  // its request ("title is required"), not an internal error leaking out.
  bool leaks = false;
  // A sliding window of the current line and up to two above it, held as views into `c`.
  std::vector<std::string_view> recent;
  for_each_line(c, [&](std::string_view line) {
    // Each line is stored before the early return below, since a line without error text may carry
    // the status for the next one: `res.status(400).json({` followed by `error: err.message`.
    recent.push_back(line);
    if (recent.size() > 3) recent.erase(recent.begin());
    if (leaks || !holds_leak(line)) return;
    // The status sent with the message: on its own line, else just above it.
    bool client_error = false;
    // A 5xx on the line itself settles the matter, so a 4xx from a neighbouring branch cannot
    // excuse `res.status(500).json({ error: err.message })`. With no status in the window either,
    // the message counts as a leak.
    if (!holds_status_of_class(line, '5'))
      for (std::string_view near : recent) client_error = client_error || holds_status_of_class(near, '4');
    // One such line is enough; `leaks` is never reset, so a later 4xx reply cannot undo it.
    if (!client_error) leaks = true;
  });
  if (!leaks) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-045",
      cat({"Tolvar: error details leaked to client (QK-ARCH-045). `", path,
           "` returns raw error messages/stack traces in the API response — this leaks internal structure (file "
           "paths, SQL, versions) that helps attackers. Return a generic message: `return res.json({ error: "
           "'Internal error' }, { status: 500 })` and log the full error server-side with `logger.error(e)`."}));
}

// Applies to script files that set up a server, recognised by names searched in their original
// case, such as `createServer`.
Decision check_clickjacking(std::string_view path, std::string_view content) {
  const std::string ext = extension_of(path);
  // X-Frame-Options and frame-ancestors are response headers: browsers
  // ignore both in a page's own markup, so a static page cannot carry them
  // and is never asked to. The server that sends the page can.
  const bool in_scope = ext_in(ext, {"ts", "js"}) &&
                        contains_any(content, {"app.listen", "createServer", "app.use"});
  if (!in_scope) return Decision::pass();
  const SharedText c = lowered(content);
  // Naming either header counts as protection. Otherwise helmet or frameguard does, unless it is
  // turned off: `helmet({ frameguard: false })` contains both words, yet the off switch cancels
  // them and only an explicit header would then pass.
  const bool protected_ = contains_any(c, {"x-frame-options", "frame-ancestors"}) ||
                          (!contains(c, "frameguard: false") && contains_any(c, {"frameguard", "helmet"}));
  if (protected_) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-046",
      cat({"Tolvar: missing clickjacking protection (QK-ARCH-046). `", path,
           "` serves web content but sets no X-Frame-Options or CSP frame-ancestors header — the page can be embedded "
           "in an invisible iframe and clickjacked. Add: `res.setHeader('X-Frame-Options', 'DENY')` or ensure "
           "`helmet()` is active (it sets this by default)."}));
}

// Unlike most checks here it has no list of excusing words: one setting that turns verification
// off is enough to fire, whatever else the text holds.
Decision check_insecure_tls(std::string_view path, std::string_view content) {
  if (!gates::insecure_tls.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // Spacing is part of a needle, hence the pairs with and without a space. The match is quoted in
  // the message in lower case, so `rejectUnauthorized: false` appears as `rejectunauthorized:
  // false`.
  std::string_view setting = first_contained(
      c, {"rejectunauthorized: false", "rejectunauthorized:false", "reject_unauthorized = false",
          "reject_unauthorized=false", "node_tls_reject_unauthorized", "ssl verify=false", "sslverify=false",
          "verify_mode = ssl_verify_none", "insecure: true", "insecure=true", "checkserveridentity: () =>",
          "checkserveridentity:()=>", "cert_check=off", "ssl_check=false", "tls.check=false"});
  if (setting.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-023",
      cat({"Tolvar: insecure TLS configuration (QK-SEC-023). `", path, "` disables certificate verification (`",
           setting,
           "`) — this allows man-in-the-middle attacks on HTTPS connections. Enable cert verification: "
           "`rejectUnauthorized: true` (Node), `verify_mode: ssl.CERT_REQUIRED` (Python), or the default secure "
           "settings. Add internal CA certs to the trust store instead of disabling verification."}));
}

// The gate selects the files, and any sign of a defence in the text then passes them. The check
// sees one file only, so middleware installed in another does not count.
Decision check_csrf(std::string_view path, std::string_view content) {
  if (!gates::csrf.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  // "csurf" needs an entry of its own because it does not contain "csrf". The SameSite spellings
  // count since that cookie attribute can keep a browser from sending the session cookie with a
  // cross-site POST.
  if (contains_any(c, {"csurf", "csrf(", "csrfmiddleware", "x-csrf-token", "x-xsrf-token", "samesite", "same_site",
                       "protect_from_forgery", "@csrf", "verifier(", "antiforgery"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-047",
      cat({"Tolvar: missing CSRF protection (QK-ARCH-047). `", path,
           "` has state-changing endpoints (POST/PUT/DELETE) but no CSRF middleware. A cross-site form POST can "
           "trigger actions on behalf of a logged-in user. Add `csurf()` middleware (Express), `SameSite` cookie, or "
           "a `X-CSRF-Token` header check."}));
}

}  // namespace tolvar::governance
