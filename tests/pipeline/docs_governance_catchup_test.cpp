// The governance catch-up after a build by a base without real-time hooks,
// and the read-only workspace scan.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/governance_catchup.hpp"
#include "pipeline_support.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::RunnerFixture;
using testing::scripted;
using Rule = testing::ScriptedRuntime::Rule;

// The scans below yield one line for each file with this content, so the number of files equals
// the number of violations in the expected messages.
const std::string kOffending = "export function run(userInput: string) {\n  return eval(userInput);\n}\n";
const std::string kClean = "export const add = (a: number, b: number) => a + b;\n";
// A phrase from the expected fix instruction. Scripted rules keyed on it answer the repair
// request, so it must change together with that instruction.
constexpr std::string_view kFixNeedle = "**只修这些违规**";

// The index is padded to two digits so that sorting by name equals sorting by number: f02 comes
// before f10, and a cap of 25 keeps f00 to f24.
void write_sources(const RunnerFixture& fixture, int count, const std::string& content) {
  for (int i = 0; i < count; ++i) fixture.write(fmt::format("src/f{:02}.ts", i), content);
}

// The files do offend, so the silence comes from the runtime's capability flag. With it set there
// is no log line, no model request and no context file.
TEST(DocsGovernanceCatchUp, RealtimeGovernedBaseIsLeftAlone) {
  RunnerFixture fixture(scripted({testing::reply_rule("", "done")}, {.capabilities = {.realtime_governance = true}}));
  write_sources(fixture, 3, kOffending);
  governance_catch_up(fixture.runner(), state::Phase::Frontend);
  EXPECT_TRUE(fixture.log().all().empty());
  EXPECT_TRUE(fixture.runtime().requests().empty());
  EXPECT_FALSE(fs::exists(fixture.root() / ".tolvar/governance-context.json"));
}

TEST(DocsGovernanceCatchUp, CleanProjectSaysNothing) {
  RunnerFixture fixture(scripted({testing::reply_rule("", "done")}));
  write_sources(fixture, 3, kClean);
  governance_catch_up(fixture.runner(), state::Phase::Frontend);
  EXPECT_TRUE(fixture.log().lines().empty());
  EXPECT_TRUE(fixture.runtime().requests().empty());
}

// Both messages say 25 although 30 files offend, because each scan stops at the cap. The scripted
// reply edits nothing, so the second scan finds the same 25.
TEST(DocsGovernanceCatchUp, ThirtyOffendersAreCappedAtTwentyFive) {
  // Held in a variable of its own because the test reads the recorded requests back from it later.
  auto runtime = scripted({testing::reply_rule(std::string(kFixNeedle), "fixed nothing")});
  RunnerFixture fixture(runtime, "看板应用");
  write_sources(fixture, 30, kOffending);
  governance_catch_up(fixture.runner(), state::Phase::Backend);

  const auto lines = fixture.log().lines_starting("[governance] ");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "[governance] 25 个真实文件有治理违规（底座无实时钩子，事后扫描捕获），打回修复…");
  EXPECT_EQ(lines[1], "[governance] 仍有 25 处违规（质量门会再拦一次）。");

  const auto requests = runtime->requests();
  // Violations remain after the reply, yet there is one request: the catch-up makes a single
  // repair attempt and does not loop until the project passes.
  ASSERT_EQ(requests.size(), 1U);
  const std::string system = requests[0].system.value_or("");
  const std::string head =
      "以下真实代码文件有治理违规(emoji 当图标 / 硬编码颜色 / AI-slop)。**只修这些违规**:用设计 token 替换硬编码颜色、"
      "用图标库(Lucide/Heroicons/Tabler)替换 emoji、去掉 AI 味套话,不要改其它正常代码。\n\n违规:\n- src/f00.ts: ";
  // The worker call puts the build phase's goal text in front.
  EXPECT_TRUE(contains(system, head)) << system;
  EXPECT_TRUE(contains(system, "\n- src/f24.ts: "));
  // Numbering starts at 0, so f24 is the 25th offender and f25 the first one left out of the
  // prompt.
  EXPECT_FALSE(contains(system, "src/f25.ts"));
  EXPECT_EQ(testing::user_text(requests[0]), "修复 看板应用 的治理违规。");
}

// The repair deletes the reported file and creates an offender elsewhere. Checking only the paths
// from the first scan would find nothing left; expecting 1 proves that the second scan walks the
// workspace again.
TEST(DocsGovernanceCatchUp, SecondScanSeesFilesTheFixTurnCreated) {
  // The fixture starts with an empty script because the repair effect needs its root path, which
  // exists only once the fixture does. The real runtime is swapped in before the catch-up runs.
  RunnerFixture fixture(scripted({}));
  write_sources(fixture, 1, kOffending);
  const fs::path root = fixture.root();
  // The lambda copies root, so the rule does not depend on the lifetime of the local variable.
  auto runtime = scripted({testing::effect_rule(std::string(kFixNeedle), "moved it", [root](const runtime::CompletionRequest&) {
    fs::remove(root / "src/f00.ts");
    test_support::write_file(root / "lib/other.ts", kOffending);
  })});
  fixture.mutable_runner().runtime = runtime;
  governance_catch_up(fixture.runner(), state::Phase::Frontend);
  EXPECT_EQ(fixture.log().lines_starting("[governance] ").back(), "[governance] 仍有 1 处违规（质量门会再拦一次）。");
  // A direct scan afterwards must agree with the logged count and name the new file.
  EXPECT_EQ(governance_scan(fixture.runner()).size(), 1U);
  EXPECT_TRUE(governance_scan(fixture.runner()).front().starts_with("lib/other.ts: "));
}

