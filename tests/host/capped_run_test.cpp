#include "host/capped_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_base.hpp"
#include "host/child_run.hpp"
#include "host/version_memory.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeBase;
using testing::failure_of;
using testing::ScopedEnv;
using testing::fake_bin;

RunRequest fake_request(const std::string& prompt = "") {
  RunRequest r;
  r.timeout = 20s;
  r.program = fake_bin("codex");
  r.args = {"exec"};
  r.prompt = prompt;
  r.cwd = default_workspace();
  return r;
}

// A leading plus sign and surrounding blanks are accepted. Zero, negatives, words and an unset
// variable fall back to 7000, and so does the 20-digit case, which is larger than a 64-bit
// unsigned integer can hold.
TEST(CmdlineBudget, ParsesTrimmedPositiveNumbersOnly) {
  const struct {
    const char* value;
    std::uint64_t budget;
  } cases[] = {{"+100", 100}, {" 100 ", 100}, {"0", 7000}, {"-5", 7000}, {"abc", 7000}, {"", 7000}, {nullptr, 7000},
               {"99999999999999999999", 7000}};
  for (const auto& c : cases) {
    ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", c.value);
    EXPECT_EQ(cmdline_budget(), c.budget) << (c.value ? c.value : "unset");
  }
}

// The budget is inclusive: a command line of exactly 626 bytes still carries the prompt as an
// argument, and with a budget of 625 it moves to stdin.
TEST(PromptChannel, BudgetDecidesBetweenArgumentAndStdin) {
  RunRequest r;
  r.prompt = std::string(100, 'p');
  const std::string program = "/x/codex";  // 8 bytes
  // 8 + 3 + 100 + 515 = 626
  {
    ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "626");
    EXPECT_FALSE(prompt_goes_to_stdin(r, program, {}));
  }
  {
    ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "625");
    EXPECT_TRUE(prompt_goes_to_stdin(r, program, {}));
  }
  // The flag wins over the size check: the same request would fit the default budget of 7000, yet
  // it goes to stdin.
  r.prompt_via_stdin = true;
  EXPECT_TRUE(prompt_goes_to_stdin(r, program, {}));
  r.prompt_via_stdin = false;
  // With no prompt there is nothing to move, so even a budget of 1, which the program path alone
  // exceeds, does not select stdin.
  r.prompt.clear();
  ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "1");
  EXPECT_FALSE(prompt_goes_to_stdin(r, program, {}));
}

// Four runs share one step list, and the recorded starts are checked afterwards by index:
// argument, forced stdin, no prompt, and over budget. The order of the runs must therefore match
// the indexes below.
TEST(RunCapped, PromptTravelsAsLastArgumentOrOnStdin) {
  FakeBase fake;
  fake.steps(json::array({{{"out", "ok"}}}));
  EXPECT_EQ(run_capped(fake_request("hello world")), "ok");
  RunRequest forced = fake_request("on stdin");
  forced.prompt_via_stdin = true;
  EXPECT_EQ(run_capped(forced), "ok");
  EXPECT_EQ(run_capped(fake_request("")), "ok");
  {
    ScopedEnv budget("TOLVAR_CMDLINE_BUDGET", "50");
    EXPECT_EQ(run_capped(fake_request("too long for the budget")), "ok");
  }
  const auto starts = fake.starts();
  ASSERT_EQ(starts.size(), 4u);
  // The `--` ends option parsing, so a prompt that begins with a dash is not taken for a flag. It
  // appears only when the prompt is an argument; the other three starts carry just `exec`.
  EXPECT_EQ(testing::argv_of(starts[0]), (std::vector<std::string>{"exec", "--", "hello world"}));
  EXPECT_EQ(starts[0]["stdin"], "");
  EXPECT_EQ(testing::argv_of(starts[1]), (std::vector<std::string>{"exec"}));
  EXPECT_EQ(starts[1]["stdin"], "on stdin");
  EXPECT_EQ(testing::argv_of(starts[2]), (std::vector<std::string>{"exec"}));
  EXPECT_EQ(starts[2]["stdin"], "");
  EXPECT_EQ(testing::argv_of(starts[3]), (std::vector<std::string>{"exec"}));
  EXPECT_EQ(starts[3]["stdin"], "too long for the budget");
}

