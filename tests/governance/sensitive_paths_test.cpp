#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draws.hpp"
#include "governance/sensitive_paths.hpp"

namespace tolvar::governance {
namespace {

const std::string kGap(22, ' ');

std::string dir_message(std::string_view path, std::string_view segment) {
  return "Tolvar: write to sensitive path `" + std::string(path) + "` blocked (QK-SEC-001)." + kGap +
         "A parent segment (`" + std::string(segment) + "`) holds version-control internals, secrets," + kGap +
         "or toolchain config \xE2\x80\x94 overwriting it can corrupt the repo or leak" + kGap +
         "credentials. If this is intentional, exclude this path from the" + kGap +
         "governance hook or run the host outside Tolvar's supervision.";
}

std::string file_message(std::string_view path, std::string_view name) {
  return "Tolvar: write to sensitive file `" + std::string(path) + "` blocked (QK-SEC-001). `" + std::string(name) +
         "` typically holds secrets, credentials, or toolchain config." + kGap +
         "If this is intentional and not a real secret, rename the file or" + kGap +
         "exclude it from the governance hook.";
}

TEST(SensitivePathWrite, DirectorySegments) {
  const std::vector<std::pair<std::string, std::string>> fire = {
      {"src/.git/config", ".git"},
      {".git/hooks/pre-commit", ".git"},
      {"C:\\Work\\App\\.SSH\\known_hosts", ".ssh"},
      {".vscode", ".vscode"},
      {"infra/.aws", ".aws"},
      {"/home/u/p/.claude/settings.json", ".claude"},
  };
  for (const auto& [path, segment] : fire) {
    const Decision d = check_sensitive_path_write(path, "");
    EXPECT_TRUE(d.fired) << path;
    EXPECT_EQ(d.clause, "QK-SEC-001");
    EXPECT_EQ(d.message, dir_message(path, segment));
  }
}

TEST(SensitivePathWrite, FileNames) {
  const std::vector<std::pair<std::string, std::string>> fire = {
      {".env", ".env"},          {"app/.env", ".env"},         {"APP/.ENV", ".env"},
      {"config/.env.local", ".env.local"}, {".tolvarrc", ".tolvarrc"}, {"keys/id_rsa", "id_rsa"},
      {"keys/ID_ED25519", "id_ed25519"},   {"gcp\\service-account.json", "service-account.json"},
  };
  for (const auto& [path, name] : fire) {
    const Decision d = check_sensitive_path_write(path, "");
    EXPECT_TRUE(d.fired) << path;
    EXPECT_EQ(d.message, file_message(path, name));
  }
  for (std::string_view path : {".github/workflows/ci.yml", "src/.gitignore", "my.env", ".environment",
                                "docs/credentials.md", "keys/id_rsa.pub", ""})
    EXPECT_FALSE(check_sensitive_path_write(path, "").fired) << path;
}

// Against a plain reading of the rule: the first segment (cut at either
// slash) that is a sensitive folder, ignoring ASCII case, else the first
// sensitive name the path ends in after a slash or as a whole. Paths are
// put together from those names, look-alikes and pieces of them.
TEST(SensitivePathWrite, AgreesWithAPlainReadingOfEveryPath) {
  const std::vector<std::string> dirs = {".git", ".ssh", ".aws", ".claude", ".vscode"};
  const std::vector<std::string> files = {".env", ".env.local", ".env.production", ".env.development", ".tolvarrc",
                                          "credentials", "credentials.json", "service-account.json", ".npmrc",
                                          ".netrc", ".pypirc", "id_rsa", "id_ed25519", "id_ecdsa"};
  std::vector<std::string> pieces = {"src", ".", "..", "", "x.env", "git", ".gitx", "my.env", ".Env", ".GIT",
                                     "ID_RSA", "Credentials.JSON", "\xc3\xa9", ".e\xc3\xa9"};
  pieces.insert(pieces.end(), dirs.begin(), dirs.end());
  pieces.insert(pieces.end(), files.begin(), files.end());
  const auto folded = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  };
  testing::Draws draws(1717);
  for (int round = 0; round < 4000; ++round) {
    std::string path;
    for (std::size_t n = draws.below(4); n > 0; --n) {
      std::string segment = pieces[draws.below(pieces.size())];
      if (draws.below(3) == 0)
        for (char& c : segment)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      path += segment;
      if (n > 1 || draws.below(4) == 0) path += draws.below(2) == 0 ? '/' : '\\';
    }
    std::string dir_hit;
    std::string file_hit;
    std::string_view rest = path;
    for (;;) {
      const std::size_t cut = rest.find_first_of("/\\");
      const std::string segment = folded(rest.substr(0, cut));
      for (const std::string& dir : dirs)
        if (dir_hit.empty() && segment == dir) dir_hit = dir;
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
    const std::string last = folded(std::string_view(path).substr(path.find_last_of("/\\") + 1));
    for (const std::string& name : files)
      if (file_hit.empty() && last == name) file_hit = name;
    const Decision d = check_sensitive_path_write(path, "");
    if (!dir_hit.empty()) {
      EXPECT_EQ(d.message, dir_message(path, dir_hit)) << path;
    } else if (!file_hit.empty()) {
      EXPECT_EQ(d.message, file_message(path, file_hit)) << path;
    } else {
      EXPECT_FALSE(d.fired) << path;
    }
  }
}

TEST(GovernanceFileWrite, ProtectsPolicyTrustAndAuditTrail) {
  for (std::string_view path : {".tolvar/rules.toml", "/work/p/.tolvar/trust.json", ".tolvar/audit/tool-calls.jsonl",
                                ".tolvar/audit", "sub/../.tolvar/./rules.toml", ".TOLVAR\\Audit\\x.json",
                                ".tolvar/audit/nested/deeper.ts"}) {
    const Decision d = check_governance_file_write(path, "");
    EXPECT_TRUE(d.fired) << path;
    EXPECT_EQ(d.clause, "QK-SEC-001");
    EXPECT_TRUE(d.message.starts_with("Tolvar: write to governance file `" + std::string(path) + "` blocked"));
  }
  for (std::string_view path : {".tolvar/plan.json", ".tolvar/rules.toml.bak", "docs/rules.toml",
                                ".tolvar/changes/a.md", "audit/x.json", ".tolvar/rules.toml/x"})
    EXPECT_FALSE(check_governance_file_write(path, "").fired) << path;
}

TEST(PreWriteFloor, OrderAndPolicyIndependence) {
  const std::string secret = "const key = \"sk-proj-Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5Ag\";\n";
  // The sensitive path wins over the secret in the content.
  const Decision both = pre_write_floor_decision("src/.git/x.ts", secret);
  EXPECT_TRUE(both.fired);
  EXPECT_EQ(both.message, dir_message("src/.git/x.ts", ".git"));
  // The detector judges any file type, not only source files.
  const Decision makefile = pre_write_floor_decision("Makefile", "TOKEN := ghp_Zx81mQ2vLr7Tn4bKc9Wd3Yf6Hs0Jp5AgQ\n");
  EXPECT_TRUE(makefile.fired);
  EXPECT_EQ(makefile.clause, "QK-SEC-003");
  EXPECT_TRUE(pre_write_floor_decision(".tolvar/rules.toml", "[disabled]\nclauses = [\"QK-SEC-003\"]\n").fired);
  EXPECT_FALSE(pre_write_floor_decision("src/app.ts", "export const answer = 42;\n").fired);
}

}  // namespace
}  // namespace tolvar::governance