// The effect overwrites both offenders during the request, so the second scan comes back empty and
// the closing line reports success in place of a remaining count. The whole list is compared, so
// an extra governance line would fail too.
TEST(DocsGovernanceCatchUp, FixedViolationsAreReported) {
  RunnerFixture fixture(scripted({}));
  write_sources(fixture, 2, kOffending);
  const fs::path root = fixture.root();
  auto runtime = scripted({testing::effect_rule(std::string(kFixNeedle), "fixed", [root](const runtime::CompletionRequest&) {
    test_support::write_file(root / "src/f00.ts", kClean);
    test_support::write_file(root / "src/f01.ts", kClean);
  })});
  fixture.mutable_runner().runtime = runtime;
  governance_catch_up(fixture.runner(), state::Phase::Frontend);
  EXPECT_EQ(fixture.log().lines_starting("[governance] "),
            (std::vector<std::string>{"[governance] 2 个真实文件有治理违规（底座无实时钩子，事后扫描捕获），打回修复…",
                                      "[governance] 治理违规已修复。"}));
  EXPECT_EQ(runtime->requests().size(), 1U);
}

// The model call fails here. The error must not escape from the catch-up or skip the second scan,
// which still reports the untouched file.
TEST(DocsGovernanceCatchUp, AFailedFixTurnStillEndsWithTheSecondScan) {
  RunnerFixture fixture(scripted({testing::error_rule("", "bad request")}));
  write_sources(fixture, 1, kOffending);
  governance_catch_up(fixture.runner(), state::Phase::Frontend);
  EXPECT_EQ(fixture.log().lines_starting("[governance] ").back(), "[governance] 仍有 1 处违规（质量门会再拦一次）。");
}

// The paths are made up and the reader supplies the text, so the test can count reads. Of 30 files
// 25 are opened: the scan ends as soon as the cap is reached and does not collect everything
// before cutting the list.
TEST(DocsGovernanceScan, StopsReadingAfterTheTwentyFifthOffender) {
  std::vector<fs::path> files;
  for (int i = 0; i < 30; ++i) files.push_back(fmt::format("/project/src/f{:02}.ts", i));
  int reads = 0;
  const auto reader = [&](const fs::path&) -> std::optional<std::string> {
    ++reads;
    return kOffending;
  };
  const auto lines = scan_files_for_violations(files, "/project", {}, false, reader);
  EXPECT_EQ(lines.size(), 25U);
  EXPECT_EQ(reads, 25);
  // The part between the path and the rule id may hold no full stop, which checks that the message
  // was cut at its first sentence.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(src/f00\.ts: [^.]* \(QK-[A-Z]+-\d+\))"))) << lines[0];
}

// An empty optional from the reader means the file could not be read. The scan passes over a.ts,
// goes on to b.ts, and is not stopped by c.ts.
TEST(DocsGovernanceScan, UnreadableFilesNeitherFireNorCount) {
  const std::vector<fs::path> files{"/p/a.ts", "/p/b.ts", "/p/c.ts"};
  const auto reader = [](const fs::path& file) -> std::optional<std::string> {
    if (file.filename() == "b.ts") return kOffending;
    return std::nullopt;
  };
  const auto lines = scan_files_for_violations(files, "/p", {}, false, reader);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("b.ts: "));
}

TEST(DocsGovernanceScan, ViolationLineForms) {
  // Fixes the rule id so that the cases differ only in path, root and message.
  const auto finding = [](std::string message) { return governance::Decision::fire("QK-CODE-001", std::move(message)); };
  // The message is cut before its first full stop, so the advice "Use Lucide" is dropped.
  EXPECT_EQ(violation_line("/root/src/a.tsx", "/root", finding("Emoji used as an icon. Use Lucide.")),
            "src/a.tsx: Emoji used as an icon (QK-CODE-001)");
  // A trailing slash on the root changes nothing, and blanks around the message are trimmed.
  EXPECT_EQ(violation_line("/root/src/a.tsx", "/root/", finding("  no full stop here  ")),
            "src/a.tsx: no full stop here (QK-CODE-001)");
  // Cutting at a leading full stop leaves an empty message, hence the two spaces before the
  // bracket.
  EXPECT_EQ(violation_line("/root/a.ts", "/root", finding(".starts with a stop")), "a.ts:  (QK-CODE-001)");
  EXPECT_EQ(violation_line("/elsewhere/a.ts", "/root", finding("x")), "/elsewhere/a.ts: x (QK-CODE-001)");
  // The root is matched by whole path components. A plain character prefix would accept "/root"
  // here and leave "ed/a.ts".
  EXPECT_EQ(violation_line("/rooted/a.ts", "/root", finding("x")), "/rooted/a.ts: x (QK-CODE-001)");
  // Backslashes come out as forward slashes, so lines look the same whatever separator the path
  // used.
  EXPECT_EQ(violation_line("/root/dir\\name.ts", "/root", finding("x")), "dir/name.ts: x (QK-CODE-001)");
}

// Only files under src are created, so a .tolvar directory afterwards could come only from the
// scan. ok.ts yields no line, and the offenders come back in name order.
TEST(DocsGovernanceScan, WorkspaceScanWritesNothing) {
  RunnerFixture fixture(scripted({}));
  write_sources(fixture, 2, kOffending);
  fixture.write("src/ok.ts", kClean);
  const auto lines = governance_scan(fixture.runner());
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_TRUE(lines[0].starts_with("src/f00.ts: "));
  EXPECT_TRUE(lines[1].starts_with("src/f01.ts: "));
  EXPECT_FALSE(fs::exists(fixture.root() / ".tolvar"));
}

}  // namespace
}  // namespace tolvar::agent::pipeline
