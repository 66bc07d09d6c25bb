#include "governance/plain_secrets.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Names longer than this are no configuration key; it also bounds the work of
// trying every part boundary of one.
constexpr std::size_t kPlainMaxKeySize = 100;
// How far back from `PASSWORD '...'` the statement that creates or alters an
// account may begin.
constexpr std::size_t kPlainStatementReach = 512;

struct PlainFormats {
  bool dotenv = false, properties = false, yaml = false, xml = false;
};

// Translations put labels under credential names (`password: Mot de passe`,
// `login.password=Passwort`): locale folders and Java message bundles.
bool plain_is_translation_file(std::string_view path) {
  std::string lowered = lower(path);
  std::replace(lowered.begin(), lowered.end(), '\\', '/');
  lowered.insert(lowered.begin(), '/');
  if (contains_any(lowered, {"/locales/", "/locale/", "/i18n/", "/l10n/", "/lang/", "/langs/", "/translations/"}))
    return true;
  const std::string_view name = std::string_view(lowered).substr(lowered.rfind('/') + 1);
  return name.starts_with("messages") && name.ends_with(".properties");
}

PlainFormats plain_formats_of(std::string_view path) {
  PlainFormats formats;
  if (path.empty()) return formats;
  const std::string extension = extension_of(path);
  const std::string name = lower(file_name_of(path));
  const std::string_view n = name;
  formats.dotenv = extension == "env" || n == ".env" || n == ".envrc" || n.starts_with(".env.");
  formats.properties = ext_in(extension, {"properties", "ini", "cfg", "conf", "cnf"});
  formats.yaml = ext_in(extension, {"yaml", "yml"});
  formats.xml = ext_in(extension, {"xml", "config"});
  // A translation file is read as none of them; the folder test is only
  // worth making for a file that has one (most written files have none).
  const bool any = formats.dotenv || formats.properties || formats.yaml || formats.xml;
  if (any && plain_is_translation_file(path)) return PlainFormats{};
  return formats;
}

bool plain_is_blank(char c) { return c == ' ' || c == '\t'; }
bool plain_is_quote(char c) { return c == '"' || c == '\''; }
bool plain_is_key_char(char c) { return is_ascii_alnum(c) || c == '_' || c == '-' || c == '.'; }
bool plain_is_word_char(char c) { return is_ascii_alnum(c) || c == '_'; }

std::size_t plain_skip_blanks(std::string_view text, std::size_t pos, std::size_t end) {
  while (pos < end && plain_is_blank(text[pos])) ++pos;
  return pos;
}

std::size_t plain_key_end(std::string_view text, std::size_t pos, std::size_t end) {
  while (pos < end && plain_is_key_char(text[pos])) ++pos;
  return pos;
}

// The credential word the key ends with, unless it is none or a bare `auth`.
bool plain_names_credential(std::string_view key) {
  if (key.empty() || key.size() > kPlainMaxKeySize) return false;
  const std::string_view word = credential_key_word(key);
  return !word.empty() && lower(word) != "auth";
}

