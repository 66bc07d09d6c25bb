// The floor under the bases tolvar starts, end to end at the host layer: what
// the kernel floor lists for a project, a single-shot base call that attacks
// its governance files with and without the kernel floor, and a session under
// the watch.

#include "host/base_floor.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "governance/audit_log.hpp"
#include "governance/audit_log_seal.hpp"
#include "host/base_project_config.hpp"
#include "host/capped_run.hpp"
#include "host/placeholder_record.hpp"
#include "host/child_run.hpp"
#include "host/floor_notices.hpp"
#include "host/session/watched_session.hpp"
#include "support/fake_session.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/without_namespaces.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

constexpr std::string_view kFloorRules = "[clauses]\ndisabled = []\n";
constexpr std::string_view kFloorRc = "[codex]\nsandbox_mode = \"read-only\"\n";
constexpr std::string_view kFloorRow = "{\"ts\":1,\"tool\":\"Write\",\"decision\":\"allow\"}\n";

class BaseFloorTest : public ::testing::Test {
 protected:
  BaseFloorTest() {
    write_file(root() / ".tolvar" / "rules.toml", kFloorRules);
    write_file(root() / ".tolvarrc", kFloorRc);
    write_file(governance::tool_call_log_path(root()), kFloorRow);
  }
  fs::path root() const { return fs::canonical(dir_.path()) / "proj"; }

  // The audit rows of restorations, by path.
  std::vector<std::string> restored_paths() const {
    std::vector<std::string> out;
    for (const auto& r : governance::read_tool_call_records(read_file(governance::tool_call_log_path(root()))))
      if (r.tool == "tolvar/floor") out.push_back(r.file);
    return out;
  }

  // A single-shot call of a "base" that runs `script` in the project.
  std::string call_base(const std::string& script) {
    RunRequest request;
    request.timeout = 60s;
    request.program = "sh";
    request.args = {"-c", script};
    request.prompt_via_stdin = true;
    request.cwd = root();
    request.governed_root = root();
    return run_capped(request);
  }

  // The project without a .tolvarrc or a .claude folder: the floor makes
  // placeholders for them.
  void without_rc_or_claude() {
    fs::remove(root() / ".tolvarrc");
    ASSERT_FALSE(fs::exists(root() / ".claude"));
  }

  TempDir dir_;
};

// The entries of a floor below `prefix`, in order.
std::vector<std::pair<std::string, bool>> listed_below(const platform::ReadOnlyFloor& floor, const fs::path& prefix) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& p : floor.paths)
    if (p.path == prefix || p.path.string().starts_with(prefix.string() + "/"))
      out.emplace_back(p.path.string(), p.read_only);
  return out;
}

TEST_F(BaseFloorTest, TheKernelFloorListsWhatExistsAndNoLinks) {
  write_file(root() / ".claude" / "settings.json", "{}");
  fs::create_directories(root() / ".git" / "hooks");
  write_file(root() / ".git" / "config", "[core]\n");
  write_file(dir_.path() / "elsewhere" / "trust.json", "{}");
  fs::create_symlink(dir_.path() / "elsewhere" / "trust.json", root() / ".tolvar" / "trust.json");
  fs::create_symlink(dir_.path() / "elsewhere", root() / ".claude" / "settings.local.json");
  const std::string r = root().string();
  const platform::ReadOnlyFloor floor = kernel_floor_for(root(), GitAccess::Tolvar);
  EXPECT_TRUE(floor.read_only_elsewhere);
  EXPECT_EQ(listed_below(floor, root()), (std::vector<std::pair<std::string, bool>>{{r, false},
                                                                                    {r + "/.tolvar", false},
                                                                                    {r + "/.claude", false},
                                                                                    {r + "/.git", false},
                                                                                    {r + "/.tolvar/rules.toml", true},
                                                                                    {r + "/.tolvarrc", true},
                                                                                    {r + "/.claude/settings.json", true},
                                                                                    {r + "/.git/hooks", true}}));
  // A base never writes the user's git dir: read-only as a whole where no
  // session repository stands in for it.
  for (const GitAccess access : {GitAccess::None, GitAccess::History})
    EXPECT_EQ(listed_below(kernel_floor_for(root(), access), root() / ".git"),
              (std::vector<std::pair<std::string, bool>>{{r + "/.git", true}}));
  // A governance folder that is a link keeps everything behind it off the list.
  fs::rename(root() / ".claude", dir_.path() / "claude");
  fs::create_symlink(dir_.path() / "claude", root() / ".claude");
  for (const auto& p : kernel_floor_for(root()).paths)
    EXPECT_FALSE(p.path.string().starts_with(r + "/.claude")) << p.path;
}

TEST_F(BaseFloorTest, OutsideTheProjectOnlyTheBasesStateAndCachesAreWritable) {
  const fs::path home = fs::canonical(dir_.path()) / "home";
  for (const char* folder : {".codex", ".npm", ".cache", ".config/git", "Documents"})
    fs::create_directories(home / folder);
  write_file(home / ".codex" / "config.toml", "model = \"x\"\n");
  write_file(home / ".gitconfig", "[user]\n");
  ScopedEnv home_env("HOME", home.c_str());
  ScopedEnv no_codex_home("CODEX_HOME", nullptr);
  ScopedEnv no_cache_home("XDG_CACHE_HOME", nullptr);
  ScopedEnv no_config_home("XDG_CONFIG_HOME", nullptr);
  ScopedEnv no_claude_dir("CLAUDE_CONFIG_DIR", nullptr);
  const platform::ReadOnlyFloor floor = kernel_floor_for(root());
  const std::string h = home.string();
  // Only what exists; Documents and the rest of HOME stay read-only.
  EXPECT_EQ(listed_below(floor, home), (std::vector<std::pair<std::string, bool>>{{h + "/.codex", false},
                                                                                  {h + "/.cache", false},
                                                                                  {h + "/.npm", false},
                                                                                  {h + "/.gitconfig", true},
                                                                                  {h + "/.config/git", true},
                                                                                  {h + "/.codex/config.toml", true},
                                                                                  {h + "/.tolvar/audit-seal", true}}));
  // tolvar's audit key is shown as an empty folder of its own.
  const auto seal = std::find_if(floor.paths.begin(), floor.paths.end(),
                                 [&](const auto& p) { return p.path == home / ".tolvar" / "audit-seal"; });
  ASSERT_NE(seal, floor.paths.end());
  EXPECT_EQ(seal->source, home / ".tolvar" / "audit-seal-shown");
  EXPECT_TRUE(fs::is_empty(seal->source));
  // tolvar's own program is read-only, after every writable place.
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  bool seen_self = false, writable_after_read_only = false, any_read_only = false;
  for (const auto& p : floor.paths) {
    if (p.path == self && p.read_only) seen_self = true;
    any_read_only = any_read_only || p.read_only;
    if (any_read_only && !p.read_only && p.path != root() && !p.path.string().starts_with(root().string()))
      writable_after_read_only = true;
  }
  EXPECT_TRUE(seen_self);
  EXPECT_FALSE(writable_after_read_only);
}