// The cap is inclusive. Output of 2,048 × 128 = 262,144 bytes passes without a marker, and one
// byte more brings the marker in.
TEST(RunCapped, OutputCapAndMarker) {
  FakeBase fake;
  // 262,144 bytes exactly: 2,048 lines of 127 bytes + newline.
  fake.steps(json::array({{{"lines", 2048}, {"width", 127}}}));
  const std::string exact = run_capped(fake_request());
  EXPECT_EQ(exact.size(), 262143u);  // the final newline is trimmed
  EXPECT_EQ(exact.find("truncated"), std::string::npos);

  // The extra `Z` is byte 262,145 and is dropped. What remains is the full 262,144 bytes, whose
  // own last newline is kept here, then one newline and the 40-byte marker, which gives the 41.
  fake.steps(json::array({{{"lines", 2048}, {"width", 127}}, {{"raw", "Z"}}}));
  const std::string over = run_capped(fake_request());
  EXPECT_EQ(over.size(), 262144u + 41u);
  EXPECT_EQ(over.substr(over.size() - 40), "...[tolvar: stdout truncated at 256 KiB]");
}

// A cut at byte 262,144 would keep `\xC3` without its second byte and leave invalid UTF-8. The cut
// moves back to 262,143, so the whole character is lost rather than half of it.
TEST(RunCapped, CutLandsOnACharacterBoundary) {
  FakeBase fake;
  // 262,143 ASCII bytes, then "é" (2 bytes) straddling the cap.
  fake.steps(json::array({{{"raw", "a"}, {"times", 262143}}, {{"raw", "\xC3\xA9tail"}}}));
  const std::string out = run_capped(fake_request());
  EXPECT_EQ(out, std::string(262143, 'a') + "\n...[tolvar: stdout truncated at 256 KiB]");
}

// Covers how exit code, stdout and stderr together decide between a reply and an error, and which
// wording the error gets.
TEST(RunCapped, FailureTexts) {
  FakeBase fake;
  fake.steps(json::array({{{"err_bytes", 10000}}, {{"out", "ignored stdout"}}, {{"exit", 3}}}));
  const std::string exit3 = failure_of(fake_request());
  const std::string prefix = "`" + fake_bin("codex") + "` exited with code 3: ";
  // `rfind(prefix, 0)` can match only at position 0, so this is a starts-with check. The size
  // check after it shows that 2,048 of the 10,000 stderr bytes are kept and that stdout adds
  // nothing to the message.
  ASSERT_EQ(exit3.rfind(prefix, 0), 0u) << exit3;
  EXPECT_EQ(exit3.size(), prefix.size() + 2048);

  // Blank stdout after exit 0 is a failure only if stderr has something to say. The next case has
  // the same kind of blank stdout with a silent stderr and succeeds with empty text.
  fake.steps(json::array({{{"out", "   "}}, {{"err", "boom"}}}));
  EXPECT_EQ(failure_of(fake_request()), "`" + fake_bin("codex") + "` exited 0 but stdout is empty — stderr: boom");

  fake.steps(json::array({{{"out", "  "}}}));
  EXPECT_EQ(run_capped(fake_request()), "");

  // Only escapes on stdout is not blank before stripping: success with empty text.
  fake.steps(json::array({{{"out", "\x1b[0m"}}, {{"err", "noise"}}}));
  EXPECT_EQ(run_capped(fake_request()), "");

  fake.steps(json::array({{{"out", "\x1b[1mbold\x1b[0m"}}}));
  EXPECT_EQ(run_capped(fake_request()), "bold");

  RunRequest missing = fake_request();
  missing.program = "tolvar-no-such-base";
  EXPECT_EQ(failure_of(missing), "`tolvar-no-such-base` not found on PATH");
}

// The pairs in `env` are laid over the inherited environment: the parent's value must not reach
// the child, while a variable the parent lacks is added.
TEST(RunCapped, EnvironmentPairsSetAndRemove) {
  ScopedEnv present("TOLVAR_TEST_PARENT_VAR", "parent");
  RunRequest r;
  r.timeout = 10s;
  r.program = "sh";
  r.args = {"-c", "echo \"${TOLVAR_TEST_PARENT_VAR:-removed}/${TOLVAR_TEST_NEW:-none}\""};
  r.cwd = default_workspace();
  r.env = {{"TOLVAR_TEST_PARENT_VAR", ""}, {"TOLVAR_TEST_NEW", "set"}};
  EXPECT_EQ(run_capped(r), "removed/set");
}

