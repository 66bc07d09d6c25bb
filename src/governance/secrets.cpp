#include "governance/secrets.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include "core/text.hpp"
#include "governance/regex.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

const Regex& pem_regex() {
  static const Regex re(R"(-----BEGIN (?:(?:RSA|EC|DSA|OPENSSH|PGP|ENCRYPTED) )?PRIVATE KEY(?: BLOCK)?-----)",
                        "pem private-key regex is well-formed");
  return re;
}

const Regex& named_secret_regex() {
  static const Regex re(
      R"re((?i)["']?\b(api[_-]?key|secret[_-]?key|access[_-]?token|auth[_-]?token|refresh[_-]?token|access[_-]?key|client[_-]?secret|private[_-]?key|password|passwd|pwd|secret|token|auth)\b["']?\s*[:=]\s*["']([^\s"',;(){}]{12,})["'])re",
      "named-secret regex is well-formed");
  return re;
}

// Vendor token shapes, from each vendor's published prefixes.
const Regex& bare_secret_regex() {
  static const Regex re(
      "(?i)(?:"
      "sk-(?:proj-)?[A-Za-z0-9_-]{20,}"            // OpenAI secret key
      "|(?:sk|pk)_[A-Za-z0-9_]{16,}"               // payment secret / publishable key
      "|stripe_[A-Za-z0-9]{16,}"                   // payment key named after the provider
      "|github_pat_[A-Za-z0-9_]{20,}"              // GitHub fine-grained PAT
      "|(?:ghp|gho|ghs|ghu|ghr)_[A-Za-z0-9]{20,}"  // GitHub classic tokens
      "|glpat-[A-Za-z0-9_-]{20,}"                  // GitLab PAT
      "|xox[bpars]-[A-Za-z0-9-]{10,}"              // Slack tokens
      "|AIza[A-Za-z0-9_-]{30,}"                    // Google API key
      "|SG\\.[A-Za-z0-9_-]{16,}\\.[A-Za-z0-9_-]{16,}"  // SendGrid
      "|npm_[A-Za-z0-9]{36}"                       // npm access token
      "|(?:AKIA|ASIA)[A-Z0-9]{16}"                 // AWS access key id
      ")",
      "bare-secret regex is well-formed");
  return re;
}

const Regex& quoted_literal_regex() {
  static const Regex re(R"re(["']([^"'\r\n]{20,})["'])re", "quoted-literal regex is well-formed");
  return re;
}

const Regex& jwt_regex() {
  static const Regex re(R"(eyJ[A-Za-z0-9_-]{10,}\.eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]*)", "jwt regex is well-formed");
  return re;
}

bool is_ascii_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_hex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_sample_path(std::string_view lowered_path) {
  return contains_any(lowered_path, {".test.", ".spec.", "_test.", "test_", "/tests/", "/test/", "/__tests__/",
                                     "/testdata/", "/fixtures/", "/fixture/", "/mocks/", "/examples/", "/example/",
                                     ".example", ".sample", ".template", ".dist", ".mock", ".min."});
}

bool is_lock_file(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string name = lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && name.substr(dot + 1) == "lock") return true;
  return name == "go.sum" || name == "pnpm-lock.yaml" || name == "package-lock.json" || name == "npm-shrinkwrap.json" ||
         std::string_view(name).ends_with("-lock.json") || std::string_view(name).ends_with("-lock.yaml");
}

bool has_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size())
    if (is_white_space(decode_at(s, pos))) return true;
  return false;
}

std::string chars(std::size_t n) { return std::to_string(n); }

Decision private_key_finding(std::string_view path, std::string_view matched) {
  std::string_view kind = contains(matched, "RSA")       ? "RSA"
                          : contains(matched, "OPENSSH") ? "OpenSSH"
                          : contains(matched, "EC ")     ? "EC"
                          : contains(matched, "DSA")     ? "DSA"
                          : contains(matched, "PGP")     ? "PGP"
                                                         : "PKCS8";
  return Decision::fire(
      "QK-SEC-003",
      cat({"Tolvar: hardcoded private key detected (QK-SEC-003). `", path, "` embeds a ", kind,
           " private-key block (`-----BEGIN \u2026 PRIVATE KEY-----`). A private key must NEVER live in source — load "
           "it from a secret store / an env var / a mounted file (gitignored) and rotate this key immediately if it "
           "was committed."}));
}