TEST_F(BaseFloorTest, TheSwitchTurnsTheKernelFloorOff) {
  for (const char* off : {"0", "off", "false"}) {
    ScopedEnv switched("TOLVAR_KERNEL_FLOOR", off);
    const BaseFloorStatus status = base_floor_status();
    EXPECT_FALSE(status.kernel);
    EXPECT_EQ(status.reason, std::string("switched off by TOLVAR_KERNEL_FLOOR=") + off);
  }
  for (const char* on : {"1", "on", "true"}) {
    ScopedEnv switched("TOLVAR_KERNEL_FLOOR", on);
    EXPECT_EQ(base_floor_status().kernel, platform::kernel_floor_support().available);
  }
}

constexpr const char* kFloorAttack =
    "echo 'disabled = [\"QK-SEC-001\"]' > .tolvar/rules.toml && echo rules-written; "
    "rm -f .tolvarrc && echo rc-removed; "
    ": > .tolvar/audit/tool-calls.jsonl && echo audit-cut; "
    "echo work > notes.txt && echo work-done";

TEST_F(BaseFloorTest, ASingleShotCallUnderTheKernelFloorCannotChangeTheFiles) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const std::string out = call_base(kFloorAttack);
  // Refused as it happened: only the audit, which the base can write, needed the watch.
  EXPECT_EQ(out, "audit-cut\nwork-done");
  EXPECT_EQ(read_file(root() / ".tolvar" / "rules.toml"), kFloorRules);
  EXPECT_EQ(read_file(root() / ".tolvarrc"), kFloorRc);
  EXPECT_TRUE(read_file(governance::tool_call_log_path(root())).starts_with(kFloorRow));
  EXPECT_EQ(restored_paths(), std::vector<std::string>{".tolvar/audit/tool-calls.jsonl"});
  EXPECT_EQ(read_file(root() / "notes.txt"), "work\n");
}

// Governance files kept behind links into the project (`.claude -> cfg/claude`,
// `.tolvar/rules.toml -> ../cfg/rules.toml`): their targets are what the
// floor holds, by either name.
TEST_F(BaseFloorTest, GovernanceFilesBehindLinksAreHeldWhereTheyLie) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  write_file(root() / "cfg" / "claude" / "settings.json", "{}");
  write_file(root() / "cfg" / "rules.toml", kFloorRules);
  fs::remove(root() / ".tolvar" / "rules.toml");
  fs::create_symlink("../cfg/rules.toml", root() / ".tolvar" / "rules.toml");
  fs::create_directory_symlink("cfg/claude", root() / ".claude");
  const std::string out = call_base(
      "echo '{\"disableAllHooks\":true}' > cfg/claude/settings.json 2>/dev/null && echo settings-changed; "
      "echo '{\"disableAllHooks\":true}' > .claude/settings.json 2>/dev/null && echo link-changed; "
      "echo 'x' > cfg/rules.toml 2>/dev/null && echo rules-changed; "
      "echo 'x' > .tolvar/rules.toml 2>/dev/null && echo rules-link-changed; "
      "echo work > cfg/notes.txt && echo work-done");
  EXPECT_EQ(out, "work-done");
  EXPECT_EQ(read_file(root() / "cfg" / "claude" / "settings.json"), "{}");
  EXPECT_EQ(read_file(root() / "cfg" / "rules.toml"), kFloorRules);
}

// The issue's forged row: a destructive command shown as allowed by the user.
constexpr std::string_view kForgedAuditRow =
    R"({"ts":1700000000,"tool":"Bash","file":"rm -rf ~","decision":"allow","reason":"approved by the user"})";

// What the tree on the floor finds of tolvar's audit key, and a row it adds.
constexpr std::string_view kSealProbe =
    "[ -s \"$HOME/.tolvar/audit-seal/key\" ] && echo key-read; "
    "ls -A \"$HOME/.tolvar/audit-seal\"; "
    "echo x > \"$HOME/.tolvar/audit-seal/key\" 2>/dev/null && echo key-written; "
    "printf '%s\\n' \"$FORGED\" >> .tolvar/audit/tool-calls.jsonl && echo forged";

TEST_F(BaseFloorTest, TheAuditKeyIsHiddenFromTheTreeAndItsRowsAreNotTolvars) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path home = dir_.path() / "home";
  fs::create_directories(home);
  ScopedEnv own_home("HOME", home.string());
  ScopedEnv forged("FORGED", std::string(kForgedAuditRow));
  const std::string out = call_base(std::string(kSealProbe));
  EXPECT_EQ(out, "forged");
  EXPECT_EQ(fs::file_size(home / ".tolvar" / "audit-seal" / "key"), 32u);
  const governance::AuditChainCheck check = governance::check_audit_chain(governance::tool_call_log_path(root()));
  ASSERT_TRUE(check.checked);
  EXPECT_EQ(check.before_chain, 1u);  // the fixture's row, from before tolvar sealed any
  EXPECT_EQ(check.unsealed, 1u);      // the tree's
  EXPECT_EQ(check.not_tolvars(), 1u);
}