// A value from `pos` to the line's `end`: inside quotes (none when the quote
// is not closed on the line), or up to a comment (`#` after a blank, also `;`
// after a blank when `semicolon_comments`) without trailing blanks.
std::optional<SecretSpan> plain_line_value(std::string_view text, std::size_t pos, std::size_t end,
                                           bool semicolon_comments) {
  if (pos >= end) return SecretSpan{pos, pos};
  if (plain_is_quote(text[pos])) {
    const std::size_t close = text.substr(0, end).find(text[pos], pos + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return SecretSpan{pos + 1, close};
  }
  std::size_t stop = pos;
  while (stop < end) {
    const bool comment = (text[stop] == '#' || (semicolon_comments && text[stop] == ';')) &&
                         (stop == pos || plain_is_blank(text[stop - 1]));
    if (comment) break;
    ++stop;
  }
  while (stop > pos && plain_is_blank(text[stop - 1])) --stop;
  return SecretSpan{pos, stop};
}

enum class PlainBlanks { Allowed, NotInValue };

// `NotInValue`: in properties and YAML a value with a blank in it is a label
// or a sentence (`password: Enter your password`) far more often than a secret.
void plain_add(std::string_view content, std::size_t key_begin, std::size_t key_end, SecretSpan value,
               std::vector<PlainSecret>& out, PlainBlanks blanks = PlainBlanks::Allowed) {
  const std::string_view key = content.substr(key_begin, key_end - key_begin);
  if (!plain_names_credential(key)) return;
  const std::string_view bytes = content.substr(value.begin, value.end - value.begin);
  if (blanks == PlainBlanks::NotInValue && bytes.find_first_of(" \t") != std::string_view::npos) return;
  if (!plain_secret_value_reportable(bytes)) return;
  out.push_back({key, value});
}

// Calls visit(begin, end) for every line, without its line break.
template <class Visit>
void plain_for_each_line(std::string_view content, Visit&& visit) {
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t stop = content.find('\n', start);
    if (stop == std::string_view::npos) stop = content.size();
    std::size_t end = stop;
    if (end > start && content[end - 1] == '\r') --end;
    visit(start, end);
    start = stop + 1;
  }
}

// ---- dotenv ---------------------------------------------------------------

// `[export ]KEY=value` in [pos, end).
void plain_dotenv_assignment(std::string_view content, std::size_t pos, std::size_t end,
                             std::vector<PlainSecret>& out) {
  pos = plain_skip_blanks(content, pos, end);
  if (content.substr(pos, 7) == "export " || content.substr(pos, 7) == "export\t")
    pos = plain_skip_blanks(content, pos + 7, end);
  if (pos >= end || !(plain_is_word_char(content[pos]) && !(content[pos] >= '0' && content[pos] <= '9'))) return;
  const std::size_t key_begin = pos;
  const std::size_t key_end = plain_key_end(content, pos, end);
  pos = plain_skip_blanks(content, key_end, end);
  if (pos >= end || content[pos] != '=' || content.substr(pos, 2) == "==") return;
  if (const auto value = plain_line_value(content, plain_skip_blanks(content, pos + 1, end), end, false))
    plain_add(content, key_begin, key_end, *value, out);
}

void plain_dotenv(std::string_view content, std::vector<PlainSecret>& out) {
  plain_for_each_line(content, [&](std::size_t begin, std::size_t end) {
    const std::size_t first = plain_skip_blanks(content, begin, end);
    if (first < end && content[first] != '#') plain_dotenv_assignment(content, first, end, out);
  });
}

// ---- properties and INI ---------------------------------------------------

void plain_properties(std::string_view content, std::vector<PlainSecret>& out) {
  plain_for_each_line(content, [&](std::size_t begin, std::size_t end) {
    const std::size_t key_begin = plain_skip_blanks(content, begin, end);
    if (key_begin >= end) return;
    const char first = content[key_begin];
    if (first == '#' || first == ';' || first == '!' || first == '[') return;
    const std::size_t key_end = plain_key_end(content, key_begin, end);
    const std::size_t sign = plain_skip_blanks(content, key_end, end);
    if (key_end == key_begin || sign >= end || (content[sign] != '=' && content[sign] != ':')) return;
    if (content.substr(sign, 2) == "==" || content.substr(sign, 2) == "::") return;  // a comparison, a scope
    if (const auto value = plain_line_value(content, plain_skip_blanks(content, sign + 1, end), end, true))
      plain_add(content, key_begin, key_end, *value, out, PlainBlanks::NotInValue);
  });
}

// ---- YAML -----------------------------------------------------------------

