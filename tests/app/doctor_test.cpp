// The checks of `tolvar doctor`, each against a small project built for it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/commands/doctor.hpp"
#include "app/commands/doctor_checks.hpp"
#include "agent/state/user_config.hpp"
#include "app/commands/spec.hpp"
#include "core/error.hpp"
#include "host/claude.hpp"
#include "logged_out_bases.hpp"
#include "platform/read_only_floor.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The permissions call replaces the mode, leaving read, write and execute for the owner alone.
// Without it the file would not count as a program on the PATH.
void write_executable(const fs::path& path, std::string_view script) {
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all);
}

// A scratch project, home and PATH; no base can be found and no credential is set.
class DoctorTest : public ::testing::Test {
 protected:
  // The body runs after the members below are set up, so the variables already point to these
  // directories when they are created. That works because the three helpers only build paths and
  // touch nothing on disk.
  DoctorTest() {
    fs::create_directories(root());
    fs::create_directories(home());
    fs::create_directories(bin());
  }
  fs::path root() const { return dir_.path() / "proj"; }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path bin() const { return dir_.path() / "bin"; }

  // Must stay the first member. The initialisers below build their paths from it, and since
  // members are destroyed in reverse order the directory outlives the variables that point into
  // it.
  TempDir dir_;
  ScopedEnv home_{"HOME", home().c_str()};
  // A null value means unset, so nothing from the environment of whoever runs the tests leaks in.
  ScopedEnv xdg_{"XDG_CONFIG_HOME", nullptr};
  // The search path holds just the scratch bin directory. Programs such as git or a deploy tool
  // are found only when a test puts them there.
  ScopedEnv path_{"PATH", bin().c_str()};
  // The directory "missing" is never created, so each of the three bases has a fixed program path
  // that cannot exist, whatever is installed on the machine.
  ScopedEnv claude_{"TOLVAR_CLAUDE_BIN", (dir_.path() / "missing/claude").c_str()};
  ScopedEnv codex_{"TOLVAR_CODEX_BIN", (dir_.path() / "missing/codex").c_str()};
  ScopedEnv opencode_{"TOLVAR_OPENCODE_BIN", (dir_.path() / "missing/opencode").c_str()};
  // These six variables would each count as a credential for Claude Code, so they are cleared; a
  // test that needs one sets it again in its own scope.
  ScopedEnv oauth_{"CLAUDE_CODE_OAUTH_TOKEN", nullptr};
  ScopedEnv api_key_{"ANTHROPIC_API_KEY", nullptr};
  ScopedEnv auth_token_{"ANTHROPIC_AUTH_TOKEN", nullptr};
  ScopedEnv bedrock_{"CLAUDE_CODE_USE_BEDROCK", nullptr};
  ScopedEnv vertex_{"CLAUDE_CODE_USE_VERTEX", nullptr};
  ScopedEnv foundry_{"CLAUDE_CODE_USE_FOUNDRY", nullptr};
  // The floor row does not depend on what the machine's kernel allows.
  ScopedEnv floor_{"TOLVAR_KERNEL_FLOOR", "0"};
  // The details below are pinned in English; one test walks the languages.
  test_support::ScopedLang lang_{i18n::Lang::En};
};

// Reduces the rows to their status numbers, so that one comparison covers the result and the order
// of a whole run.
std::vector<int> statuses_of(const std::vector<DoctorCheck>& checks) {
  std::vector<int> out;
  for (const auto& c : checks) out.push_back(c.status);
  return out;
}

TEST_F(DoctorTest, AFreshProjectGivesItsRowsInOrderAndNoFailure) {
  const auto checks = run_doctor_checks(root());
  std::vector<std::string> names;
  for (const auto& c : checks) names.push_back(c.name);
  // The order is part of the contract: details are looked up by position below and in the test for
  // an unwritable root. A row inserted in the middle shifts those positions, so they must be
  // changed together.
  EXPECT_EQ(names, (std::vector<std::string>{"binary identity", "embedded spec markdown", "workspace writable",
                                             "spec manifest (QK-META-001)", "AI host backends", "Base readiness",
                                             "Claude non-interactive auth", "git (file checkpoints)", "user config",
                                             "language", "Claude Code hook", "Deployment readiness",
                                             "Ecosystem (MCP/Skill/Knowledge)", "base floor",
                                             "single-shot permissions"}));
  // Warnings: no manifest, no base (so no readiness checked), no git on the
  // scratch PATH, no kernel floor, and no hook program in a process that is
  // not tolvar.
  EXPECT_EQ(statuses_of(checks), (std::vector<int>{kCheckPass, kCheckPass, kCheckPass, kCheckWarn, kCheckWarn,
                                                   kCheckWarn, kCheckPass, kCheckWarn, kCheckPass, kCheckPass,
                                                   kCheckPass, kCheckPass, kCheckPass, kCheckWarn, kCheckWarn}));
  // Positions follow the list of names above: 0 is the binary, 2 the workspace, 3 the manifest, 5
  // the readiness of the bases and 6 the Claude authentication.
  EXPECT_EQ(checks[0].detail, "tolvar 1.0.40, conformant to TOLVAR_HOST_SPEC_V1");
  EXPECT_EQ(checks[2].detail, "write + delete OK at " + root().string());
  EXPECT_EQ(checks[3].detail, "no tolvar.yaml — run `tolvar init` to declare conformance");
  EXPECT_EQ(checks[5].detail, "not checked: no base is installed");
  EXPECT_EQ(checks[6].detail, "not applicable — no backend selected yet");
  EXPECT_EQ(checks[8].detail, "none yet — the first run will create it");
  // From here on just the start of a detail is compared, which leaves the advice after it free to
  // change.
  EXPECT_TRUE(checks[10].detail.starts_with("no .claude/settings.json")) << checks[10].detail;
  EXPECT_TRUE(checks[11].detail.starts_with("no run yet")) << checks[11].detail;
  EXPECT_TRUE(checks[12].detail.starts_with("no extensions configured.")) << checks[12].detail;
  EXPECT_TRUE(checks[13].detail.starts_with("checking only (switched off by TOLVAR_KERNEL_FLOOR=0)"))
      << checks[13].detail;
  // The probe is gone and nothing else was written.
  EXPECT_TRUE(fs::is_empty(root()));
  // The missing user configuration is reported but not created; the doctor only looks.
  EXPECT_TRUE(fs::is_empty(home()));
}

