#include "governance/secret_shapes.hpp"

#include <array>
#include <span>
#include <string>

#include "core/regex.hpp"
#include "governance/plain_secrets.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// What the value must also be, beyond its pattern.
enum class Check : std::uint8_t {
  Shape,        // the pattern says it all
  Literal,      // a literal credential (plain_secret_value_reportable)
  Written,      // any value written out: not a placeholder nor a reference
  UserPassword  // base64 of printable `user:password`
};

struct Shape {
  std::string_view kind;
  std::array<std::string_view, 2> words;  // lower case; a match holds one of them
  const Regex& (*pattern)();
  std::size_t group;  // the capture group that is the value (0: the whole match)
  Check check;
  // Where `words` are common in code ("sign" in "assign", "design",
  // "signal"), the joined words a match must hold too (lower case; empty:
  // none asked). A text with a letter that folds to ASCII (the long s, the
  // Kelvin sign) is searched whatever it holds, as the pattern ignores case.
  std::span<const std::string_view> joined = {};
  // Words every one of `joined` holds (empty: none known).
  std::span<const std::string_view> joined_parts = {};
};

// "sign", "signing", "hmac" or "webhook", then "_", "-" or nothing, then
// "key" or "secret": every way the signing-key pattern's name is written.
constexpr std::array<std::string_view, 24> kSigningKeyNames = {
    "signkey",     "sign_key",     "sign-key",     "signsecret",     "sign_secret",     "sign-secret",
    "signingkey",  "signing_key",  "signing-key",  "signingsecret",  "signing_secret",  "signing-secret",
    "hmackey",     "hmac_key",     "hmac-key",     "hmacsecret",     "hmac_secret",     "hmac-secret",
    "webhookkey",  "webhook_key",  "webhook-key",  "webhooksecret",  "webhook_secret",  "webhook-secret"};
// Every signing-key name ends with one of these.
constexpr std::array<std::string_view, 2> kSigningKeyEnds = {"key", "secret"};
// A password in a URL stands before its host's "@".
constexpr std::array<std::string_view, 1> kUrlPasswordMarks = {"@"};

// Whether `lowered` holds one of the shape's joined words. Each holds one of
// its `joined_parts`, which are asked first: a text that holds the shape's
// common word ("sign" in "assign") and none of the parts is settled in two
// questions instead of one for each joined word.
bool holds_any_joined(std::string_view lowered, const Shape& shape) {
  if (!shape.joined_parts.empty() && !contains_any(lowered, shape.joined_parts)) return false;
  return contains_any(lowered, shape.joined);
}

#define TOLVAR_SHAPE_PATTERN(name, text)                               \
  const Regex& name() {                                                \
    static const Regex re(text, #name " secret pattern is well-formed"); \
    return re;                                                         \
  }

TOLVAR_SHAPE_PATTERN(url_password,
                     R"re((?i)\b[a-z][a-z0-9+.-]{0,30}://[^\s:/?#@'"<>`]{1,256}:([^\s@'"<>`]{3,256})@[a-z0-9\[])re")
