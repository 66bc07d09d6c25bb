#include "governance/secrets.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.hpp"
#include "core/regex.hpp"
#include "governance/plain_secrets.hpp"
#include "governance/secret_shapes.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

const Regex& pem_regex() {
  static const Regex re(R"(-----BEGIN (?:(?:RSA|EC|DSA|OPENSSH|PGP|ENCRYPTED) )?PRIVATE KEY(?: BLOCK)?-----)",
                        "pem private-key regex is well-formed");
  return re;
}

// Where a key word may start: after anything but a letter or digit, so that
// it may follow a prefix of name parts joined by `_` or `-` (`DB_PASSWORD`,
// `x-api-key`), or at a lower-to-upper case step (`dbPassword`). Glued
// letters are one word that merely ends like a key word (`mypassword`,
// `oauth`); they stay out, as the plain word boundary kept them out.
constexpr std::string_view kKeyWordStart = R"((?:(?<![^\W_])|(?<=(?-i:[a-z0-9]))(?=(?-i:[A-Z]))))";

// The key names of the named-secret pattern, in its order: a word, or two
// words joined by an optional `_` or `-`.
struct KeyName {
  std::string_view first, second;
};
constexpr KeyName kKeyNames[] = {{"api", "key"},      {"secret", "key"},    {"access", "token"}, {"auth", "token"},
                                 {"refresh", "token"}, {"access", "key"},   {"client", "secret"}, {"private", "key"},
                                 {"password", ""},    {"passwd", ""},       {"pwd", ""},         {"secret", ""},
                                 {"token", ""},       {"auth", ""}};

// The alternation of the key names, as the pattern spells it.
std::string key_name_alternation() {
  std::string out;
  for (const KeyName& name : kKeyNames) {
    if (!out.empty()) out += '|';
    out.append(name.first);
    if (!name.second.empty()) out.append("[_-]?").append(name.second);
  }
  return out;
}

// Whether `run` (lower case) is one of the key names exactly.
bool spells_key_name(std::string_view run) {
  // Asked at every start of a key word in a text: the first byte settles
  // most names before their words are compared.
  if (run.empty()) return false;
  for (const KeyName& name : kKeyNames) {
    if (run.front() != name.first.front() || !run.starts_with(name.first)) continue;
    std::string_view rest = run.substr(name.first.size());
    if (name.second.empty()) {
      if (rest.empty()) return true;
      continue;
    }
    if (!rest.empty() && (rest.front() == '_' || rest.front() == '-')) rest.remove_prefix(1);
    if (rest == name.second) return true;
  }
  return false;
}

const Regex& named_secret_regex() {
  static const Regex re(
      cat({R"((?i)["']?)", kKeyWordStart, "(", key_name_alternation(),
           R"re()\b["']?\s*[:=]\s*["']([^\s"',;(){}]{12,})["'])re"}),
      "named-secret regex is well-formed");
  return re;
}

// An AWS secret access key: 40 base64 characters, quoted or not, after `=`,
// `:` or `:=` (code, .env, INI and credentials files, YAML). Its `/` and `+`
// would make the named-secret pass take it for a path.
const Regex& aws_secret_regex() {
  static const Regex re(
      cat({"(?i)", kKeyWordStart,
           R"re(((?:aws[_-]?)?secret[_-]?access[_-]?key)\b["']?[ \t]*(?::=|[:=])[ \t]*["']?([a-z0-9/+]{40})(?![a-z0-9/+=]))re"}),
      "aws secret regex is well-formed");
  return re;
}

// The words every named-secret match holds its key name with.
constexpr std::string_view kKeyWords[] = {
    "api", "secret", "access", "auth", "refresh", "client", "private", "passw", "pwd", "token"};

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

// What every bare-secret match starts with (in lower case).
constexpr std::string_view kVendorPrefixes[] = {
    "sk-", "sk_", "pk_", "stripe_", "github_pat_", "ghp_", "gho_", "ghs_", "ghu_", "ghr_", "glpat-", "xox", "aiza",
    "sg.", "npm_", "akia", "asia"};

const Regex& quoted_literal_regex() {
  static const Regex re(R"re(["']([^"'\r\n]{20,})["'])re", "quoted-literal regex is well-formed");
  return re;
}

// Every pem match starts with this text (the pattern is case-sensitive).
constexpr std::string_view kPemOpening = "-----BEGIN ";
// Every jwt match holds this text: the dot before its second segment.
constexpr std::string_view kJwtSecondSegment = ".eyJ";

// The position of the first quote (`"` or `'`) at or after `from`, or npos.
// One pass for both kinds of quote, sixteen bytes at a time: the C library
// searches for one byte only, and a call per quote of each kind cost more
// than the walk it served.
std::size_t next_quote(std::string_view text, std::size_t from) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i double_quote = _mm_set1_epi8('"');
  const __m128i single_quote = _mm_set1_epi8('\'');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, double_quote), _mm_cmpeq_epi8(block, single_quote))));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < n; ++i)
    if (p[i] == '"' || p[i] == '\'') return i;
  return std::string_view::npos;
}