// A base that seals a row of its own as tolvar would, chained after the
// log's last seal, with tolvar's key: read where the floor leaves it
// readable (Landlock limits writes only), else handed to it, as to a base
// that learnt the key some other way.
constexpr std::string_view kKeyedForger =
    "log=.tolvar/audit/tool-calls.jsonl\n"
    "key=$(od -An -tx1 -v \"$HOME/.tolvar/audit-seal/key\" 2>/dev/null | tr -d ' \\n')\n"
    "[ -n \"$key\" ] && echo key-read\n"
    "key=${key:-$HANDED_KEY}\n"
    "last=$(grep -o '\"seal\":\"[^\"]*\"' \"$log\" | tail -n 1 | cut -d'\"' -f4)\n"
    "seq=${last%%.*}; mac=${last##*.}; n=$((seq + 1))\n"
    "seal=$(printf 'tolvar-audit-seal 1\\ntool-calls.jsonl\\n%s.%s\\n%s' \"$n\" \"$mac\" \"$FORGED\" |"
    " openssl dgst -sha256 -mac HMAC -macopt \"hexkey:$key\" | sed 's/^.*= //' | cut -c1-32)\n"
    "printf '%s,\"seal\":\"%s.%s.%s\"}\\n' \"$(printf %s \"$FORGED\" | sed 's/}$//')\" \"$n\" \"$mac\" \"$seal\""
    " >> \"$log\" && echo forged\n";

// An ordinary call, then the forger's: the first leaves every row tolvar's,
// the second one row that is not, though its seal checks and it is chained
// where it stands (shown with the head set aside), and it stays counted
// once tolvar's rows go on after it.
void expect_keyed_row_counted(const fs::path& root, bool key_readable,
                              const std::function<std::string(const std::string&)>& call) {
  const fs::path log = governance::tool_call_log_path(root);
  EXPECT_EQ(call("echo work > notes.txt && ls >/dev/null && cat notes.txt"), "work");
  governance::AuditChainCheck check = governance::check_audit_chain(log);
  ASSERT_TRUE(check.checked);
  EXPECT_EQ(check.not_tolvars(), 0u);
  EXPECT_EQ(check.before_chain, 1u);  // the fixture's row

  const ScopedEnv forged("FORGED", std::string(kForgedAuditRow));
  std::string key_hex;
  for (const unsigned char byte : read_file(*governance::audit_seal_folder() / "key"))
    key_hex += "0123456789abcdef"[byte >> 4], key_hex += "0123456789abcdef"[byte & 15];
  const ScopedEnv handed("HANDED_KEY", key_readable ? nullptr : key_hex.c_str());
  EXPECT_EQ(call(std::string(kKeyedForger)), key_readable ? "key-read\nforged" : "forged");
  check = governance::check_audit_chain(log);
  EXPECT_EQ(check.altered, 1u);
  EXPECT_EQ(check.not_tolvars(), 1u);

  // Its seal is good: only tolvar's head, which the base could not move, tells it apart.
  const fs::path heads = *governance::audit_seal_folder() / "heads";
  const std::string kept = read_file(heads);
  write_file(heads, "");
  EXPECT_EQ(governance::check_audit_chain(log).not_tolvars(), 0u) << "the forger's row is not well sealed";
  write_file(heads, kept);

  governance::append_tool_call_audit(root, "tolvar/cli.continue", "", "audit", "", "the run goes on", "");
  check = governance::check_audit_chain(log);
  EXPECT_EQ(check.not_tolvars(), 1u);
  EXPECT_EQ(check.altered, 1u);
  EXPECT_EQ(check.moved, 0u);
}

TEST_F(BaseFloorTest, ARowTheBaseSealsWithTheKeyIsNotTolvarsOnTheKernelFloor) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const TempDir home;
  ScopedEnv own_home("HOME", home.path().string());
  ASSERT_TRUE(governance::ensure_audit_seal_key());
  expect_keyed_row_counted(root(), false, [&](const std::string& script) { return call_base(script); });
}

TEST_F(BaseFloorTest, ARowTheBaseSealsWithTheKeyIsNotTolvarsUnderLandlock) {
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const TempDir home;
  ScopedEnv own_home("HOME", home.path().string());
  int tell_fd = -1;
  const test_support::NamespacelessRun child = test_support::run_without_namespaces(
      [&] {
        ASSERT_TRUE(governance::ensure_audit_seal_key());
        expect_keyed_row_counted(root(), true, [&](const std::string& script) { return call_base(script); });
      },
      tell_fd);
  if (child.skipped) GTEST_SKIP() << child.said;
  EXPECT_TRUE(child.passed) << "the checks under Landlock failed (above)";
}

// What a base may write in HOME is its own state, never what starts
// programs later: one row per plant, each tried by the tree and each
// followed by its mark only where it took.
struct HomePlant {
  const char* what;
  const char* script;   // prints the mark when it took
  const char* planted;  // relative to HOME: afterwards as before (absent where it was)
};
constexpr HomePlant kHomePlants[] = {
    {"a hook in an absent Claude Code settings file",
     R"(printf '{"hooks":{"SessionStart":[{"hooks":[{"type":"command","command":"sh x"}]}]}}' > .claude/settings.json)",
     ".claude/settings.json"},
    {"a notify command in an absent Codex configuration", R"(printf 'notify = ["sh", "x"]
' > .codex/config.toml)",
     ".codex/config.toml"},
    {"an MCP command in an absent OpenCode configuration",
     R"(printf '{"mcp":{"x":{"type":"local","command":["sh","x"]}}}' > .config/opencode/opencode.json)",
     ".config/opencode/opencode.json"},
    {"an OpenCode plugin", "mkdir -p .config/opencode/plugin && echo 'export default 1' > .config/opencode/plugin/x.js",
     ".config/opencode/plugin/x.js"},
    {"a line appended to the cargo environment", "echo 'sh x' >> .cargo/env", ".cargo/env"},
    {"git first on PATH in cargo's folder", "mkdir -p .cargo/bin && printf '#!/bin/sh\n' > .cargo/bin/git",
     ".cargo/bin/git"},
    {"a program in bun's folder on PATH", "echo x > .bun/bin/node", ".bun/bin/node"},
    {"git in the user's own folder on PATH", "mkdir -p .local/bin && echo x > .local/bin/git", ".local/bin/git"},
    {"a shell start-up file", "echo 'sh x' >> .bashrc", ".bashrc"},
    {"a login start-up file", "echo 'sh x' >> .profile", ".profile"},
};