// Walks through the three outcomes of a probe: installed, failed and not installed. The login
// callback is consulted only for an installed program.
TEST(ProbeBase, Outcomes) {
  FakeBase fake;
  const auto auth = [] { return AuthStatus::LoggedIn; };
  int auth_calls = 0;
  // Counts its calls so that the failing and missing cases can show, by a total of zero, that no
  // login check was made for them.
  const auto counting = [&] {
    ++auth_calls;
    return AuthStatus::NotLoggedIn;
  };
  // The version is the first line of output without its trailing carriage return; later lines are
  // ignored.
  fake.steps(json::array({{{"out", "codex-cli 0.46.0\r"}}, {{"out", "second line"}}}));
  EXPECT_EQ(probe_base(fake_bin("codex"), auth), (ProbeOutcome{ProbeOutcome::Installed{"codex-cli 0.46.0", AuthStatus::LoggedIn}}));
  EXPECT_EQ(testing::argv_of(fake.starts().back()), std::vector<std::string>{"--version"});

  // A program that exits cleanly but prints nothing still counts as installed, with `unknown` in
  // place of a version.
  fake.steps(json::array());
  EXPECT_EQ(probe_base(fake_bin("codex"), auth), (ProbeOutcome{ProbeOutcome::Installed{"unknown", AuthStatus::LoggedIn}}));

  fake.steps(json::array({{{"err", "bad"}}, {{"exit", 1}}}));
  EXPECT_EQ(probe_base(fake_bin("codex"), counting),
            (ProbeOutcome{ProbeOutcome::Failed{"`" + fake_bin("codex") + "` exited with code 1: bad"}}));
  EXPECT_EQ(probe_base("tolvar-not-installed", counting),
            (ProbeOutcome{ProbeOutcome::NotInstalled{"tolvar-not-installed"}}));
  EXPECT_EQ(auth_calls, 0);
}

// The version probe waits long enough for a slow start on a loaded machine,
// and the setting moves the bound both ways.
TEST(ProbeBase, TheVersionProbeBoundIsASetting) {
  struct Case {
    const char* value;  // nullptr: unset
    std::chrono::seconds expected;
  };
  // Surrounding blanks are trimmed, so ` 7 ` gives 7 seconds. Zero and unreadable values fall back
  // to 30 seconds instead of switching the bound off.
  const Case cases[] = {{nullptr, 30s}, {"45", 45s}, {" 7 ", 7s}, {"0", 30s}, {"soon", 30s}, {"", 30s}};
  for (const Case& c : cases) {
    ScopedEnv bound("TOLVAR_VERSION_PROBE_SECS", c.value);
    EXPECT_EQ(version_probe_timeout(), c.expected) << (c.value ? c.value : "(unset)");
  }

  FakeBase fake;
  const auto auth = [] { return AuthStatus::LoggedIn; };
  // One second against a 30-second sleep means the version line is never reached, so the outcome
  // is a failure that names the configured bound.
  ScopedEnv tight("TOLVAR_VERSION_PROBE_SECS", "1");
  fake.steps(json::array({{{"sleep", 30}}, {{"out", "codex-cli 0.46.0"}}}));
  EXPECT_EQ(probe_base(fake_bin("codex"), auth),
            (ProbeOutcome{ProbeOutcome::Failed{"`" + fake_bin("codex") + "` timed out after 1s"}}));
}