// Calls visit(open, close) for each match of the quoted-literal regex, in
// order, until it returns false: `open` and `close` are the positions of its
// quotes. A match starts at a quote, and its body is the whole run of
// characters other than quotes and line breaks after it (a shorter body is
// followed by one of those characters, never by a quote), so the pattern
// matches at a quote exactly when the next quote closes a body of 20
// characters or more with no line break in it; after a match the search goes
// on past its closing quote. Walking from quote to quote is far cheaper than
// letting the pattern try every quote of a source file. In invalid UTF-8 a
// bad sequence also ends a body, so such a text is walked by the pattern
// itself.
template <class Visit>
void for_each_long_quoted_literal(std::string_view content, Visit&& visit) {
  constexpr std::size_t kMinBody = 20;
  std::size_t open = next_quote(content, 0);
  if (open == std::string_view::npos) return;
  if (!is_well_formed_utf8(content)) {
    quoted_literal_regex().for_each(content, [&](const Regex::Match& m) {
      // The body is group 1: the quotes lie just outside it.
      return visit(m.groups[0].first - 1, m.groups[0].second);
    });
    return;
  }
  for (std::size_t close = next_quote(content, open + 1); close != std::string_view::npos;
       close = next_quote(content, open + 1)) {
    // Most bodies are short: settled by the distance alone.
    if (close - open <= kMinBody) {
      open = close;
      continue;
    }
    const std::string_view body(content.data() + open + 1, close - open - 1);
    const bool match = body.find('\n') == std::string_view::npos && body.find('\r') == std::string_view::npos &&
                       text::char_count(body) >= kMinBody;
    if (!match) {
      open = close;
      continue;
    }
    if (!visit(open, close)) return;
    open = next_quote(content, close + 1);
    if (open == std::string_view::npos) return;
  }
}

const Regex& jwt_regex() {
  static const Regex re(R"(eyJ[A-Za-z0-9_-]{10,}\.eyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]*)", "jwt regex is well-formed");
  return re;
}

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

std::string_view slice(std::string_view text, SecretSpan span) {
  return text.substr(span.begin, span.end - span.begin);
}

