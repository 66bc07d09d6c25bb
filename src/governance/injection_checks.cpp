/*
 * Judges the text of one file by its path and content, looking for injection risks, weak
 * cryptography, password mistakes, fixed settings and poorly sourced research. The checks are
 * independent: each returns `Decision::pass()`, or `Decision::fire` with a rule identifier and a
 * message that names the path. They run from cheap to costly: a gate, file name or extension
 * first, then in most of them a plain word search of the whole text, and after that the work on
 * single lines. The compiled patterns are the state that outlives a call; labels, flags and
 * scratch buffers are locals of the running check.
 */
#include "governance/injection_checks.hpp"

#include <optional>

#include "governance/blanking.hpp"
#include "core/regex.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Compiled on the first call and kept for the life of the program; C++ makes that initialisation
// happen once even when threads arrive together. `(?i)` folds case, so `createHash('md5')` matches
// the first alternative, while `hashlib.sha256(` matches none. A new alternative also needs a word
// in `kWeakCryptoWords`, or lines holding it never reach the pattern.
const Regex& weak_crypto_regex() {
  static const Regex re(
      R"re((?i)(createhash\s*\(\s*['"]\s*(md5|sha-?1)\s*['"]|hashlib\s*\.\s*(md5|sha1)\s*\(|getinstance\s*\(\s*['"]\s*(md5|sha-?1|des|rc4|des/|tripledes)['"/]|\b(md5cryptoserviceprovider|sha1managed|sha1cryptoserviceprovider|descryptoserviceprovider|rc2cryptoserviceprovider)\b|\b(md5|sha1)\s*\(|\b(des-cbc|des-ecb|rc4|3des|desede)\b))re",
      "weak-crypto regex is well-formed at compile time");
  return re;
}

// The word boundary before `template` keeps ordinary rendering out: in `render_template(` an
// underscore precedes the word, so nothing matches, whereas `Template(` and
// `render_template_string(` do.
const Regex& ssti_regex() {
  static const Regex re(
      R"re((?i)(render_template_string\s*\(|\btemplate\s*\(|\b(handlebars|hbs|ejs|pug|nunjucks)\s*\.\s*compile\s*\())re",
      "ssti regex is well-formed at compile time");
  return re;
}

// The parenthesis must follow the call name directly or after spaces. `execSync(` therefore
// matches and `execFile(`, the form the message recommends, does not. A match only makes a line a
// candidate; `check_command_injection` then asks how the command is built.
const Regex& shell_exec_sink_regex() {
  static const Regex re(
      R"re((?i)(\bexec(sync)?\s*\(|\bspawn(sync)?\s*\(|\bos\s*\.\s*system\s*\(|\bos\s*\.\s*popen\s*\(|\bsubprocess\s*\.\s*(call|run|popen|check_output|check_call)\s*\(|\bpopen\s*\(|\bruntime\s*\.\s*getruntime\s*\(\s*\)\s*\.\s*exec\s*\())re",
      "shell-exec sink regex is well-formed at compile time");
  return re;
}

// Words one of which every match of each pattern holds: a plain search for
// them, in the text and then in each line, is far cheaper than the pattern.
// A word every match of the weak-crypto pattern holds: "des" only in the
// names it spells out ("des" alone, in most texts, is in "describe").
constexpr std::string_view kWeakCryptoWords[] = {
    "createhash", "hashlib", "getinstance", "md5", "sha1", "rc2", "rc4",
    "descryptoserviceprovider", "des-cbc", "des-ecb", "3des", "desede"};
// Kept in lower case because they are compared with lowered text. "template" stands for two
// alternatives of the pattern, `render_template_string(` and `template(`.
constexpr std::string_view kTemplateWords[] = {"template", "handlebars", "hbs", "ejs", "pug", "nunjucks"};
// "exec" covers `execSync(` and the Java runtime call, and "popen" the bare and the `os.` form.
// "subprocess" also has to stay for the `shell=true` route in `check_command_injection`, which
// skips the pattern but not the search of the whole text.
constexpr std::string_view kShellSinkWords[] = {"exec", "spawn", "system", "popen", "subprocess"};

// A fixed pattern searched line by line, compiled only when the first line
// needs it, with one scratch for all the lines.
class LinePattern {
 public:
  // Takes the function rather than the `Regex`, so building a `LinePattern` compiles nothing; a
  // text whose lines are all ruled out earlier never pays for the pattern.
  explicit LinePattern(const Regex& (*pattern)()) : pattern_(pattern) {}
  bool search(std::string_view line) {
    const Regex& re = pattern_();
    // The scratch is made from the compiled pattern, so it cannot exist before the first search.
    // It belongs to this object, a local of one check, and is not shared between threads.
    if (!scratch_) scratch_.emplace(re);
    return re.search(line, *scratch_);
  }