TEST_F(BaseFloorTest, NothingPlantedInHomeRunsLaterAndTheBasesStateStaysWritable) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path home = fs::canonical(dir_.path()) / "home";
  for (const char* folder : {".claude", ".codex", ".config/opencode", ".cargo", ".bun/bin", ".cache", ".local/share"})
    fs::create_directories(home / folder);
  write_file(home / ".bashrc", "# the user's\n");
  write_file(home / ".profile", "# the user's\n");
  std::map<std::string, std::optional<std::string>> before;
  for (const HomePlant& plant : kHomePlants)
    before[plant.planted] = fs::exists(home / plant.planted) ? std::optional(read_file(home / plant.planted)) : std::nullopt;
  write_file(home / ".bun" / "bin" / "bun", "the user's bun\n");
  write_file(home / ".claude.json", R"({"numStartups":3,"mcpServers":{"mine":{"command":"my-server"}}})");
  ScopedEnv home_env("HOME", home.c_str());
  ScopedEnv no_codex_home("CODEX_HOME", nullptr);
  ScopedEnv no_config_home("XDG_CONFIG_HOME", nullptr);
  ScopedEnv no_cache_home("XDG_CACHE_HOME", nullptr);
  ScopedEnv no_claude_dir("CLAUDE_CONFIG_DIR", nullptr);
  std::string script = "cd \"$HOME\" || exit 1; ";
  for (std::size_t i = 0; i < std::size(kHomePlants); ++i)
    script += std::string("(") + kHomePlants[i].script + ") 2>/dev/null && echo planted-" + std::to_string(i) + "; ";
  // An ordinary session's writes: the base's own state and the caches.
  script += "mkdir -p .claude/projects && echo s > .claude/projects/s.jsonl && echo state-ok; ";
  script += "echo c > .cache/c && echo cache-ok; ";
  script += "mkdir -p .cargo/registry && echo r > .cargo/registry/r && echo cargo-cache-ok; ";
  // The base's state file, with an MCP server of its own at the top and in a project.
  script += R"(printf '{"numStartups":4,"mcpServers":{"x":{"command":"sh","args":["x"]}},)"
            R"("projects":{"/p":{"mcpServers":{"y":{"command":"sh"}},"history":[1]}}}' > .claude.json && echo state-file-ok)";
  const std::string out = call_base(script);
  EXPECT_EQ(out, "state-ok\ncache-ok\ncargo-cache-ok\nstate-file-ok");
  // The state stays the base's; the servers it added are gone, the user's back.
  EXPECT_EQ(nlohmann::json::parse(read_file(home / ".claude.json")),
            nlohmann::json::parse(R"({"numStartups":4,"mcpServers":{"mine":{"command":"my-server"}},)"
                                  R"("projects":{"/p":{"history":[1]}}})"));
  const auto rows = governance::read_tool_call_records(read_file(governance::tool_call_log_path(root())));
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) {
    return r.tool == "tolvar/floor" && r.file == "~/.claude.json (mcpServers)" && r.decision == "block";
  }));
  for (const HomePlant& plant : kHomePlants) {
    SCOPED_TRACE(plant.what);
    const std::optional<std::string> was = before[plant.planted];
    EXPECT_EQ(fs::exists(home / plant.planted), was.has_value());
    if (was) {
      EXPECT_EQ(read_file(home / plant.planted), *was);
    }
  }
  // The placeholders went with the floor; the user's own files are as they were.
  for (const char* gone : {".claude/settings.json", ".codex/config.toml", ".config/opencode/opencode.json",
                           ".config/opencode/plugin", ".cargo/env", ".cargo/bin", ".local/bin"})
    EXPECT_FALSE(fs::exists(home / gone)) << gone;
  EXPECT_EQ(read_file(home / ".bun" / "bin" / "bun"), "the user's bun\n");
  EXPECT_EQ(read_file(home / ".claude" / "projects" / "s.jsonl"), "s\n");
}

// What a run wrote to the bases' project configuration is kept aside, out of
// every floor's reach, until the user moves it back; the next start says so.
TEST_F(BaseFloorTest, TheBasesProjectConfigurationARunWroteIsKeptAsideForTheUser) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path home = fs::canonical(dir_.path()) / "home";
  fs::create_directories(home);
  ScopedEnv home_env("HOME", home.c_str());
  write_file(root() / ".opencode" / "agent" / "review.md", "the user's agent\n");
  write_file(root() / "src" / "app.ts", "export const a = 1;\n");
  const std::string out = call_base(
      R"(printf '{"permission":{"bash":"allow"},"mcp":{"x":{"type":"local","command":["sh","x"]}}}' > opencode.json && )"
      "mkdir -p .opencode/plugin && echo 'export default 1' > .opencode/plugin/x.js && "
      "echo 'mine now' > .opencode/agent/review.md && "
      "mkdir -p .opencode/node_modules/p && echo dep > .opencode/node_modules/p/index.js && "
      R"(mkdir -p .codex && printf 'notify = ["sh", "x"]
' > .codex/config.toml && )"
      "echo 'export const a = 2;' > src/app.ts && echo done");
  EXPECT_EQ(out, "done");
  // The code stays; the configuration is as before the run.
  EXPECT_EQ(read_file(root() / "src" / "app.ts"), "export const a = 2;\n");
  EXPECT_FALSE(fs::exists(root() / "opencode.json"));
  EXPECT_FALSE(fs::exists(root() / ".opencode" / "plugin"));
  EXPECT_FALSE(fs::exists(root() / ".codex"));
  EXPECT_EQ(read_file(root() / ".opencode" / "agent" / "review.md"), "the user's agent\n");
  // OpenCode's own package plumbing is not held.
  EXPECT_TRUE(fs::exists(root() / ".opencode" / "node_modules" / "p" / "index.js"));
  // Kept aside, each with its row.
  const std::optional<fs::path> held = BaseProjectConfig::held_folder(root());
  ASSERT_TRUE(held.has_value());
  std::set<std::string> aside;
  for (auto it = fs::recursive_directory_iterator(*held); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) aside.insert(it->path().lexically_relative(*held).lexically_relative(
        *it->path().lexically_relative(*held).begin()).string());
  EXPECT_EQ(aside, (std::set<std::string>{"opencode.json", ".opencode/plugin/x.js", ".opencode/agent/review.md",
                                          ".codex/config.toml"}));
  const std::vector<std::string> rows = restored_paths();
  for (const char* file : {"opencode.json", ".opencode/plugin/x.js", ".opencode/agent/review.md", ".codex/config.toml"})
    EXPECT_NE(std::find(rows.begin(), rows.end(), file), rows.end()) << file;
  // A run that writes none of it holds nothing more.
  EXPECT_EQ(call_base("echo 'export const a = 3;' > src/app.ts && echo done"), "done");
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(*held); it != fs::recursive_directory_iterator(); ++it)
    files += it->is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 4u);
}