// The language row names the language in force, in that language, and what
// decided it: the configuration, a locale variable, or the English default.
// The row's own name is in that language too.
TEST_F(DoctorTest, TheLanguageRowSaysWhichLanguageIsInForceAndWhy) {
  // The other locale variables are cleared, so LANG is the one variable left that can decide.
  ScopedEnv all{"LC_ALL", nullptr};
  ScopedEnv messages{"LC_MESSAGES", nullptr};
  ScopedEnv language{"LANGUAGE", nullptr};
  // Runs the checks anew on each call and finds the row by its translated name, because the name
  // changes with the language. A lookup by the English word would miss it in Chinese.
  const auto language_row = [&] {
    const std::string name = i18n::current_lang() == i18n::Lang::ZhTw   ? "介面語言"
                             : i18n::current_lang() == i18n::Lang::ZhCn ? "界面语言"
                                                                        : "language";
    for (const auto& check : run_doctor_checks(root()))
      if (check.name == name) return check;
    // An empty row is returned after the failure, so the caller's comparison fails too but nothing
    // crashes.
    ADD_FAILURE() << "no language row";
    return DoctorCheck{};
  };
  {
    ScopedEnv lang{"LANG", "zh_TW.UTF-8"};
    // The language in force is set by hand and LANG supplies the reason to print. The two have to
    // agree, or the row would explain a language that is not in use.
    test_support::ScopedLang tw{i18n::Lang::ZhTw};
    EXPECT_EQ(language_row().detail, "zh-TW（來自環境變數 LANG=zh_TW.UTF-8）");
  }
  {
    ScopedEnv lang{"LANG", "de_DE.UTF-8"};
    test_support::ScopedLang en{i18n::Lang::En};
    // German is no interface language, so the row reports the English default and still quotes the
    // value that was turned down.
    EXPECT_EQ(language_row().detail, "en (default: LANG=de_DE.UTF-8 names no interface language we have)");
  }
  ScopedEnv lang{"LANG", "C.UTF-8"};
  // LANG names no language here, and the file must win over it. The reason given has to be the
  // file, with its path.
  write_file(agent::state::user_config_path(), "lang = \"zh-CN\"\n");
  test_support::ScopedLang cn{i18n::Lang::ZhCn};
  EXPECT_EQ(language_row().detail,
            "zh-CN（来自 lang = \"zh-CN\"，见 " + agent::state::user_config_path().string() + "）");
}

TEST_F(DoctorTest, TheFloorRowSaysWhichFloorIsInForceAndWhy) {
  {
    ScopedEnv unset{"TOLVAR_KERNEL_FLOOR", nullptr};
    const DoctorCheck row = check_base_floor();
    const platform::KernelFloorSupport& support = platform::kernel_floor_support();
    // What to expect is read from the same support object the platform offers, so the test holds
    // on kernels with and without the floor. A missing floor is a warning that carries the
    // platform's reason.
    if (support.available) {
      EXPECT_EQ(row.status, kCheckPass);
      EXPECT_TRUE(row.detail.starts_with("kernel floor")) << row.detail;
    } else {
      EXPECT_EQ(row.status, kCheckWarn);
      EXPECT_TRUE(row.detail.starts_with("checking only (" + support.reason() + ")")) << row.detail;
    }
  }
  // Three spellings switch the floor off, and the detail repeats the one that was used, so the
  // user can recognise their own setting.
  for (const char* off : {"0", "off", "false"}) {
    ScopedEnv switched{"TOLVAR_KERNEL_FLOOR", off};
    const DoctorCheck row = check_base_floor();
    EXPECT_EQ(row.status, kCheckWarn) << off;
    EXPECT_TRUE(row.detail.starts_with(std::string("checking only (switched off by TOLVAR_KERNEL_FLOOR=") + off + ")"))
        << row.detail;
  }
}

TEST_F(DoctorTest, AnUnwritableRootIsTheOnlyFailureAndFailsTheCommand) {
  write_file(dir_.path() / "plain-file", "x");
  // Two ways for a root to be unusable: the path does not exist, or it names a plain file. They
  // must give different system messages, each followed by the path in brackets.
  const struct {
    fs::path root;
    std::string error;
  } cases[] = {{dir_.path() / "absent", "No such file or directory"},
               {dir_.path() / "plain-file", "Not a directory"}};
  for (const auto& c : cases) {
    const auto checks = run_doctor_checks(c.root);
    // Fatal on purpose, since the next line indexes into the list. A bad root must not drop rows
    // either: the other checks still run and report.
    ASSERT_EQ(checks.size(), 15u);
    EXPECT_EQ(checks[2].status, kCheckFail);
    EXPECT_EQ(checks[2].detail, c.error + " (" + c.root.string() + ")");
    // The other checks also look below this root, yet an absent file there must not turn into a
    // second failure.
    EXPECT_EQ(std::count_if(checks.begin(), checks.end(), [](const auto& k) { return k.status == kCheckFail; }), 1);
  }
  ::testing::internal::CaptureStdout();
  try {
    // Prints the table first and then throws, which is why the captured text can be checked after
    // the catch.
    run_doctor(dir_.path() / "absent");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "tolvar doctor: one or more checks failed");
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("FAIL   | workspace writable\n"), std::string::npos) << printed;
  // A fresh project gives 9 passes and 6 warnings. Here the workspace row moves from pass to fail,
  // which leaves 8, 6 and 1.
  EXPECT_NE(printed.find("\n8 passed, 6 warning, 1 failed.\n"), std::string::npos) << printed;
}