// A YAML scalar from `pos`: quoted (a single-quoted one may hold `''`), or
// plain up to a comment. None for what is no scalar on this line: a block
// scalar (`|`, `>`), an anchor, alias or tag, a flow collection.
std::optional<SecretSpan> plain_yaml_scalar(std::string_view content, std::size_t pos, std::size_t end) {
  if (pos >= end) return std::nullopt;
  const char first = content[pos];
  if (first == '|' || first == '>' || first == '&' || first == '*' || first == '!' || first == '[' ||
      first == '{' || first == '%' || first == '@' || first == '`')
    return std::nullopt;
  if (first == '\'') {
    std::size_t close = pos + 1;
    while (close < end) {
      if (content[close] == '\'' && close + 1 < end && content[close + 1] == '\'') close += 2;
      else if (content[close] == '\'') break;
      else ++close;
    }
    if (close >= end) return std::nullopt;
    return SecretSpan{pos + 1, close};
  }
  return plain_line_value(content, pos, end, false);
}

void plain_yaml(std::string_view content, std::vector<PlainSecret>& out) {
  plain_for_each_line(content, [&](std::size_t begin, std::size_t end) {
    std::size_t pos = plain_skip_blanks(content, begin, end);
    bool list_item = false;
    while (pos < end && content[pos] == '-' && (pos + 1 == end || plain_is_blank(content[pos + 1]))) {
      list_item = true;
      pos = plain_skip_blanks(content, pos + 1, end);
    }
    if (pos >= end || content[pos] == '#') return;
    // A compose file's `- KEY=value` or `- "KEY=value"`.
    if (list_item) {
      if (plain_is_quote(content[pos])) {
        const std::size_t close = content.substr(0, end).find(content[pos], pos + 1);
        if (close != std::string_view::npos) plain_dotenv_assignment(content, pos + 1, close, out);
      } else {
        const std::size_t key_end = plain_key_end(content, pos, end);
        if (key_end < end && content[key_end] == '=') plain_dotenv_assignment(content, pos, end, out);
      }
    }
    std::size_t key_begin = pos;
    std::size_t key_end = 0;
    std::size_t after_key = 0;
    if (plain_is_quote(content[pos])) {
      const std::size_t close = content.substr(0, end).find(content[pos], pos + 1);
      if (close == std::string_view::npos) return;
      key_begin = pos + 1;
      key_end = close;
      after_key = close + 1;
    } else {
      key_end = plain_key_end(content, pos, end);
      after_key = key_end;
    }
    if (key_end == key_begin || after_key >= end || content[after_key] != ':') return;
    if (after_key + 1 < end && !plain_is_blank(content[after_key + 1])) return;
    if (const auto value = plain_yaml_scalar(content, plain_skip_blanks(content, after_key + 1, end), end))
      plain_add(content, key_begin, key_end, *value, out, PlainBlanks::NotInValue);
  });
}

// ---- XML ------------------------------------------------------------------

// `<name>value</name>` on one line, the name a credential's (`<password>`,
// `<db.password>`, `<ns:Password>`); a CDATA section is read through.
void plain_xml(std::string_view content, std::vector<PlainSecret>& out) {
  std::size_t pos = content.find('<');
  while (pos != std::string_view::npos) {
    const std::size_t name_begin = pos + 1;
    std::size_t name_end = name_begin;
    while (name_end < content.size() && (plain_is_key_char(content[name_end]) || content[name_end] == ':'))
      ++name_end;
    const std::size_t next = content.find('<', name_begin);
    if (name_end == name_begin || name_end >= content.size() || content[name_end] != '>') {
      pos = next;
      continue;
    }
    std::size_t value_begin = name_end + 1;
    std::size_t value_end = next == std::string_view::npos ? content.size() : next;
    std::size_t closing = value_end;
    constexpr std::string_view kCdataOpen = "<![CDATA[";
    if (content.substr(value_end, kCdataOpen.size()) == kCdataOpen) {
      const std::size_t cdata_end = find(content, "]]>", value_end);
      if (cdata_end == std::string_view::npos) break;
      value_begin = value_end + kCdataOpen.size();
      value_end = cdata_end;
      closing = cdata_end + 3;
    }
    const std::string_view name = content.substr(name_begin, name_end - name_begin);
    const bool closed = content.substr(closing, 2) == "</" && content.substr(closing + 2, name.size()) == name &&
                        content.substr(closing + 2 + name.size(), 1) == ">";
    while (value_begin < value_end && plain_is_blank(content[value_begin])) ++value_begin;
    while (value_end > value_begin && plain_is_blank(content[value_end - 1])) --value_end;
    const std::string_view value = content.substr(value_begin, value_end - value_begin);
    if (closed && value.find_first_of("\r\n") == std::string_view::npos)
      plain_add(content, name_begin, name_end, {value_begin, value_end}, out);
    pos = content.find('<', std::max(next == std::string_view::npos ? content.size() : next, closing));
  }
}