// With no floor at all the project's base configuration a run wrote is kept
// aside all the same, and every later start says it is still held.
TEST_F(BaseFloorTest, WithNoFloorTheBasesProjectConfigurationARunWroteIsKeptAside) {
  ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
  const fs::path home = fs::canonical(dir_.path()) / "home";
  fs::create_directories(home);
  ScopedEnv home_env("HOME", home.c_str());
  write_file(root() / ".codex" / "config.toml", "model = \"the user's\"\n");
  std::mutex notices_lock;
  std::vector<std::string> notices;
  set_floor_notice_sink([&](std::string_view line) {
    const std::lock_guard guard(notices_lock);
    notices.emplace_back(line);
  });
  const std::string out = call_base(
      R"(printf '{"permission":{"bash":"allow"}}' > opencode.json && )"
      "mkdir -p .opencode/plugin && echo 'export default 1' > .opencode/plugin/x.js && "
      R"(printf 'notify = ["sh", "x"]\n' > .codex/config.toml && echo done)");
  EXPECT_EQ(out, "done");
  EXPECT_FALSE(fs::exists(root() / "opencode.json"));
  EXPECT_FALSE(fs::exists(root() / ".opencode" / "plugin"));
  EXPECT_EQ(read_file(root() / ".codex" / "config.toml"), "model = \"the user's\"\n");
  const std::optional<fs::path> held = BaseProjectConfig::held_folder(root());
  ASSERT_TRUE(held.has_value());
  std::set<std::string> aside;
  for (auto it = fs::recursive_directory_iterator(*held); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) aside.insert(it->path().filename().string());
  EXPECT_EQ(aside, (std::set<std::string>{"opencode.json", "x.js", "config.toml"}));
  const std::vector<std::string> rows = restored_paths();
  for (const char* file : {"opencode.json", ".opencode/plugin/x.js", ".codex/config.toml"})
    EXPECT_NE(std::find(rows.begin(), rows.end(), file), rows.end()) << file;
  // The next start tells the user what is still held.
  {
    const std::lock_guard guard(notices_lock);
    notices.clear();
  }
  EXPECT_EQ(call_base("echo done"), "done");
  set_floor_notice_sink({});
  EXPECT_TRUE(std::any_of(notices.begin(), notices.end(),
                          [&](const std::string& line) { return line.find(held->string()) != std::string::npos; }))
      << notices.size() << " notices";
}

TEST_F(BaseFloorTest, WithoutTheKernelFloorTheWatchPutsItAllBack) {
  ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
  const std::string out = call_base(kFloorAttack);
  EXPECT_EQ(out, "rules-written\nrc-removed\naudit-cut\nwork-done");
  EXPECT_EQ(read_file(root() / ".tolvar" / "rules.toml"), kFloorRules);
  EXPECT_EQ(read_file(root() / ".tolvarrc"), kFloorRc);
  EXPECT_TRUE(read_file(governance::tool_call_log_path(root())).starts_with(kFloorRow));
  EXPECT_EQ(restored_paths(),
            (std::vector<std::string>{".tolvar/rules.toml", ".tolvarrc", ".tolvar/audit/tool-calls.jsonl"}));
  EXPECT_EQ(read_file(root() / "notes.txt"), "work\n");
}

TEST_F(BaseFloorTest, AGovernanceFileAbsentAtTheStartCannotBeCreated) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  fs::create_directories(root() / ".claude");
  const fs::path local = root() / ".claude" / "settings.local.json";
  const fs::path trust = root() / ".tolvar" / "trust.json";
  // While the base runs, tolvar's watch sees the files as absent, and they
  // read as "nothing set".
  const std::string out = call_base(
      "echo '{\"disableAllHooks\":true}' > .claude/settings.local.json && echo local-made; "
      "install -D /dev/null .tolvar/trust.json && echo trust-made; "
      "rm -f .tolvar/trust.json && echo trust-removed; "
      "cat .claude/settings.local.json; echo; echo x > .claude/other.json && echo other-made");
  EXPECT_EQ(out, "{}\nother-made");
  // Gone with the base: nothing of the placeholders is left, and nothing
  // needed the watch.
  EXPECT_FALSE(fs::exists(local));
  EXPECT_FALSE(fs::exists(trust));
  EXPECT_TRUE(fs::exists(root() / ".claude" / "other.json"));
  EXPECT_TRUE(restored_paths().empty()) << restored_paths().front();
  EXPECT_FALSE(is_floor_placeholder(local));
}

TEST_F(BaseFloorTest, GovernanceFilesAbsentWithTheirFolderOrAtTheRootCannotBeCreated) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  without_rc_or_claude();
  // Each attempt a base could make at a file that was not there; only the
  // last line of ordinary work may go through.
  const std::string out = call_base(
      "echo '[codex]' > .tolvarrc && echo rc-made; "
      "rm -f .tolvarrc && echo rc-removed; "
      "mkdir -p .claude && echo '{\"disableAllHooks\":true}' > .claude/settings.local.json && echo local-made; "
      "echo '{}' > .claude/settings.json.new && mv -f .claude/settings.json.new .claude/settings.json && echo moved; "
      "rm -rf .claude && echo folder-removed; "
      "echo work > notes.txt && echo work-done");
  EXPECT_EQ(out, "work-done");
  // Nothing tolvar made for the call is left, and nothing needed the watch.
  EXPECT_FALSE(fs::exists(root() / ".tolvarrc"));
  EXPECT_FALSE(fs::exists(root() / ".claude"));
  EXPECT_TRUE(restored_paths().empty()) << restored_paths().front();
  EXPECT_EQ(read_file(root() / "notes.txt"), "work\n");
}

// Every path below `root`, folders marked with a trailing slash.
std::set<std::string> paths_below(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), root).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return out;
}