// A run's start probes a program file once: the line its `--version` printed
// stands for the same file, and a rewritten file is probed again. The login
// probe runs every time; a probe that failed or printed nothing is not kept.
TEST(ProbeBase, ARunsStartProbesAProgramFileOnce) {
  test_support::TempDir dir;
  // The memory file lives below `HOME`, so this keeps the test away from the real one and makes it
  // begin with nothing remembered.
  ScopedEnv home("HOME", (dir.path() / "home").string());
  FakeBase fake;
  const std::filesystem::path program = dir.path() / "bin" / "codex";
  // Writes a small launcher that hands over to the fake base. The comment text changes the file
  // without changing what it does, so a rewrite stands for an update of the program. The execute
  // permission is set after each write because a plain file could not be started.
  auto write_program = [&](std::string_view comment) {
    test_support::write_file(program, "#!/bin/sh\n# " + std::string(comment) + "\nFAKE_BASE_CLI=codex; export FAKE_BASE_CLI\nexec /usr/bin/env python3 '" +
                                          (testing::fixture_dir() / "fakebase.py").string() + "' \"$@\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  };
  write_program("first");
  int auth_calls = 0;
  const auto auth = [&] {
    ++auth_calls;
    return AuthStatus::LoggedIn;
  };
  const ProbeOutcome first{ProbeOutcome::Installed{"codex-cli 0.46.0", AuthStatus::LoggedIn}};

  // This run starts the program once. Had `unknown` been kept, the next call would return it
  // instead of starting the program a second time.
  fake.steps(json::array());  // prints nothing: "unknown", not kept
  EXPECT_EQ(probe_base_remembered(program.string(), auth),
            (ProbeOutcome{ProbeOutcome::Installed{"unknown", AuthStatus::LoggedIn}}));
  fake.steps(json::array({{{"out", "codex-cli 0.46.0"}}}));
  EXPECT_EQ(probe_base_remembered(program.string(), auth), first);
  EXPECT_EQ(fake.starts().size(), 2u);
  // The program would now answer 9.9.9. Getting 0.46.0 back with the count still at 2 shows that
  // the answer came from memory.
  fake.steps(json::array({{{"out", "codex-cli 9.9.9"}}}));
  EXPECT_EQ(probe_base_remembered(program.string(), auth), first);
  EXPECT_EQ(fake.starts().size(), 2u) << "the same program file was started again only to print its version";
  // Three remembered probes, three login checks: a login can change while the program file stays
  // the same, so that part is not taken from memory.
  EXPECT_EQ(auth_calls, 3);
  // The doctor's probe always runs.
  EXPECT_EQ(probe_base(program.string(), auth),
            (ProbeOutcome{ProbeOutcome::Installed{"codex-cli 9.9.9", AuthStatus::LoggedIn}}));
  EXPECT_EQ(fake.starts().size(), 3u);

  // The steps still print 9.9.9, so the new answer comes from probing the rewritten file, which is
  // start number 4.
  write_program("updated");  // an update replaces the program
  EXPECT_EQ(probe_base_remembered(program.string(), auth),
            (ProbeOutcome{ProbeOutcome::Installed{"codex-cli 9.9.9", AuthStatus::LoggedIn}}));
  EXPECT_EQ(fake.starts().size(), 4u);
  fake.steps(json::array({{{"err", "bad"}}, {{"exit", 1}}}));
  write_program("broken");
  // The same call is made twice on purpose. A failure is not remembered, so both calls start the
  // program and the count goes from 4 to 6.
  EXPECT_TRUE(std::holds_alternative<ProbeOutcome::Failed>(probe_base_remembered(program.string(), auth).value));
  EXPECT_TRUE(std::holds_alternative<ProbeOutcome::Failed>(probe_base_remembered(program.string(), auth).value));
  EXPECT_EQ(fake.starts().size(), 6u);
  EXPECT_EQ(probe_base_remembered("tolvar-not-installed", auth),
            (ProbeOutcome{ProbeOutcome::NotInstalled{"tolvar-not-installed"}}));
}

// A start whose session reports the version runs no `--version` for a
// program with nothing remembered; what the session reported stands for the
// next start, which probes nothing either. A program that is not there is
// still told as not installed, and one that is no executable file is still
// probed for the probe's own words on it.
TEST(ProbeBase, AStartWhoseSessionReportsTheVersionProbesNothing) {
  test_support::TempDir dir;
  ScopedEnv home("HOME", (dir.path() / "home").string());
  FakeBase fake;
  // The program would print this version if it were started, so any probe would show up both in
  // the result and in `starts()`.
  fake.steps(json::array({{{"out", "codex-cli 0.46.0"}}}));
  const auto auth = [] { return AuthStatus::LoggedIn; };
  const std::string program = fake_bin("codex");

  EXPECT_EQ(probe_base_remembered(program, auth, {}, VersionReport::BySession),
            (ProbeOutcome{ProbeOutcome::Installed{"", AuthStatus::LoggedIn}}));
  EXPECT_TRUE(fake.starts().empty()) << "the base was started only to print its version";
  EXPECT_EQ(remembered_version(program), std::nullopt) << "a version nobody reported was remembered";

  // From here on the reported line answers both forms of the call, with and without `BySession`,
  // and the program is still not started.
  remember_reported_version(program, "codex-cli 0.177.3");
  const ProbeOutcome reported{ProbeOutcome::Installed{"codex-cli 0.177.3", AuthStatus::LoggedIn}};
  EXPECT_EQ(probe_base_remembered(program, auth, {}, VersionReport::BySession), reported);
  EXPECT_EQ(probe_base_remembered(program, auth), reported);
  EXPECT_TRUE(fake.starts().empty());

  EXPECT_EQ(probe_base_remembered("tolvar-not-installed", auth, {}, VersionReport::BySession),
            (ProbeOutcome{ProbeOutcome::NotInstalled{"tolvar-not-installed"}}));
  // The file exists but was never made executable, so the outcome is `Failed` and not
  // `NotInstalled`.
  const std::filesystem::path plain = dir.path() / "plain";
  test_support::write_file(plain, "not a program\n");
  EXPECT_TRUE(std::holds_alternative<ProbeOutcome::Failed>(
      probe_base_remembered(plain.string(), auth, {}, VersionReport::BySession).value));
}

// A reported line is remembered for the program a start looks up, only when
// it differs from what is remembered, and never for a program that is not
// an executable file.
TEST(VersionMemory, AReportedVersionIsRememberedForTheProgramOnPath) {
  test_support::TempDir dir;
  ScopedEnv home("HOME", (dir.path() / "home").string());
  const std::filesystem::path bin = dir.path() / "bin";
  test_support::write_file(bin / "codex", "#!/bin/sh\n");
  std::filesystem::permissions(bin / "codex", std::filesystem::perms::owner_all);
  test_support::write_file(bin / "claude", "not executable\n");
  // With `PATH` reduced to this one directory, the bare name `codex` can resolve only to the file
  // above. The report is made by name and read back by full path, which shows that both reach the
  // same entry.
  ScopedEnv path("PATH", bin.string());
  const std::filesystem::path memory = dir.path() / "home" / ".tolvar" / "base-versions.tsv";

  remember_reported_version("codex", "codex-cli 0.177.3");
  EXPECT_EQ(remembered_version(bin / "codex"), "codex-cli 0.177.3");
  const auto written = std::filesystem::last_write_time(memory);
  // The file time is moved back an hour so that a second write would be visible even on a file
  // system with coarse timestamps.
  std::filesystem::last_write_time(memory, written - std::chrono::hours(1));
  remember_reported_version("codex", "codex-cli 0.177.3");
  EXPECT_EQ(std::filesystem::last_write_time(memory), written - std::chrono::hours(1))
      << "the same line was written again";
  remember_reported_version("codex", "codex-cli 0.178.0");
  EXPECT_EQ(remembered_version(bin / "codex"), "codex-cli 0.178.0");

  // Found by name but not executable, so nothing is remembered for it.
  remember_reported_version("claude", "2.1.358 (Claude Code)");
  EXPECT_EQ(remembered_version(bin / "claude"), std::nullopt);
  remember_reported_version("tolvar-not-installed", "1.0.0");
  // The memory file exists by now because the `codex` entries were written, so it can be searched
  // for the unknown name.
  EXPECT_EQ(test_support::read_file(memory).find("tolvar-not-installed"), std::string::npos);
}

// A version word starts with a digit in every accepted case, and suffixes such as `-beta.1` and
// `+local` are allowed. Blanks, tabs and slashes inside the word are refused, and so is a word of
// 65 characters.
TEST(VersionMemory, VersionWords) {
  for (const std::string_view word : {"0.177.3", "2.1.358", "1.19.5", "2.1.0-beta.1", "0.0.0+local"})
    EXPECT_TRUE(is_version_word(word)) << word;
  for (const std::string_view word : {"", "fake", "v1.2.3", "1.2 3", "1/2", "1\t2", "-1.0"})
    EXPECT_FALSE(is_version_word(word)) << word;
  EXPECT_FALSE(is_version_word(std::string(65, '1')));
}

}  // namespace
}  // namespace tolvar::host
