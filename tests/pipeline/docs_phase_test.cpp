// The docs phase: the PRD first, then the architecture and UI/UX drafts at
// once on two runtime copies, or one after the other without them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/phases/prompt_texts.hpp"
#include "agent/pipeline/blocks.hpp"
#include "pipeline_support.hpp"
#include "support/scoped_lang.hpp"
#include "runtime/offline.hpp"

namespace tolvar::agent::pipeline {
namespace {

using testing::contains;
using testing::RunnerFixture;
using testing::scripted;
using testing::user_text;
using Rule = testing::ScriptedRuntime::Rule;

// Runs the docs phase on scripted runtimes and checks three things: the returned array of optional
// texts, the requests the runtime received, and the progress log. A test lists its reply rules,
// hands the runtime to a RunnerFixture, may write a `.tolvarrc` or knowledge files, and only then
// starts the phase, because the setup has to be in place for the run. Afterwards it finds a
// document's request by the role line in the system prompt, since the position in the request list
// is not fixed when drafts overlap. Rules for one role stand ahead of the empty needle, which fits
// any request. Most setups turn the review off with a round limit of 0, so that one document means
// one request.
constexpr std::string_view kPrdRole = "Role: senior product manager.";
constexpr std::string_view kArchitectureRole = "Role: senior software architect.";
constexpr std::string_view kUiuxRole = "Role: senior UI/UX designer";

// Gives the first request whose system prompt holds the needle, or null if none does, so callers
// assert before they dereference. The pointer leads into the caller's vector: keep the result of
// `requests()` in a named local, as the tests do, since a pointer into a temporary would dangle.
const runtime::CompletionRequest* request_with(const std::vector<runtime::CompletionRequest>& requests,
                                               std::string_view needle) {
  for (const auto& request : requests) {
    // The loop variable must stay a reference; with a copy this would return the address of a
    // local. A request without a system prompt counts as empty text.
    if (contains(request.system.value_or(""), needle)) return &request;
  }
  return nullptr;
}

// The progress lines below are pinned in English.
class DocsPhase : public ::testing::Test {
  // As a fixture member the language is set before the test body starts and lasts until after the
  // RunnerFixture created in that body is gone.
  test_support::ScopedLang lang_{i18n::Lang::En};
};

// The three lines tell the two routes apart: the first belongs to the concurrent route, the other
// two to the sequential one. Tests therefore check that one route's lines are present and that the
// other's are absent.
const std::string kParallelLine = "[parallel] Drafting Architecture + UI/UX concurrently (2 base sessions)...";
const std::string kArchitectureLine = "[architecture] Generating Architecture...";
const std::string kDesignLine = "[design] Generating UI/UX design system...";

TEST_F(DocsPhase, OfflineRuntimeDraftsOneAfterTheOther) {
  RunnerFixture fixture(scripted({}));
  // Replaces the rule-less scripted runtime, which is there only to construct the fixture. This
  // has to happen before the phase starts.
  fixture.mutable_runner().runtime = std::make_shared<runtime::OfflineRuntime>();
  (void)run_docs_phase(fixture.runner(), std::nullopt);
  // One local copy, so that both searches and the order check below use iterators of the same
  // vector.
  const auto lines = fixture.log().lines();
  EXPECT_FALSE(fixture.log().has_line(kParallelLine));
  const auto arch = std::find(lines.begin(), lines.end(), kArchitectureLine);
  const auto design = std::find(lines.begin(), lines.end(), kDesignLine);
  // Both lines must be found before their order means anything: a missing design line would sit at
  // `end()` and still compare as later.
  ASSERT_NE(arch, lines.end());
  ASSERT_NE(design, lines.end());
  EXPECT_LT(arch, design);
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0], "[docs] Docs phase: generating PRD → Architecture → UI/UX (3 documents).");
  EXPECT_EQ(lines[1], "[docs] Generating PRD...");
}