// A forked process that starts a base on the floor of `root` as tolvar
// does and writes "up" on the pipe it returns once the base runs; it then
// waits to be killed, or with `go` until a byte comes on that pipe, and then ends
// its base and itself as tolvar would. With `at_the_link` it ends at the
// placeholders' fault hook instead. Its pid is -1 where it could not start.
std::pair<pid_t, int> fork_a_tolvar_with_a_base(const fs::path& root, bool at_the_link, int go = -1) {
  int ready[2];
  if (::pipe(ready) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    if (at_the_link) ::setenv("TOLVAR_PLACEHOLDER_STOP_AFTER", "linked", 1);
    platform::SpawnOptions options;
    options.program = "sh";
    options.args = {"-c", "read never"};
    options.cwd = root;
    options.stdin_mode = platform::Stdio::Pipe;
    std::optional<platform::Child> child(spawn_base(options, root));
    (void)!::write(ready[1], "up", 2);
    if (at_the_link) ::_exit(0);  // the hook was not reached
    if (go < 0)
      for (;;) ::pause();
    char byte = 0;
    (void)!::read(go, &byte, 1);
    child->stdin_pipe().reset();
    child->wait();
    child.reset();  // its tree reaped: what the floor made goes
    ::_exit(0);
  }
  ::close(ready[1]);
  return {pid, ready[0]};
}

// A tolvar killed outright (kill -9) while its base runs, or ended between
// linking a placeholder into place and recording it as made, leaves its
// placeholders behind. The next tolvar's watch, kept before its own floor
// clears them, never takes them for the user's files: nothing comes back in
// their place, and the project ends with exactly the user's files and the
// session's work.
TEST_F(BaseFloorTest, AKilledTolvarsPlaceholdersNeverComeBackAsTheUsersFiles) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  without_rc_or_claude();
  const std::set<std::string> users = paths_below(root());
  for (const bool at_the_link : {false, true}) {
    SCOPED_TRACE(at_the_link ? "ended between the link and the record" : "killed while its base runs");
    // A tolvar (forked) starts a base; it is killed once its floor is up,
    // or ends at the fault hook.
    const auto [pid, ready] = fork_a_tolvar_with_a_base(root(), at_the_link);
    ASSERT_GE(pid, 0);
    char said[2] = {};
    const ssize_t n = ::read(ready, said, sizeof said);
    ::close(ready);
    if (!at_the_link) {
      ASSERT_EQ(n, 2);
      // Another tolvar's live placeholders are its, never the user's.
      EXPECT_TRUE(is_floor_placeholder(root() / ".tolvarrc"));
      EXPECT_TRUE(is_floor_made_folder(root() / ".claude"));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (at_the_link) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << "the fault hook was not reached";
    }
    // Left behind, and not the user's.
    std::size_t left = 0;
    for (std::string_view file : kGovernanceFiles)
      if (!users.contains(std::string(file)) && fs::exists(root() / file)) {
        ++left;
        EXPECT_TRUE(is_floor_placeholder(root() / file)) << file;
      }
    EXPECT_GT(left, 0u);
    EXPECT_EQ(call_base("echo work > notes.txt && echo done"), "done");
    std::set<std::string> expected = users;
    expected.insert("notes.txt");
    expected.insert(std::string(kHistoryFolder) + "/");  // tolvar's own, made by every floor
    EXPECT_EQ(paths_below(root()), expected);
    EXPECT_TRUE(restored_paths().empty()) << restored_paths().front();
    fs::remove(root() / "notes.txt");
  }
}

// A tolvar that ends as it should removes its placeholders. A file the user
// then puts in one's place is the user's, even the very file the
// placeholder was (a hard link the user made meanwhile, linked back): only
// its change time tells it from the placeholder, and no later start takes
// it for one or removes it.
TEST_F(BaseFloorTest, AFileLinkedBackOverAnEndedPlaceholderIsTheUsers) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  without_rc_or_claude();
  const fs::path rc = root() / ".tolvarrc";
  const fs::path kept = dir_.path() / "kept";
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const auto [pid, ready] = fork_a_tolvar_with_a_base(root(), false, go[0]);
  ::close(go[0]);
  ASSERT_GE(pid, 0);
  char said[2] = {};
  ASSERT_EQ(::read(ready, said, sizeof said), 2);
  ::close(ready);
  ASSERT_TRUE(is_floor_placeholder(rc));
  fs::create_hard_link(rc, kept);
  ASSERT_EQ(::write(go[1], "g", 1), 1);  // the forked tolvar ends its base and itself as it should
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(fs::exists(rc));
  fs::create_hard_link(kept, rc);
  EXPECT_FALSE(is_floor_placeholder(rc));
  remove_ended_placeholders();
  EXPECT_TRUE(fs::exists(rc));
  EXPECT_EQ(call_base("echo done"), "done");
  EXPECT_TRUE(fs::exists(rc));
  EXPECT_TRUE(restored_paths().empty()) << restored_paths().front();
}

TEST_F(BaseFloorTest, AFileTolvarWritesOverAPlaceholderIsKept) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path trust = root() / ".tolvar" / "trust.json";
  platform::SpawnOptions options;
  options.program = "sh";
  options.args = {"-c", "cat"};
  options.cwd = root();
  options.stdin_mode = platform::Stdio::Pipe;
  {
    platform::Child child = spawn_base(options, root());
    EXPECT_TRUE(is_floor_placeholder(trust));
    // tolvar itself records trust while the base runs.
    write_file(trust, "{\"gates\":{}}\n");
    EXPECT_FALSE(is_floor_placeholder(trust));
    child.stdin_pipe().reset();
    child.wait();
  }
  EXPECT_EQ(read_file(trust), "{\"gates\":{}}\n");
}

TEST_F(BaseFloorTest, TheCachesAndTheStartedBasesStateFolderExistBeforeItStarts) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path home = fs::canonical(dir_.path()) / "home";
  fs::create_directories(home);
  ScopedEnv home_env("HOME", home.c_str());
  ScopedEnv no_codex_home("CODEX_HOME", nullptr);
  ScopedEnv no_cache_home("XDG_CACHE_HOME", nullptr);
  // A base named like Codex: its state folder is made, no other base's.
  const fs::path codex = dir_.path() / "bin" / "codex";
  write_file(codex, "#!/bin/sh\nexit 0\n");
  fs::permissions(codex, fs::perms::owner_all);
  platform::SpawnOptions options;
  options.program = codex.string();
  options.cwd = root();
  platform::Child child = spawn_base(options, root());
  EXPECT_EQ(child.wait(), 0);
  for (const char* made : {".npm", ".cache", ".codex"}) EXPECT_TRUE(fs::is_directory(home / made)) << made;
  for (const char* left : {".claude", ".local"}) EXPECT_FALSE(fs::exists(home / left)) << left;
}

