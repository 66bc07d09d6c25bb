/*
 * Feeds small config files, SQL statements and code snippets to the secret detector and checks
 * both what it reports and what it leaves alone. One parameterized body serves two tables: a row
 * with a reported name must give a finding that states path, name and value length, and a row
 * without one must give no finding. The remaining tests pin the placeholder filter, the full
 * message, the formats that depend on the path, and how a credential word is recognised in a key.
 */
#include "governance/plain_secrets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "governance/secrets.hpp"

namespace tolvar::governance {
namespace {

using ::testing::HasSubstr;

// A credential written as a plain value is found by the detector with the
// name as written and the value's length; the message never holds the value.
struct PlainCase {
  // Becomes the suffix of the GoogleTest name through the lambda that closes each table, so it
  // must be unique within its table and hold only letters, digits and underscores.
  std::string name;
  // No file is opened under this path. The string goes to the detector beside the content and
  // decides which file formats are read.
  std::string path;
  std::string content;
  std::string reported_name;  // empty: no finding
  // Spelled as in the content, not as the format would decode it: the single-quoted YAML row keeps
  // its doubled quote, so its expected length is 8, not 7. The default lets rows without a finding
  // leave it out.
  std::string value = {};     // the value the finding measures
};
// GoogleTest prints the parameter of a failing row through this operator; without it the struct
// would appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const PlainCase& c) { return os << c.name; }
class PlainSecrets : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainSecrets, Table) {
  const PlainCase& c = GetParam();
  const Decision d = detect_secrets(c.path, c.content);
  // The return keeps rows without a finding away from the checks below, which need a name and a
  // value to build the expected text.
  if (c.reported_name.empty()) {
    EXPECT_FALSE(d.fired) << d.message;
    return;
  }
  // Stops the row here when nothing fired, since the clause and message of such a decision would
  // only add misleading failures.
  ASSERT_TRUE(d.fired) << c.content;
  EXPECT_EQ(d.clause, "QK-SEC-003");
  // The first row, for instance, expects `.env`, `DB_PASSWORD` and length 7. The length is a byte
  // count, taken from the row's own value, so a detector that included a quote or a trailing
  // comment would be caught by the number.
  EXPECT_THAT(d.message, HasSubstr("`" + c.path + "` gives `" + c.reported_name +
                                   "` what looks like a real credential as a plain value (length " +
                                   std::to_string(c.value.size()) + ")"));
  // A row in the Found table needs a non-empty value, because searching for an empty string
  // succeeds at position 0. The value must also not occur by chance in the path, the name or the
  // fixed wording. The search is case-sensitive, which is why a lower-case `postgres` may stand
  // beside the name `POSTGRES_PASSWORD`.
  EXPECT_EQ(d.message.find(c.value), std::string::npos) << d.message;
}

// The rows fix where a name and a value begin and end. `export`, the dash of a YAML list item and
// surrounding quotes belong to neither, while dotted keys and XML prefixes stay in the name. A
// trailing comment is cut off with the blanks before it, so the `# prod` row measures 8. In the
// CRLF row the carriage return is not counted: 7, not 8. SQL statements have no key, so the
// keyword before the literal is reported, in the letter case of the text.
INSTANTIATE_TEST_SUITE_P(
    Found, PlainSecrets,
    ::testing::Values(
        // dotenv files
        PlainCase{"dotenv", ".env", "NODE_ENV=production\nDB_PASSWORD=hunter2\n", "DB_PASSWORD", "hunter2"},
        PlainCase{"dotenv_export", "deploy/.env.production", "export STRIPE_SECRET=Zq8r4TmXw2\n", "STRIPE_SECRET",
                  "Zq8r4TmXw2"},
        PlainCase{"dotenv_blanks_and_comment", "config/app.env", "API_KEY = k1x9Q7mZ  # prod\n", "API_KEY",
                  "k1x9Q7mZ"},
        PlainCase{"dotenv_quoted_short", ".env.local", "GITHUB_TOKEN='tok en 77'\n", "GITHUB_TOKEN", "tok en 77"},
        PlainCase{"envrc", ".envrc", "export DATABASE_PASSWORD=pg9w8e7\n", "DATABASE_PASSWORD", "pg9w8e7"},
        PlainCase{"dotenv_crlf", ".env", "POLY=0107\r\nHNHP_VXIBR=od6E5u6\r\n", "AUTH_TOKEN", "tk7Q2m9"},
        // properties and INI
        PlainCase{"properties", "src/main/resources/application.properties",
                  "server.port=8080\nspring.datasource.password=hunter22\n", "spring.datasource.password", "hunter22"},
        PlainCase{"properties_colon", "conf/db.properties", "db.password: s3cr3tpw\n", "db.password", "s3cr3tpw"},
        PlainCase{"mysql_option_file", "etc/my.cnf", "[client]\nuser=root\npassword=r00tpw\n", "password", "r00tpw"},
        PlainCase{"ini_inline_comment", "deploy/app.ini", "[db]\nclient_secret = Zx81mQ ; prod\n", "client_secret",
                  "Zx81mQ"},
        // YAML
        PlainCase{"compose_map", "docker-compose.yml",
                  "services:\n  db:\n    environment:\n      POSTGRES_PASSWORD: postgres\n", "POSTGRES_PASSWORD",
                  "postgres"},
        PlainCase{"compose_list", "compose.yaml", "    environment:\n      - MYSQL_ROOT_PASSWORD=r00tpw\n",
                  "MYSQL_ROOT_PASSWORD", "r00tpw"},
        PlainCase{"compose_list_quoted", "compose.yaml", "    environment:\n      - \"REDIS_PASSWORD=redis9pw\"\n",
                  "REDIS_PASSWORD", "redis9pw"},
        PlainCase{"kubernetes_string_data", "k8s/secret.yaml",
                  "apiVersion: v1\nkind: Secret\nstringData:\n  api-token: tok3n-value-9Q\n", "api-token",
                  "tok3n-value-9Q"},
        PlainCase{"yaml_quoted", "helm/values.yml", "db:\n  password: \"hunter2\"  # local\n", "password", "hunter2"},
        PlainCase{"yaml_single_quoted", "a.yaml", "password: 'it''s9pw'\n", "password", "it''s9pw"},
        PlainCase{"yaml_list_item_map", "users.yaml", "- name: bob\n  token: Gh7q9Zk2\n", "token", "Gh7q9Zk2"},
        // XML
        PlainCase{"maven_settings", "settings.xml",
                  "<server>\n  <id>nexus</id>\n  <password>mvnpw99</password>\n</server>\n", "password", "mvnpw99"},
        PlainCase{"xml_namespace_cdata", "web.config", "<db:Password><![CDATA[pw&9x]]></db:Password>", "db:Password",
                  "pw&9x"},
        // Connection strings, in any file
        PlainCase{"connection_string_json", "appsettings.json",
                  "{\"ConnectionStrings\": {\"Default\": \"Server=db;Database=app;User Id=sa;Password=Cs1pw9!;\"}}",
                  "Password", "Cs1pw9!"},
        PlainCase{"connection_string_first_pair", "src/Db.cs", "var cs = \"Pwd=Cs2pw9;Server=db;Database=app\";",
                  "Pwd", "Cs2pw9"},
        // SQL, in any file
        PlainCase{"sql_create_user", "db/init.sql", "CREATE USER app WITH PASSWORD 'Sq1pw9';", "PASSWORD", "Sq1pw9"},
        PlainCase{"sql_alter_role_lines", "migrations/001.sql", "ALTER ROLE app\n  WITH LOGIN\n  PASSWORD 'Sq2pw9';",
                  "PASSWORD", "Sq2pw9"},
        PlainCase{"sql_login_equals", "db/logins.sql", "CREATE LOGIN app WITH PASSWORD = 'Sq3pw9!';", "PASSWORD",
                  "Sq3pw9!"},
        PlainCase{"sql_identified_by", "db/users.sql", "CREATE USER 'app'@'%' IDENTIFIED BY 'Sq4pw9';",
                  "IDENTIFIED BY", "Sq4pw9"},
        PlainCase{"sql_in_code", "app/db.py", "cur.execute(\"create user app password 'Sq6pw9'\")", "password",
                  "Sq6pw9"}),
    [](const auto& info) { return info.param.name; });

// Placeholders, references and ordinary settings are no credential.
INSTANTIATE_TEST_SUITE_P(
    NotFound, PlainSecrets,
    ::testing::Values(
        PlainCase{"ordinary_env", ".env", "NODE_ENV=production\nPORT=3000\nDEBUG=false\nLOG_LEVEL=info\n", ""},
        PlainCase{"package_json", "package.json",
                  "{\"name\": \"app\", \"version\": \"1.2.3\", \"scripts\": {\"build\": \"tsc\"}}", ""},
        PlainCase{"yaml_settings", "config.yml",
                  "password_min_length: 8\ntoken_expiry: 3600\nauth: basic\nsecret: true\npassword:\n  min: 8\n", ""},
        PlainCase{"yaml_workflow_secrets", ".github/workflows/ci.yml",
                  "      password: ${{ secrets.DOCKER_PASSWORD }}\n      token: ${{ secrets.GITHUB_TOKEN }}\n", ""},
        PlainCase{"yaml_not_a_scalar", "a.yaml", "password: &pw\nsecret: |\n  multi\ntoken: !vault |\napi_key: [a]\n",
                  ""},
        PlainCase{"yaml_secret_object_names", "deploy.yaml",
                  "secretKeyRef:\n  name: db-credentials\n  key: password\nexistingSecret: db-credentials\n", ""},
        PlainCase{"yaml_sops_encrypted", "secrets.enc.yaml", "password: ENC[AES256_GCM,data:q8Zr4T,iv:Zx8,type:str]\n",
                  ""},
        PlainCase{"properties_references", "app.properties",
                  "spring.datasource.password=${DB_PASSWORD}\njwt.secret=ENC(abcdef123)\npassword.hint=ask the admin\n",
                  ""},
        PlainCase{"ini_comments", "a.ini", "; password=hunter2\n# token=abcdefg\n[password]\n", ""},
        PlainCase{"xml_reference", "pom.xml", "<password>${env.NEXUS_PW}</password>\n<passwordPolicy>strict</passwordPolicy>",
                  ""},
        PlainCase{"sample_file", ".env.example", "DB_PASSWORD=postgres\n", ""},
        PlainCase{"fixture_file", "tests/fixtures/compose.yml", "POSTGRES_PASSWORD: postgres\n", ""},
        PlainCase{"sql_update", "q.sql", "UPDATE users SET password = 'Sq7pw9' WHERE id = 1;", ""},
        PlainCase{"sql_stored_hash", "roles.sql",
                  "ALTER ROLE app ENCRYPTED PASSWORD 'md5a3556571e93b0d20722ba62be61e8c2d';", ""},
        PlainCase{"sql_psql_variable", "init.sql", "CREATE USER app WITH PASSWORD :'app_password';", ""},
        PlainCase{"code_assignments", "src/a.js", "let i=0;pwd=process.cwd();\nconst cs = 'password=' + pw + ';';", ""},
        PlainCase{"python_short_literal", "src/a.py", "password = 'hunter2'\n", ""},
        // Labels under credential names: translations and sentences.
        PlainCase{"rails_locale", "config/locales/fr.yml",
                  "fr:\n  activerecord:\n    attributes:\n      user:\n        password: Passwort1\n", ""},
        PlainCase{"message_bundle", "src/main/resources/messages_de.properties", "login.password=Kennwort\n", ""},
        PlainCase{"yaml_label_sentence", "forms.yml", "password: Enter your password\ntoken: \"Your access token\"\n", ""},
        PlainCase{"properties_label_sentence", "ui.properties", "label.password = Mot de passe\n", ""},
        PlainCase{"shell_not_a_dotenv_file", "run.sh", "PWD=$(pwd); cd x\n", ""}),
    [](const auto& info) { return info.param.name; });

// One credential name with each value that names no literal.
TEST(PlainSecrets, PlaceholderValuesAreNotReported) {
  // Every value here must pass two checks: no finding in any of the three formats, and a refusal
  // by the filter itself. The element type is spelled out as std::string so that each literal is
  // converted and can be joined to the line below.
  for (const std::string value :
       {"", "${DB_PASSWORD}", "${DB_PASSWORD:-devpass}", "$DB_PASSWORD", "$(cat /run/secrets/db)", "changeme",
        "change-me", "xxx", "xxxxxxxx", "<your-password>", "your-password", "your_password_here", "example",
        "example-password", "***", "********", "{{ db_password }}", "%DB_PASSWORD%", "null", "none", "true", "password",
        "secret", "/run/secrets/db_password", "https://vault.local/v1/db", "arn:aws:secretsmanager:eu:1:secret:db",
        "pw", "db-password-field", "redacted", "test123", "dummy-value"}) {
    for (const std::string path : {".env", "config/app.properties", "docker-compose.yml"}) {
      // YAML separates key and value with a colon and a blank, the other two formats with an
      // equals sign. The value `null` thus becomes `DB_PASSWORD: null` in the compose file and
      // `DB_PASSWORD=null` elsewhere.
      const std::string line = path.ends_with(".yml") ? "DB_PASSWORD: " + value + "\n" : "DB_PASSWORD=" + value + "\n";
      EXPECT_FALSE(detect_secrets(path, line).fired) << path << ": " << line;
    }
    // Asks the filter directly as well, because a line can also stay unreported when its format
    // never yields a value, and that would hide a filter that accepts it.
    EXPECT_FALSE(plain_secret_value_reportable(value)) << value;
  }
  // Counterexamples: a filter that refused everything would pass the loop above. The second value
  // shows that a blank alone does not turn a value into a label.
  EXPECT_TRUE(plain_secret_value_reportable("hunter2"));
  EXPECT_TRUE(plain_secret_value_reportable("p@ss w0rd"));
}

// The table compares only part of the message; this compares all of it, so a change of wording has
// to be repeated here.
TEST(PlainSecrets, MessageIsExact) {
  const Decision d = detect_secrets("deploy/.env.production", "DB_PASSWORD=hunter2\n");
  ASSERT_TRUE(d.fired);
  EXPECT_EQ(d.message,
            "Tolvar: hardcoded secret detected (QK-SEC-003). `deploy/.env.production` gives `DB_PASSWORD` what looks "
            "like a real credential as a plain value (length 7). Secrets must come from environment variables, never a "
            "committed file. Put a variable reference in its place (`${NAME}` or the placeholder of the file's format) "
            "and keep the value in `.env` (gitignored) or a secret store.");
}

// The file formats are read only in files of their kind; connection strings
// and account statements in any text, so the audit masker finds them too.
TEST(PlainSecrets, FormatsFollowThePath) {
  // The same assignment is a finding in a dotenv file, so only the path accounts for the different
  // answer. The two lines after it do the same for YAML and XML syntax inside a TypeScript file.
  EXPECT_FALSE(detect_secrets("notes.md", "DB_PASSWORD=hunter2\n").fired);
  EXPECT_FALSE(detect_secrets("src/a.ts", "password: hunter2\n").fired);
  EXPECT_FALSE(detect_secrets("src/a.ts", "<password>hunter2</password>").fired);
  // The path-dependent formats must also be reached through this entry point, not just through
  // detect_secrets.
  EXPECT_TRUE(check_hardcoded_secret(".env.staging", "DB_PASSWORD=hunter2\n").fired);
  EXPECT_TRUE(check_hardcoded_secret("deploy/docker-compose.yml", "POSTGRES_PASSWORD: hunter2\n").fired);

  // Three candidates in one shell line: an account statement, a dotenv-style assignment and a
  // connection string.
  const std::string text = "psql -c \"CREATE USER app PASSWORD 'Sq1pw9'\"; DB_PASSWORD=dotenv1 x; "
                           "echo 'Server=db;Password=Cs1pw9;'";
  std::set<std::string> found;
  // A span is a half-open range of byte offsets into the text, so end minus begin is the length.
  // The set lets a value covered by two spans count once.
  for (const SecretSpan& span : find_secret_values(text)) found.insert(text.substr(span.begin, span.end - span.begin));
  EXPECT_TRUE(found.count("Sq1pw9"));
  EXPECT_TRUE(found.count("Cs1pw9"));
  // An assignment counts only when the path marks the text as a dotenv file, and
  // find_secret_values receives no path.
  EXPECT_FALSE(found.count("dotenv1"));
}

TEST(PlainSecrets, CredentialKeyWords) {
  // The word must end the key and start at a boundary, and it comes back as written. In
  // `dbPassword` the capital letter is the boundary, so the answer is `Password`; `mypassword` has
  // none and gives an empty string. `PASSWORD_HINT` and `token2` give an empty string because
  // something follows the word.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DB_PASSWORD", "PASSWORD"},         {"dbPassword", "Password"},  {"spring.datasource.password", "password"},
      {"x-api-key", "api-key"},            {"CLIENT_SECRET", "CLIENT_SECRET"}, {"access_token", "access_token"},
      {"mypassword", ""},                  {"PASSWORD_HINT", ""},       {"token2", ""},
      {"password_min_length", ""},         {"token_expiry", ""},        {"passwordPolicy", ""},
  };
  for (const auto& [key, word] : cases) EXPECT_EQ(credential_key_word(key), word) << key;
}

}  // namespace
}  // namespace tolvar::governance
