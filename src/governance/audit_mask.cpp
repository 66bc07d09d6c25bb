#include "governance/audit_mask.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/regex.hpp"
#include "governance/scan_util.hpp"
#include "governance/secrets.hpp"

namespace tolvar::governance {
namespace {

constexpr std::string_view kMask = "***";
// While the stages run, a hidden value reads as a placeholder (it holds both
// angle brackets), so that the detector never takes the rest of a line around
// a hidden value for a new secret. Each becomes kMask at the end.
constexpr std::string_view kHidden = "<***>";
constexpr std::string_view kCollapsedNote = " [masked: possible secret]";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return is_blank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_quote(char c) { return c == '"' || c == '\'' || c == '`'; }
using detail::is_ascii_alnum;
bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (is_upper(x)) x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

template <std::size_t N>
bool iequals_any(std::string_view word, const std::array<std::string_view, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view w) { return iequals(word, w); });
}

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

// The bytes of one text to hide. Each maximal run of hidden bytes becomes one
// marker. Marking costs the length of the span; the spans of one scanner do
// not overlap one another, so a plan costs a few passes over the text.
class MaskPlan {
 public:
  explicit MaskPlan(std::size_t size) : hidden_(size, false) {}

  void hide(std::size_t begin, std::size_t end) {
    end = std::min(end, hidden_.size());
    for (std::size_t i = begin; i < end; ++i) hidden_[i] = true;
  }
  void hide(SecretSpan span) { hide(span.begin, span.end); }

  std::string apply(std::string_view text, std::string_view marker) const {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
      const std::size_t run = i;
      const bool hidden = hidden_[i];
      while (i < text.size() && hidden_[i] == hidden) ++i;
      if (hidden) out.append(marker);
      else out.append(text.substr(run, i - run));
    }
    return out;
  }

 private:
  std::vector<bool> hidden_;
};

// ---- Values that name no literal ------------------------------------------

// `$NAME` or `${NAME}`.
bool is_variable_reference(std::string_view value) {
  if (value.size() < 2 || value[0] != '$') return false;
  std::string_view name = value.substr(1);
  if (name.front() == '{') {
    if (name.size() < 3 || name.back() != '}') return false;
    name = name.substr(1, name.size() - 2);
  }
  if (!(is_upper(name[0]) || (name[0] >= 'a' && name[0] <= 'z') || name[0] == '_')) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_ascii_alnum(c) || c == '_'; });
}

bool is_redaction_marker(std::string_view value) {
  if (std::all_of(value.begin(), value.end(), [](char c) { return c == '*'; })) return true;
  const bool bracketed = value.size() >= 2 && ((value.front() == '[' && value.back() == ']') ||
                                                (value.front() == '<' && value.back() == '>'));
  if (bracketed) value = value.substr(1, value.size() - 2);
  return iequals(value, "redacted");
}

// A value that puts no credential into the text: a variable reference, a
// command substitution (`$(...)`, backquotes), a template (`{{ ... }}`,
// `<...>`) or a redaction marker. `next` is the byte right after the value.
bool is_indirect_value(std::string_view value, char next) {
  if (value.empty()) return true;
  if (value == "$" && next == '(') return true;
  if (value.starts_with("$(") || value.front() == '`') return true;
  if (is_variable_reference(value)) return true;
  if (value.starts_with("{{") && value.ends_with("}}")) return true;
  if (value.size() >= 2 && value.front() == '<' && value.back() == '>') return true;
  return is_redaction_marker(value);
}

// ---- Credential names -----------------------------------------------------

// Name parts that make a credential wherever they stand (`DB_PASSWORD_FILE`,
// `SECRET_KEY_BASE`), and glued forms written as one word.
constexpr std::array<std::string_view, 8> kCredentialParts = {
    "password", "passwd", "passphrase", "secret", "secrets", "pgpassword", "clientsecret", "secretkey"};
// Name parts that make a credential as the last part (`HF_TOKEN`, `API_KEY`);
// in front of another part they name something else (`TOKEN_URL`, `KEY_ID`).
constexpr std::array<std::string_view, 17> kCredentialLastParts = {
    "token",    "key",       "pwd",         "pass",        "pw",        "auth",
    "bearer",   "credential", "credentials", "apikey",      "apitoken",  "accesstoken",
    "authtoken", "refreshtoken", "accesskey", "privatekey", "sessiontoken"};