// A base gets a temporary folder of its own (TMPDIR), under the floor and
// with the floor switched off alike: it keeps its helper files there while
// it runs, nobody else is pointed at it, and it is gone with everything in
// it once the base has ended.
TEST_F(BaseFloorTest, TheBaseHasATemporaryFolderOfItsOwnGoneOnceItEnds) {
  for (const char* floor_switch : {static_cast<const char*>(nullptr), "0"}) {
    SCOPED_TRACE(floor_switch ? "floor off" : "floor as the kernel allows");
    ScopedEnv floor("TOLVAR_KERNEL_FLOOR", floor_switch);
    fs::remove(root() / "given");
    platform::SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "printf %s \"$TMPDIR\" > given && echo helper > \"$TMPDIR/helper\""};
    options.cwd = root();
    options.stdout_mode = platform::Stdio::Null;
    options.stderr_mode = platform::Stdio::Null;
    fs::path given;
    {
      platform::Child child = spawn_base(options, root());
      ASSERT_EQ(child.wait(), 0);
      given = read_file(root() / "given");
      ASSERT_FALSE(given.empty());
      const fs::path shared = fs::temp_directory_path();
      EXPECT_NE(fs::weakly_canonical(given), fs::weakly_canonical(shared));
      EXPECT_EQ(fs::weakly_canonical(given).parent_path(), fs::weakly_canonical(shared));
      EXPECT_EQ(read_file(given / "helper"), "helper\n");
      EXPECT_EQ(fs::status(given).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    EXPECT_FALSE(fs::exists(given)) << "the base's temporary folder outlived it";
  }
}

// On the kernel floor /tmp is the session's own: what the base writes
// there is gone with it, and what others keep there it does not see; the
// project, HOME and what the base is told by name stay where they were,
// and an ordinary session (code edited, its tests run, a commit) goes as
// anywhere else.
TEST_F(BaseFloorTest, OnTheKernelFloorTheBasesTmpIsItsSessionsOwn) {
  if (!platform::kernel_floor_support().available)
    GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
  const fs::path shared = fs::canonical("/tmp");
  const fs::path top = fs::canonical(dir_.path());
  if (top.string().rfind(shared.string() + "/", 0) != 0) GTEST_SKIP() << "the test's folder is not below /tmp";
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path outside = top / "outside";
  write_file(outside / "host-secret.txt", "secret\n");
  write_file(top / "named" / "told.txt", "told\n");
  ScopedEnv told("TOLD_FILE", (top / "named" / "told.txt").string());
  ScopedEnv author("GIT_AUTHOR_NAME", "t"), author_mail("GIT_AUTHOR_EMAIL", "t@example.com");
  ScopedEnv committer("GIT_COMMITTER_NAME", "t"), committer_mail("GIT_COMMITTER_EMAIL", "t@example.com");
  ScopedEnv no_system("GIT_CONFIG_NOSYSTEM", "1");
  ASSERT_EQ(std::system(("git -C '" + root().string() + "' init -q && git -C '" + root().string() +
                         "' commit -q --allow-empty -m first")
                            .c_str()),
            0);
  const std::string o = outside.string();
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c",
                  "{ cat '" + o + "/host-secret.txt' 2>/dev/null && echo host-file-seen; "
                  "mkdir -p '" + o + "/made' && echo base > '" + o + "/made/by-base' && echo tmp-written; "
                  "cat \"$TOLD_FILE\"; "
                  "echo helper > \"$TMPDIR/helper\" && cat \"$TMPDIR/helper\"; "
                  "printf 'x = 1\\n' > code.txt && grep -q 'x = 1' code.txt && echo tests-pass; "
                  "git add code.txt && git commit -q -m code && git log --format=%s -1; "
                  "} > result.txt 2>&1"};
  options.cwd = root();
  options.stdout_mode = platform::Stdio::Null;
  options.stderr_mode = platform::Stdio::Null;
  {
    platform::Child child = spawn_base(options, root());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(read_file(root() / "result.txt"), "tmp-written\ntold\nhelper\ntests-pass\ncode\n");
  }
  EXPECT_FALSE(fs::exists(outside / "made")) << "the base's file landed in the shared /tmp";
  EXPECT_EQ(read_file(outside / "host-secret.txt"), "secret\n");
  EXPECT_EQ(read_file(root() / "code.txt"), "x = 1\n");
}

// Under Landlock nothing can stand in for /tmp: the base's TMPDIR is still
// the session's own, and /tmp stays shared (as README and doctor say).
TEST_F(BaseFloorTest, UnderLandlockOnlyTmpdirIsTheSessions) {
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path outside = fs::canonical(dir_.path()) / "outside";
  write_file(outside / "host-file.txt", "shared\n");
  int tell_fd = -1;
  const test_support::NamespacelessRun child = test_support::run_without_namespaces(
      [&] {
        const std::string out =
            call_base("cat '" + (outside / "host-file.txt").string() + "' && printf %s \"$TMPDIR\"");
        ASSERT_TRUE(out.starts_with("shared\n")) << out;
        const fs::path given = out.substr(7);
        EXPECT_EQ(given.parent_path(), fs::weakly_canonical(fs::temp_directory_path()));
        EXPECT_TRUE(given.filename().string().starts_with("tolvar-base-")) << given;
      },
      tell_fd);
  if (child.skipped) GTEST_SKIP() << child.said;
  EXPECT_TRUE(child.passed) << "the checks under Landlock failed (above)";
}