bool named_value_reportable(std::string_view value) {
  if (is_placeholder_secret_literal(value) || looks_like_url_or_path(value)) return false;
  if (value.find_first_of("-._") == std::string_view::npos) return true;
  for (unsigned char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!plain) return true;
  }
  return byte_entropy(value) >= 4.0;
}

std::string_view vendor_label(std::string_view match) {
  const std::string m = lower(match);
  const std::string_view s = m;
  if (s.starts_with("akia") || s.starts_with("asia")) return "AWS access-key";
  if (s.starts_with("github_pat_")) return "GitHub fine-grained PAT";
  if (starts_with_any(s, {"ghp_", "gho_", "ghs_", "ghu_", "ghr_"})) return "GitHub token";
  if (s.starts_with("glpat-")) return "GitLab PAT";
  if (s.starts_with("xox")) return "Slack token";
  if (s.starts_with("aiza")) return "Google API key";
  if (s.starts_with("sg.")) return "SendGrid key";
  if (s.starts_with("npm_")) return "npm token";
  if (s.starts_with("sk-")) return "OpenAI key";
  if (s.starts_with("stripe_")) return "Stripe";
  return "secret/publishable";
}

bool literal_candidate_reportable(std::string_view candidate) {
  if (has_white_space(candidate)) return false;
  bool letter = false, digit = false;
  for (unsigned char c : candidate) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letter = true;
    if (c >= '0' && c <= '9') digit = true;
  }
  if (!letter || !digit) return false;
  if (candidate.size() >= 32) {
    bool all_hex = true;
    for (unsigned char c : candidate) all_hex = all_hex && is_hex(c);
    if (all_hex) return false;
  }
  if (candidate.size() == 36) {
    bool uuid = true;
    for (std::size_t i = 0; i < 36 && uuid; ++i) {
      unsigned char c = candidate[i];
      uuid = (i == 8 || i == 13 || i == 18 || i == 23) ? c == '-' : is_hex(c);
    }
    if (uuid) return false;
  }
  if (looks_like_url_or_path(candidate)) return false;
  const std::string l = lower(candidate);
  if (starts_with_any(l, {"sha1-", "sha256-", "sha384-", "sha512-", "md5-", "sha1:", "sha256:", "sha512:"}))
    return false;
  if (is_repeated_character_value(l)) return false;
  if (is_placeholder_secret_literal(candidate)) return false;
  return byte_entropy(candidate) >= 4.0;
}

}  // namespace

double byte_entropy(std::string_view value) {
  if (value.empty()) return 0.0;
  std::array<std::uint32_t, 256> counts{};
  for (unsigned char c : value) ++counts[c];
  const double n = static_cast<double>(value.size());
  double entropy = 0.0;
  for (std::uint32_t count : counts) {
    if (count == 0) continue;
    const double p = count / n;
    entropy -= p * std::log2(p);
  }
  return entropy;
}

bool is_repeated_character_value(std::string_view value) {
  char first = 0;
  std::size_t count = 0;
  for (unsigned char c : value) {
    if (!is_ascii_alnum(c)) continue;
    if (first == 0) first = static_cast<char>(c);
    if (static_cast<char>(c) != first) return false;
    ++count;
  }
  return first != 0 && count >= 4;
}

bool is_trivial_word_value(std::string_view value) {
  for (std::string_view word : {"foo", "bar", "baz", "qux", "xxx", "test", "demo", "mock", "abc", "todo", "tbd",
                                "none", "null", "nil"}) {
    if (!value.starts_with(word)) continue;
    bool tail_ok = true;
    for (unsigned char c : value.substr(word.size()))
      tail_ok = tail_ok && ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_');
    if (tail_ok) return true;
  }
  return false;
}