// Overlap is proved by the runtime's own count, not by timing the test. The PRD reply has no delay
// and is finished before the other two start, hence a peak of two calls in flight and not three.
TEST_F(DocsPhase, CopyableBaseDraftsArchitectureAndUiuxAtOnce) {
  // Each of the two replies is held back this long so that the second call begins while the first
  // still waits. With a very short delay a slow thread start could bring the peak down to 1.
  const std::chrono::milliseconds overlap(400);
  auto runtime = scripted({testing::reply_rule(std::string(kPrdRole), "prd text"),
                           testing::delayed_rule(std::string(kArchitectureRole), "architecture text", overlap),
                           testing::delayed_rule(std::string(kUiuxRole), "uiux text", overlap)},
                          {.cloneable = true});
  RunnerFixture fixture(runtime);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  const auto drafts = run_docs_phase(fixture.runner(), std::string("research notes"));
  // Results are placed by document, 0 for the PRD, 1 for the architecture and 2 for UI/UX,
  // whichever draft finishes first.
  EXPECT_EQ(drafts[0], "prd text");
  EXPECT_EQ(drafts[1], "architecture text");
  EXPECT_EQ(drafts[2], "uiux text");
  EXPECT_EQ(runtime->max_in_flight(), 2);
  // One copy for each concurrent draft; the PRD takes none.
  EXPECT_EQ(runtime->clones(), 2);
  EXPECT_TRUE(fixture.log().has_line(kParallelLine));
  EXPECT_FALSE(fixture.log().has_line(kArchitectureLine));
  EXPECT_FALSE(fixture.log().has_line(kDesignLine));
}

// A base that can be copied once only; the copy records whether it was used.
class OneCopyRuntime final : public runtime::Runtime {
 public:
  // The two scripted runtimes stay separate so that their request lists show which one answered:
  // `inner` for calls on the base, `copy` for calls on the clone.
  OneCopyRuntime(std::shared_ptr<testing::ScriptedRuntime> inner, std::shared_ptr<testing::ScriptedRuntime> copy)
      : inner_(std::move(inner)), copy_(std::move(copy)) {}
  bool runtime_flag() const override { return false; }
  std::unique_ptr<runtime::Runtime> boxed_clone() const override {
    // The post-increment lets the first call through with 0; the second sees 1 and gets null, as
    // does any later one.
    if (copies_++ > 0) return nullptr;
    return std::make_unique<Forward>(copy_);
  }
  runtime::CompletionResponse complete(runtime::CompletionRequest request, std::stop_token stop) const override {
    return inner_->complete(std::move(request), stop);
  }

 private:
  // Needed because a clone is handed over as a `unique_ptr`, while the test must keep its own hold
  // on the scripted copy to read its requests afterwards.
  struct Forward final : runtime::Runtime {
    // In `target(std::move(target))` the outer name is the member and the inner one the parameter.
    explicit Forward(std::shared_ptr<testing::ScriptedRuntime> target) : target(std::move(target)) {}
    bool runtime_flag() const override { return false; }
    runtime::CompletionResponse complete(runtime::CompletionRequest request, std::stop_token stop) const override {
      return target->complete(std::move(request), stop);
    }
    std::shared_ptr<testing::ScriptedRuntime> target;
  };
  std::shared_ptr<testing::ScriptedRuntime> inner_;
  std::shared_ptr<testing::ScriptedRuntime> copy_;
  // Mutable because `boxed_clone` is const yet has to remember earlier calls.
  mutable int copies_ = 0;
};

// Two drafts at once take two copies. With one to be had, the phase falls back to the base for
// both drafts instead of mixing base and copy.
TEST_F(DocsPhase, ASingleCopyIsNotUsed) {
  auto inner = scripted({testing::reply_rule("", "a document")});
  auto copy = scripted({testing::reply_rule("", "from the copy")});
  RunnerFixture fixture(inner);
  fixture.mutable_runner().runtime = std::make_shared<OneCopyRuntime>(inner, copy);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  const auto drafts = run_docs_phase(fixture.runner(), std::nullopt);
  EXPECT_EQ(drafts[1], "a document");
  EXPECT_EQ(drafts[2], "a document");
  // The differing reply texts show whose answer was kept; this shows that the copy was not even
  // asked. The three requests on the base are the PRD, the architecture and UI/UX.
  EXPECT_TRUE(copy->requests().empty());
  EXPECT_EQ(inner->requests().size(), 3U);
  EXPECT_TRUE(fixture.log().has_line(kArchitectureLine));
  EXPECT_TRUE(fixture.log().has_line(kDesignLine));
  EXPECT_FALSE(fixture.log().has_line(kParallelLine));
}