// The start of every occurrence of each of `words` in `lowered`, in order.
std::vector<std::size_t> word_starts(std::string_view lowered, Words words) {
  std::vector<std::size_t> starts;
  for (std::string_view word : words)
    for (std::size_t at = find(lowered, word); at != std::string_view::npos; at = find(lowered, word, at + 1))
      starts.push_back(at);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool is_secret_quote(char c) { return c == '"' || c == '\''; }

// The end of the run of letters, `_` and `-` that starts at `at` of the lowered
// text, or `limit` when the run goes on there.
std::size_t name_run_end(std::string_view lowered, std::size_t at, std::size_t limit = std::string_view::npos) {
  const std::size_t end = std::min(lowered.size(), limit);
  while (at < end && ((lowered[at] >= 'a' && lowered[at] <= 'z') || lowered[at] == '_' || lowered[at] == '-'))
    ++at;
  return at;
}

// The length of the longest key name, its two words joined.
constexpr std::size_t longest_key_name() {
  std::size_t longest = 0;
  for (const KeyName& name : kKeyNames)
    longest = std::max(longest, name.first.size() + (name.second.empty() ? 0 : 1 + name.second.size()));
  return longest;
}

// Whether a named-secret match can start at `at`. Its key name is made of
// letters, `_` and `-` and must end at a word boundary followed by a quote,
// white space, `:` or `=`: so it fills the whole run of those characters
// that starts at `at` (or right after a quote there), and the character
// after the run is one of those (any non-ASCII one may be white space).
bool named_secret_may_start(std::string_view lowered, std::size_t at) {
  const std::size_t name = is_secret_quote(lowered[at]) ? at + 1 : at;
  // A run longer than every key name (a long identifier that holds a key
  // word) is settled without walking all of it.
  constexpr std::size_t kLongest = longest_key_name();
  const std::size_t end = name_run_end(lowered, name, name + kLongest + 1);
  if (end >= lowered.size() || end - name > kLongest || !spells_key_name(lowered.substr(name, end - name)))
    return false;
  const auto after = static_cast<unsigned char>(lowered[end]);
  return is_secret_quote(static_cast<char>(after)) || after == ':' || after == '=' || after == ' ' ||
         (after >= '\t' && after <= '\r') || after >= 0x80;
}

// Whether `run` (lower case) is an AWS secret key name: an optional "aws",
// then "secret", "access" and "key", each joined by an optional `_` or `-`.
bool spells_aws_key_name(std::string_view run) {
  // Takes `word` off the front, after one `_` or `-` when `joined`.
  const auto take = [&](std::string_view word, bool joined) {
    if (joined && !run.empty() && (run.front() == '_' || run.front() == '-')) run.remove_prefix(1);
    if (!run.starts_with(word)) return false;
    run.remove_prefix(word.size());
    return true;
  };
  const bool aws = take("aws", false);
  return take("secret", aws) && take("access", true) && take("key", true) && run.empty();
}

// Whether an AWS secret match can start at `at`: its key name fills the run
// of letters, `_` and `-` from there, and a quote, a blank, `:` or `=` follows.
bool aws_secret_may_start(std::string_view lowered, std::size_t at) {
  const std::size_t end = name_run_end(lowered, at);
  if (end >= lowered.size() || !spells_aws_key_name(lowered.substr(at, end - at))) return false;
  const char after = lowered[end];
  return is_secret_quote(after) || after == ' ' || after == '\t' || after == ':' || after == '=';
}

// Calls visit(match) for the matches that pattern().for_each(content, visit)
// would give, in the same order, for a pattern whose every match starts at
// most `lead` bytes before one of `words` (as the lowered text spells them)
// at a position where may_start(position) holds: the pattern is tried at
// those positions only, instead of at every position of the text, and is not
// even compiled when there is none. A text holding a character that the
// pattern takes for an ASCII letter (it may spell a word the lowered text does
// not show: `folding_letters`) or invalid UTF-8 is walked by the pattern itself.
template <class MayStart, class Visit>
void for_each_match_at_words(const Regex& (*pattern)(), std::string_view content, std::string_view lowered,
                             bool folding_letters, Words words, std::size_t lead, MayStart&& may_start,
                             Visit&& visit) {
  if (folding_letters) {
    pattern().for_each(content, visit);
    return;
  }
  std::optional<Regex::Scratch> scratch;  // made with the pattern at the first position to try
  std::size_t next = 0;  // positions below are tried already or inside a match taken
  for (const std::size_t word : word_starts(lowered, words)) {
    for (std::size_t at = word >= lead ? word - lead : 0; at <= word; ++at) {
      if (at < next || is_continuation_byte(content[at])) continue;  // a match starts on a character
      next = at + 1;
      if (!may_start(at)) continue;
      const Regex& re = pattern();
      if (!scratch) {
        if (!is_well_formed_utf8(content)) {
          // No match has been visited yet: the pattern walks the whole text.
          re.for_each(content, visit);
          return;
        }
        // Found once for the text, not once per pattern's scratch.
        scratch.emplace(re);
        scratch->know_well_formed(content, true);
      }
      const auto m = re.match_at(content, at, *scratch);
      if (!m) continue;
      if (!visit(*m)) return;
      next = std::max(next, m->end);
    }
  }
}

// ---- Pass 1: private-key armour -------------------------------------------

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

// Every private-key block from its type words to its closing line (or to the
// end of a text cut short): "-----BEGIN " stays, so the armour no longer reads
// as a key.
void add_private_key_blocks(std::string_view content, std::vector<SecretSpan>& out) {
  if (!contains(content, kPemOpening)) return;
  Regex::Scratch scratch(pem_regex());
  scratch.know_well_formed(content, is_well_formed_utf8(content));
  std::size_t from = 0;
  while (auto m = pem_regex().find(content, from, scratch)) {
    std::size_t end = find(content, "-----END", m->end);
    if (end == std::string_view::npos) end = content.size();
    out.push_back({m->start + kPemOpening.size(), end});
    from = end;
  }
}

// ---- Pass 2: named assignments --------------------------------------------

struct NamedValue {
  std::string_view name;  // the key name as written, with its prefix parts
  SecretSpan value;
};

bool named_value_reportable(std::string_view value) {
  if (is_placeholder_secret_literal(value) || looks_like_url_or_path(value)) return false;
  if (value.find_first_of("-._") == std::string_view::npos) return true;
  for (unsigned char c : value) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!plain) return true;
  }
  return byte_entropy(value) >= 4.0;
}

