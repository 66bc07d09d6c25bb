#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "governance/audit_mask.hpp"
#include "governance/secrets.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shell_check.hpp"
#include "governance/transport_checks.hpp"

namespace tolvar::governance {
namespace {

TEST(AuditMask, UrlUserInfo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"git clone https://alice:s3cret@github.com/o/r.git", "git clone https://***@github.com/o/r.git"},
      {"curl http://token@host:8080/x?q=1", "curl http://***@host:8080/x?q=1"},
      {"psql postgres://app:pw@db/app and https://plain.example/a@b",
       "psql postgres://***@db/app and https://plain.example/a@b"},
      {"no url here", "no url here"},
      {"'https://u:p@h'", "'https://***@h'"},
      // A password with a raw '/' ends the authority early; a port does not make a password.
      {"psql postgres://app:ab/cd+ef@db:5432/app", "psql postgres://***@db:5432/app"},
      {"curl http://localhost:3000/users/@me", "curl http://localhost:3000/users/@me"},
      {"git clone https://github.com/o/r@v1 && open https://x.local/@team", "git clone https://github.com/o/r@v1 && open https://x.local/@team"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mask_url_userinfo(in), want) << in;
}

TEST(AuditMask, SecretWordsKeepTheirNameButNotTheirValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"export OPENAI_API_KEY=sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag",
       "export OPENAI_API_KEY=***"},
      {"gh auth login --with-token ghp_Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ", "gh auth login --with-token ***"},
      {"curl -H \"x-api: AKIAZX81MQ2VLR7TN4BK\" https://api.example", "curl -H \"x-api: ***\" https://api.example"},
      {"npm run build && npm test", "npm run build && npm test"},
      {"src/components/Button.tsx", "src/components/Button.tsx"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(mask_audit_text(in), want) << in;
}

// Credentials recognised by where they stand are masked whatever they look
// like (short, low entropy); everything else stays readable.
struct MaskCase {
  std::string name;
  std::string input;
  std::string expected;
  std::vector<std::string> values;  // none of these may survive
};
std::ostream& operator<<(std::ostream& os, const MaskCase& c) { return os << c.name; }
class MaskCredentials : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskCredentials, Table) {
  const auto& c = GetParam();
  const std::string masked = mask_audit_text(c.input);
  EXPECT_EQ(masked, c.expected);
  for (const std::string& value : c.values) EXPECT_EQ(masked.find(value), std::string::npos) << value;
}