// A failed PRD comes back as `nullopt` and does not stop the phase: both later documents are still
// drafted.
TEST_F(DocsPhase, AbsentPrdLeavesTheLaterExcerptsEmpty) {
  auto runtime = scripted({testing::error_rule(std::string(kPrdRole), "bad request"),
                           testing::reply_rule("", "a document")});
  RunnerFixture fixture(runtime);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  const auto drafts = run_docs_phase(fixture.runner(), std::nullopt);
  EXPECT_EQ(drafts[0], std::nullopt);
  EXPECT_EQ(drafts[1], "a document");
  EXPECT_EQ(drafts[2], "a document");

  const auto requests = runtime->requests();
  const auto* architecture = request_with(requests, kArchitectureRole);
  const auto* uiux = request_with(requests, kUiuxRole);
  ASSERT_TRUE(architecture && uiux);
  // The heading stays although there is nothing to quote. The four newlines are two after the
  // heading and two before the closing sentence, with the empty excerpt between them.
  EXPECT_EQ(user_text(*architecture), "## Requirement\n\nBuild a team task board web app\n\n## PRD (excerpt)\n\n\n\n"
                                      "Write the complete architecture now.");
  EXPECT_TRUE(contains(user_text(*uiux), "## PRD (excerpt)\n\n\n\nWrite the complete UI/UX spec now."));
}

TEST_F(DocsPhase, ExcerptsAreCutToFifteenHundredCharacters) {
  // The limit counts characters and includes the ellipsis: 1499 + 1 + 300 = 1800 characters become
  // 1499 plus "…", 1500 in all. The two-byte "é" sits at the edge, where a cut after 1500 bytes
  // would split it.
  const std::string long_prd = std::string(1499, 'p') + "é" + std::string(300, 'q');
  auto runtime = scripted({testing::reply_rule(std::string(kPrdRole), long_prd), testing::reply_rule("", "a document")});
  RunnerFixture fixture(runtime);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  // The same edge for the research text, with a three-byte character and 1510 characters in total.
  const std::string research = std::string(1499, 'r') + "中" + std::string(10, 's');
  (void)run_docs_phase(fixture.runner(), research);

  const auto requests = runtime->requests();
  const auto* prd = request_with(requests, kPrdRole);
  const auto* architecture = request_with(requests, kArchitectureRole);
  ASSERT_TRUE(prd && architecture);
  EXPECT_EQ(user_text(*prd), "## Requirement\n\nBuild a team task board web app\n\n## Research (excerpt)\n\n" +
                                 std::string(1499, 'r') + "…\n\nWrite the complete PRD.");
  EXPECT_TRUE(contains(user_text(*architecture), "## PRD (excerpt)\n\n" + std::string(1499, 'p') + "…\n\n"));
}

// Absent research leaves its heading in place with an empty body, as an absent PRD does in the
// later prompts.
TEST_F(DocsPhase, NoResearchGivesAnEmptyResearchSection) {
  auto runtime = scripted({testing::reply_rule("", "a document")});
  RunnerFixture fixture(runtime);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  (void)run_docs_phase(fixture.runner(), std::nullopt);
  const auto requests = runtime->requests();
  const auto* prd = request_with(requests, kPrdRole);
  ASSERT_TRUE(prd);
  EXPECT_TRUE(contains(user_text(*prd), "## Research (excerpt)\n\n\n\nWrite the complete PRD."));
}

