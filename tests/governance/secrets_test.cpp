#include "governance/secrets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "governance/scan_util.hpp"

namespace tolvar::governance {
namespace {

using ::testing::HasSubstr;

// Credential-shaped samples are assembled at run time so that the source file
// itself never holds a complete token.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

const std::string kRandom32 = "q8Zr4TmX1vB9nK2pL7sW3yH6cJ0dF5gA";
const std::string kGithubToken = join({"gh", "p_", "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8"});
const std::string kJwt = join({"eyJ", "hbGciOiJIUzI1NiJ9", ".", "eyJ", "zdWIiOiIxMjM0NTY3ODkwIn0", ".",
                               "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U"});
std::string pem(std::string_view type) {
  return join({"-----BEGIN ", type, "PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END ", type,
               "PRIVATE KEY-----\n"});
}

struct SecretCase {
  std::string name;
  std::string path;
  std::string content;
  bool fires;
  std::string needle = {};
};

std::ostream& operator<<(std::ostream& os, const SecretCase& c) { return os << c.name; }

class DetectSecrets : public ::testing::TestWithParam<SecretCase> {};

TEST_P(DetectSecrets, Table) {
  const auto& c = GetParam();
  const Decision d = detect_secrets(c.path, c.content);
  EXPECT_EQ(d.fired, c.fires) << d.message;
  if (d.fired) {
    EXPECT_EQ(d.clause, "QK-SEC-003");
    EXPECT_THAT(d.message, HasSubstr(c.needle));
  }
  // The rule table pins the text it judges, and the detector then takes
  // whole-text answers (its UTF-8 validity among them) from the pin.
  const detail::PinnedText pinned(c.content);
  const Decision under_pin = detect_secrets(c.path, c.content);
  EXPECT_EQ(under_pin.fired, d.fired);
  EXPECT_EQ(under_pin.message, d.message);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, DetectSecrets,
    ::testing::Values(
        // pass 1
        SecretCase{"pem_rsa", "a.ts", pem("RSA "), true, "embeds a RSA private-key block"},
        SecretCase{"pem_encrypted_pkcs8", "a.ts", pem("ENCRYPTED "), true, "embeds a PKCS8 private-key block"},
        SecretCase{"pem_openssh", "a.ts", pem("OPENSSH "), true, "embeds a OpenSSH private-key block"},
        SecretCase{"pem_ec", "a.ts", pem("EC "), true, "embeds a EC private-key block"},
        SecretCase{"pem_lower_case", "a.ts", "-----begin private key-----", false},
        // pass 2
        SecretCase{"named_api_key", "src/a.ts", "const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";", true,
                   "real `apiKey` a literal value (length 24)"},
        SecretCase{"named_kebab_low_entropy", "src/a.ts", "const token = \"feature-flag-name\";", false},
        SecretCase{"named_changeme", "a.py", "password = \"changeme-later-123\"", false},
        SecretCase{"named_template", "a.py", "password = \"${DB_PASSWORD_VALUE}\"", false},
        SecretCase{"named_angle", "a.py", "api_key = \"<put-the-key-here>\"", false},
        SecretCase{"named_trivial", "a.py", "secret = \"test1234567890\"", false},
        SecretCase{"named_repeated", "a.py", "secret = \"xxxxxxxxxxxxxxxx\"", false},
        SecretCase{"named_url", "a.py", "token = \"https://auth.internal/x\"", false},
        // pass 3
        SecretCase{"env_api_key", ".env", "API_KEY=" + kRandom32.substr(0, 30) + "\n", true,
                   "real `API_KEY` (value length 30)"},
        // Too short for the needle pass; the plain-value pass of dotenv files finds it.
        SecretCase{"env_short", ".env", "API_KEY=" + kRandom32.substr(0, 20) + "\n", true,
                   "gives `API_KEY` what looks like a real credential as a plain value (length 20)"},
        SecretCase{"env_client_secret", "app.properties", "client_secret=" + kRandom32 + "\n", true, "`SECRET`"},
        // pass 4
        SecretCase{"vendor_github_quoted", "a.md", "gh: '" + kGithubToken + "'", true, "real GitHub token key (value length 40)"},
        SecretCase{"vendor_inside_identifier", "a.md", "x" + kGithubToken, false},
        SecretCase{"vendor_after_equals", "a.md", "GH=" + kGithubToken, true, "GitHub token key"},
        SecretCase{"vendor_aws", "a.md", join({"AKIA", "Z7Q4M2X8R6T1V3B5"}), true, "real AWS access-key key (value length 20)"},
        SecretCase{"vendor_slack", "a.md", join({"xox", "b-1234567890-abcdefghij"}), true, "Slack token key"},
        SecretCase{"vendor_google", "a.md", join({"AI", "za", "SyA1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q"}), true, "Google API key key"},
        SecretCase{"vendor_sendgrid", "a.md", join({"SG", ".", "abcdefghijKLMNOPQR12", ".", "stuvwxyzABCDEFGH3456"}), true, "SendGrid key"},
        SecretCase{"vendor_npm", "a.md", join({"npm", "_", "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6q7R8"}), true, "npm token key (value length 40)"},
        SecretCase{"vendor_openai", "a.md", join({"sk", "-proj-", "T3BlbkFJa1b2c3d4e5f6g7h8"}), true, "OpenAI key key"},
        // The pattern ignores case the Unicode way: the long s folds to "s".
        SecretCase{"vendor_long_s_folds", "a.md", join({"\xC5\xBF", "k-proj-", "T3BlbkFJa1b2c3d4e5f6g7h8"}), true, "key (value length"},
        SecretCase{"vendor_stripe_secret", "a.md", join({"sk", "_live_", "a1b2c3d4e5f6g7h8i9"}), true, "secret/publishable key"},
        SecretCase{"vendor_gitlab", "a.md", join({"glpat", "-", "a1b2c3d4e5f6g7h8i9j0"}), true, "GitLab PAT key"},
        SecretCase{"vendor_github_fine", "a.md", join({"github", "_pat_", "11AAAAAAA0aBcDeFgHiJkL"}), true, "GitHub fine-grained PAT key"},
        // pass 5
        SecretCase{"db_url_real", "a.yaml", "url: postgres://app:s3cr3tPw@db:5432/app", true, "has a `postgres` URL"},
        SecretCase{"db_url_password_word", "a.yaml", "url: postgres://app:password@db/app", false},
        SecretCase{"db_url_template", "a.yaml", "url: postgres://app:${PG_PASS}@db/app", false},
        SecretCase{"db_url_port_then_at", "a.yaml", "url: postgres://db:5432/app\nmail: ops@corp.test", true, "`postgres`"},
        SecretCase{"db_url_port_only", "a.yaml", "url: postgres://db:5432/app", false},
        SecretCase{"db_url_srv", "a.yaml", "mongodb+srv://u:Zq8r4TmX@cluster0/x", true, "`mongodb+srv`"},
        // pass 6
        SecretCase{"literal_random", "src/a.ts", "const k = \"" + kRandom32 + "\";", true, "string literal (length 32)"},
        SecretCase{"literal_uuid", "src/a.ts", "const id = \"123e4567-e89b-12d3-a456-426614174000\";", false},
        SecretCase{"literal_digest", "src/a.ts", "const h = \"da39a3ee5e6b4b0d3255bfef95601890afd80709\";", false},
        SecretCase{"literal_sri", "src/a.ts", "integrity=\"sha384-oqVuAfXRKap7fdgcCY5uykM6+R9GqQ8K\"", false},
        SecretCase{"literal_url", "src/a.ts", "const u = \"https://cdn.example.org/a1b2c3d4e5f6\";", false},
        SecretCase{"literal_path", "src/a.ts", "const p = \"assets/img/a1b2c3d4e5f6g7h8\";", false},
        SecretCase{"literal_with_space", "src/a.ts", "const s = \"q8Zr4TmX1vB9nK2 pL7sW3yH6cJ0dF\";", false},
        SecretCase{"literal_sample_path", "tests/fixtures/config.ts", "const k = \"" + kRandom32 + "\";", false},
        SecretCase{"literal_test_underscore_path", "src/latest_news.ts", "const k = \"" + kRandom32 + "\";", false},
        SecretCase{"literal_lock_file", "web/package-lock.json", "\"integrity\": \"" + kRandom32 + "\"", false},
        // A literal is judged by the quote that opens it, wherever the quotes before it fall.
        SecretCase{"literal_after_short_literal", "src/a.ts", "const k = \"ab\" + \"" + kRandom32 + "\";", true,
                   "string literal (length 32)"},
        SecretCase{"literal_after_apostrophe", "src/a.ts", "// it's cached\nconst k = '" + kRandom32 + "';", true,
                   "string literal (length 32)"},
        SecretCase{"literal_after_long_line", "src/a.ts", "log(\"a line that runs to its end\nk = \"" + kRandom32 + "\"",
                   true, "string literal (length 32)"},
        SecretCase{"literal_closed_by_other_quote", "src/a.ts", "k = \"" + kRandom32 + "';", true,
                   "string literal (length 32)"},
        // Twenty characters, not twenty bytes: 19 characters in 20 bytes are too short.
        SecretCase{"literal_twenty_characters", "src/a.ts", "k = \"q8Zr4TmX1vB9nK2pL7s\xC3\xA9\";", true,
                   "string literal (length 20)"},
        SecretCase{"literal_nineteen_characters", "src/a.ts", "k = \"q8Zr4TmX1vB9nK2pL7\xC3\xA9\";", false},
        // In invalid UTF-8 a bad byte ends a literal's body, and the literals elsewhere still count.
        SecretCase{"literal_in_invalid_text", "src/a.ts", "\xFF\xFE\nconst k = \"" + kRandom32 + "\";", true,
                   "string literal (length 32)"},
        // The named, vendor and key passes of a text that is not UTF-8.
        SecretCase{"named_in_invalid_text", "src/a.ts", "\xFF\nconst apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";", true,
                   "real `apiKey` a literal value (length 24)"},
        SecretCase{"vendor_in_invalid_text", "a.md", "\xC3\ngh: '" + kGithubToken + "'", true, "GitHub token key"},
        SecretCase{"pem_in_invalid_text", "a.ts", "\xE2\x84\n" + pem("RSA "), true, "embeds a RSA private-key block"},
        SecretCase{"literal_split_by_invalid_byte", "src/a.ts", "k = \"q8Zr4TmX1vB9nK\xFF" "2pL7sW3yH6cJ0dF5gA\";", false},
        // pass 7
        SecretCase{"jwt_bearer", "src/a.ts", "// Authorization: Bearer " + kJwt, true, "JSON Web Token (length " + std::to_string(kJwt.size()) + ")"},
        SecretCase{"jwt_sample_path", "tests/fixtures/a.ts", "// Authorization: Bearer " + kJwt, false},
        // sample paths still see keys and vendor tokens
        SecretCase{"sample_path_pem", "tests/fixtures/config.ts", pem(""), true, "PKCS8"},
        SecretCase{"sample_path_vendor", "tests/fixtures/config.ts", "t = '" + kGithubToken + "'", true, "GitHub token"},
        SecretCase{"clean", "src/a.ts", "export const answer = 42;", false}),
    [](const auto& info) { return info.param.name; });

TEST(DetectSecrets, NeverEchoesTheValue) {
  for (const std::string& content : std::vector<std::string>{"const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";", std::string("API_KEY=") + kRandom32, "t='" + kGithubToken + "'",
        "const k = \"" + kRandom32 + "\";", "// " + kJwt}) {
    const Decision d = detect_secrets("src/a.ts", content);
    ASSERT_TRUE(d.fired) << content;
    EXPECT_EQ(d.message.find("Xy7Qa9Lm2Rt5"), std::string::npos);
    EXPECT_EQ(d.message.find(kRandom32.substr(0, 12)), std::string::npos);
    EXPECT_EQ(d.message.find(kGithubToken.substr(4, 12)), std::string::npos);
    EXPECT_EQ(d.message.find(kJwt.substr(0, 20)), std::string::npos);
  }
}

TEST(CheckHardcodedSecret, ScopesByFileKind) {
  const std::string token = "t = '" + kGithubToken + "'";
  EXPECT_FALSE(check_hardcoded_secret("docs/README.md", token).fired);
  EXPECT_TRUE(detect_secrets("docs/README.md", token).fired);
  for (const char* path : {"deploy/.env.production", "Dockerfile.dev", "infra/main.tf", "src/a.ts", "run.sh", "Dockerfile"})
    EXPECT_TRUE(check_hardcoded_secret(path, token).fired) << path;
  EXPECT_FALSE(check_hardcoded_secret("notes.txt", token).fired);
  EXPECT_FALSE(check_hardcoded_secret("my.app/Makefile", token).fired);
}

TEST(SecretHelpers, PlaceholderTests) {
  EXPECT_TRUE(is_repeated_character_value("xxxx"));
  EXPECT_TRUE(is_repeated_character_value("0000-0000"));
  EXPECT_TRUE(is_repeated_character_value("aaaa-aaaa-aaaa"));
  EXPECT_FALSE(is_repeated_character_value("xxx"));
  EXPECT_FALSE(is_repeated_character_value("--"));
  EXPECT_TRUE(is_trivial_word_value("test123"));
  EXPECT_TRUE(is_trivial_word_value("demo_2"));
  EXPECT_TRUE(is_trivial_word_value("null"));
  EXPECT_FALSE(is_trivial_word_value("testing"));
  EXPECT_FALSE(is_trivial_word_value("abcdef"));
  EXPECT_TRUE(is_placeholder_secret_literal(""));
  EXPECT_TRUE(is_placeholder_secret_literal("sk-...abcd"));
  EXPECT_TRUE(is_placeholder_secret_literal("{{ secrets.TOKEN }}"));
  EXPECT_TRUE(is_placeholder_secret_literal("YOUR_API_KEY_HERE_1234"));
  EXPECT_FALSE(is_placeholder_secret_literal(kRandom32));
  EXPECT_TRUE(looks_like_url_or_path("https://x"));
  EXPECT_TRUE(looks_like_url_or_path("DATA:image/png"));
  EXPECT_TRUE(looks_like_url_or_path("www.example.org"));
  EXPECT_TRUE(looks_like_url_or_path("a/b"));
  EXPECT_FALSE(looks_like_url_or_path(""));
  EXPECT_FALSE(looks_like_url_or_path(kRandom32));
  EXPECT_DOUBLE_EQ(byte_entropy("aaaa"), 0.0);
  EXPECT_DOUBLE_EQ(byte_entropy("abab"), 1.0);
}

struct SecretMessage {
  std::string name, path, content, message;
};
std::ostream& operator<<(std::ostream& os, const SecretMessage& c) { return os << c.name; }
class SecretMessages : public ::testing::TestWithParam<SecretMessage> {};
TEST_P(SecretMessages, ExactText) {
  const Decision d = detect_secrets(GetParam().path, GetParam().content);
  ASSERT_TRUE(d.fired);
  EXPECT_EQ(d.clause, "QK-SEC-003");
  EXPECT_EQ(d.message, GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(
    Secrets, SecretMessages,
    ::testing::Values(
        SecretMessage{"private_key", "keys/id.ts", pem("OPENSSH "),
                      R"m(Tolvar: hardcoded private key detected (QK-SEC-003). `keys/id.ts` embeds a OpenSSH private-key block (`-----BEGIN … PRIVATE KEY-----`). A private key must NEVER live in source — load it from a secret store / an env var / a mounted file (gitignored) and rotate this key immediately if it was committed.)m"},
        SecretMessage{"named", "src/a.ts", "const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";",
                      R"m(Tolvar: hardcoded secret detected (QK-SEC-003). `src/a.ts` assigns what looks like a real `apiKey` a literal value (length 24). Secrets must come from environment variables, never source code. Read it from `process.env.<NAME>` / `std::env::var(...)` and move the value to `.env` (gitignored).)m"},
        SecretMessage{"needle", ".env", "API_KEY=" + kRandom32.substr(0, 30),
                      R"m(Tolvar: hardcoded secret detected (QK-SEC-003). `.env` embeds what looks like a real `API_KEY` (value length 30). Secrets must come from environment variables, never source code. Replace with `process.env.API_KEY` / `std::env::var(...)` and move the value to `.env` (gitignored).)m"},
        SecretMessage{"vendor", "ci.yml", "GH=" + kGithubToken,
                      R"m(Tolvar: hardcoded secret detected (QK-SEC-003). `ci.yml` embeds what looks like a real GitHub token key (value length 40). Secrets must come from environment variables, never source code. Read it from `process.env.<NAME>` / `std::env::var(...)` and move the value to `.env` (gitignored).)m"},
        SecretMessage{"connection", "db.yml", "url: mysql://root:Zq8r4TmX@db/app",
                      R"m(Tolvar: credentials in DB connection string (QK-SEC-003). `db.yml` has a `mysql` URL with an embedded password. Use an env var: `process.env.DATABASE_URL` populated from `.env`.)m"},
        SecretMessage{"literal", "src/a.ts", "const k = \"" + kRandom32 + "\";",
                      R"m(Tolvar: high-entropy secret literal detected (QK-SEC-003). `src/a.ts` embeds a long, random-looking string literal (length 32) with no recognizable key name — the shape of a leaked credential. If this is a secret, read it from an env var and move the value to `.env` (gitignored); if it is genuinely not a secret, keep it out of a key-shaped literal.)m"},
        SecretMessage{"jwt", "src/a.ts", "// " + kJwt,
                      "Tolvar: hardcoded JWT detected (QK-SEC-003). `src/a.ts` embeds a literal JSON Web Token (length " +
                          std::to_string(kJwt.size()) +
                          "). A signed token is a bearer credential — never commit one; mint it at runtime or read it "
                          "from an env var / secret store."}),
    [](const auto& info) { return info.param.name; });

// Key words in the named-secret pass: a key word may end a longer key name
// whose parts are joined by `_` or `-` or written in camel case; glued words
// and names that go on after the key word are other names.
const std::string kShortValue = "Xk29sLq0pWm3Zt8";  // 15 characters: too short for the literal pass

struct KeyWordCase {
  std::string name;
  std::string path;
  std::string content;
  std::string reported_name;  // empty: no finding
};
std::ostream& operator<<(std::ostream& os, const KeyWordCase& c) { return os << c.name; }
class NamedKeyWords : public ::testing::TestWithParam<KeyWordCase> {};

TEST_P(NamedKeyWords, Table) {
  const auto& c = GetParam();
  const Decision d = detect_secrets(c.path, c.content);
  if (c.reported_name.empty()) {
    EXPECT_FALSE(d.fired) << d.message;
    return;
  }
  ASSERT_TRUE(d.fired) << c.content;
  EXPECT_THAT(d.message, HasSubstr("assigns what looks like a real `" + c.reported_name + "` a literal value (length " +
                                   std::to_string(kShortValue.size()) + ")"));
  EXPECT_EQ(d.message.find(kShortValue), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, NamedKeyWords,
    ::testing::Values(
        KeyWordCase{"upper_snake_password", "app/settings.py", "DB_PASSWORD = \"" + kShortValue + "\"", "DB_PASSWORD"},
        KeyWordCase{"upper_snake_token", "deploy/values.yaml", "HF_TOKEN: \"" + kShortValue + "\"", "HF_TOKEN"},
        KeyWordCase{"upper_snake_secret", "app/pay.py", "STRIPE_SECRET = '" + kShortValue + "'", "STRIPE_SECRET"},
        KeyWordCase{"upper_snake_api_key", "run.sh", "MY_API_KEY=\"" + kShortValue + "\"", "MY_API_KEY"},
        KeyWordCase{"kebab", "conf/db.yaml", "db-password: \"" + kShortValue + "\"", "db-password"},
        KeyWordCase{"option_dashes_dropped", "run.sh", "serve --db-password=\"" + kShortValue + "\"", "db-password"},
        KeyWordCase{"header_name", "src/a.ts", "headers: { \"x-api-key\": \"" + kShortValue + "\" }", "x-api-key"},
        KeyWordCase{"leading_underscores", "src/a.py", "__SECRET_TOKEN = '" + kShortValue + "'", "__SECRET_TOKEN"},
        KeyWordCase{"camel_case", "src/a.ts", "const dbPassword = \"" + kShortValue + "\";", "dbPassword"},
        KeyWordCase{"camel_case_two_words", "src/a.ts", "stripeSecretKey: '" + kShortValue + "',", "stripeSecretKey"},
        KeyWordCase{"plain_key_word", "src/a.py", "password = \"" + kShortValue + "\"", "password"},
        KeyWordCase{"quote_before_key_word", "cfg.json", "{\"token\": \"" + kShortValue + "\"}", "token"},
        KeyWordCase{"no_break_space_before_equals", "src/a.py", "password\u00A0= \"" + kShortValue + "\"", "password"},
        KeyWordCase{"line_break_before_colon", "cfg.yaml", "secret\n  : \"" + kShortValue + "\"", "secret"},
        // The pattern ignores case the Unicode way: the long s and the Kelvin sign spell "s" and "k".
        KeyWordCase{"long_s_key_word", "src/a.py", "\u017Fecret = \"" + kShortValue + "\"", "\u017Fecret"},
        KeyWordCase{"kelvin_key_word", "src/a.py", "to\u212Aen = \"" + kShortValue + "\"", "to\u212Aen"},
        KeyWordCase{"first_of_several_names", "src/a.ts",
                    "const tokenizer = 1; authority: x; secretive = y;\napiKey: '" + kShortValue + "'", "apiKey"},
        // Look-alikes that stay clean.
        KeyWordCase{"glued_word", "src/a.py", "mypassword = \"" + kShortValue + "\"", ""},
        KeyWordCase{"glued_auth", "src/a.py", "oauth = \"" + kShortValue + "\"", ""},
        KeyWordCase{"glued_upper", "src/a.py", "PGPASSWORD = \"" + kShortValue + "\"", ""},
        KeyWordCase{"key_word_not_last", "src/a.py", "DB_PASSWORD_HINT = \"" + kShortValue + "\"", ""},
        KeyWordCase{"digit_after_key_word", "src/a.py", "token2 = \"" + kShortValue + "\"", ""},
        KeyWordCase{"call_after_key_word", "src/a.ts", "token(\"" + kShortValue + "\")", ""},
        KeyWordCase{"camel_key_word_not_last", "src/a.ts", "passwordHint: \"" + kShortValue + "\"", ""},
        KeyWordCase{"prefixed_placeholder", "src/a.py", "DB_PASSWORD = \"${DB_PASSWORD_VALUE}\"", ""},
        KeyWordCase{"prefixed_low_entropy_name", "src/a.py", "DB_PASSWORD = \"db-password-field\"", ""},
        KeyWordCase{"prefixed_path", "src/a.py", "RESET_PASSWORD = \"/account/reset-password\"", ""},
        KeyWordCase{"prefixed_short", "src/a.py", "DB_PASSWORD = \"hunter2\"", "" }),
    [](const auto& info) { return info.param.name; });

// The assignment needles are plain substrings, so a name prefix never hid a
// needle: `MY_API_KEY=` and `STRIPE_SECRET=` are found like the bare names.
TEST(DetectSecrets, AssignmentNeedlesFollowNamePrefixes) {
  const std::string value = kRandom32.substr(0, 30);
  const Decision api = detect_secrets(".env", "MY_API_KEY=" + value + "\n");
  ASSERT_TRUE(api.fired);
  EXPECT_THAT(api.message, HasSubstr("real `API_KEY` (value length 30)"));
  const Decision secret = detect_secrets(".env", "STRIPE_SECRET=" + value + "\n");
  ASSERT_TRUE(secret.fired);
  EXPECT_THAT(secret.message, HasSubstr("real `SECRET` (value length 30)"));
}

// AWS secret access keys are 40 base64 characters and may hold '/' and '+',
// which the named pass otherwise takes for a path.
const std::string kAwsSecret = join({"q8Zr4TmX/1vB9nK2", "pL7s+W3yH6cJ0dF5gAzQ9wEr"});

struct AwsCase {
  std::string name;
  std::string path;
  std::string content;
  std::string reported_name;  // empty: no finding
};
std::ostream& operator<<(std::ostream& os, const AwsCase& c) { return os << c.name; }
class AwsSecretKeys : public ::testing::TestWithParam<AwsCase> {};

TEST_P(AwsSecretKeys, Table) {
  const auto& c = GetParam();
  const Decision d = detect_secrets(c.path, c.content);
  if (c.reported_name.empty()) {
    EXPECT_FALSE(d.fired) << d.message;
    return;
  }
  ASSERT_TRUE(d.fired) << c.content;
  EXPECT_THAT(d.message, HasSubstr("real `" + c.reported_name + "` a literal value (length 40)"));
  EXPECT_EQ(d.message.find(kAwsSecret.substr(0, 8)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Secrets, AwsSecretKeys,
    ::testing::Values(
        AwsCase{"credentials_file", "home/.aws/credentials",
                "[default]\naws_access_key_id = AKIDQ7Z4M2X8R6T1V3B5\naws_secret_access_key = " + kAwsSecret + "\n",
                "aws_secret_access_key"},
        AwsCase{"dot_env", ".env", "AWS_SECRET_ACCESS_KEY=" + kAwsSecret + "\n", "AWS_SECRET_ACCESS_KEY"},
        AwsCase{"export_quoted", "deploy.sh", "export AWS_SECRET_ACCESS_KEY=\"" + kAwsSecret + "\"\n",
                "AWS_SECRET_ACCESS_KEY"},
        AwsCase{"yaml", "ci.yml", "  secret_access_key: " + kAwsSecret + "\n", "secret_access_key"},
        AwsCase{"python", "app/s3.py", "aws_secret_access_key = '" + kAwsSecret + "'\n", "aws_secret_access_key"},
        AwsCase{"camel_case_js", "src/s3.ts", "new S3({ secretAccessKey: \"" + kAwsSecret + "\" })",
                "secretAccessKey"},
        AwsCase{"json", "cfg.json", "{\"SecretAccessKey\": \"" + kAwsSecret + "\"}", "SecretAccessKey"},
        AwsCase{"go", "main.go", "secretAccessKey := \"" + kAwsSecret + "\"", "secretAccessKey"},
        AwsCase{"prefixed", ".env", "PROD_AWS_SECRET_ACCESS_KEY=" + kAwsSecret + "\n", "PROD_AWS_SECRET_ACCESS_KEY"},
        // The placeholder guard stays: a value holding EXAMPLE is documentation.
        AwsCase{"placeholder_word", ".env",
                "AWS_SECRET_ACCESS_KEY=" + join({"Zq81mQ2vLr7Tn4bKc9Wd/", "Yf6Hs0JpEXAMPLEKEY1"}), ""},
        AwsCase{"low_entropy_path", ".env", "AWS_SECRET_ACCESS_KEY=home/deploy/aws/keys/prod/secretfile/aaa", ""},
        AwsCase{"too_long", ".env", "AWS_SECRET_ACCESS_KEY=" + kAwsSecret + "Q", ""},
        AwsCase{"too_short", ".env", "AWS_SECRET_ACCESS_KEY=" + kAwsSecret.substr(1), ""},
        AwsCase{"glued_name", ".env", "MYSECRET_ACCESS_KEY=" + kAwsSecret, ""},
        // Other names keep the path guard.
        AwsCase{"other_name_path_shape", "src/a.py", "token = \"Ab1/Cd2/Ef3/Gh4/Ij5/Kl6/Mn7/Op8/Qr9/St0A\"", ""}),
    [](const auto& info) { return info.param.name; });

// The value finder reports every occurrence of every kind, where the
// detector names only the first finding.
TEST(FindSecretValues, EveryOccurrenceOfEveryKind) {
  const std::string pem_body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n";
  const std::string second_random = "Wd3Yf6Hs0Jp5AgQ7r8Zx81mQ2vLr7Tn4";
  const std::string text = join({
      "DB_PASSWORD = \"", kShortValue, "\"\n",                                  // named
      "dbToken: 'Pq81mQ2vLr7Tn4bK'\n",                                        // named, camel case
      "AWS_SECRET_ACCESS_KEY=", kAwsSecret, "\n",                              // AWS
      "api_key=", kRandom32.substr(0, 25), "\n",                               // needle
      "api_key=", second_random.substr(0, 25), "\n",                           // needle, second occurrence
      "t1 ", kGithubToken, " t2 ", join({"AKIA", "Z7Q4M2X8R6T1V3B5"}), "\n",   // vendor tokens
      "url postgres://app:Zq8r4TmX@db/app and mysql://root:Wq7r3TmY@db2/x\n",  // connection user-info
      "lit \"", kRandom32, "\"\n",                                             // random literal
      "jwt ", kJwt, "\n",                                                       // JWT
      "-----BEGIN RSA PRIVATE KEY-----\n", pem_body, "-----END RSA PRIVATE KEY-----\n",
  });
  std::set<std::string> found;
  for (const SecretSpan& span : find_secret_values(text)) {
    ASSERT_LE(span.begin, span.end);
    ASSERT_LE(span.end, text.size());
    found.insert(text.substr(span.begin, span.end - span.begin));
  }
  for (const std::string& want : std::vector<std::string>{
           kShortValue, "Pq81mQ2vLr7Tn4bK", kAwsSecret, kRandom32.substr(0, 25), second_random.substr(0, 25),
           kGithubToken, join({"AKIA", "Z7Q4M2X8R6T1V3B5"}), "app:Zq8r4TmX", "root:Wq7r3TmY", kRandom32, kJwt,
           "RSA PRIVATE KEY-----\n" + pem_body})
    EXPECT_TRUE(found.count(want)) << want;
  EXPECT_TRUE(find_secret_values("PORT=3000 npm start; cat README.md").empty());
}

// Every quoted literal is found, after an apostrophe whose body a line break
// ends, after a short literal, right after another literal and when the other
// kind of quote closes it.
TEST(FindSecretValues, EveryRandomLiteral) {
  const std::string r1 = "Hq3Vx8Lm2Nc7Rt5Wb9Kd4Pz", r2 = "Ty6Gs1Jf8Mw3Qa7Ze2Xu5Vn", r3 = "Bc4Lp9Dk2Rh7Sm5Wq1Fj8Nt",
                    r4 = "Zu3Ka8Wn6Ep1Yr4Mx9Cv2Gd";
  const std::string text = join({"// it's cached\n", "a = \"ab\" + \"", r1, "\";\n", "b = \"", r2, "\"\"", r3, "\";\n",
                                 "c = '", r4, "\";\n"});
  std::set<std::string> found;
  for (const SecretSpan& span : find_secret_values(text)) found.insert(text.substr(span.begin, span.end - span.begin));
  for (const std::string& want : {r1, r2, r3, r4})
    EXPECT_TRUE(found.count(want)) << want;
}

// Quotes of both kinds are looked for sixteen bytes at a time, then one by
// one: a literal opening at every place around those steps, in each pair of
// quotes, is found exactly, up to a closing quote that ends the text.
TEST(FindSecretValues, ARandomLiteralAtEveryPlaceUpToTheTextsEnd) {
  const std::string body = "Hq3Vx8Lm2Nc7Rt5Wb9Kd4Pz";
  for (std::size_t pad = 0; pad < 40; ++pad)
    for (const std::string_view quotes : {"\"\"", "''", "'\"", "\"'"})
      for (const std::string_view tail : {"", ";\n"}) {
        const std::string text = join({std::string(pad, 'x'), quotes.substr(0, 1), body, quotes.substr(1), tail});
        const std::size_t begin = pad + 1;
        std::size_t exact = 0;
        for (const SecretSpan& span : find_secret_values(text))
          exact += span.begin == begin && span.end == begin + body.size() ? 1 : 0;
        EXPECT_EQ(exact, 1u) << "pad " << pad << " quotes " << quotes << " tail " << tail.size();
      }
}

// The detector finds its key words and vendor prefixes together in one pass
// over texts long enough to be filtered: a named secret and a vendor token at
// every place of such a text, among key words that come to nothing and up to
// the text's end, give exactly their value, and the finding names the key.
TEST(FindSecretValues, ANamedSecretOrATokenAtEveryPlaceAmongIdleKeyWords) {
  const std::string idle = "// the client asks auth for an access api, private to refresh; pwd passwd tokens\n";
  const std::string value = "Zq8Vx3Lm2Nc7Rt5W";
  struct Planted {
    std::string before, after, key;
  };
  const Planted planted[] = {{"token = \"", "\"", "token"},
                             {"api_key: '", "'", "api_key"},
                             {"\"client_secret\": \"", "\"", "client_secret"},
                             {"private_key: \"", "\"", "private_key"},
                             {"ACCESS-KEY = '", "'", "ACCESS-KEY"},
                             {"x = ", ";", ""}};
  for (const Planted& p : planted)
    for (std::size_t pad = 0; pad < 70; ++pad)
      for (const std::string_view tail : {"", "\n"}) {
        const std::string secret = p.key.empty() ? kGithubToken : value;
        const std::string text = join({idle, std::string(pad, ' '), p.before, secret, p.after, tail});
        const std::size_t begin = idle.size() + pad + p.before.size();
        const std::vector<SecretSpan> spans = find_secret_values(text);
        ASSERT_FALSE(spans.empty()) << p.before << " pad " << pad;
        for (const SecretSpan& span : spans)
          EXPECT_TRUE(span.begin == begin && span.end == begin + secret.size())
              << p.before << " pad " << pad << ": " << text.substr(span.begin, span.end - span.begin);
        const Decision d = detect_secrets("src/app.js", text);
        ASSERT_TRUE(d.fired) << p.before << " pad " << pad;
        if (!p.key.empty()) {
          EXPECT_THAT(d.message, HasSubstr(join({"`", p.key, "` a literal value (length 16)"})));
        }
      }
}

// The needles and the connection schemes are looked for only where a text
// may hold them (each needle starts with a key word, each scheme ends with
// "://"): in texts long enough to be filtered, before or after lines that
// hold neither, with and without a letter that folds to ASCII, each is still
// found and named.
TEST(DetectSecrets, NeedlesAndSchemesInLongTexts) {
  const std::string value = "Q7vX2mL9pR4tK8wZ3nB6y";
  struct Case {
    std::string line, named;
  };
  const Case cases[] = {
      {join({"API_KEY=", value}), "real `API_KEY` (value length 21)"},
      {join({"accesstoken=", value}), "real `ACCESSTOKEN` (value length 21)"},
      {join({"private_key=", value}), "real `PRIVATE_KEY` (value length 21)"},
      {join({"Secret=", value}), "real `SECRET` (value length 21)"},
      {"db = postgres://admin:S3cr3tPassw0rd@db.internal:5432/app", "a `postgres` URL"},
      {"uri = mongodb+srv://u:Zx9Pq2Lm@cluster0/x", "a `mongodb+srv` URL"},
      {"broker = AMQP://guest:Wq8Zr3Tm@rabbit/", "a `amqp` URL"},
  };
  std::string plain;
  for (int i = 0; i < 8; ++i) plain += "int main() { return 0; }\n";
  for (const Case& c : cases)
    for (const std::string_view folding : {"", "// 10 \xE2\x84\xAA\n"})
      for (const bool first : {true, false}) {
        const std::string text =
            first ? join({c.line, "\n", folding, plain}) : join({plain, folding, c.line, "\n"});
        const Decision d = detect_secrets("src/settings.py", text);
        ASSERT_TRUE(d.fired) << c.line << " folding " << folding.size() << " first " << first;
        EXPECT_THAT(d.message, HasSubstr(c.named)) << c.line;
      }
}

// Quoted literals are walked from quote to quote: a literal of 20 characters
// or more (and not of 19) is found at every place after short literals that
// fill several blocks of the walk, up to a closing quote that ends the text.
TEST(FindSecretValues, ALongLiteralAfterShortOnesAtEveryPlace) {
  const std::string body = "Hq3Vx8Lm2Nc7Rt5Wb9Kd4Pz";
  std::string shorts;
  for (int i = 0; i < 12; ++i) shorts += i % 2 == 0 ? "f('ab', \"c\");\n" : "x = \"Short literal\";\n";
  for (std::size_t size = 19; size <= 21; ++size)
    for (std::size_t pad = 0; pad < 140; ++pad)
      for (const std::string_view tail : {"", ";\n"}) {
        const std::string text = join({shorts, std::string(pad, ' '), "\"", body.substr(0, size), "\"", tail});
        const std::size_t begin = shorts.size() + pad + 1;
        std::size_t exact = 0;
        for (const SecretSpan& span : find_secret_values(text))
          exact += span.begin == begin && span.end == begin + size ? 1 : 0;
        EXPECT_EQ(exact, size >= 20 ? 1u : 0u) << "size " << size << " pad " << pad << " tail " << tail.size();
      }
}

}  // namespace
}  // namespace tolvar::governance