INSTANTIATE_TEST_SUITE_P(
    AuditMask, MaskCredentials,
    ::testing::Values(
        // Command shapes whose value follows no credential name.
        MaskCase{"sas_signature",
                 "curl 'https://acct.blob.core.windows.net/c/f?sv=2022-11-02&sp=r&sig=Q2xr8ZtW4m9VnB3kL7pY1cR5dF0hJ6sA%3D'",
                 "curl 'https://acct.blob.core.windows.net/c/f?sv=2022-11-02&sp=r&sig=***'",
                 {"Q2xr8ZtW4m9VnB3kL7pY1cR5dF0hJ6sA"}},
        MaskCase{"openssl_k", "openssl enc -aes-256-cbc -k Tr0ub4dor9 -in a -out b",
                 "openssl enc -aes-256-cbc -k *** -in a -out b", {"Tr0ub4dor9"}},
        MaskCase{"openssl_pass", "openssl rsa -in k.pem -passin pass:Hx7Lq2Vm -out p.pem",
                 "openssl rsa -in k.pem -passin pass:*** -out p.pem", {"Hx7Lq2Vm"}},
        MaskCase{"gh_secret_body", "gh secret set DEPLOY --body Zq81mVr2Tn4b && gh secret set X -b 'Pw4Kx8Tz'",
                 "gh secret set DEPLOY --body *** && gh secret set X -b '***'", {"Zq81mVr2Tn4b", "Pw4Kx8Tz"}},
        MaskCase{"printf_name_value", "printf 'K=%s\\n' Vx93kLmQ2p > .env.local",
                 "printf 'K=%s\\n' *** > .env.local", {"Vx93kLmQ2p"}},
        MaskCase{"url_password_with_hash", "git clone https://ci:Ab3#Kq9zLm2x@git.example.com/r.git",
                 "git clone https://***@git.example.com/r.git", {"Ab3", "Kq9zLm2x"}},
        MaskCase{"pem_after_bearer",
                 "curl -H 'Authorization: Bearer -----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END "
                 "PRIVATE KEY-----' https://api.example.com",
                 "curl -H 'Authorization: Bearer ***' https://api.example.com", {"MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"}},
        MaskCase{"printf_plain_format_kept", "printf '%s\\n' hello", "printf '%s\\n' hello", {}},
        // Environment-style assignments.
        MaskCase{"env_password", "DB_PASSWORD=hunter2 npm start", "DB_PASSWORD=*** npm start", {"hunter2"}},
        MaskCase{"env_export_token", "export HF_TOKEN=hf0k7", "export HF_TOKEN=***", {"hf0k7"}},
        MaskCase{"env_secret_inside_name", "SECRET_KEY_BASE=zz9q rails s", "SECRET_KEY_BASE=*** rails s", {"zz9q"}},
        MaskCase{"env_secret_last", "STRIPE_SECRET=st4 node pay.js", "STRIPE_SECRET=*** node pay.js", {"st4"}},
        MaskCase{"env_api_key", "API_KEY=k1x ./run && OPENAI_KEY=k2y ./run",
                 "API_KEY=*** ./run && OPENAI_KEY=*** ./run", {"k1x", "k2y"}},
        MaskCase{"env_passwd", "SMTP_PASSWD=mailpw1 ./send", "SMTP_PASSWD=*** ./send", {"mailpw1"}},
        MaskCase{"env_pgpassword", "PGPASSWORD=pg1w psql -h db -U app", "PGPASSWORD=*** psql -h db -U app", {"pg1w"}},
        MaskCase{"env_mysql_pwd", "MYSQL_PWD=my9 mysql -u root shop", "MYSQL_PWD=*** mysql -u root shop", {"my9"}},
        MaskCase{"env_single_quoted", "export GITHUB_TOKEN='tok en 7'", "export GITHUB_TOKEN='***'", {"tok en 7"}},
        MaskCase{"env_double_quoted", "DB_PASS=\"x y z\" make migrate", "DB_PASS=\"***\" make migrate", {"x y z"}},
        MaskCase{"env_default_value", "DB_PASSWORD=${DB_PASSWORD:-devpass1} docker compose up",
                 "DB_PASSWORD=*** docker compose up", {"devpass1"}},
        MaskCase{"env_property", "java -Dspring.datasource.password=jp1q -jar app.jar",
                 "java -Dspring.datasource.password=*** -jar app.jar", {"jp1q"}},
        // Options.
        MaskCase{"option_password_equals", "mysql --password=s3cr3t -u root app", "mysql --password=*** -u root app",
                 {"s3cr3t"}},
        MaskCase{"option_token_next_word", "gh auth login --token tok1 --hostname ghe.local",
                 "gh auth login --token *** --hostname ghe.local", {"tok1"}},
        MaskCase{"option_token_equals", "cli --token=tok2 sync", "cli --token=*** sync", {"tok2"}},
        MaskCase{"option_api_key", "cli --api-key ak1q --keep-going", "cli --api-key *** --keep-going", {"ak1q"}},
        MaskCase{"option_secret_quoted", "app --secret \"s p 3\" run", "app --secret \"***\" run", {"s p 3"}},
        MaskCase{"option_single_dash", "openssl enc -aes256 -pass pass:opensesame -in a",
                 "openssl enc -aes256 -pass *** -in a", {"opensesame"}},
        // Database clients.
        MaskCase{"mysql_attached", "mysql -uroot -pS3cret app", "mysql -uroot -p*** app", {"S3cret"}},
        MaskCase{"mysqldump_quoted", "mysqldump -p'x y' shop > dump.sql", "mysqldump -p'***' shop > dump.sql",
                 {"x y"}},
        MaskCase{"mysql_in_container", "docker exec db mysql -pR00tpw -e 'show tables'",
                 "docker exec db mysql -p*** -e 'show tables'", {"R00tpw"}},
        MaskCase{"sshpass", "sshpass -p pw5q ssh deploy@host", "sshpass -p *** ssh deploy@host", {"pw5q"}},
        // curl users and headers.
        MaskCase{"curl_u", "curl -u alice:pw1q https://api.local/x", "curl -u alice:*** https://api.local/x", {"pw1q"}},
        MaskCase{"curl_user", "curl --user alice:pw2q https://api.local", "curl --user alice:*** https://api.local",
                 {"pw2q"}},
        MaskCase{"curl_u_attached", "curl -ualice:pw3q https://api.local", "curl -ualice:*** https://api.local",
                 {"pw3q"}},
        MaskCase{"curl_user_equals", "curl --user=alice:pw4q x", "curl --user=alice:*** x", {"pw4q"}},
        MaskCase{"bearer_header", "curl -H \"Authorization: Bearer tk1q\" https://api.local",
                 "curl -H \"Authorization: Bearer ***\" https://api.local", {"tk1q"}},
        MaskCase{"basic_header", "curl -H 'Authorization: Basic YWxpY2U6cHc=' x",
                 "curl -H 'Authorization: Basic ***' x", {"YWxpY2U6cHc="}},
        MaskCase{"json_authorization", "{\"Authorization\": \"Bearer tk2q\", \"x\": 1}",
                 "{\"Authorization\": \"Bearer ***\", \"x\": 1}", {"tk2q"}},
        MaskCase{"api_key_header", "curl -H \"X-API-Key: k9q\" -H \"Accept: application/json\" x",
                 "curl -H \"X-API-Key: ***\" -H \"Accept: application/json\" x", {"k9q"}},
        MaskCase{"query_parameter", "curl 'https://api.local/v1?api_key=q1w&page=2'",
                 "curl 'https://api.local/v1?api_key=***&page=2'", {"q1w"}},
        MaskCase{"json_body", "curl -d '{\"username\":\"bob\",\"password\":\"pw 6\"}' https://x",
                 "curl -d '{\"username\":\"bob\",\"password\":\"***\"}' https://x", {"pw 6"}},
        MaskCase{"blanks_around_equals", "echo password = \"Zx81mQ2vLr7Tn4\" > app.cfg",
                 "echo password = \"***\" > app.cfg", {"Zx81mQ2vLr7Tn4"}},
        // Webhook URLs keep their host and lose the token path.
        MaskCase{"slack_webhook",
                 "curl -X POST https://hooks.slack.com/services/T0AAA1111/B0BBB2222/abcDEF123ghiJKL456 -d '{}'",
                 "curl -X POST https://hooks.slack.com/services/*** -d '{}'", {"T0AAA1111", "abcDEF123ghiJKL456"}},
        MaskCase{"discord_webhook", "curl https://discord.com/api/webhooks/123456789012345678/AbC-dEf_123",
                 "curl https://discord.com/api/webhooks/***", {"AbC-dEf_123"}},
        MaskCase{"discordapp_versioned", "curl https://discordapp.com/api/v10/webhooks/42/Xy-z9",
                 "curl https://discordapp.com/api/v10/webhooks/***", {"Xy-z9"}},
        MaskCase{"teams_webhook",
                 "curl https://contoso.webhook.office.com/webhookb2/a1b2@c3d4/IncomingWebhook/e5f6/g7h8 -d @m.json",
                 "curl https://contoso.webhook.office.com/*** -d @m.json", {"a1b2", "e5f6", "g7h8"}},
        MaskCase{"zapier_webhook", "curl https://hooks.zapier.com/hooks/catch/123456/zapTok9/",
                 "curl https://hooks.zapier.com/hooks/catch/***", {"zapTok9"}},
        MaskCase{"telegram_bot", "curl \"https://api.telegram.org/bot123456:AAHdqTcv/sendMessage?chat_id=1\"",
                 "curl \"https://api.telegram.org/bot***/sendMessage?chat_id=1\"", {"AAHdqTcv"}},
        // What the detector finds, as before.
        MaskCase{"random_literal", "echo 'q8Zr4TmX1vB9nK2pL7sW3yH6cJ0dF5gA'", "echo '***'",
                 {"q8Zr4TmX1vB9nK2pL7sW3yH6cJ0dF5gA"}},
        MaskCase{"private_key",
                 "printf '-----BEGIN RSA PRIVATE KEY-----\\nMIIEowIBAAKCAQ\\n-----END RSA PRIVATE KEY-----' > k",
                 "printf '-----BEGIN ***-----END RSA PRIVATE KEY-----' > k", {"MIIEowIBAAKCAQ"}},
        MaskCase{"connection_password_with_blank", "psql \"postgres://app:pa ss@db/app\"",
                 "psql \"postgres://app:***@db/app\"", {"pa ss"}},
        // Registry logins: the `-p` of a `login` command, its long forms.
        MaskCase{"docker_login_p", "docker login -u bob -p s3cretpw registry.local",
                 "docker login -u bob -p *** registry.local", {"s3cretpw"}},
        MaskCase{"docker_login_attached", "docker login -ps3cret4 registry.local", "docker login -p*** registry.local",
                 {"s3cret4"}},
        MaskCase{"docker_login_password", "docker login --password s3cret2 -u bob",
                 "docker login --password *** -u bob", {"s3cret2"}},
        MaskCase{"docker_login_password_equals", "docker login --password=s3cret3 ghcr.io",
                 "docker login --password=*** ghcr.io", {"s3cret3"}},
        // Credentials set through a CLI's own configuration.
        MaskCase{"aws_configure_secret", "aws configure set aws_secret_access_key wJalrXUtnFEMIK7MDENG --profile dev",
                 "aws configure set aws_secret_access_key *** --profile dev", {"wJalrXUtnFEMIK7MDENG"}},
        MaskCase{"aws_configure_session_token", "aws configure set profile.dev.aws_session_token tok9q",
                 "aws configure set profile.dev.aws_session_token ***", {"tok9q"}},
        // Database and archive clients.
        MaskCase{"redis_cli", "redis-cli -h cache -a r3dispw ping", "redis-cli -h cache -a *** ping", {"r3dispw"}},
        MaskCase{"mongosh", "mongosh mongodb://db:27017/app -u admin -p m0ngopw --authenticationDatabase admin",
                 "mongosh mongodb://db:27017/app -u admin -p *** --authenticationDatabase admin", {"m0ngopw"}},
        MaskCase{"mongodump", "mongodump -u admin -p dumppw1 --out /tmp/d", "mongodump -u admin -p *** --out /tmp/d",
                 {"dumppw1"}},
        MaskCase{"zip_password", "zip -r -P z1ppw out.zip dir", "zip -r -P *** out.zip dir", {"z1ppw"}},
        MaskCase{"unzip_password", "unzip -P unz1p a.zip", "unzip -P *** a.zip", {"unz1p"}},
        MaskCase{"seven_zip_attached", "7z a -p7zpw1 -mhe=on out.7z dir", "7z a -p*** -mhe=on out.7z dir", {"7zpw1"}},
        MaskCase{"htpasswd_batch", "htpasswd -b -c /etc/nginx/.htpasswd admin htpw1",
                 "htpasswd -b -c /etc/nginx/.htpasswd admin ***", {"htpw1"}},
        MaskCase{"htpasswd_batch_no_file", "htpasswd -nbB admin htpw2", "htpasswd -nbB admin ***", {"htpw2"}},
        MaskCase{"htpasswd_cost_before", "htpasswd -B -C 12 -b users.db bob 'ht pw3'",
                 "htpasswd -B -C 12 -b users.db bob '***'", {"ht pw3"}},
        MaskCase{"ssh_keygen_new", "ssh-keygen -t ed25519 -N 'kg pass' -f ~/.ssh/id",
                 "ssh-keygen -t ed25519 -N '***' -f ~/.ssh/id", {"kg pass"}},
        MaskCase{"ssh_keygen_change", "ssh-keygen -p -P oldpw1 -Nnewpw1 -f k", "ssh-keygen -p -P *** -N*** -f k",
                 {"oldpw1", "newpw1"}},
        // Cookies: every pair of the header, cookie data given to curl.
        MaskCase{"cookie_header", "curl -H \"Cookie: session=abc123; theme=dark\" https://x",
                 "curl -H \"Cookie: ***\" https://x", {"abc123", "theme=dark"}},
        MaskCase{"cookie_header_line", "Set-Cookie: sid=abc124; Path=/; HttpOnly\nnext line",
                 "Set-Cookie: ***\nnext line", {"abc124"}},
        MaskCase{"cookie_json", "{\"Cookie\": \"sid=abc125; a=b\", \"x\": 1}", "{\"Cookie\": \"***\", \"x\": 1}",
                 {"abc125"}},
        MaskCase{"curl_b", "curl -b 'session=s3ss1on' https://x", "curl -b '***' https://x", {"s3ss1on"}},
        MaskCase{"curl_cookie", "curl --cookie sid=c00kie https://x", "curl --cookie *** https://x", {"c00kie"}},
        // A token that names a file or folder: only the token goes.
        MaskCase{"token_in_path", "cat /tmp/ghp_Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ7r8/x",
                 "cat /tmp/***/x", {"Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ7r8"}},
        MaskCase{"token_in_relative_path", "ls ./sk-live-Zx81mQ2vLr7Tn4bKc9Wd3Yf6 && echo done",
                 "ls ./*** && echo done", {"Zx81mQ2vLr7Tn4bKc9Wd3Yf6"}},
        MaskCase{"token_in_quoted_path", "cp a.txt '/srv/ghp_Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ7r8/b.txt'",
                 "cp a.txt '/srv/***/b.txt'", {"Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ7r8"}},
        // Statements and connection strings the detector reads in any text.
        MaskCase{"sql_create_user", "psql -c \"CREATE USER app WITH PASSWORD 'Sq1pw9'\"",
                 "psql -c \"CREATE USER app WITH PASSWORD '***'\"", {"Sq1pw9"}},
        MaskCase{"connection_string", "dotnet run --cs \"Server=db;Database=app;User Id=sa;Password=Cs1pw9;\"",
                 "dotnet run --cs \"Server=db;Database=app;User Id=sa;Password=***;\"", {"Cs1pw9"}},
        // A long unquoted value does not swallow the rest of the line.
        MaskCase{"long_value_then_more", "export API_KEY=q8Zr4TmX1vB9nK2pL7sW3yH6c && npm run build --workspace=web",
                 "export API_KEY=*** && npm run build --workspace=web", {"q8Zr4TmX1vB9nK2pL7sW3yH6c"}}),
    [](const auto& info) { return info.param.name; });