// An AWS secret is base64 and may hold '/', so the path guard does not apply;
// it still has to look random.
bool aws_secret_reportable(std::string_view value) {
  return !is_placeholder_secret_literal(value) && byte_entropy(value) >= 4.0;
}

bool is_key_name_char(unsigned char c) { return is_ascii_alnum(c) || c == '_' || c == '-'; }

// The key word matched as group 1, widened to the name parts written before
// it (`DB_` of `DB_PASSWORD`), without option dashes.
NamedValue named_value_of(std::string_view content, const Regex::Match& m) {
  std::size_t begin = m.groups[0].first;
  while (begin > 0 && is_key_name_char(static_cast<unsigned char>(content[begin - 1]))) --begin;
  while (begin < m.groups[0].first && content[begin] == '-') ++begin;
  return {content.substr(begin, m.groups[0].second - begin), {m.groups[1].first, m.groups[1].second}};
}

// Whether a named-secret match may occur: every match holds one of the key
// words, as the lowered text spells them unless it holds a folding letter.
// Asked first, since a plain search is far cheaper than the patterns.
bool may_hold_key_word(std::string_view lowered, bool folding_letters) {
  return folding_letters || contains_any(lowered, kKeyWords);
}

// Calls visit(named) for each reportable named value, quoted assignments
// first, then AWS secret access keys, until it returns false; `key_words` is
// may_hold_key_word of the text.
template <class Visit>
void walk_named_values(std::string_view content, std::string_view lowered, bool folding_letters, bool key_words,
                       Visit&& visit) {
  if (!key_words) return;
  bool go_on = true;
  // A match is an optional quote right before one of the key words.
  const auto named_may_start = [&](std::size_t at) { return named_secret_may_start(lowered, at); };
  for_each_match_at_words(&named_secret_regex, content, lowered, folding_letters, kKeyWords, 1, named_may_start,
                          [&](const Regex::Match& m) {
    if (!named_value_reportable(m.group(content, 2))) return true;
    go_on = visit(named_value_of(content, m));
    return go_on;
  });
  if (!go_on) return;
  // A match starts with its key name: "aws" or "secret".
  const auto aws_may_start = [&](std::size_t at) { return aws_secret_may_start(lowered, at); };
  static constexpr std::string_view kAwsWords[] = {"aws", "secret"};
  for_each_match_at_words(&aws_secret_regex, content, lowered, folding_letters, kAwsWords, 0, aws_may_start,
                          [&](const Regex::Match& m) {
    if (!aws_secret_reportable(m.group(content, 2))) return true;
    return visit(named_value_of(content, m));
  });
}

// ---- Pass 3: assignment needles -------------------------------------------