TOLVAR_SHAPE_PATTERN(query_password, R"re((?i)[?&](?:password|passwd|pwd)=([^&;\s'"<>`]{4,}))re")
TOLVAR_SHAPE_PATTERN(npm_auth_token,
                     R"re((?i)_authToken["']?\s*[:=>]\s*["']?([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[A-Za-z0-9+/=_.-]{20,}))re")
TOLVAR_SHAPE_PATTERN(http_basic, R"re((?i)\bbasic\s+([A-Za-z0-9+/]{8,}={0,2}))re")
TOLVAR_SHAPE_PATTERN(mailgun_key, R"re(\bkey-([0-9a-f]{32})\b)re")
TOLVAR_SHAPE_PATTERN(passphrase, R"re((?i)pass_?phrase["']?\s*[:=>]\s*["']?([^\s"',;<]{6,}))re")
TOLVAR_SHAPE_PATTERN(signing_key,
                     R"re((?i)(?:sign(?:ing)?|hmac|webhook)[_-]?(?:key|secret)["']?\s*[:=>]\s*["']?([0-9a-f]{32,})\b)re")
TOLVAR_SHAPE_PATTERN(heroku_key,
                     R"re((?i)heroku[a-z0-9_-]*["']?\s*[:=>]\s*["']?([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\b)re")
TOLVAR_SHAPE_PATTERN(sas_signature, R"re((?i)[?&]sig=([A-Za-z0-9%+/]{20,}={0,2}))re")
TOLVAR_SHAPE_PATTERN(kube_key_data, R"re((?i)client-key-data["']?\s*[:=>]\s*["']?([A-Za-z0-9+/=]{20,}))re")
TOLVAR_SHAPE_PATTERN(base64_auth, R"re((?i)(?<![a-z0-9_-])_?auth["']?\s*[:=>]\s*["']?([A-Za-z0-9+/]{8,}={0,2})(?![A-Za-z0-9+/=]))re")
TOLVAR_SHAPE_PATTERN(telegram_token, R"re(\b([0-9]{8,10}:AA[A-Za-z0-9_-]{33})(?![A-Za-z0-9_-]))re")
TOLVAR_SHAPE_PATTERN(age_key, R"re(AGE-SECRET-KEY-1[0-9A-Z]{58})re")
TOLVAR_SHAPE_PATTERN(encryption_key, R"re((?i)encryption[_-]?key["']?\s*[:=>]\s*["']?([^\s"',;<]{16,}))re")

#undef TOLVAR_SHAPE_PATTERN

const std::array<Shape, 14> kShapes{{
    {"URL password", {"://", ""}, url_password, 1, Check::Literal, kUrlPasswordMarks},
    {"URL query password", {"password=", "pwd="}, query_password, 1, Check::Literal},
    {"npm auth token", {"_authtoken", ""}, npm_auth_token, 1, Check::Written},
    {"HTTP Basic credential", {"basic", ""}, http_basic, 1, Check::UserPassword},
    {"Mailgun key", {"key-", ""}, mailgun_key, 1, Check::Shape},
    {"passphrase", {"passphrase", "pass_phrase"}, passphrase, 1, Check::Written},
    {"hex signing key", {"sign", "hmac"}, signing_key, 1, Check::Shape, kSigningKeyNames,
     kSigningKeyEnds},
    {"Heroku API key", {"heroku", ""}, heroku_key, 1, Check::Shape},
    {"Azure SAS signature", {"sig=", ""}, sas_signature, 1, Check::Shape},
    {"kubeconfig client key", {"client-key-data", ""}, kube_key_data, 1, Check::Shape},
    {"base64 user:password", {"auth", ""}, base64_auth, 1, Check::UserPassword},
    {"Telegram bot token", {":aa", ""}, telegram_token, 1, Check::Shape},
    {"age secret key", {"age-secret-key-1", ""}, age_key, 0, Check::Shape},
    {"encryption key", {"encryption", ""}, encryption_key, 1, Check::Literal},
}};

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 of printable text holding `user:password` (both parts non-empty).
bool decodes_to_user_password(std::string_view value) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : value) {
    if (c == '=') break;
    const int v = base64_value(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  const std::size_t colon = out.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == out.size()) return false;
  for (char c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

bool passes(Check check, std::string_view value) {
  switch (check) {
    case Check::Shape: return true;
    case Check::Literal:
      return plain_secret_value_reportable(value) && !value.starts_with('$') && !value.starts_with('%') &&
             !value.starts_with('{');
    case Check::Written:
      return !is_placeholder_secret_literal(value) && !value.starts_with('$') && !value.starts_with('%') &&
             !value.starts_with('{') && !value.starts_with('<');
    case Check::UserPassword: return decodes_to_user_password(value);
  }
  return false;
}

}  // namespace

std::vector<ShapedSecret> find_shaped_secrets(std::string_view content, std::string_view lowered,
                                              bool folding_letters) {
  std::vector<ShapedSecret> out;
  for (const Shape& shape : kShapes) {
    const bool present = std::any_of(shape.words.begin(), shape.words.end(),
                                     [&](std::string_view w) { return !w.empty() && contains(lowered, w); });
    if (!present) continue;
    if (!shape.joined.empty() && !folding_letters && !holds_any_joined(lowered, shape))
      continue;
    shape.pattern().for_each(content, [&](const Regex::Match& m) {
      std::size_t begin = m.start;
      std::size_t end = m.end;
      if (shape.group > 0) {
        if (shape.group > m.groups.size() || m.groups[shape.group - 1].first == std::string_view::npos) return true;
        begin = m.groups[shape.group - 1].first;
        end = m.groups[shape.group - 1].second;
      }
      if (passes(shape.check, content.substr(begin, end - begin))) out.push_back({shape.kind, SecretSpan{begin, end}});
      return true;
    });
  }
  return out;
}

}  // namespace tolvar::governance