bool is_placeholder_secret_literal(std::string_view value) {
  if (value.empty()) return true;
  const std::string l = lower(value);
  if (contains(l, "...") || (contains(l, "<") && contains(l, ">")) || contains(l, "${") || contains(l, "{{"))
    return true;
  if (contains_any(l, {"your_", "your-", "yourapi", "youraccount", "example", "placeholder", "changeme", "change_me",
                       "change-me", "redacted", "replace_", "replace-", "replaceme", "insert_", "insert-", "dummy",
                       "notreal", "fakekey", "fake_", "sample", "<your", "<api", "<token", "<secret", "<key"}))
    return true;
  if (is_repeated_character_value(l)) return true;
  return is_trivial_word_value(l);
}

bool looks_like_url_or_path(std::string_view value) {
  if (value.empty()) return false;
  const std::string l = lower(value);
  return contains(l, "://") || l.starts_with("data:") || l.starts_with("www.") || contains(value, "/");
}

bool is_secret_prone_file(std::string_view path) {
  if (ext_in(extension_of(path), {"env", "json", "json5", "yaml", "yml", "toml", "tf", "tfvars", "hcl", "properties",
                                  "ini", "cfg", "conf", "config", "sh", "bash", "zsh", "ksh", "xml", "gradle", "pem",
                                  "key", "crt", "cert", "pfx", "p12", "asc", "ps1", "bat"}))
    return true;
  const std::size_t cut = path.find_last_of("/\\");
  const std::string name = lower(cut == std::string_view::npos ? path : path.substr(cut + 1));
  if (name.empty()) return false;
  const std::string_view n = name;
  return n == "dockerfile" || n == "containerfile" || n.starts_with("dockerfile.") || n.starts_with(".env.");
}

Decision check_hardcoded_secret(std::string_view path, std::string_view content) {
  if (ext_in(extension_of(path), {"c", "h", "js", "ts", "py", "rb", "go", "rs", "kt", "cs", "ex", "cc", "jsx", "tsx",
                                  "mjs", "cjs", "php", "vue", "exs", "cpp", "hpp", "java", "dart", "swift", "scala",
                                  "svelte"}) ||
      is_secret_prone_file(path))
    return detect_secrets(path, content);
  return Decision::pass();
}