// Calls visit(part) for each part of a name: split at '_', '-' and '.', and
// where a lower-case letter or digit meets an upper-case one (`dbPassword`).
template <class Visit>
void for_each_name_part(std::string_view name, Visit&& visit) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    const bool separator = i == name.size() || name[i] == '_' || name[i] == '-' || name[i] == '.';
    const bool camel_step = !separator && i > begin && is_lower_or_digit(name[i - 1]) && is_upper(name[i]);
    if (!separator && !camel_step) continue;
    if (i > begin) visit(name.substr(begin, i - begin));
    begin = separator ? i + 1 : i;
  }
}

enum class NameKind { Plain, Credential, Authorization, Cookie };

struct NameParts {
  std::string_view first, last;
  bool credential_part = false;
};

NameParts parts_of(std::string_view name) {
  NameParts parts;
  for_each_name_part(name, [&](std::string_view part) {
    if (parts.first.empty()) parts.first = part;
    parts.last = part;
    parts.credential_part = parts.credential_part || iequals_any(part, kCredentialParts);
  });
  return parts;
}

bool is_credential_last_part(std::string_view part) {
  return iequals_any(part, kCredentialLastParts) || iequals_any(part, kCredentialParts);
}

// The name of an assignment (`X=`, `x: `, `"x":`, `--x=`).
NameKind classify_assigned_name(std::string_view name) {
  const NameParts parts = parts_of(name);
  if (parts.last.empty()) return NameKind::Plain;
  if (iequals(parts.last, "authorization")) return NameKind::Authorization;
  if (iequals(name, "cookie") || iequals(name, "set-cookie")) return NameKind::Cookie;
  return parts.credential_part || is_credential_last_part(parts.last) ? NameKind::Credential : NameKind::Plain;
}

// An option whose value follows as the next word (`--token VALUE`): the
// credential word must be the last part, since `--password-stdin` and
// `--token-file` take no secret, and `--no-password` takes nothing at all.
bool is_credential_option(std::string_view option) {
  const NameParts parts = parts_of(option);
  return !parts.last.empty() && is_credential_last_part(parts.last) && !iequals(parts.first, "no");
}

// ---- Values after a name --------------------------------------------------

bool ends_unquoted_value(char c) {
  return is_space(c) || is_quote(c) || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' ||
         c == ')';
}

// The closing quote of the quote at `open` (a backslash escapes the next
// byte), or the end of the text when it is never closed.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  const char quote = text[open];
  std::size_t i = open + 1;
  while (i < text.size() && text[i] != quote) i += (text[i] == '\\' && quote != '`') ? 2 : 1;
  return std::min(i, text.size());
}

// The value starting at `pos`: inside its quotes, or up to the next blank,
// quote or shell operator.
SecretSpan value_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return {pos, pos};
  if (is_quote(text[pos])) return {pos + 1, closing_quote(text, pos)};
  std::size_t end = pos;
  while (end < text.size() && !ends_unquoted_value(text[end])) end += text[end] == '\\' ? 2 : 1;
  return {pos, std::min(end, text.size())};
}

// Past an authorization scheme (`Bearer `, `Basic `) when a credential
// follows it within [pos, limit).
std::size_t after_auth_scheme(std::string_view text, std::size_t pos, std::size_t limit) {
  std::size_t end = pos;
  while (end < limit && (is_ascii_alnum(text[end]) || text[end] == '-')) ++end;
  if (end == pos || end >= limit || !is_blank(text[end])) return pos;
  const std::size_t credential = skip_blanks(text, end);
  return credential < limit && !ends_unquoted_value(text[credential]) ? credential : pos;
}