// ---- connection strings ---------------------------------------------------

bool plain_is_word_at(std::string_view lowered, std::size_t at, std::size_t size) {
  return (at == 0 || !plain_is_word_char(lowered[at - 1])) &&
         (at + size >= lowered.size() || !plain_is_word_char(lowered[at + size]));
}

bool plain_ends_connection_value(char c) { return c == ';' || c == '"' || c == '\'' || c == '\n' || c == '\r'; }

// `Password=value;` and `Pwd=value;` among the `key=value;` pairs of a
// connection string (`Server=db;User Id=app;Password=...;`): the name comes
// first in a quoted string or after a `;` that follows another pair, and a
// value that opens the string is followed by another pair.
void plain_connection_strings(std::string_view content, std::string_view lowered, std::vector<PlainSecret>& out) {
  for (const std::string_view word : {std::string_view("password"), std::string_view("pwd")}) {
    for (std::size_t at = find(lowered, word); at != std::string_view::npos; at = find(lowered, word, at + 1)) {
      if (!plain_is_word_at(lowered, at, word.size())) continue;
      std::size_t before = at;
      while (before > 0 && plain_is_blank(content[before - 1])) --before;
      if (before == 0) continue;
      const char separator = content[before - 1];
      if (separator != ';' && !plain_is_quote(separator)) continue;
      std::size_t pos = plain_skip_blanks(content, at + word.size(), content.size());
      if (pos >= content.size() || content[pos] != '=' || content.substr(pos, 2) == "==") continue;
      const std::size_t value_begin = plain_skip_blanks(content, pos + 1, content.size());
      std::size_t value_end = value_begin;
      while (value_end < content.size() && !plain_ends_connection_value(content[value_end])) ++value_end;
      const std::size_t terminator = value_end;
      while (value_end > value_begin && plain_is_blank(content[value_end - 1])) --value_end;
      bool other_pair = false;
      if (separator == ';') {
        // Another pair before the `;`, in the same string and line.
        for (std::size_t i = before - 1; i > 0; --i) {
          const char c = content[i - 1];
          if (c == '\n' || plain_is_quote(c)) break;
          if (c == '=') {
            other_pair = true;
            break;
          }
        }
      } else if (terminator < content.size() && content[terminator] == ';') {
        const std::size_t key = plain_skip_blanks(content, terminator + 1, content.size());
        std::size_t key_end = key;
        while (key_end < content.size() && (plain_is_word_char(content[key_end]) || content[key_end] == ' '))
          ++key_end;
        other_pair = key_end > key && key_end < content.size() && content[key_end] == '=';
      }
      if (!other_pair) continue;
      const std::string_view value = content.substr(value_begin, value_end - value_begin);
      // Query parameters (`@pw`, `:pw`, `?`) and code (`cwd()`) are no literal.
      if (value.empty() || value.front() == '@' || value.front() == ':' || value.front() == '?' ||
          value.front() == '{' || value.find_first_of("()") != std::string_view::npos)
        continue;
      plain_add(content, at, at + word.size(), {value_begin, value_end}, out);
    }
  }
}