constexpr std::array<std::string_view, 9> kAssignmentNeedles = {
    "api_key=", "apikey=", "api_key:", "secret_key=", "secret=", "access_token=", "accesstoken=", "auth_token=",
    "private_key="};

constexpr bool every_needle_starts_with_a_key_word() {
  for (std::string_view needle : kAssignmentNeedles) {
    bool starts = false;
    for (std::string_view word : kKeyWords) starts = starts || needle.starts_with(word);
    if (!starts) return false;
  }
  return true;
}
static_assert(every_needle_starts_with_a_key_word(), "a text without key words is taken to hold no needle");

// The value after a needle: past blanks, quotes, ':' and '=', up to the end
// of the line or the next quote. It may hold spaces.
SecretSpan needle_value(std::string_view content, std::size_t after_needle) {
  std::size_t start = after_needle;
  while (start < content.size() &&
         (content[start] == ' ' || content[start] == '"' || content[start] == '\'' || content[start] == ':' ||
          content[start] == '='))
    ++start;
  std::size_t end = content.find_first_of("\n\r\"'", start);
  if (end == std::string_view::npos) end = content.size();
  return {start, end};
}

bool needle_value_reportable(std::string_view value) {
  return text::char_count(value) >= 21 && !is_placeholder_secret_literal(value);
}

// Every needle occurrence, not only the first. The search goes on after the
// value it examined, so each byte is looked at once per needle.
void add_needle_values(std::string_view content, std::string_view lowered, std::vector<SecretSpan>& out) {
  for (std::string_view needle : kAssignmentNeedles) {
    std::size_t from = 0;
    for (std::size_t at = find(lowered, needle, from); at != std::string_view::npos; at = find(lowered, needle, from)) {
      const SecretSpan value = needle_value(content, at + needle.size());
      if (needle_value_reportable(slice(content, value))) out.push_back(value);
      from = value.end;
    }
  }
}

// ---- Pass 4: vendor tokens ------------------------------------------------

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

// Calls visit(token) for each reportable vendor token until it returns false.
template <class Visit>
void walk_vendor_tokens(std::string_view content, std::string_view lowered, bool folding_letters, Visit&& visit) {
  // Every match starts with one of the vendors' prefixes.
  if (!folding_letters && !contains_any(lowered, kVendorPrefixes)) return;
  const auto anywhere = [](std::size_t) { return true; };
  for_each_match_at_words(&bare_secret_regex, content, lowered, folding_letters, kVendorPrefixes, 0, anywhere,
                          [&](const Regex::Match& m) {
    // The token must not continue a longer word.
    if (m.start > 0) {
      const unsigned char before = content[m.start - 1];
      if (is_ascii_alnum(before) || before == '_') return true;
    }
    if (is_placeholder_secret_literal(m.text(content))) return true;
    return visit(SecretSpan{m.start, m.end});
  });
}

// ---- Pass 5: connection strings -------------------------------------------

constexpr std::array<std::string_view, 7> kConnectionSchemes = {
    "postgres://", "postgresql://", "mongodb://", "mongodb+srv://", "mysql://", "redis://", "amqp://"};

// Every scheme ends with this text.
constexpr std::string_view kSchemeEnd = "://";
static_assert(std::ranges::all_of(kConnectionSchemes,
                                  [](std::string_view scheme) { return scheme.ends_with(kSchemeEnd); }),
              "a text that cannot hold the scheme's end is taken to hold no scheme");

bool connection_password_reportable(std::string_view password) {
  return password.size() >= 2 && lower(password) != "password" && !is_placeholder_secret_literal(password);
}

bool ends_url_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '`' || c == '<' || c == '>' || c == ' ' ||
         c == '\t' || c == '\n' || c == '\r';
}

// The detector's password: between the first ':' and the first '@' after the
// first occurrence of the scheme, wherever they are (a file that names a
// database host and, later, any address with an '@' counts too).
std::optional<SecretSpan> connection_password(std::string_view content, std::string_view lowered,
                                              std::string_view scheme) {
  const std::size_t at = find(lowered, scheme);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t after = at + scheme.size();
  const std::size_t colon = content.find(':', after);
  const std::size_t at_sign = content.find('@', after);
  if (colon == std::string_view::npos || at_sign == std::string_view::npos || colon > at_sign) return std::nullopt;
  const SecretSpan password{colon + 1, at_sign};
  if (!connection_password_reportable(slice(content, password))) return std::nullopt;
  return password;
}