Decision detect_secrets(std::string_view path, std::string_view content) {
  const std::string lowered_path = lower(path);
  const bool sample_or_lock = is_sample_path(lowered_path) || is_lock_file(path);

  // Pass 1: private-key armour.
  if (auto m = pem_regex().find(content)) return private_key_finding(path, m->text(content));

  const std::string c = lower(content);

  // Pass 2: quoted values assigned to secret-sounding names.
  std::optional<Decision> finding;
  // Every match holds one of these words (checked first: a plain search is
  // far cheaper than the pattern).
  if (may_hold_any_folded(c, {"api", "secret", "access", "auth", "refresh", "client", "private", "passw", "pwd",
                              "token"})) {
    named_secret_regex().for_each(content, [&](const Regex::Match& m) {
      std::string_view value = m.group(content, 2);
      if (!named_value_reportable(value)) return true;
      finding = Decision::fire(
          "QK-SEC-003",
          cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` assigns what looks like a real `",
               m.group(content, 1), "` a literal value (length ", chars(text::char_count(value)),
               "). Secrets must come from environment variables, never source code. Read it from `process.env.<NAME>` "
               "/ `std::env::var(...)` and move the value to `.env` (gitignored)."}));
      return false;
    });
  }
  if (finding) return *finding;

  // Pass 3: assignment needles, quoted or not (.env and properties files).
  for (std::string_view needle : {"api_key=", "apikey=", "api_key:", "secret_key=", "secret=", "access_token=",
                                  "accesstoken=", "auth_token=", "private_key="}) {
    const std::size_t at = c.find(needle);
    if (at == std::string::npos) continue;
    std::size_t start = at + needle.size();
    while (start < content.size() &&
           (content[start] == ' ' || content[start] == '"' || content[start] == '\'' || content[start] == ':' ||
            content[start] == '='))
      ++start;
    std::size_t end = content.find_first_of("\n\r\"'", start);
    if (end == std::string_view::npos) end = content.size();
    const std::string_view value = content.substr(start, end - start);
    const std::size_t length = text::char_count(value);
    if (length < 21 || is_placeholder_secret_literal(value)) continue;
    std::string_view bare = needle;
    while (!bare.empty() && (bare.back() == '=' || bare.back() == ':')) bare.remove_suffix(1);
    std::string name(bare);
    for (char& ch : name)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` embeds what looks like a real `", name,
             "` (value length ", chars(length),
             "). Secrets must come from environment variables, never source code. Replace with `process.env.", name,
             "` / `std::env::var(...)` and move the value to `.env` (gitignored)."}));
  }

  // Pass 4: vendor tokens.
  if (may_hold_any_folded(c, {"sk-", "sk_", "pk_", "stripe_", "github_pat_", "ghp_", "gho_", "ghs_", "ghu_", "ghr_",
                              "glpat-", "xox", "aiza", "sg.", "npm_", "akia", "asia"})) {
    bare_secret_regex().for_each(content, [&](const Regex::Match& m) {
      if (m.start > 0) {
        const unsigned char before = content[m.start - 1];
        if (is_ascii_alnum(before) || before == '_') return true;
      }
      const std::string_view token = m.text(content);
      if (is_placeholder_secret_literal(token)) return true;
      finding = Decision::fire(
          "QK-SEC-003",
          cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` embeds what looks like a real ",
               vendor_label(token), " key (value length ", chars(token.size()),
               "). Secrets must come from environment variables, never source code. Read it from `process.env.<NAME>` "
               "/ `std::env::var(...)` and move the value to `.env` (gitignored)."}));
      return false;
    });
  }
  if (finding) return *finding;

  // Pass 5: connection strings with an embedded password.
  for (std::string_view scheme :
       {"postgres://", "postgresql://", "mongodb://", "mongodb+srv://", "mysql://", "redis://", "amqp://"}) {
    const std::size_t at = c.find(scheme);
    if (at == std::string::npos) continue;
    const std::size_t after = at + scheme.size();
    const std::size_t colon = content.find(':', after);
    const std::size_t at_sign = content.find('@', after);
    if (colon == std::string_view::npos || at_sign == std::string_view::npos || colon > at_sign) continue;
    const std::string_view password = content.substr(colon + 1, at_sign - colon - 1);
    if (password.size() < 2) continue;
    if (lower(password) == "password" || is_placeholder_secret_literal(password)) continue;
    return Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: credentials in DB connection string (QK-SEC-003). `", path, "` has a `",
             scheme.substr(0, scheme.size() - 3),
             "` URL with an embedded password. Use an env var: `process.env.DATABASE_URL` populated from `.env`."}));
  }

  if (sample_or_lock) return Decision::pass();

  // Pass 6: long random-looking string literals.
  quoted_literal_regex().for_each(content, [&](const Regex::Match& m) {
    const std::string_view candidate = m.group(content, 1);
    if (!literal_candidate_reportable(candidate)) return true;
    finding = Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: high-entropy secret literal detected (QK-SEC-003). `", path,
             "` embeds a long, random-looking string literal (length ", chars(text::char_count(candidate)),
             ") with no recognizable key name — the shape of a leaked credential. If this is a secret, read it from an "
             "env var and move the value to `.env` (gitignored); if it is genuinely not a secret, keep it out of a "
             "key-shaped literal."}));
    return false;
  });
  if (finding) return *finding;

  // Pass 7: signed JSON Web Tokens.
  if (auto m = jwt_regex().find(content)) {
    return Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: hardcoded JWT detected (QK-SEC-003). `", path, "` embeds a literal JSON Web Token (length ",
             chars(m->end - m->start),
             "). A signed token is a bearer credential — never commit one; mint it at runtime or read it from an env "
             "var / secret store."}));
  }
  return Decision::pass();
}

}  // namespace tolvar::governance