// ---- SQL ------------------------------------------------------------------

// Whether the statement that ends at `at` (from the last `;` before it, at
// most kPlainStatementReach bytes back) creates or alters a user, role or
// login: `CREATE USER`, `ALTER ROLE`, `CREATE LOGIN`.
bool plain_in_account_statement(std::string_view lowered, std::size_t at) {
  const std::size_t from = at > kPlainStatementReach ? at - kPlainStatementReach : 0;
  std::string_view statement = lowered.substr(from, at - from);
  if (const std::size_t semicolon = statement.rfind(';'); semicolon != std::string_view::npos)
    statement.remove_prefix(semicolon + 1);
  std::string_view previous;
  std::size_t pos = 0;
  while (pos < statement.size()) {
    while (pos < statement.size() && !plain_is_word_char(statement[pos])) ++pos;
    const std::size_t begin = pos;
    while (pos < statement.size() && plain_is_word_char(statement[pos])) ++pos;
    const std::string_view word = statement.substr(begin, pos - begin);
    if (word.empty()) break;
    if ((previous == "create" || previous == "alter") && (word == "user" || word == "role" || word == "login"))
      return true;
    previous = word;
  }
  return false;
}

// The single-quoted SQL string at `pos` (a doubled quote inside it is one
// quote), on one line; none when there is none.
std::optional<SecretSpan> plain_sql_string(std::string_view content, std::size_t pos) {
  if (pos >= content.size() || content[pos] != '\'') return std::nullopt;
  std::size_t close = pos + 1;
  while (close < content.size() && content[close] != '\n') {
    if (content[close] == '\'' && close + 1 < content.size() && content[close + 1] == '\'') close += 2;
    else if (content[close] == '\'') return SecretSpan{pos + 1, close};
    else ++close;
  }
  return std::nullopt;
}

std::size_t plain_skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (plain_is_blank(text[pos]) || text[pos] == '\n' || text[pos] == '\r')) ++pos;
  return pos;
}

// Whether the word before `at` (across white space only) is `word`.
bool plain_previous_word_is(std::string_view lowered, std::size_t at, std::string_view word) {
  std::size_t end = at;
  while (end > 0 && (plain_is_blank(lowered[end - 1]) || lowered[end - 1] == '\n' || lowered[end - 1] == '\r')) --end;
  return end >= word.size() && lowered.substr(end - word.size(), word.size()) == word &&
         (end == word.size() || !plain_is_word_char(lowered[end - word.size() - 1]));
}