 private:
  const Regex& (*pattern_)();
  std::optional<Regex::Scratch> scratch_;
};

// Authoritative primary sources that make a Wikipedia citation acceptable.
constexpr std::string_view kAuthoritativeSources[] = {
    "official documentation", "docs.", "developer.mozilla.org", "w3.org", "ieee.org", "arxiv.org", "doi.org",
    "github.com/"};

}  // namespace

Decision check_eval_usage(std::string_view path, std::string_view content) {
  if (!gates::eval_usage.admits(path, content)) return Decision::pass();
  struct Row {
    std::string_view needle, label;
  };
  // Needles are compared in their exact case. The timers count only when a double quote follows
  // the parenthesis: `setTimeout("run()", 5)` is found, `setTimeout(run, 5)` is not.
  static constexpr Row kRows[] = {{"eval(", "eval()"},
                                  {"new Function(", "new Function()"},
                                  {"Function(\"", "Function(\"...\")"},
                                  {"setTimeout(\"", "setTimeout(\"...\")"},
                                  {"setInterval(\"", "setInterval(\"...\")"}};
  LabelList labels;
  for_each_line(content, [&](std::string_view line) {
    // Returning here leaves only the lambda, so the scan goes on with the next line.
    if (is_comment_line(line, {"//", "/*", "*"})) return;
    // There is no stop at the first hit, since one line can hold several forms: `new
    // Function("return 1")` holds both `new Function(` and `Function("`.
    for (const auto& row : kRows)
      if (contains(line, row.needle)) labels.add(row.label);
  });
  if (labels.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-007",
      cat({"Tolvar: eval/Function constructor banned (QK-SEC-007). `", path, "` uses ", labels.join(" / "),
           " — a code-injection vector. If the argument is ever user-influenced it's an XSS/RCE hole. Parse data with "
           "`JSON.parse`, or use a safe sandboxed evaluator. String-arg `setTimeout(\"...\")` is eval-equivalent and "
           "also banned."}));
}

Decision check_broken_crypto(std::string_view path, std::string_view content) {
  if (!gates::broken_crypto.admits(path, content)) return Decision::pass();
  // The pattern runs only on the lines that hold one of its words (and is
  // not even compiled when no line does); those lines are found by one search
  // of the lowered text per word ("des" is in most texts, in few lines).
  const SharedText low = lowered(content);
  const FoldedWords words(low, kWeakCryptoWords);
  if (!words.in_text()) return Decision::pass();
  LinePattern weak_crypto(&weak_crypto_regex);
  bool found = false;
  LinesHolding lines = words.lines(content, low);
  std::string_view line;
  std::string_view lowered_line;
  // `found` is tested before `next`, so the first hit ends the scan. The pattern gets the line as
  // written, which is enough because it folds case itself.
  while (!found && lines.next(line, lowered_line))
    found = !is_comment_line(line, {"//", "#", "*", "/*"}) && weak_crypto.search(line);
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-SEC-018",
      cat({"Tolvar: broken crypto primitive (QK-SEC-018). `", path,
           "` uses a collision-broken hash (MD5/SHA-1) or a broken cipher (DES/3DES/RC4). These offer no real "
           "security. Use SHA-256/SHA-3 for integrity, AES-GCM for encryption, and bcrypt/scrypt/Argon2 for password "
           "hashing — never a raw hash for passwords."}));
}

Decision check_template_injection(std::string_view path, std::string_view content) {
  if (!gates::template_injection.admits(path, content)) return Decision::pass();
  const FoldedWords words(lowered(content), kTemplateWords);
  if (!words.in_text()) return Decision::pass();
  LinePattern ssti(&ssti_regex);
  bool found = false;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    // Once a line has fired, the flag reduces every later line to this one test.
    if (found || is_comment_line(line, {"//", "#", "*"})) return;
    const std::string_view l = scratch.lower(line);
    if (!words.in_line(l) || !ssti.search(line)) return;
    // Both lists must be met: a name that suggests outside input, and a sign that the source is
    // built from it. `render_template_string("Hi " + user)` meets both; with `name` in place of
    // `user` the first list fails and the line passes. "user", "input" and `${` stand in both
    // lists, so `Template(user_input)` needs no concatenation to fire.
    if (contains_any(l, {"user", "req.", "request", "params", "req.body", "body", "query", "input", "${"}) &&
        contains_any(l, {" + ", "+ ", "${", "f\"", "f'", ".format(", "%s", "user", "input"}))
      found = true;
  });
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-SEC-007",
      cat({"Tolvar: server-side template injection (QK-SEC-007). `", path,
           "` builds a template's SOURCE from user input (e.g. `render_template_string(... + user)` / "
           "`Template(user_input).render()`). The engine executes injected template syntax — a classic RCE. Render a "
           "STATIC template and pass user data only as the render CONTEXT: `render_template('page.html', "
           "name=user_name)`."}));
}