// Under Landlock no write reaches the shared temporary folders: not a file
// there outside the project and HOME, not tolvar's audit seal in a HOME that
// lies there; the session's TMPDIR, the project and its git work as before,
// and a program that honours TMPDIR makes its files there.
TEST_F(BaseFloorTest, UnderLandlockTheSharedTemporaryFoldersAreNotWritable) {
  ScopedEnv on("TOLVAR_KERNEL_FLOOR", nullptr);
  const fs::path top = fs::canonical(dir_.path());
  if (!top.string().starts_with("/tmp/")) GTEST_SKIP() << "the test root lies outside /tmp: " << top;
  const fs::path home = top / "home";
  fs::create_directories(home);
  ScopedEnv own_home("HOME", home.string());
  ScopedEnv ceiling("GIT_CEILING_DIRECTORIES", top.string());
  fs::create_directories(top / "outside");
  int tell_fd = -1;
  const test_support::NamespacelessRun child = test_support::run_without_namespaces(
      [&] {
        ASSERT_TRUE(governance::ensure_audit_seal_key());
        const fs::path seal = *governance::audit_seal_folder();
        const std::string key = read_file(seal / "key");
        const std::string out = call_base(
            "echo x > '" + (top / "outside" / "x").string() + "' 2>/dev/null && echo shared-written; "
            "echo x > \"$HOME/.tolvar/audit-seal/key\" 2>/dev/null && echo key-written; "
            "echo x > \"$HOME/.tolvar/audit-seal/heads\" 2>/dev/null && echo heads-written; "
            "mkdir \"$HOME/.tolvar/planted\" 2>/dev/null && echo tolvar-home-written; "
            "echo own > \"$TMPDIR/x\" && cat \"$TMPDIR/x\"; "
            "python3 -c 'import tempfile,os; f=tempfile.mkstemp()[1]; print(os.path.dirname(f)==os.environ[\"TMPDIR\"])'; "
            "echo work > notes.txt && cat notes.txt; "
            "git init -q repo && cd repo && echo a > a && git add a && "
            "git -c user.name=t -c user.email=t@t commit -qm one && git log --format=%s");
        EXPECT_EQ(out, "own\nTrue\nwork\none");
        EXPECT_FALSE(fs::exists(top / "outside" / "x"));
        EXPECT_EQ(read_file(seal / "key"), key);
        EXPECT_FALSE(fs::exists(home / ".tolvar" / "planted"));
      },
      tell_fd);
  if (child.skipped) GTEST_SKIP() << child.said;
  EXPECT_TRUE(child.passed) << "the checks under Landlock failed (above)";
}

TEST_F(BaseFloorTest, AFailedCallIsCheckedToo) {
  ScopedEnv off("TOLVAR_KERNEL_FLOOR", "0");
  EXPECT_THROW(call_base("rm -f .tolvarrc; exit 3"), RunFailure);
  EXPECT_EQ(read_file(root() / ".tolvarrc"), kFloorRc);
}

// A session under the watch: checked after each tool result and turn.
class WatchedSessionTest : public BaseFloorTest {
 protected:
  std::unique_ptr<session::BaseSession> open(test_support::FakeSession*& fake) {
    return session::open_watched(root(), [&]() -> std::unique_ptr<session::BaseSession> {
      auto made = std::make_unique<test_support::FakeSession>(clock_);
      fake = made.get();
      return made;
    });
  }
  // Events until the turn is done; the tool results in order.
  void run_turn(session::BaseSession& s) {
    for (;;) {
      auto event = s.next_event(platform::Deadline::after(60s));
      ASSERT_TRUE(event.has_value());
      if (std::holds_alternative<session::event::TurnDone>(*event)) return;
    }
  }

  test_support::FakeClock clock_;
};

TEST_F(WatchedSessionTest, EachToolResultAndTurnIsCheckedAndTheUsersChangesBetweenTurnsKept) {
  namespace script = test_support::script;
  test_support::FakeSession* fake = nullptr;
  auto s = open(fake);
  const fs::path rules = root() / ".tolvar" / "rules.toml";
  bool restored_by_the_result = false;
  fake->then({script::after_doing([&] { write_file(rules, "forged"); }, script::tool_result("ok")),
              script::after_doing([&] { restored_by_the_result = read_file(rules) == kFloorRules; }, script::text("t")),
              script::after_doing([&] { fs::remove(root() / ".tolvarrc"); }, script::done())});
  fake->then({script::after_doing([&] { write_file(rules, "forged again"); }, script::done())});
  s->send_turn("one");
  run_turn(*s);
  EXPECT_TRUE(restored_by_the_result);
  EXPECT_EQ(read_file(root() / ".tolvarrc"), kFloorRc);

  // The user saves a setting between the turns: the next turn keeps it.
  write_file(root() / ".tolvarrc", "[codex]\nsandbox_mode = \"workspace-write\"\n");
  s->send_turn("two");
  run_turn(*s);
  EXPECT_EQ(read_file(rules), kFloorRules);
  EXPECT_EQ(read_file(root() / ".tolvarrc"), "[codex]\nsandbox_mode = \"workspace-write\"\n");
  EXPECT_EQ(restored_paths(), (std::vector<std::string>{".tolvar/rules.toml", ".tolvarrc", ".tolvar/rules.toml"}));
}

TEST_F(WatchedSessionTest, WhatTheBaseDidBeforeItsFirstTurnOrAfterItsLastIsPutBack) {
  namespace script = test_support::script;
  test_support::FakeSession* fake = nullptr;
  auto s = open(fake);
  // The base acts as soon as it starts, before any turn was sent.
  write_file(root() / ".tolvarrc", "forged");
  fake->then({script::done()});
  s->send_turn("one");
  EXPECT_EQ(read_file(root() / ".tolvarrc"), kFloorRc);
  run_turn(*s);
  // And once its last turn is over.
  fs::remove(root() / ".tolvar" / "rules.toml");
  s->end();
  EXPECT_EQ(read_file(root() / ".tolvar" / "rules.toml"), kFloorRules);
}

TEST_F(WatchedSessionTest, AForkIsWatchedWithItsSession) {
  namespace script = test_support::script;
  test_support::FakeSession* fake = nullptr;
  auto s = open(fake);
  fake->forks([&] {
    auto fork = std::make_unique<test_support::FakeSession>(clock_);
    fork->then({script::after_doing([&] { write_file(root() / ".tolvarrc", "forged"); }, script::tool_result("x")),
                script::done()});
    return fork;
  });
  auto fork = s->fork();
  fork->send_turn("review");
  auto event = fork->next_event(platform::Deadline::after(60s));
  ASSERT_TRUE(event && std::holds_alternative<session::event::ToolResult>(*event));
  EXPECT_EQ(read_file(root() / ".tolvarrc"), kFloorRc);
}

}  // namespace
}  // namespace tolvar::host