// A knowledge file reaches the prompt of the role whose folder holds it and no other. UI/UX has no
// file here, so its prompt must lack the whole reference section, not just the text.
TEST_F(DocsPhase, PersonaTextsAndExpertKnowledge) {
  auto runtime = scripted({testing::reply_rule("", "a document")});
  RunnerFixture fixture(runtime);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  fixture.write("knowledge/experts/product-manager/pm.md", "Write FRs first.");
  fixture.write("knowledge/experts/architect/arch.md", "Layer the services.");
  (void)run_docs_phase(fixture.runner(), std::nullopt);

  const auto requests = runtime->requests();
  const auto* prd = request_with(requests, kPrdRole);
  const auto* architecture = request_with(requests, kArchitectureRole);
  const auto* uiux = request_with(requests, kUiuxRole);
  ASSERT_TRUE(prd && architecture && uiux);
  const std::string prd_system = prd->system.value_or("");
  EXPECT_TRUE(contains(prd_system, std::string(phases::texts::kPipelinePreamble) + "\nRole: senior product manager.\n"));
  EXPECT_TRUE(contains(prd_system, "Required sections (ALL mandatory, in this order):\n- # PRD — board\n- ## Goal — "));
  EXPECT_TRUE(contains(prd_system, "```\n/ (Home)\n├── /dashboard\n└── /auth/login\n```\n"));
  // Matching the end of the prompt pins the order: role text, divider, file name, file content.
  // The file was written without a final newline, yet the prompt ends with one.
  EXPECT_TRUE(prd_system.ends_with("no large matrix.\n---\nExpert reference (pm.md):\nWrite FRs first.\n"));
  EXPECT_FALSE(contains(prd_system, "Layer the services."));

  const std::string architecture_system = architecture->system.value_or("");
  EXPECT_TRUE(contains(architecture_system, "- # Architecture — board\n- ## System overview — "));
  EXPECT_TRUE(architecture_system.ends_with(
      "conventions to follow.\n---\nExpert reference (arch.md):\nLayer the services.\n"));
  EXPECT_FALSE(contains(uiux->system.value_or(""), "Expert reference"));
}

// A setting of 5 behaves like 1, so the configured number is capped for this phase.
TEST_F(DocsPhase, ReviewRoundsAreOneAtMost) {
  // Every draft has defects and every fix is accepted; only one round runs.
  for (const char* setting : {"max_review_rounds = 5", "max_review_rounds = 1"}) {
    // The fix rule comes first because the empty needle would also fit the fix requests.
    auto runtime = scripted({testing::reply_rule("Fix ONLY the listed issues", "still thin"), testing::reply_rule("", "thin")});
    RunnerFixture fixture(runtime);
    fixture.write(".tolvarrc", std::string("[pipeline]\n") + setting + "\n");
    const auto drafts = run_docs_phase(fixture.runner(), std::nullopt);
    EXPECT_EQ(drafts, (std::array<std::optional<std::string>, 3>{"still thin", "still thin", "still thin"}));
    // Three documents with one draft and one fix each: 3 × 2 = 6. A second round would raise this
    // to 9.
    EXPECT_EQ(runtime->requests().size(), 6U) << setting;
    EXPECT_EQ(fixture.log().lines_starting("[warn] Review round 1:").size(), 3U);
    EXPECT_TRUE(fixture.log().lines_starting("[warn] Review round 2:").empty());
  }
}

// The missing "[ok] " lines matter as much as the missing warnings: with 0 rounds a document is
// not reported as passed, it is not reviewed at all.
TEST_F(DocsPhase, RoundsZeroChecksNothing) {
  auto runtime = scripted({testing::reply_rule("", "thin")});
  RunnerFixture fixture(runtime);
  fixture.write(".tolvarrc", "[pipeline]\nmax_review_rounds = 0\n");
  const auto drafts = run_docs_phase(fixture.runner(), std::nullopt);
  EXPECT_EQ(drafts[0], "thin");
  EXPECT_EQ(runtime->requests().size(), 3U);
  EXPECT_TRUE(fixture.log().lines_starting("[warn] Review round").empty());
  EXPECT_TRUE(fixture.log().lines_starting("[ok] ").empty());
}

}  // namespace
}  // namespace tolvar::agent::pipeline