// The user-info of every connection URL whose password is reportable, and the
// detector's own password pairing for the first URL of each scheme.
void add_connection_credentials(std::string_view content, std::string_view lowered, std::vector<SecretSpan>& out) {
  for (std::string_view scheme : kConnectionSchemes) {
    if (auto password = connection_password(content, lowered, scheme)) out.push_back(*password);
    std::size_t from = 0;
    for (std::size_t at = find(lowered, scheme, from); at != std::string_view::npos; at = find(lowered, scheme, from)) {
      const std::size_t begin = at + scheme.size();
      std::size_t end = begin;
      while (end < content.size() && !ends_url_authority(content[end])) ++end;
      const std::string_view authority = content.substr(begin, end - begin);
      const std::size_t at_sign = authority.rfind('@');
      const std::size_t colon = authority.find(':');
      if (at_sign != std::string_view::npos && colon < at_sign &&
          connection_password_reportable(authority.substr(colon + 1, at_sign - colon - 1)))
        out.push_back({begin, begin + at_sign});
      from = end;
    }
  }
}

// ---- Pass 6: random-looking literals --------------------------------------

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

// Calls visit(body) for each reportable quoted literal until it returns false.
template <class Visit>
void walk_random_literals(std::string_view content, Visit&& visit) {
  for_each_long_quoted_literal(content, [&](std::size_t open, std::size_t close) {
    if (!literal_candidate_reportable(content.substr(open + 1, close - open - 1))) return true;
    return visit(SecretSpan{open + 1, close});
  });
}

// ---- Pass 7: signed JSON Web Tokens ---------------------------------------

void add_json_web_tokens(std::string_view content, std::vector<SecretSpan>& out) {
  if (!contains(content, kJwtSecondSegment)) return;
  jwt_regex().for_each(content, [&](const Regex::Match& m) {
    out.push_back({m.start, m.end});
    return true;
  });
}

// ---- The detector's passes, each returning its first finding --------------

std::optional<Decision> named_assignment_finding(std::string_view path, std::string_view content,
                                                 std::string_view lowered, bool folding_letters, bool key_words) {
  std::optional<Decision> finding;
  walk_named_values(content, lowered, folding_letters, key_words, [&](const NamedValue& named) {
    finding = Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` assigns what looks like a real `",
             named.name, "` a literal value (length ", chars(text::char_count(slice(content, named.value))),
             "). Secrets must come from environment variables, never source code. Read it from `process.env.<NAME>` "
             "/ `std::env::var(...)` and move the value to `.env` (gitignored)."}));
    return false;
  });
  return finding;
}

// Only the first occurrence of each needle is examined. Each needle starts
// with a key word, so a text that holds none (`key_words`: may_hold_key_word)
// holds no needle either.
std::optional<Decision> assignment_needle_finding(std::string_view path, std::string_view content,
                                                  std::string_view lowered, bool key_words) {
  if (!key_words) return std::nullopt;
  for (std::string_view needle : kAssignmentNeedles) {
    const std::size_t at = find(lowered, needle);
    if (at == std::string_view::npos) continue;
    const std::string_view value = slice(content, needle_value(content, at + needle.size()));
    if (!needle_value_reportable(value)) continue;
    std::string_view bare = needle;
    while (!bare.empty() && (bare.back() == '=' || bare.back() == ':')) bare.remove_suffix(1);
    std::string name(bare);
    for (char& ch : name)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` embeds what looks like a real `", name,
             "` (value length ", chars(text::char_count(value)),
             "). Secrets must come from environment variables, never source code. Replace with `process.env.", name,
             "` / `std::env::var(...)` and move the value to `.env` (gitignored)."}));
  }
  return std::nullopt;
}