Decision check_command_injection(std::string_view path, std::string_view content) {
  if (!gates::command_injection.admits(path, content)) return Decision::pass();
  const FoldedWords words(lowered(content), kShellSinkWords);
  if (!words.in_text()) return Decision::pass();
  LinePattern shell_sink(&shell_exec_sink_regex);
  bool found = false;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (found || is_comment_line(line, {"//", "#", "*"})) return;
    const std::string_view l = scratch.lower(line);
    // Read from the lowered line, so Python's `shell=True` is recognised.
    const bool shell_mode = contains(l, "shell=true");
    const bool candidate = (shell_mode && contains(l, "subprocess")) ||
                           (words.in_line(l) && shell_sink.search(line));
    if (!candidate) return;
    // Shell mode is enough by itself: `subprocess.run(cmd, shell=True)` fires with no sign of
    // string building. Other candidates need one, so `exec("ls " + dir)` fires and
    // `subprocess.run(["git", url])` passes.
    if (shell_mode || contains(l, "str(") ||
        contains_any(l, {"${", "` +", "+ `", "\" +", "+ \"", "' +", "+ '", "f\"", "f'", ".format(", "% (", "%s",
                         "\" + "}))
      found = true;
  });
  if (!found) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-023",
      cat({"Tolvar: OS command injection (QK-ARCH-023). `", path,
           "` builds a shell command from interpolated / concatenated input (or uses `shell=True`). An attacker can "
           "inject `; rm -rf /`. Pass an argument ARRAY to a non-shell exec — `execFile('git', ['clone', url])` "
           "(Node), `subprocess.run(['git','clone',url])` with `shell=False` (Python) — and never string-build the "
           "command line."}));
}

Decision check_unsafe_deserialization(std::string_view path, std::string_view content) {
  if (!gates::unsafe_deserialization.admits(path, content)) return Decision::pass();
  const std::string ext = extension_of(path);
  struct Row {
    std::string_view lang, call, exemption, label;
  };
  // A row applies only to files with its extension, and its exemption clears that row for the line
  // on which it stands. The parenthesis in the needles keeps the two pickle calls apart:
  // `pickle.loads(b)` does not contain `pickle.load(`.
  static constexpr Row kRows[] = {
      {"py", "yaml.load(", "safe_load", "yaml.load() (use yaml.safe_load)"},
      {"py", "pickle.loads(", "json.loads", "pickle.loads()"},
      {"py", "pickle.load(", "json.load", "pickle.load()"},
      {"rb", "Marshal.load", "JSON.parse", "Marshal.load"},
      {"rb", "YAML.load", "safe_load", "YAML.load (use YAML.safe_load)"},
      {"php", "unserialize(", "json_decode", "unserialize()"},
  };
  LabelList labels;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"#"})) return;
    for (const auto& row : kRows)
      if (row.lang == ext && contains(line, row.call) && !contains(line, row.exemption)) labels.add(row.label);
  });
  if (labels.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-008",
      cat({"Tolvar: unsafe deserialization banned (QK-SEC-008). `", path, "` uses ", labels.join(" / "),
           " — it can execute arbitrary code from untrusted data (RCE). Use the safe variant: `yaml.safe_load`, "
           "`json.loads`, or `Marshal.restore` with a verified schema."}));
}

Decision check_unreliable_sources(std::string_view path, std::string_view content) {
  const std::string_view name = file_name_of(path);
  // Only the file name decides, not its folders: `market-research.md` is judged,
  // `research/notes.md` is not.
  if (!contains(name, "research") && !contains(name, "competitor")) return Decision::pass();
  const SharedText c = lowered(content);
  // The views point at string literals, so they stay valid until the message is joined.
  std::vector<std::string_view> findings;
  // These tests read the whole text, so one authoritative source anywhere in it clears the
  // Wikipedia finding.
  if (contains(c, "wikipedia") && !contains_any(c, kAuthoritativeSources))
    findings.push_back("cites Wikipedia without any authoritative primary source");
  if (contains_any(c, {"could not find", "couldn't find", "no information available", "unable to find",
                       "no results found"}))
    findings.push_back("contains 'couldn't find' cop-out — research should cite what exists, not give up");
  // Two mentions of "blog" pass, and from the third on a single "http" anywhere still clears the
  // finding.
  if (count_occurrences(c, "blog", 3) >= 3 && !contains(c, "http"))
    findings.push_back("references 'blog' posts but includes zero URLs — unverifiable claims");
  if (findings.empty()) return Decision::pass();
  std::string joined;
  for (std::size_t i = 0; i < findings.size(); ++i) {
    if (i > 0) joined += "; ";
    joined += findings[i];
  }
  return Decision::fire(
      "QK-SEC-017",
      cat({"Tolvar: unreliable research sources (QK-SEC-017). `", path, "` — ", joined,
           ". Research output must cite authoritative primary sources (official docs, peer-reviewed papers, reputable "
           "publications with URLs). Re-run the research with WebSearch and cite concrete URLs."}));
}