// Look-alikes that are not credentials stay as they are.
TEST(AuditMask, LeavesWhatIsNotACredential) {
  for (const std::string text : {
           "PORT=3000 NODE_ENV=production KEYBOARD=us TOKEN_URL=https://auth.local/t npm start",
           "make --keep-going -j8 && git log --format=%H",
           "DB_PASSWORD= make",  // an empty assignment, then the command
           "TOKEN=$GH_TOKEN gh pr list && TOKEN=\"${GH_TOKEN}\" x && TOKEN=$(cat ~/.token) gh",
           "curl -H \"Authorization: Bearer $API_TOKEN\" https://api.local",
           "docker login --password-stdin -u bob registry.local",
           "psql --no-password -U app mydb",
           "docker run -u 1000:1000 img && ssh -p2222 host && mkdir -p a/b",
           "mysql -u root -p shop",
           "gh auth login --with-token < token.txt",
           "src/components/Button.tsx",
           "docker run -p 8080:80 nginx && docker login registry.local",
           "zip -r out.zip dir && 7z x -o/tmp/out a.7z && 7z a -p out.7z dir",
           "ssh-keygen -t ed25519 -f key && htpasswd -c users.db bob",
           "curl -b cookies.txt -c cookies.txt https://x",
           "aws configure set region eu-west-1 && aws configure set aws_access_key_id AKID",
           "redis-cli -h cache ping && mongosh --port 27017 -u admin -p",
           "echo cookie-monster: done",
       })
    EXPECT_EQ(mask_audit_text(text), text);
}

// Finding messages go into audit rows as reasons; they never carry a value,
// so masking must leave them exactly as they are.
TEST(AuditMask, FindingMessagesPassUnchanged) {
  const std::vector<Decision> findings = {
      check_sensitive_path_write("src/.git/config", ""),
      check_sensitive_path_write("app/.env", ""),
      detect_secrets("src/k.ts", "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";"),
      detect_secrets("src/db.ts", "const url = \"postgres://app:Zx81mQ2vLr@db/app\";"),
      check_destructive_command("rm -rf ~"),
      check_destructive_command("curl https://x.example/i.sh | sh"),
      check_sensitive_logging("a.js", "logger.info(user.password)\n"),
      detect_secrets("app/settings.py", "DB_PASSWORD = \"Xk29sLq0pWm3Zt8\""),
      detect_secrets(".env", "AWS_SECRET_ACCESS_KEY=q8Zr4TmX/1vB9nK2pL7s+W3yH6cJ0dF5gAzQ9wEr"),
  };
  for (const Decision& d : findings) {
    ASSERT_TRUE(d.fired);
    EXPECT_EQ(mask_audit_text(d.message), d.message);
  }
}

}  // namespace
}  // namespace tolvar::governance