TEST_F(DoctorTest, TheWorkspaceProbeNeverWritesThroughALink) {
  const fs::path target = dir_.path() / "precious.txt";
  write_file(target, "keep me");
  // The link takes the very name the probe uses and leads out of the project. A probe that
  // followed it would overwrite the file at the other end.
  fs::create_symlink(target, root() / ".tolvar-doctor-probe");
  const DoctorCheck check = check_workspace_writable(root());
  EXPECT_EQ(check.status, kCheckFail);
  // The failed status alone would not prove this: the write could have gone through before the
  // check gave up.
  EXPECT_EQ(test_support::read_file(target), "keep me");

  // A stale probe file of our own is simply replaced and removed.
  fs::remove(root() / ".tolvar-doctor-probe");
  // A run that was cut short can leave its probe behind. This must not make later runs fail, and
  // the old file must be gone afterwards.
  write_file(root() / ".tolvar-doctor-probe", "left over");
  EXPECT_EQ(check_workspace_writable(root()).status, kCheckPass);
  EXPECT_FALSE(fs::exists(root() / ".tolvar-doctor-probe"));
}

TEST_F(DoctorTest, ExeOnPathWantsAnExecutableRegularFileInPathOrder) {
  const fs::path a = dir_.path() / "a", b = dir_.path() / "b";
  fs::create_directories(a / "dir-named-tool");
  fs::create_directories(b);
  write_file(a / "plain", "data");  // not executable
  write_executable(b / "real", "#!/bin/sh\n");
  // A link counts by what it leads to, so "linked" is found through the real program in the other
  // directory.
  fs::create_symlink(b / "real", a / "linked");
  // The same name is a broken link in a and a real program in b. The search has to pass over the
  // first hit and go on to the next directory to find it.
  fs::create_symlink(dir_.path() / "nowhere", a / "dangling");
  write_executable(b / "dangling", "#!/bin/sh\n");
  // The double colon leaves an empty entry between a and b. The search must get past it, or "real"
  // would not be found.
  const std::string path = a.string() + "::" + b.string();
  ScopedEnv env("PATH", path.c_str());
  // A directory is refused although its mode has execute bits, a file without them is refused as
  // well, and an empty name must not match the PATH directory itself.
  const struct {
    const char* name;
    bool found;
  } cases[] = {{"real", true},     {"linked", true}, {"dangling", true}, {"plain", false},
               {"dir-named-tool", false}, {"absent", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(exe_on_path(c.name), c.found) << c.name;

  // With no PATH at all there is no fallback list of directories; the answer is simply no.
  ScopedEnv unset("PATH", nullptr);
  EXPECT_FALSE(exe_on_path("real"));
}

// Needs no scratch project, because the check takes the document as an argument. That also allows
// a text without the marker to be passed in.
TEST(DoctorChecks, EmbeddedSpecCarriesTheVersionMarker) {
  test_support::ScopedLang english{i18n::Lang::En};
  const std::string_view document = host_spec_text();
  const DoctorCheck real = check_embedded_spec(document);
  EXPECT_EQ(real.status, kCheckPass);
  EXPECT_EQ(real.detail, std::to_string(document.size()) + " bytes, carries SPEC_VERSION marker");
  // The size counts bytes, including the carriage return and line feed: 21 characters of text and
  // 2 for the line end give 23.
  const DoctorCheck bare = check_embedded_spec("# Some other document\r\n");
  EXPECT_EQ(bare.status, kCheckWarn);
  EXPECT_EQ(bare.detail, "embedded spec lacks the SPEC_VERSION marker (23 bytes)");
}

TEST_F(DoctorTest, ManifestVersionDecides) {
  // Another version is a warning, not a failure, and its text names both versions. Level and
  // profile are shown only when the version matches.
  const struct {
    std::string version;
    int status;
    std::string detail;
  } cases[] = {
      {"TOLVAR_HOST_SPEC_V1", kCheckPass, "tolvar.yaml present: level L2, profile brisko"},
      {"TOLVAR_HOST_SPEC_V2", kCheckWarn,
       "tolvar.yaml declares spec `TOLVAR_HOST_SPEC_V2` but this binary speaks `TOLVAR_HOST_SPEC_V1`"},
  };
  for (const auto& c : cases) {
    // The manifest is overwritten in each round, so a case never sees the one before it.
    write_file(root() / "tolvar.yaml", "spec:\n  version: " + c.version + "\n  level: L2\n  profile: brisko\n");
    const DoctorCheck check = check_manifest(root());
    EXPECT_EQ(check.status, c.status) << c.version;
    EXPECT_EQ(check.detail, c.detail);
  }
}

// Installed but not logged in. The summary of bases still counts it as detected; whether it can
// answer is left to the readiness row.
host::ProbeOutcome available() { return {host::ProbeOutcome::Installed{"1.0", host::AuthStatus::NotLoggedIn}}; }
host::ProbeOutcome missing() { return {host::ProbeOutcome::NotInstalled{"x"}}; }
// Present but broken. The reason given here does not show up in the summary, which names the base
// alone.
host::ProbeOutcome failing() { return {host::ProbeOutcome::Failed{"exited with code 1"}}; }

constexpr std::string_view kNoBase =
    "No base CLI (claude / codex / opencode) detected. Install one and log in — it brings its OWN model (your login "
    "or your own API). Without a base, Tolvar falls back to offline templates.";

TEST(DoctorChecks, BaseSummaryNamesAvailableAndFailingBasesOnly) {
  test_support::ScopedLang english{i18n::Lang::En};
  EXPECT_EQ(kNoBase.size(), 186u);  // bytes, the dash counting three
  // The first available base in list order is the one suggested: with claude-code failing and
  // codex and opencode available, the count is 2 and the advice says codex. Failing bases change
  // the text but not the status, and missing ones are not mentioned. A failing base with none
  // available stays a warning, with the general advice put first.
  const struct {
    std::vector<BaseProbe> probes;
    int status;
    std::string detail;
  } cases[] = {
      {{{"claude-code", missing()}, {"codex", failing()}, {"opencode", missing()}},
       kCheckWarn,
       std::string(kNoBase) +
           " Found but not responding to --version: codex (reinstall / check PATH, or set TOLVAR_<NAME>_BIN)."},
      {{{"claude-code", missing()}, {"codex", missing()}, {"opencode", missing()}}, kCheckWarn, std::string(kNoBase)},
      {{{"claude-code", failing()}, {"codex", available()}, {"opencode", available()}},
       kCheckPass,
       "2 backend(s) detected: codex, opencode. Use --backend codex for real AI generation. Also found but "
       "unhealthy: claude-code."},
      {{{"claude-code", available()}, {"codex", missing()}, {"opencode", missing()}},
       kCheckPass,
       "1 backend(s) detected: claude-code. Use --backend claude-code for real AI generation."},
  };
  for (const auto& c : cases) {
    const DoctorCheck check = summarize_bases(c.probes);
    EXPECT_EQ(check.status, c.status);
    EXPECT_EQ(check.detail, c.detail);
  }
}

// One base in each state, from real program starts: opencode prints a version, codex exits with 3,
// and claude-code keeps the fixture's missing path. The scripts use nothing but shell built-ins,
// because the PATH offers no other tools.
TEST_F(DoctorTest, RealDriversAreProbedThroughTheirPrograms) {
  write_executable(bin() / "fake-opencode", "#!/bin/sh\necho 'opencode 0.9.1'\n");
  write_executable(bin() / "fake-codex", "#!/bin/sh\necho broken >&2\nexit 3\n");
  // Covers the fixture's value for the length of this test; at the end of the scope the missing
  // path is back in force.
  ScopedEnv codex("TOLVAR_CODEX_BIN", (bin() / "fake-codex").c_str());
  ScopedEnv opencode("TOLVAR_OPENCODE_BIN", (bin() / "fake-opencode").c_str());
  const DoctorCheck check = check_ai_backends();
  EXPECT_EQ(check.status, kCheckPass);
  EXPECT_EQ(check.detail,
            "1 backend(s) detected: opencode. Use --backend opencode for real AI generation. Also found but "
            "unhealthy: codex.");
}

// Builds a probe as if the program had been found and then asked. The fixed "said" text is never
// expected in a detail, so a summary that quoted it would fail; the reason shown for a refused
// base comes from not_ready.
BaseProbe ready_probe(std::string id, host::Readiness state, host::AuthStatus auth, std::string not_ready = {}) {
  return BaseProbe(std::move(id), available(), host::ReadinessOutcome{state, auth, "said"}, std::move(not_ready));
}

// The row fails in two cases: the chosen base refused, or one refused and none is known to be able
// to answer. Otherwise a refusal is a warning. For example, codex refused beside a logged-in
// claude-code warns with no choice or with claude-code chosen, but fails once codex is the choice.
TEST(DoctorChecks, ReadinessFailsOnTheChosenBaseOrWhenNoBaseCanAnswer) {
  test_support::ScopedLang english{i18n::Lang::En};
  using host::AuthStatus;
  using host::Readiness;
  // The reason has two lines, while the expected detail has them joined by a space.
  const BaseProbe refused = ready_probe("codex", Readiness::Refused, AuthStatus::NotLoggedIn, "Codex says no.\nFix: x");
  const BaseProbe logged_in = ready_probe("claude-code", Readiness::Ready, AuthStatus::LoggedIn);
  const BaseProbe answered = ready_probe("opencode", Readiness::Ready, AuthStatus::NotLoggedIn);
  // Listed next to the ready bases but with its doubt spelled out. Beside a logged-in base it
  // lowers the row to a warning, and beside a refused one it does not save the row from failing.
  const BaseProbe unknown = ready_probe("opencode", Readiness::Unchecked, AuthStatus::Unknown);
  const BaseProbe status_silent = ready_probe("opencode", Readiness::Ready, AuthStatus::NoAnswer);
  // Has no readiness outcome at all. It is left out of the text, and when it is the sole entry the
  // row says that nothing was checked.
  const BaseProbe absent("claude-code", missing());
  const struct {
    std::vector<BaseProbe> probes;
    // Empty means the user has not selected a base; then one base that can answer is enough to
    // avoid a failure.
    std::optional<std::string> chosen;
    int status;
    std::string detail;
  } cases[] = {
      {{refused, absent}, std::nullopt, kCheckFail, "cannot answer: codex: Codex says no. Fix: x"},
      {{refused, logged_in}, std::nullopt, kCheckWarn,
       "cannot answer: codex: Codex says no. Fix: x Ready: claude-code (logged in)."},
      {{refused, logged_in}, "codex", kCheckFail,
       "cannot answer: codex: Codex says no. Fix: x Ready: claude-code (logged in)."},
      {{refused, logged_in}, "claude-code", kCheckWarn,
       "cannot answer: codex: Codex says no. Fix: x Ready: claude-code (logged in)."},
      // A base whose login could not be read is no proof that any can answer.
      {{refused, unknown}, std::nullopt, kCheckFail,
       "cannot answer: codex: Codex says no. Fix: x Ready: opencode (login state unknown: not checked)."},
      {{logged_in, answered}, std::nullopt, kCheckPass,
       "can answer: claude-code (logged in), opencode (not logged in, but answered a short call)"},
      {{logged_in, unknown}, std::nullopt, kCheckWarn,
       "can answer: claude-code (logged in), opencode (login state unknown: not checked)"},
      // A status command that ran out of time, then a short call that answered.
      {{logged_in, status_silent}, std::nullopt, kCheckPass,
       "can answer: claude-code (logged in), opencode (its login status gave no answer in time, but it answered a "
       "short call)"},
      {{absent}, std::nullopt, kCheckWarn, "not checked: no base is installed"},
  };
  for (const auto& c : cases) {
    const DoctorCheck check = summarize_readiness(c.probes, c.chosen);
    EXPECT_EQ(check.status, c.status) << c.detail;
    EXPECT_EQ(check.detail, c.detail);
  }
}

// Each base installed and not logged in, as the real CLI answers with an
// empty home (codex-cli 0.177, Claude Code 2.1, opencode 1.19): the readiness
// row fails with the base's own words (or, from a base that never answers,
// the bound it missed) and the fix, in every interface language.
TEST_F(DoctorTest, ABaseThatIsNotLoggedInFailsWithItsOwnWordsInEveryLanguage) {
  const fs::path fakes = fs::path(TOLVAR_FIXTURES_DIR) / "host" / "bin";
  // The fakes' own start-up script needs the system's tools.
  ScopedEnv path("PATH", (bin().string() + ":/usr/bin:/bin").c_str());
  ScopedEnv record("FAKE_BASE_RECORD", (dir_.path() / "record.jsonl").c_str());
  // Cleared together with the key below, so a real login on the machine cannot make a fake base
  // look logged in.
  ScopedEnv codex_home("CODEX_HOME", nullptr);
  ScopedEnv openai("OPENAI_API_KEY", nullptr);
  // OpenCode never answers: the bound ends its call, once it has had time to
  // start and say why in its log.
  ScopedEnv bound("TOLVAR_FIRST_ANSWER_SECS", "3");
  for (const test_bases::LoggedOutBase& c : test_bases::kLoggedOutBases) {
    // Set before the probe, which reads it to find the program. The steps on the next line tell
    // the same fake how to behave in this round.
    ScopedEnv program(c.program_env, (fakes / c.program).c_str());
    ScopedEnv steps("FAKE_BASE_STEPS", c.steps);
    // Claude Code's program is read once per process, and an earlier test
    // of this executable may have read it: its driver is made here.
    const std::unique_ptr<host::HostDriver> claude = std::make_unique<host::ClaudeCodeDriver>(
        (fakes / "claude").string(), "--print", std::chrono::seconds(120));
    // The probe is repeated for each language, because the reason text is put together while
    // probing and not just when the row is printed.
    for (const i18n::Lang lang : i18n::kAllLangs) {
      SCOPED_TRACE(std::string(c.program) + " " + std::string(i18n::code(lang)));
      test_support::ScopedLang scoped{lang};
      std::vector<DoctorCheck> rows;
      if (std::string_view(c.program) == "claude") {
        // Builds by hand the two rows that check_bases gives, in the same order, from the driver
        // made above. No base is chosen, so the row must fail because the one base there cannot
        // answer.
        const std::vector<BaseProbe> probes = probe_bases({claude.get()});
        rows = {summarize_bases(probes), summarize_readiness(probes, std::nullopt)};
      } else {
        rows = check_bases();
      }
      ASSERT_EQ(rows.size(), 2u);
      // Row 0 only says that the program is installed and can pass; the refusal belongs in row 1.
      const DoctorCheck& ready = rows[1];
      EXPECT_EQ(ready.name, i18n::t("doctor.row.base_ready"));
      EXPECT_EQ(ready.status, kCheckFail) << rows[0].detail << "\n" << ready.detail;
      EXPECT_NE(ready.detail.find(c.words), std::string::npos) << ready.detail;
      // The fix is looked up in the language now in force, so a hint left in another language
      // would be noticed.
      EXPECT_NE(ready.detail.find(i18n::t(c.fix)), std::string::npos) << ready.detail;
      // A base may print a trace along with its message. That noise must be cut from the words
      // quoted to the user.
      EXPECT_EQ(ready.detail.find("Stack backtrace"), std::string::npos) << ready.detail;
    }
  }
}

// A driver whose probe reports its arrival, waits for the rest of its group
// and then answers; only `id` and `probe` are used.
class GroupProbeDriver final : public host::HostDriver {
 public:
  // Shared by the probes of one test, which run on several threads. Its fields change only with
  // the mutex held.
  struct Board {
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0;
    int most_in_flight = 0;
    int arrived = 0;
    int finished = 0;
    // For each driver, how many probes had already ended when its own began. The test fills it
    // with -1, so a driver that never ran stands out.
    std::vector<int> finished_before_start;  // by driver index
  };
  // The probe answers once `release_at` probes in all have arrived.
  GroupProbeDriver(std::size_t index, int release_at, Board& board)
      : index_(index), release_at_(release_at), board_(board) {}

  std::string id() const override { return "base-" + std::to_string(index_); }
  // Const by the interface, yet it can update the board, since it holds that by reference.
  host::ProbeOutcome probe() const override {
    // Held through the whole probe except during the wait, which gives the mutex up. Without that
    // release the other probes could not arrive.
    std::unique_lock lock(board_.mutex);
    // Read before this probe counts itself in. The bounds-checked access throws if the test sized
    // the list too small.
    board_.finished_before_start.at(index_) = board_.finished;
    ++board_.in_flight;
    ++board_.arrived;
    board_.most_in_flight = std::max(board_.most_in_flight, board_.in_flight);
    board_.changed.notify_all();
    // Only a concurrent group ever gets all its members here together; the
    // limit is a safety net against a hang, not a speed target.
    (void)board_.changed.wait_for(lock, test_support::kEventWait, [&] { return board_.arrived >= release_at_; });
    --board_.in_flight;
    // Counted before the throw below, so a crashing probe is also seen as finished.
    ++board_.finished;
    // One probe in the middle of the first group crashes, to show that the exception becomes a
    // failed outcome for this base and does not reach the others or the caller.
    if (index_ == 3) throw std::runtime_error("probe crashed");
    return {host::ProbeOutcome::Installed{"v" + std::to_string(index_), host::AuthStatus::Unknown}};
  }

  // The remaining members give neutral answers and exist so that the class can be instantiated.
  bool runtime_flag() const override { return false; }
  runtime::CompletionResponse complete(runtime::CompletionRequest, std::stop_token) const override { return {}; }
  std::string display_name() const override { return id(); }
  host::AuthStatus probe_auth() const override { return host::AuthStatus::Unknown; }
  std::string install_hint() const override { return {}; }
  std::string login_hint() const override { return {}; }
  void set_continue(bool) override {}
  void set_session_id(std::optional<std::string>) override {}
  void set_workspace(std::filesystem::path) override {}

 private:
  std::size_t index_;
  int release_at_;
  // Not owned. The board has to outlive the drivers, so the test declares it before them.
  Board& board_;
};

TEST(DoctorChecks, ProbesRunInConcurrentGroupsOfFiveAndKeepListOrder) {
  GroupProbeDriver::Board board;
  board.finished_before_start.assign(7, -1);
  // Keeps the drivers alive while the list below lends plain pointers to probe_bases.
  std::vector<std::unique_ptr<GroupProbeDriver>> owned;
  std::vector<const host::HostDriver*> drivers;
  for (std::size_t i = 0; i < 7; ++i) {
    // The first five wait for 5 arrivals and the last two for 7. With smaller groups the first
    // probes would sit out the wait and the peak would stay under 5; with no limit, later drivers
    // could start before any had finished.
    owned.push_back(std::make_unique<GroupProbeDriver>(i, i < 5 ? 5 : 7, board));
    drivers.push_back(owned.back().get());
  }
  const std::vector<BaseProbe> probes = probe_bases(drivers);
  EXPECT_EQ(board.most_in_flight, 5);
  // The second group starts only after the whole first group is done.
  EXPECT_EQ(board.finished_before_start, (std::vector<int>{0, 0, 0, 0, 0, 5, 5}));
  ASSERT_EQ(probes.size(), 7u);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    // Results are matched by position. The order in which the threads finish is not fixed, so each
    // result must be stored under the index of its driver.
    EXPECT_EQ(probes[i].id, "base-" + std::to_string(i));
    if (i == 3)
      EXPECT_EQ(probes[i].outcome, (host::ProbeOutcome{host::ProbeOutcome::Failed{"probe crashed"}}));
    else
      EXPECT_EQ(probes[i].outcome, (host::ProbeOutcome{host::ProbeOutcome::Installed{"v" + std::to_string(i),
                                                                                      host::AuthStatus::Unknown}}));
  }
}

TEST_F(DoctorTest, ClaudeAuthLooksOnlyWhenClaudeCodeIsSelected) {
  const fs::path config = home() / ".tolvar" / "config.toml";
  // The selection is read from this file on each call, so rewriting it between checks is enough to
  // change the answer.
  write_file(config, "backend = \"codex\"\n");
  EXPECT_EQ(check_claude_noninteractive_auth().detail, "not applicable — selected backend is `codex`");

  // Now the selected base is the one in question, and with the fixture's six variables cleared the
  // same check turns into a warning.
  write_file(config, "backend = \"claude-code\"\n");
  const DoctorCheck none = check_claude_noninteractive_auth();
  EXPECT_EQ(none.status, kCheckWarn);
  EXPECT_TRUE(none.detail.starts_with("CLAUDE_CODE_OAUTH_TOKEN is not set. ")) << none.detail;

  // White space only counts as unset; the next variable in order is named, never a value.
  ScopedEnv blank("CLAUDE_CODE_OAUTH_TOKEN", " \t ");
  ScopedEnv key("ANTHROPIC_API_KEY", "sk-secret-value");
  // Set as well, but later in the order, so the message names the API key alone.
  ScopedEnv vertex("CLAUDE_CODE_USE_VERTEX", "1");
  const DoctorCheck found = check_claude_noninteractive_auth();
  EXPECT_EQ(found.status, kCheckPass);
  // Compared as a whole, so a message that carried any part of the key's value would fail.
  EXPECT_EQ(found.detail, "ANTHROPIC_API_KEY is set — Tolvar's non-interactive `claude` calls can authenticate.");
}

// The stub prints nothing, so the row can pass only by finding the program on the PATH, not by
// reading a version.
TEST_F(DoctorTest, GitIsLookedUpOnPath) {
  EXPECT_EQ(check_git().status, kCheckWarn);
  write_executable(bin() / "git", "#!/bin/sh\n");
  const DoctorCheck found = check_git();
  EXPECT_EQ(found.status, kCheckPass);
  EXPECT_EQ(found.detail, "found — /checkpoint and /rewind are available");
}

// Every detail is written in the interface language, the same for a row
// built from one text and for one filled with what was found.
TEST_F(DoctorTest, CheckDetailsFollowTheInterfaceLanguage) {
  const struct {
    i18n::Lang lang;
    std::string git_missing;
    std::string no_config;
    std::string skills;
  } cases[] = {
      {i18n::Lang::En,
       "git not on PATH — phase-level file checkpoints (/checkpoint, /rewind) are disabled. Install git to enable them.",
       "none yet — the first run will create it", "1 skill(s) installed (.tolvar/skills/)"},
      {i18n::Lang::ZhCn, "PATH 中没有 git —— 阶段级文件检查点（/checkpoint、/rewind）已停用。安装 git 即可启用。",
       "尚未创建 —— 第一次运行时会创建", "已安装 1 个技能（.tolvar/skills/）"},
      {i18n::Lang::ZhTw, "PATH 中沒有 git —— 階段級檔案檢查點（/checkpoint、/rewind）已停用。安裝 git 即可啟用。",
       "尚未建立 —— 第一次執行時會建立", "已安裝 1 個技能（.tolvar/skills/）"},
  };
  // A single skill folder gives the last check something to count, so its detail is a template
  // with the number 1 filled in, while the git text is fixed.
  fs::create_directories(root() / ".tolvar" / "skills" / "one");
  for (const auto& c : cases) {
    test_support::ScopedLang lang{c.lang};
    EXPECT_EQ(check_git().detail, c.git_missing) << i18n::code(c.lang);
    EXPECT_EQ(check_user_config().detail, c.no_config) << i18n::code(c.lang);
    EXPECT_EQ(check_ecosystem(root()).detail, c.skills) << i18n::code(c.lang);
  }
}

TEST_F(DoctorTest, UserConfigValidOrCorrupt) {
  const fs::path config = home() / ".tolvar" / "config.toml";
  // A readable file gives a detail with the full path, so the user sees which one is in use.
  write_file(config, "backend = \"codex\"\n");
  EXPECT_EQ(check_user_config().detail, "valid: " + config.string());

  // The bracket is never closed, so the file does not parse. That is a warning and not a failure,
  // and the text says what would be lost.
  write_file(config, "backend = [unclosed\n");
  const DoctorCheck corrupt = check_user_config();
  EXPECT_EQ(corrupt.status, kCheckWarn);
  // The parser's own message follows in brackets and is not pinned; just the text before and after
  // it is.
  EXPECT_TRUE(corrupt.detail.starts_with("config.toml is corrupt (")) << corrupt.detail;
  EXPECT_TRUE(corrupt.detail.ends_with(
      ") — Tolvar would reset to defaults and lose your backend / model. Fix or delete " + config.string() + "."))
      << corrupt.detail;
}

TEST_F(DoctorTest, ClaudeHookIsFoundAndItsProgramResolved) {
  const fs::path settings = root() / ".claude" / "settings.json";
  // Lies outside the PATH, so a command with a full path must be resolved by that path. The second
  // program, in bin(), serves the commands that give a bare name.
  const fs::path program = dir_.path() / "install" / "tolvar";
  write_executable(program, "#!/bin/sh\n");
  write_executable(bin() / "tolvar", "#!/bin/sh\n");
  // Two groups of hooks: the first holds a foreign command and a plain number, the second the
  // command under test. The check has to step over both to reach it. The command is pasted into
  // the JSON without escaping, so a backslash in it must already be doubled for JSON.
  const auto pre = [](const std::string& command) {
    return R"({"hooks":{"PreToolUse":[{"matcher":"Bash","hooks":[{"type":"command","command":"echo hi"}, 7]},)"
           R"({"matcher":"Write","hooks":[{"type":"command","command":")" +
           command + R"("}]}]}})";
  };
  // A hook counts as ours by its command, even with a Windows path, and then the program must
  // exist too; a moved one gets a warning of its own. PreToolUse as an object where a list belongs
  // reads as not registered. A file that breaks off is called invalid JSON, while bytes that are
  // not UTF-8 are called unreadable.
  const struct {
    std::string content;
    int status;
    std::string start;
  } cases[] = {
      {pre(program.string() + " hook pre-write"), kCheckPass, "PreToolUse governance hook registered"},
      {pre("tolvar hook pre-bash"), kCheckPass, "PreToolUse governance hook registered"},
      {pre((dir_.path() / "moved" / "tolvar").string() + " hook pre-write"), kCheckWarn,
       ".claude/settings.json registers the Tolvar PreToolUse hook but its command does not resolve"},
      {pre("C:\\\\old\\\\tolvar.exe hook pre-write"), kCheckWarn,
       ".claude/settings.json registers the Tolvar PreToolUse hook but its command does not resolve"},
      // Only PreToolUse counts.
      {R"({"hooks":{"PostToolUse":[{"hooks":[{"command":"tolvar hook tool-audit"}]}]}})", kCheckWarn,
       ".claude/settings.json exists but the Tolvar PreToolUse hook is not registered."},
      {R"({"hooks":{"PreToolUse":{"hooks":[]}}})", kCheckWarn,
       ".claude/settings.json exists but the Tolvar PreToolUse hook is not registered."},
      {"{\"hooks\": ", kCheckWarn, ".claude/settings.json exists but is not valid JSON"},
      {"\xFF\xFE{}", kCheckWarn, ".claude/settings.json exists but is unreadable"},
  };
  for (const auto& c : cases) {
    write_file(settings, c.content);
    const DoctorCheck check = check_claude_hook(root());
    EXPECT_EQ(check.status, c.status) << c.content;
    EXPECT_TRUE(check.detail.starts_with(c.start)) << c.content << "\n" << check.detail;
  }
  // A bare program name resolves only through PATH.
  write_file(settings, pre("tolvar hook pre-bash"));
  // The program still exists in bin(), but the PATH now points elsewhere, so the command that
  // passed in the loop no longer resolves.
  ScopedEnv empty_path("PATH", (dir_.path() / "empty").c_str());
  EXPECT_EQ(check_claude_hook(root()).status, kCheckWarn);
}