Decision check_hardcoded_config(std::string_view path, std::string_view content) {
  if (!gates::hardcoded_config.admits(path, content)) return Decision::pass();
  static constexpr std::string_view kKeys[] = {"database_url", "db_url",     "db_host",           "api_url",
                                               "base_url",     "redis_url",  "connection_string", "secret_key",
                                               "jwt_secret",   "stripe_key", "port =",            "host =",
                                               "port:",        "host:"};
  // This list must hold the same keys as `kKeys`; a key added only there would be noticed only in
  // texts that also hold another key.
  if (!contains_any(lowered(content), {"database_url", "db_url", "db_host", "api_url", "base_url", "redis_url",
                                     "connection_string", "secret_key", "jwt_secret", "stripe_key", "port =",
                                     "host =", "port:", "host:"}))
    return Decision::pass();
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  LabelList keys;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    const std::string_view l = scratch.lower(line);
    if (is_comment_line(l, {"//", "#", "*"})) return;
    // Whether a line counts depends on the line and not on the key, so it is worked out at the
    // first key found and reused for the others.
    bool judged = false, counts = false;
    for (auto key : kKeys) {
      // A key must not continue a longer word. In `export: "x", port: "80"` the first `port:`
      // follows an "x", so the search moves on to the second. For the same reason `db_host = "x"`
      // is reported as `db_host` and not also as `host =`.
      std::size_t at = l.find(key);
      while (at != std::string::npos && at > 0 && word_char(l[at - 1])) at = l.find(key, at + key.size());
      if (at == std::string::npos) continue;
      if (!judged) {
        // Tested on the line as written, because names such as `ENV[` are matched in their exact
        // case. `port: process.env.PORT || "3000"` holds a literal but reads the environment, so
        // it does not count.
        counts = holds_string_literal(line) &&
                 !contains_any(line, {"process.env", "os.environ", "ENV[", "getenv", "System.getenv", "std::env",
                                      "env::", "dotenv"});
        judged = true;
      }
      if (counts) keys.add(key);
    }
  });
  if (keys.empty()) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-030",
      cat({"Tolvar: hardcoded configuration (QK-ARCH-030). `", path, "` hardcodes ", keys.join(", "),
           " as a string literal instead of reading from an environment variable. Production config must be "
           "externalized: `const port = process.env.PORT || 3000`. Move values to `.env` (gitignored) and read via "
           "`dotenv`."}));
}

Decision check_password_handling(std::string_view path, std::string_view content) {
  if (!has_extension(path, {"java", "ts", "js", "py", "rb", "go", "rs"})) return Decision::pass();
  // Both findings need "password" somewhere in the text; the write floor
  // calls this check on its own, and most texts are ruled out without a
  // lower-cased copy.
  if (!contains_folded(content, "password")) return Decision::pass();
  const ScanScope scan(content, Searches::few);
  const SharedText c = lowered(content);
  LabelList findings;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (!findings.empty()) return;  // the line finding can only be gathered once
    if (is_comment_line(scratch.lower(line), {"//", "#", "*"})) return;
    const std::string_view b = scratch.lower(scratch.blank(line));
    // A mention of bcrypt or "compare" on the same line clears it.
    if (contains_any(b, {"password ==", "password ===", "== password", "=== password"}) &&
        !contains(b, "bcrypt") && !contains(b, "compare"))
      findings.add("password compared with == (use bcrypt.compare)");
  });
  // Judged over the whole text, since storing and hashing often stand on different lines: one
  // hashing word anywhere is enough to clear it. Both findings can hold at once, and the message
  // then joins them.
  if (contains(c, "password") && contains_any(c, {"insert", "create user", "save("}) &&
      !contains_any(c, {"bcrypt", "argon2", "scrypt", "pbkdf2", "hash(", "hashpassword", "password.hash"}))
    findings.add("stores/creates a password without a hashing function (bcrypt/argon2)");
  if (findings.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-018",
      cat({"Tolvar: insecure password handling (QK-SEC-018). `", path, "` — ", findings.join("; "),
           ". Passwords must be hashed with bcrypt/argon2 before storage, and verified with `bcrypt.compare(input, "
           "hash)`, never `==`. Plaintext storage or comparison is a credential-breach vector."}));
}

}  // namespace tolvar::governance