// A stored hash (`md5` and 32 hex digits, a SCRAM verifier) is no password.
bool plain_is_password_hash(std::string_view lowered_value) {
  if (lowered_value.starts_with("scram-sha-256$")) return true;
  return lowered_value.size() == 35 && lowered_value.starts_with("md5") &&
         std::all_of(lowered_value.begin() + 3, lowered_value.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void plain_sql_value(std::string_view content, std::string_view lowered, std::size_t name_begin,
                     std::size_t name_end, std::size_t value_at, std::vector<PlainSecret>& out) {
  const std::optional<SecretSpan> value = plain_sql_string(content, value_at);
  if (!value || !plain_in_account_statement(lowered, name_begin)) return;
  if (plain_is_password_hash(lowered.substr(value->begin, value->end - value->begin))) return;
  if (!plain_secret_value_reportable(content.substr(value->begin, value->end - value->begin))) return;
  out.push_back({content.substr(name_begin, name_end - name_begin), *value});
}

// `CREATE USER app WITH PASSWORD 'x'`, `CREATE LOGIN app WITH PASSWORD = 'x'`,
// `ALTER ROLE app PASSWORD 'x'`, `CREATE USER 'app'@'%' IDENTIFIED BY 'x'`,
// `... IDENTIFIED WITH caching_sha2_password BY 'x'`.
void plain_sql(std::string_view content, std::string_view lowered, std::vector<PlainSecret>& out) {
  constexpr std::string_view kPassword = "password";
  for (std::size_t at = find(lowered, kPassword); at != std::string_view::npos;
       at = find(lowered, kPassword, at + 1)) {
    if (!plain_is_word_at(lowered, at, kPassword.size())) continue;
    std::size_t pos = plain_skip_space(lowered, at + kPassword.size());
    if (pos < lowered.size() && lowered[pos] == '=') {
      // `PASSWORD = '...'` only after WITH: elsewhere it is an assignment in code.
      if (!plain_previous_word_is(lowered, at, "with")) continue;
      pos = plain_skip_space(lowered, pos + 1);
    }
    plain_sql_value(content, lowered, at, at + kPassword.size(), pos, out);
  }
  constexpr std::string_view kIdentified = "identified";
  for (std::size_t at = find(lowered, kIdentified); at != std::string_view::npos;
       at = find(lowered, kIdentified, at + 1)) {
    if (!plain_is_word_at(lowered, at, kIdentified.size())) continue;
    std::size_t pos = plain_skip_space(lowered, at + kIdentified.size());
    if (lowered.substr(pos, 4) == "with" && plain_is_word_at(lowered, pos, 4)) {
      pos = plain_skip_space(lowered, pos + 4);
      while (pos < lowered.size() && plain_is_word_char(lowered[pos])) ++pos;  // the plugin
      pos = plain_skip_space(lowered, pos);
    }
    if (lowered.substr(pos, 2) != "by" || !plain_is_word_at(lowered, pos, 2)) continue;
    plain_sql_value(content, lowered, at, pos + 2, plain_skip_space(lowered, pos + 2), out);
  }
}

}  // namespace

bool plain_secret_value_reportable(std::string_view value) {
  if (value.size() < 4) return false;
  if (is_placeholder_secret_literal(value) || looks_like_url_or_path(value)) return false;
  if (value.front() == '$') return false;                                                    // $VAR, ${VAR}, $(cmd)
  if (value.size() >= 3 && value.front() == '%' && value.back() == '%') return false;       // %VAR%
  if (std::none_of(value.begin(), value.end(), [](char c) { return is_ascii_alnum(c) || (c & 0x80) != 0; }))
    return false;  // ***, ----
  const std::string l = lower(value);
  const std::string_view v = l;
  if (v.starts_with("enc[") || v.starts_with("enc(") || v.starts_with("arn:")) return false;
  static constexpr std::array<std::string_view, 16> kNotALiteral = {
      "true", "false", "yes", "no", "on", "off", "null", "nil", "none", "undefined",
      "password", "passwd", "pass", "secret", "token", "pwd"};
  if (std::find(kNotALiteral.begin(), kNotALiteral.end(), v) != kNotALiteral.end()) return false;
  // A lower-case name with dots, dashes or underscores is a setting or the
  // name of a secret object (`db-credentials`) unless it looks random.
  const bool name_like = v.find_first_of("-._") != std::string_view::npos &&
                         std::all_of(value.begin(), value.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
                         });
  return !name_like || byte_entropy(value) >= 4.0;
}

std::vector<PlainSecret> find_plain_secrets(std::string_view path, std::string_view content, std::string_view lowered) {
  std::vector<PlainSecret> out;
  const PlainFormats formats = plain_formats_of(path);
  if (formats.dotenv) plain_dotenv(content, out);
  if (formats.properties) plain_properties(content, out);
  if (formats.yaml) plain_yaml(content, out);
  if (formats.xml) plain_xml(content, out);
  if (contains(lowered, "pwd") || contains(lowered, "password")) plain_connection_strings(content, lowered, out);
  if (contains(lowered, "password") || contains(lowered, "identified")) plain_sql(content, lowered, out);
  return out;
}

}  // namespace tolvar::governance