TEST(DoctorChecks, DeployCommandSection) {
  const struct {
    const char* notes;
    bool has;
  } cases[] = {
      {"## Deploy command\n\nnpx vercel --prod\n\n## Frontend URL\n", true},
      {"## Deploy command\r\n\r\n  npx netlify deploy  \r\n", true},
      {"## Deploy command\n\n_(exact command, e.g. `npx vercel --prod`)_\n\n## Frontend URL\n\nhttps://x.app\n", false},
      {"# Notes\n\nnpx vercel --prod\n", false},
      {"## Deploy command\n\n## Deploy target\nvercel\n", false},
      // A second heading ends the section as well.
      {"## Deploy command\n\n_(todo)_\n## Deploy command\nnpx vercel\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_concrete_deploy_command(c.notes), c.has) << c.notes;
}

TEST_F(DoctorTest, DeployReadinessNeedsACommandAndACli) {
  // The output folder exists but holds no delivery notes, which is a normal early state and not a
  // warning.
  fs::create_directories(root() / "output" / "assets");
  EXPECT_EQ(check_deploy_readiness(root()).detail, "pipeline has not reached delivery phase yet");

  // The prefix "shop" is not the name of the project folder, which is "proj", so the notes are
  // found without relying on that name.
  const fs::path notes = root() / "output" / "shop-delivery-notes.md";
  write_file(notes, "## Deploy command\n\n_(exact command)_\n\n## Frontend URL\n");
  // The tool is in place while the command is still template text, so the warning can come only
  // from the notes.
  write_executable(bin() / "vercel", "#!/bin/sh\n");
  const DoctorCheck placeholder = check_deploy_readiness(root());
  EXPECT_EQ(placeholder.status, kCheckWarn);
  EXPECT_EQ(placeholder.detail,
            "delivery notes missing a concrete deploy command; `vercel` on PATH (run /deploy to ship)");

  write_file(notes, "## Deploy command\n\nnpx vercel --prod\n");
  const DoctorCheck ready = check_deploy_readiness(root());
  EXPECT_EQ(ready.status, kCheckPass);
  EXPECT_EQ(ready.detail, "delivery notes have a deploy command; `vercel` on PATH (run /deploy to ship)");

  // Swapping the tool shows that the detail names the one really found, not a fixed example.
  fs::remove(bin() / "vercel");
  write_executable(bin() / "wrangler", "#!/bin/sh\n");
  EXPECT_EQ(check_deploy_readiness(root()).detail,
            "delivery notes have a deploy command; `wrangler` on PATH (run /deploy to ship)");
  fs::remove(bin() / "wrangler");
  // The other half of the rule: a good command without any tool is a warning as well, and the text
  // offers the manual way out.
  const DoctorCheck no_cli = check_deploy_readiness(root());
  EXPECT_EQ(no_cli.status, kCheckWarn);
  EXPECT_EQ(no_cli.detail,
            "delivery notes have a deploy command; no deploy CLI (vercel/netlify/wrangler) on PATH — install one to "
            "/deploy, or run the recorded command manually");
}

TEST_F(DoctorTest, EcosystemCountsWorkingExtensionsAndNamesBrokenFiles) {
  EXPECT_EQ(check_ecosystem(root()).detail,
            "no extensions configured. Use `tolvar mcp-manage install <name> -- <command>` / `skill install` / `knowledge-manage add` to "
            "extend.");

  // Blank files are ignored; a plain file among the skills is not a skill.
  write_file(root() / ".mcp.json", "  \n");
  write_file(root() / ".tolvar" / "knowledge.json", "");
  fs::create_directories(root() / ".tolvar" / "skills" / "one");
  fs::create_directories(dir_.path() / "shared-skill");
  // A linked folder counts as a skill. With "one" beside it and the plain README left out, the
  // total is 2.
  fs::create_directory_symlink(dir_.path() / "shared-skill", root() / ".tolvar" / "skills" / "two");
  write_file(root() / ".tolvar" / "skills" / "README", "x");
  const DoctorCheck skills = check_ecosystem(root());
  EXPECT_EQ(skills.status, kCheckPass);
  EXPECT_EQ(skills.detail, "2 skill(s) installed (.tolvar/skills/)");

  write_file(root() / ".mcp.json", "{\"mcpServers\": {\"a\": {}, \"b\": {}}}");
  // The keys are counted, not what they hold, so "docs" with an empty list is still one knowledge
  // set.
  write_file(root() / ".tolvar" / "knowledge.json", "{\"entries\": {\"docs\": []}}");
  EXPECT_EQ(check_ecosystem(root()).detail,
            "2 MCP server(s) configured (.mcp.json); 2 skill(s) installed (.tolvar/skills/); 1 custom knowledge "
            "set(s)");

  // Members of the wrong kind count as nothing.
  write_file(root() / ".mcp.json", "{\"mcpServers\": [\"a\"]}");
  // Valid JSON whose outermost value is a list. The entries inside it must not be counted, and
  // like the server list above it is not reported as broken JSON.
  write_file(root() / ".tolvar" / "knowledge.json", "[{\"entries\": {\"docs\": []}}]");
  EXPECT_EQ(check_ecosystem(root()).detail, "2 skill(s) installed (.tolvar/skills/)");

  write_file(root() / ".mcp.json", "{\"mcpServers\": ");
  // A complete object followed by more text is corrupt too; the parser must not stop at the
  // closing brace.
  write_file(root() / ".tolvar" / "knowledge.json", "{\"entries\": {}} trailing");
  const DoctorCheck broken = check_ecosystem(root());
  EXPECT_EQ(broken.status, kCheckWarn);
  EXPECT_TRUE(broken.detail.starts_with(".mcp.json exists but isn't valid JSON (")) << broken.detail;
  // Both broken files are reported in one detail, joined by a semicolon, so fixing the first does
  // not come as the only advice.
  EXPECT_NE(broken.detail.find(") — the host will load NO MCP servers from it; fix or remove it; "
                               ".tolvar/knowledge.json is corrupt ("),
            std::string::npos)
      << broken.detail;
  // What still works is kept at the end in brackets: a broken file must not hide the two skills.
  EXPECT_TRUE(broken.detail.ends_with(
      ") — custom knowledge won't load; fix or remove it (working: 2 skill(s) installed (.tolvar/skills/))"))
      << broken.detail;
}

}  // namespace
}  // namespace tolvar::app::commands