// The value assigned to a name that ends at `pos`: after an optional closing
// quote of the name, `=`, `:` or `:=`. Blanks may follow `:`; they may follow
// `=` only when blanks came before it, since a shell's `X= cmd` assigns
// nothing and runs cmd. Empty when there is no assignment.
SecretSpan assigned_value(std::string_view text, std::size_t pos, NameKind kind) {
  const std::size_t none = pos;
  if (pos < text.size() && (text[pos] == '"' || text[pos] == '\'')) ++pos;
  const std::size_t name_end = pos;
  pos = skip_blanks(text, pos);
  const bool blanks_before = pos > name_end;
  if (pos >= text.size()) return {none, none};
  bool colon = false;
  if (text[pos] == '=') {
    if (text.substr(pos, 2) == "=>") return {none, none};
    while (pos < text.size() && text[pos] == '=') ++pos;
  } else if (text[pos] == ':') {
    if (text.substr(pos, 2) == "::" || text.substr(pos, 3) == "://") return {none, none};
    colon = true;
    ++pos;
    if (pos < text.size() && text[pos] == '=') ++pos;
  } else {
    return {none, none};
  }
  if (colon || blanks_before) pos = skip_blanks(text, pos);
  if (kind == NameKind::Authorization && pos < text.size() && !is_quote(text[pos]))
    pos = after_auth_scheme(text, pos, text.size());
  SecretSpan value = value_at(text, pos);
  if (kind == NameKind::Authorization && value.begin > pos)  // quoted: the scheme is inside the quotes
    value.begin = after_auth_scheme(text, value.begin, value.end);
  // A key block given as the credential: all of it, blanks and line breaks
  // included, to its closing armour line (or the end of the text).
  if (kind == NameKind::Authorization && text.substr(value.begin).starts_with("-----BEGIN")) {
    const std::size_t close = text.find("-----END", value.begin);
    std::size_t end = text.size();
    if (close != std::string_view::npos) {
      const std::size_t dashes = text.find("-----", close + 8);
      end = dashes == std::string_view::npos ? text.size() : dashes + 5;
    }
    value.end = std::max(value.end, end);
  }
  return value;
}

// A hidden value unless it names no literal (inside backquotes it is a command).
void hide_value(std::string_view text, SecretSpan value, MaskPlan& plan) {
  if (value.end <= value.begin) return;
  if (value.begin > 0 && text[value.begin - 1] == '`') return;
  const char next = value.end < text.size() ? text[value.end] : '\0';
  if (!is_indirect_value(text.substr(value.begin, value.end - value.begin), next)) plan.hide(value);
}

// ---- Stage one: values by their shape ------------------------------------

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || is_quote(c) || c == '<' || c == '>' || is_space(c);
}

bool ends_url(char c) { return is_quote(c) || c == '<' || c == '>' || is_space(c); }