std::optional<Decision> vendor_token_finding(std::string_view path, std::string_view content,
                                             std::string_view lowered, bool folding_letters) {
  std::optional<Decision> finding;
  walk_vendor_tokens(content, lowered, folding_letters, [&](SecretSpan token_span) {
    const std::string_view token = slice(content, token_span);
    finding = Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` embeds what looks like a real ",
             vendor_label(token), " key (value length ", chars(token.size()),
             "). Secrets must come from environment variables, never source code. Read it from `process.env.<NAME>` "
             "/ `std::env::var(...)` and move the value to `.env` (gitignored)."}));
    return false;
  });
  return finding;
}

std::optional<Decision> connection_string_finding(std::string_view path, std::string_view content,
                                                  std::string_view lowered) {
  // Asked of the scan's filter alone: it rules out most texts without a
  // search, and so without a question for each scheme.
  if (!may_occur(lowered, kSchemeEnd)) return std::nullopt;
  for (std::string_view scheme : kConnectionSchemes) {
    if (!connection_password(content, lowered, scheme)) continue;
    return Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: credentials in DB connection string (QK-SEC-003). `", path, "` has a `",
             scheme.substr(0, scheme.size() - 3),
             "` URL with an embedded password. Use an env var: `process.env.DATABASE_URL` populated from `.env`."}));
  }
  return std::nullopt;
}

std::optional<Decision> plain_secret_finding(std::string_view path, std::string_view content,
                                             std::string_view lowered) {
  const std::vector<PlainSecret> found = find_plain_secrets(path, content, lowered);
  if (found.empty()) return std::nullopt;
  const PlainSecret& first = found.front();
  return Decision::fire(
      "QK-SEC-003",
      cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` gives `", first.name,
           "` what looks like a real credential as a plain value (length ",
           chars(text::char_count(slice(content, first.value))),
           "). Secrets must come from environment variables, never a committed file. Put a variable reference in its "
           "place (`${NAME}` or the placeholder of the file's format) and keep the value in `.env` (gitignored) or a "
           "secret store."}));
}

std::optional<Decision> shaped_secret_finding(std::string_view path, std::string_view content,
                                              std::string_view lowered, bool folding_letters) {
  const std::vector<ShapedSecret> found = find_shaped_secrets(content, lowered, folding_letters);
  if (found.empty()) return std::nullopt;
  const ShapedSecret& first = found.front();
  return Decision::fire(
      "QK-SEC-003",
      cat({"Tolvar: hardcoded secret detected (QK-SEC-003). `", path, "` embeds what looks like a real ", first.kind,
           " (value length ", chars(text::char_count(slice(content, first.value))),
           "). Secrets must come from environment variables or a secret store, never a committed file. Put a variable "
           "reference in its place and keep the value in `.env` (gitignored) or a secret store."}));
}

std::optional<Decision> random_literal_finding(std::string_view path, std::string_view content) {
  std::optional<Decision> finding;
  walk_random_literals(content, [&](SecretSpan body) {
    finding = Decision::fire(
        "QK-SEC-003",
        cat({"Tolvar: high-entropy secret literal detected (QK-SEC-003). `", path,
             "` embeds a long, random-looking string literal (length ", chars(text::char_count(slice(content, body))),
             ") with no recognizable key name — the shape of a leaked credential. If this is a secret, read it from an "
             "env var and move the value to `.env` (gitignored); if it is genuinely not a secret, keep it out of a "
             "key-shaped literal."}));
    return false;
  });
  return finding;
}

std::optional<Decision> json_web_token_finding(std::string_view path, std::string_view content) {
  if (!contains(content, kJwtSecondSegment)) return std::nullopt;
  const auto m = jwt_regex().find(content);
  if (!m) return std::nullopt;
  return Decision::fire(
      "QK-SEC-003",
      cat({"Tolvar: hardcoded JWT detected (QK-SEC-003). `", path, "` embeds a literal JSON Web Token (length ",
           chars(m->end - m->start),
           "). A signed token is a bearer credential — never commit one; mint it at runtime or read it from an env "
           "var / secret store."}));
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

std::string_view credential_key_word(std::string_view key) {
  const auto is_upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  const auto is_lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (std::size_t at = 0; at < key.size(); ++at) {
    const bool starts_part =
        at == 0 || !is_ascii_alnum(key[at - 1]) || (is_lower_or_digit(key[at - 1]) && is_upper(key[at]));
    if (starts_part && spells_key_name(lower(key.substr(at)))) return key.substr(at);
  }
  return {};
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
  return n == "dockerfile" || n == "containerfile" || n.starts_with("dockerfile.") || n.starts_with(".env.") ||
         n == ".npmrc" || n == ".yarnrc" || n == ".pypirc" || n == ".netrc" || n == ".git-credentials";
}

bool is_secret_checked_file(std::string_view path) {
  return ext_in(extension_of(path), {"c", "h", "js", "ts", "py", "rb", "go", "rs", "kt", "cs", "ex", "cc", "jsx", "tsx",
                                     "mjs", "cjs", "php", "vue", "exs", "cpp", "hpp", "java", "dart", "swift", "scala",
                                     "svelte"}) ||
         is_secret_prone_file(path);
}

Decision check_hardcoded_secret(std::string_view path, std::string_view content) {
  if (is_secret_checked_file(path)) return detect_secrets(path, content);
  return Decision::pass();
}

namespace {

Decision first_secret(std::string_view path, std::string_view content) {
  const bool sample_or_lock = is_sample_path(lower(path)) || is_lock_file(path);

  if (contains(content, kPemOpening)) {
    if (auto m = pem_regex().find(content)) return private_key_finding(path, m->text(content));
  }

  const SharedText lowered_content = lowered(content);
  const std::string_view lowered = lowered_content;
  // Asked by most passes, answered once.
  const bool folding_letters = holds_ascii_folding_letter(lowered);
  const bool key_words = may_hold_key_word(lowered, folding_letters);
  if (auto d = named_assignment_finding(path, content, lowered, folding_letters, key_words)) return *d;
  if (auto d = assignment_needle_finding(path, content, lowered, key_words)) return *d;
  if (auto d = vendor_token_finding(path, content, lowered, folding_letters)) return *d;
  if (auto d = connection_string_finding(path, content, lowered)) return *d;

  // Sample and lock files hold random-looking test data and digests, and
  // example values in the shape of a configuration.
  if (sample_or_lock) return Decision::pass();

  if (auto d = plain_secret_finding(path, content, lowered)) return *d;
  if (auto d = shaped_secret_finding(path, content, lowered, folding_letters)) return *d;
  if (auto d = random_literal_finding(path, content)) return *d;
  if (auto d = json_web_token_finding(path, content)) return *d;
  return Decision::pass();
}

}  // namespace

Decision detect_secrets(std::string_view path, std::string_view content) {
  // The floor calls the detector on its own and the rule table calls it
  // again on the same text: its passes share one scan, which remembers the
  // finding.
  const ScanScope scan(content, Searches::many);
  return active_scan()->remembered(&detect_secrets, path, [&] { return first_secret(path, content); });
}

std::vector<SecretSpan> find_secret_values(std::string_view text) {
  const ScanScope scan(text, Searches::many);
  std::vector<SecretSpan> spans;
  const SharedText lowered_text = lowered(text);
  const std::string_view lowered = lowered_text;
  const bool folding_letters = holds_ascii_folding_letter(lowered);
  const auto keep = [&](SecretSpan span) {
    spans.push_back(span);
    return true;
  };
  add_private_key_blocks(text, spans);
  walk_named_values(text, lowered, folding_letters, may_hold_key_word(lowered, folding_letters),
                    [&](const NamedValue& named) { return keep(named.value); });
  add_needle_values(text, lowered, spans);
  walk_vendor_tokens(text, lowered, folding_letters, keep);
  add_connection_credentials(text, lowered, spans);
  for (const PlainSecret& plain : find_plain_secrets("", text, lowered)) spans.push_back(plain.value);
  for (const ShapedSecret& shaped : find_shaped_secrets(text, lowered, folding_letters)) spans.push_back(shaped.value);
  walk_random_literals(text, keep);
  add_json_web_tokens(text, spans);
  return spans;
}

}  // namespace tolvar::governance