// A password written with a raw '/', '#' or '?' (not percent-encoded) ends
// the authority early: `https://u:pa/ss@host`, `https://u:pa#ss@host`. When a ':' comes before that '/' and what
// follows it there is no port number, everything up to the next '@' of the
// URL is user-info. Returns that '@', or the end of the URL when there is none.
std::size_t slashed_userinfo_end(std::string_view text, std::size_t host, std::size_t authority_end) {
  const std::size_t colon = text.substr(host, authority_end - host).find(':');
  if (colon == std::string_view::npos || authority_end >= text.size() ||
      (text[authority_end] != '/' && text[authority_end] != '#' && text[authority_end] != '?'))
    return authority_end;
  const std::string_view after_colon = text.substr(host + colon + 1, authority_end - host - colon - 1);
  const bool port = std::all_of(after_colon.begin(), after_colon.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (port) return authority_end;
  std::size_t end = authority_end;
  while (end < text.size() && !ends_url(text[end]) && text[end] != '@') ++end;
  return end;
}

void hide_url_userinfo(std::string_view text, MaskPlan& plan) {
  std::size_t pos = 0;
  for (std::size_t scheme_end = text.find("://"); scheme_end != std::string_view::npos;
       scheme_end = text.find("://", pos)) {
    const std::size_t host = scheme_end + 3;
    std::size_t end = host;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    const std::size_t at = text.substr(host, end - host).rfind('@');
    if (at != std::string_view::npos && at > 0) {
      plan.hide(host, host + at);
    } else {
      // Either the '@' that closes a slashed password, or the end of a URL
      // that has none (nothing later in it can hold user-info then).
      end = slashed_userinfo_end(text, host, end);
      if (end < text.size() && text[end] == '@') plan.hide(host, end);
    }
    pos = end;
  }
}

// Webhook URLs carry their credential in the path: everything after the
// fixed part (group 1), or the bot token segment of a Telegram bot URL
// (group 2). The host and the fixed part stay readable.
const Regex& webhook_regex() {
  static const Regex re(
      R"re((?i)(?:hooks\.slack\.com/(?:services/|workflows/|triggers/)?|discord(?:app)?\.com/api/(?:v\d+/)?webhooks/|webhook\.office\.com/|outlook\.office(?:365)?\.com/webhook/|hooks\.zapier\.com/hooks/catch/)([^\s"'`<>?#]+)|api\.telegram\.org/(?:file/)?bot([^\s"'`<>?#/]+))re",
      "webhook regex is well-formed");
  return re;
}

void hide_webhook_tokens(std::string_view text, MaskPlan& plan) {
  // Every match names one of these hosts; without them the pattern is never
  // compiled, which keeps the audit of an ordinary call cheap.
  if (!detail::may_hold_any_folded(detail::lower(text), {"slack.com", "discord", "office", "zapier.com", "telegram.org"}))
    return;
  webhook_regex().for_each(text, [&](const Regex::Match& m) {
    for (const auto& [begin, end] : m.groups)
      if (begin != std::string_view::npos) plan.hide(begin, end);
    return true;
  });
}

bool is_credential_name_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; }

// Whether only blanks stand between the line's start and `pos`.
bool starts_its_line(std::string_view text, std::size_t pos) {
  while (pos > 0 && is_blank(text[pos - 1])) --pos;
  return pos == 0 || text[pos - 1] == '\n' || text[pos - 1] == '\r';
}

// The value of a cookie header whose name is [name_begin, name_end): all of
// it, since every pair of `a=1; b=2` may be a session. A header inside a
// quoted argument (`-H "Cookie: ..."`) runs to that argument's closing quote,
// a header line of its own to the end of the line, and any other to the end
// of its word. A JSON member (`"Cookie": "..."`) is an ordinary assignment.
SecretSpan cookie_header_value(std::string_view text, std::size_t name_begin, std::size_t name_end) {
  const SecretSpan none{name_end, name_end};
  if (name_end < text.size() && is_quote(text[name_end])) return assigned_value(text, name_end, NameKind::Credential);
  std::size_t pos = skip_blanks(text, name_end);
  if (pos >= text.size() || text[pos] != ':' || text.substr(pos, 3) == "://") return none;
  pos = skip_blanks(text, pos + 1);
  if (pos >= text.size()) return none;
  if (is_quote(text[pos])) return value_at(text, pos);
  std::size_t end = pos;
  if (name_begin > 0 && is_quote(text[name_begin - 1])) {
    const char quote = text[name_begin - 1];
    while (end < text.size() && text[end] != quote && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
  } else if (starts_its_line(text, name_begin)) {
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    while (end > pos && is_blank(text[end - 1])) --end;
  } else {
    while (end < text.size() && !is_space(text[end]) && !is_quote(text[end])) ++end;
  }
  return {pos, std::min(end, text.size())};
}

// `NAME=value`, `export NAME='a b'`, `--password=value`, `"token": "value"`,
// `password: value`, `?api_key=value&`, `Authorization: Bearer value`, for
// every name that names a credential, and the value of a `Cookie:` or
// `Set-Cookie:` header.
void hide_credential_assignments(std::string_view text, MaskPlan& plan) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_credential_name_char(text[pos])) {
      ++pos;
      continue;
    }
    const std::size_t begin = pos;
    while (pos < text.size() && is_credential_name_char(text[pos])) ++pos;
    const NameKind kind = classify_assigned_name(text.substr(begin, pos - begin));
    if (kind == NameKind::Plain) continue;
    const SecretSpan value =
        kind == NameKind::Cookie ? cookie_header_value(text, begin, pos) : assigned_value(text, pos, kind);
    hide_value(text, value, plan);
    pos = std::max(pos, value.end);
  }
}

bool is_separator_char(char c) {
  return c == ';' || c == '|' || c == '&' || c == '(' || c == ')' || c == '\n' || c == '\r';
}
bool ends_word(char c) { return is_space(c) || is_separator_char(c); }

// The end of the shell argument that starts at `at`: quoted parts run to
// their closing quote (to the end of the text when unclosed), a backslash
// escapes the next byte, and an unquoted blank or command separator ends it.
std::size_t argument_end(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && !ends_word(text[i])) {
    if (is_quote(text[i])) i = closing_quote(text, i) + 1;
    else i += text[i] == '\\' ? 2 : 1;
  }
  return std::min(i, text.size());
}

// An argument without its enclosing quotes (an unclosed quote counts as enclosing).
SecretSpan unquoted(std::string_view text, std::size_t begin, std::size_t end) {
  if (end > begin && is_quote(text[begin])) {
    const bool closed = end - begin >= 2 && text[end - 1] == text[begin] && closing_quote(text, begin) == end - 1;
    return {begin + 1, closed ? end - 1 : end};
  }
  return {begin, end};
}

// The commands whose short options or operands take a credential.
enum class Program { Other, MySql, Curl, SshPass, RedisCli, Mongo, Zip, SevenZip, Htpasswd, SshKeygen, Aws, OpenSsl, Gh,
                     Printf };

Program program_of(std::string_view word) {
  const std::size_t slash = word.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? word : word.substr(slash + 1);
  if (base.starts_with("mysql") || base.starts_with("mariadb")) return Program::MySql;
  if (base == "curl") return Program::Curl;
  if (base == "sshpass") return Program::SshPass;
  if (base == "redis-cli") return Program::RedisCli;
  if (base.starts_with("mongo")) return Program::Mongo;  // mongo, mongosh, mongodump, mongorestore ...
  if (base == "zip" || base == "unzip") return Program::Zip;
  if (base == "7z" || base == "7za" || base == "7zr" || base == "7zz") return Program::SevenZip;
  if (base == "htpasswd") return Program::Htpasswd;
  if (base == "ssh-keygen") return Program::SshKeygen;
  if (base == "aws") return Program::Aws;
  if (base == "openssl") return Program::OpenSsl;
  if (base == "gh") return Program::Gh;
  if (base == "printf") return Program::Printf;
  return Program::Other;
}

// Hides credentials given as command arguments: `--token VALUE` and the like,
// `mysql -pSECRET`, `sshpass -p SECRET`, `curl -u user:pw` (the password
// part), `curl -b` cookies, the `-p` of a `login` command (`docker login`,
// `az login`), `redis-cli -a`, `mongosh -p`, `zip -P`, `7z -pSECRET`,
// `ssh-keygen -N`/`-P`, the password operand of `htpasswd -b` and a
// credential set with `aws configure set`. What a command's segment has shown
// so far (after the last `;`, `|`, `&&`, line break ...) decides how its short
// options read.
//
// Words are split at blanks only; quotes count only inside an argument that
// is taken as a value. A quote left open elsewhere (an apostrophe in a
// here-document) therefore never hides the options after it.
class ArgumentMasker {
 public:
  ArgumentMasker(std::string_view text, MaskPlan& plan) : text_(text), plan_(plan) {}

  void run() {
    for (pos_ = skip_blanks(text_, 0); pos_ < text_.size(); pos_ = skip_blanks(text_, pos_)) {
      const char c = text_[pos_];
      if (is_separator_char(c)) {
        segment_ = {};
        ++pos_;
        continue;
      }
      const Pending pending = std::exchange(segment_.pending, Pending::None);
      if (pending != Pending::None && c != '-' && c != '<' && c != '>') {
        take_value(pos_, pending);
        continue;
      }
      const std::size_t begin = pos_;
      while (pos_ < text_.size() && !ends_word(text_[pos_])) ++pos_;
      on_word(begin, text_.substr(begin, pos_ - begin));
    }
  }

 private:
  // What the next argument is: a value to hide, a user:password whose
  // password part is hidden, or cookie data (hidden, a cookie file name not).
  // `pass:SECRET` (openssl's password argument) hides what follows `pass:`.
  enum class Pending { None, Value, UserPassword, Cookie, PassArgument };
  // `aws configure set NAME VALUE`: how far the segment has come.
  enum class AwsStep { None, Aws, Configure, Set, Done };
  struct Segment {
    bool mysql = false, curl = false, sshpass = false, login = false, redis = false, mongo = false, zip = false,
         seven_zip = false, keygen = false, openssl = false, gh = false;
    // printf: -1 when the segment runs none, 0 before its format, then how
    // many of the operands after it a name-and-value format (`K=%s`) still
    // writes after a name.
    int printf_format = -1;
    bool printf_seen_format = false;
    // `htpasswd -b [-c] FILE USER PASSWORD`, `htpasswd -nb USER PASSWORD`.
    bool htpasswd = false, htpasswd_batch = false, htpasswd_no_file = false, htpasswd_option_value = false;
    int htpasswd_operands = 0;
    AwsStep aws = AwsStep::None;
    Pending pending = Pending::None;
  };

  // Hides the argument at `at` (all of it, the part after its first ':', or
  // cookie data) and goes on after it.
  void take_value(std::size_t at, Pending kind) {
    const std::size_t end = argument_end(text_, at);
    const SecretSpan value = unquoted(text_, at, end);
    const std::string_view bytes = text_.substr(value.begin, value.end - value.begin);
    if (kind == Pending::Value) {
      hide_value(text_, value, plan_);
    } else if (kind == Pending::Cookie) {
      if (bytes.find('=') != std::string_view::npos) hide_value(text_, value, plan_);
    } else if (kind == Pending::PassArgument) {
      if (bytes.starts_with("pass:")) hide_value(text_, {value.begin + 5, value.end}, plan_);
    } else {
      const std::size_t colon = bytes.find(':');
      if (colon != std::string_view::npos) hide_value(text_, {value.begin + colon + 1, value.end}, plan_);
    }
    pos_ = std::max(pos_, end);
  }

  void on_word(std::size_t begin, std::string_view word) {
    const Program program = program_of(word);
    switch (program) {
      case Program::MySql: segment_.mysql = true; break;
      case Program::Curl: segment_.curl = true; break;
      case Program::SshPass: segment_.sshpass = true; break;
      case Program::RedisCli: segment_.redis = true; break;
      case Program::Mongo: segment_.mongo = true; break;
      case Program::Zip: segment_.zip = true; break;
      case Program::SevenZip: segment_.seven_zip = true; break;
      case Program::Htpasswd: segment_.htpasswd = true; break;
      case Program::SshKeygen: segment_.keygen = true; break;
      case Program::Aws: segment_.aws = AwsStep::Aws; break;
      case Program::OpenSsl: segment_.openssl = true; break;
      case Program::Gh: segment_.gh = true; break;
      case Program::Printf: segment_.printf_format = 0; break;
      case Program::Other: break;
    }
    if (word == "login") segment_.login = true;
    if (word.starts_with("--")) on_long_option(begin, word);
    else if (word.size() >= 2 && word[0] == '-') on_short_option(begin, word);
    else if (program == Program::Other) on_operand(word);
  }

  void on_operand(std::string_view word) {
    // `printf 'TOKEN=%s' VALUE`: the values a name-and-value format writes.
    if (segment_.printf_format >= 0 && !word.starts_with('>') && !word.starts_with('<')) {
      if (!segment_.printf_seen_format) {
        segment_.printf_seen_format = true;
        segment_.printf_format = static_cast<int>(detail::count_occurrences(word, "=%") + detail::count_occurrences(word, ": %"));
      } else if (segment_.printf_format > 0) {
        --segment_.printf_format;
        hide_value(text_, unquoted(text_, pos_ - word.size(), pos_), plan_);
      }
      return;
    }
    switch (segment_.aws) {
      case AwsStep::Aws: segment_.aws = word == "configure" ? AwsStep::Configure : AwsStep::Done; break;
      case AwsStep::Configure: segment_.aws = word == "set" ? AwsStep::Set : AwsStep::Done; break;
      case AwsStep::Set:
        segment_.aws = AwsStep::Done;
        if (classify_assigned_name(word) == NameKind::Credential) segment_.pending = Pending::Value;
        break;
      case AwsStep::None:
      case AwsStep::Done: break;
    }
    if (!segment_.htpasswd) return;
    if (std::exchange(segment_.htpasswd_option_value, false)) return;
    ++segment_.htpasswd_operands;
    // The operand before the password: the user name.
    if (segment_.htpasswd_batch && segment_.htpasswd_operands == (segment_.htpasswd_no_file ? 1 : 2))
      segment_.pending = Pending::Value;
  }

  void on_long_option(std::size_t begin, std::string_view word) {
    const std::size_t eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    const bool gh_body = segment_.gh && name == "--body";  // `gh secret set NAME --body VALUE`
    if (gh_body) {
      if (eq != std::string_view::npos) take_value(begin + eq + 1, Pending::Value);
      else segment_.pending = Pending::Value;
      return;
    }
    const bool curl_user = segment_.curl && (name == "--user" || name == "--proxy-user");
    const bool curl_cookie = segment_.curl && name == "--cookie";
    if (eq != std::string_view::npos) {
      // The assignment scanner reads `--password=...`; a user needs its
      // colon and cookie data its own test.
      if (curl_user) take_value(begin + eq + 1, Pending::UserPassword);
      else if (curl_cookie) take_value(begin + eq + 1, Pending::Cookie);
      return;
    }
    if (curl_user) segment_.pending = Pending::UserPassword;
    else if (curl_cookie) segment_.pending = Pending::Cookie;
    else if (is_credential_option(name)) segment_.pending = Pending::Value;
  }

  // The value of a short option: attached (`-pSECRET`) or the next argument.
  void option_value(std::size_t begin, bool attached, Pending kind) {
    if (attached) take_value(begin + 2, kind);
    else segment_.pending = kind;
  }

  void on_short_option(std::size_t begin, std::string_view word) {
    const char letter = word[1];
    const bool attached = word.size() > 2;
    if (segment_.htpasswd) {
      if (word == "-C") segment_.htpasswd_option_value = true;  // the bcrypt cost
      segment_.htpasswd_batch = segment_.htpasswd_batch || word.find('b') != std::string_view::npos;
      segment_.htpasswd_no_file = segment_.htpasswd_no_file || word.find('n') != std::string_view::npos;
      return;
    }
    if (segment_.openssl && (word == "-passin" || word == "-passout")) {
      segment_.pending = Pending::PassArgument;
    } else if (segment_.openssl && letter == 'k' && !attached) {
      segment_.pending = Pending::Value;  // `openssl enc -k PASSWORD`
    } else if (segment_.gh && letter == 'b') {
      option_value(begin, attached, Pending::Value);
    } else if (letter == 'p' && (segment_.mysql || segment_.sshpass || segment_.mongo || segment_.login)) {
      if (attached) take_value(begin + 2, Pending::Value);
      else if (segment_.sshpass || segment_.mongo || segment_.login) segment_.pending = Pending::Value;
      // mysql's bare -p prompts for the password.
    } else if (letter == 'p' && segment_.seven_zip) {
      if (attached) take_value(begin + 2, Pending::Value);  // a bare -p prompts
    } else if (letter == 'a' && segment_.redis) {
      option_value(begin, attached, Pending::Value);
    } else if (letter == 'P' && segment_.zip) {
      option_value(begin, attached, Pending::Value);
    } else if ((letter == 'N' || letter == 'P') && segment_.keygen) {
      option_value(begin, attached, Pending::Value);
    } else if (segment_.curl && (letter == 'u' || letter == 'U')) {
      option_value(begin, attached, Pending::UserPassword);
    } else if (segment_.curl && letter == 'b') {
      option_value(begin, attached, Pending::Cookie);
    } else if (attached && is_credential_option(word)) {
      segment_.pending = Pending::Value;  // -password, -pass, -token
    }
  }

  std::string_view text_;
  MaskPlan& plan_;
  Segment segment_;
  std::size_t pos_ = 0;
};

// Stage one: credentials recognised by where they stand, whatever they look like.
std::string hide_credentials_by_shape(std::string_view text) {
  MaskPlan plan(text.size());
  hide_url_userinfo(text, plan);
  hide_webhook_tokens(text, plan);
  hide_credential_assignments(text, plan);
  ArgumentMasker(text, plan).run();
  return plan.apply(text, kHidden);
}

// Stage two: what the secret detector recognises, wherever it stands.
std::string hide_detected_secrets(std::string_view text) {
  MaskPlan plan(text.size());
  for (const SecretSpan& span : find_secret_values(text)) plan.hide(span);
  return plan.apply(text, kHidden);
}

std::string published(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t at = text.find(kHidden); at != std::string_view::npos; at = text.find(kHidden, pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(kMask);
    pos = at + kHidden.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The last resort, when the detector still sees a secret that no value could
// be pinned to (a connection string's password with a blank in it): only the
// first word stays, which names the action.
std::string collapsed(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size() && is_space(text[begin])) ++begin;
  std::size_t end = begin;
  while (end < text.size() && !is_space(text[end])) ++end;
  const std::string_view first = text.substr(begin, end - begin);
  std::string out = first.empty() || detect_secrets("", first).fired ? std::string(kMask) : published(first);
  out.append(kCollapsedNote);
  return out;
}

}  // namespace

std::string mask_url_userinfo(std::string_view text) {
  MaskPlan plan(text.size());
  hide_url_userinfo(text, plan);
  return plan.apply(text, kMask);
}

std::string mask_audit_text(std::string_view text) {
  if (text.empty()) return {};
  try {
    const std::string masked = hide_detected_secrets(hide_credentials_by_shape(text));
    if (!detect_secrets("", masked).fired) return published(masked);
    return collapsed(masked);
  } catch (...) {
    // A pattern that hit its limits judged nothing: nothing of the text is kept.
    return std::string(kMask).append(kCollapsedNote);
  }
}

}  // namespace tolvar::governance
