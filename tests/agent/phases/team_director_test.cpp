/*
 * Checks what a team run records and decides around its work: role verdicts are cleaned and
 * logged, contract tables say what a seat lacks or still owes, and checks on disk and blackboard
 * state describe the result. finalize then decides whether a delivery is assembled, withheld or
 * passed over in silence, and reports through an event sink. Its fixture starts from a request
 * that meets every condition, and the tests spoil one condition at a time. The last test covers
 * the scan of fenced code blocks.
 */
#include "agent/phases/code_block_governance.hpp"
#include "agent/phases/director_verify.hpp"
#include "agent/phases/team_ledger.hpp"

#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "phases_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;
using plan::Seat;
using testing::read_file;
using testing::TempDir;
using testing::write_file;
using K = ArtifactKind;

TEST(RoleVerdict, NormalisationCleansListsAndRole) {
  team::RoleVerdict verdict;
  verdict.role = "   ";
  verdict.blocking = {"", "  missing tests  "};
  // Remediation is treated differently from the other lists: a blank entry is trimmed to an empty
  // string but stays, so two entries remain two. In blocking, advisory and evidence blank entries
  // are removed.
  verdict.remediation = {"  ", " add tests "};
  verdict.advisory = {" \t"};
  verdict.evidence = {"a", " b ", ""};
  const auto clean = normalize_role_verdict(verdict, "qa-engineer");
  EXPECT_EQ(clean.role, "qa-engineer");
  EXPECT_EQ(clean.blocking, std::vector<std::string>{"missing tests"});
  EXPECT_EQ(clean.remediation, (std::vector<std::string>{"", "add tests"}));
  EXPECT_TRUE(clean.advisory.empty());
  EXPECT_EQ(clean.evidence, (std::vector<std::string>{"a", "b"}));

  // The fallback applies only to a blank role. A role with content is returned as given, outer
  // spaces included.
  verdict.role = " architect ";
  EXPECT_EQ(normalize_role_verdict(verdict, "x").role, " architect ");
}

TEST(TeamLedger, LineShapeAndAppend) {
  team::RoleVerdict verdict;
  verdict.role = "architect";
  verdict.accepts = false;
  verdict.blocking = {"a", "b"};
  verdict.evidence = {"1", "2", "3"};
  verdict.remediation = {"secret remediation"};
  // The line stores counts in place of the texts: two blocking items, three evidence items and no
  // advisory ones. Remediation does not appear at all, and the keys are in alphabetical order.
  EXPECT_EQ(team_ledger_line("docs", 2, verdict, "2026-01-02T03:04:05Z"),
            R"({"accepts":false,"advisory":0,"blocking":2,"evidence":3,"phase":"docs","role":"architect",)"
            R"("round":2,"timestamp":"2026-01-02T03:04:05Z"})");

  TempDir dir;
  append_team_ledger(dir.path(), "docs", 1, verdict);
  append_team_ledger(dir.path(), "preview", 2, normalize_role_verdict(verdict, "x"));
  const std::string ledger = read_file(dir.path() / ".tolvar/team-ledger.jsonl");
  // Each record ends in its own newline, so two appends give two, and the first line can be parsed
  // alone.
  ASSERT_EQ(std::count(ledger.begin(), ledger.end(), '\n'), 2);
  const auto first = nlohmann::json::parse(ledger.substr(0, ledger.find('\n')));
  EXPECT_EQ(first["phase"], "docs");
  // append_team_ledger takes no time argument, so only the shape of the timestamp can be checked.
  EXPECT_TRUE(std::regex_match(first["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(ledger.find("secret remediation"), std::string::npos);
}

TEST(TeamLedger, UnwritableProjectLosesTheLineQuietly) {
  TempDir dir;
  // A regular file with the folder's name makes it impossible to create the ledger. The ledger is
  // an extra record, so this must not stop the run with an exception.
  write_file(dir.path() / ".tolvar", "a file where the folder should be");
  EXPECT_NO_THROW(append_team_ledger(dir.path(), "docs", 1, team::RoleVerdict{}));
}

TEST(ContractKinds, BlackboardAndSeatTables) {
  Blackboard board;
  EXPECT_TRUE(present_contract_kinds(board).empty());
  EXPECT_EQ(missing_contract_inputs(Seat::ProductManager, {}), std::vector<K>{K::Requirement});
  // With nothing on the board every input of the seat is missing, listed in a fixed order that the
  // comparison includes.
  EXPECT_EQ(missing_contract_inputs(Seat::QaEngineer, {}),
            (std::vector<K>{K::Requirement, K::Acceptance, K::Code, K::QaFloor}));

  board.requirement = "build it";
  board.prd = "# PRD";
  // Text made of whitespace counts as absent, so Uiux stays out of the present kinds. The PRD
  // counts twice, as Prd and as Acceptance.
  board.uiux = "   \n";
  const auto present = present_contract_kinds(board);
  EXPECT_EQ(present, (std::vector<K>{K::Requirement, K::Prd, K::Acceptance}));
  EXPECT_TRUE(missing_contract_inputs(Seat::Architect, present).empty());
  EXPECT_EQ(expected_contract_outputs(Seat::Architect, present),
            (std::vector<K>{K::Architecture, K::ApiContract, K::DataModel}));
  // The requirement and the PRD are there, so what the frontend seat still lacks is the design,
  // its tokens and the API contract.
  EXPECT_EQ(missing_contract_inputs(Seat::FrontendEngineer, present),
            (std::vector<K>{K::Uiux, K::DesignTokens, K::ApiContract}));
  EXPECT_TRUE(expected_contract_outputs(Seat::QaEngineer, present).empty());
  EXPECT_TRUE(expected_contract_outputs(Seat::ProductManager, present).empty());

  // One architecture text supplies three kinds: Architecture, ApiContract and DataModel.
  board.architecture = "arch";
  board.code = "x";
  EXPECT_EQ(present_contract_kinds(board), (std::vector<K>{K::Requirement, K::Prd, K::Acceptance, K::Architecture,
                                                           K::ApiContract, K::DataModel, K::Code}));
}

TEST(SeatFromLabel, Table) {
  // Labels are trimmed and compared without regard to case, and short forms such as "be" are
  // known. An unknown, empty or differently spaced label gives no seat, so callers have to handle
  // nullopt.
  const std::vector<std::pair<std::string, std::optional<Seat>>> cases{
      {"  QA ", Seat::QaEngineer},        {"tech-lead", Seat::Architect}, {"Designer", Seat::UiuxDesigner},
      {"SRE", Seat::DevopsEngineer},      {"pm", Seat::ProductManager},   {"be", Seat::BackendEngineer},
      {"researcher", std::nullopt},       {"", std::nullopt},             {"front end", std::nullopt}};
  for (const auto& [label, expected] : cases) EXPECT_EQ(seat_from_label(label), expected) << label;
}

TEST(VerifyChecks, ContractSourceAndTokens) {
  // Blank output means there are no gaps, so the check passes with no lines.
  const auto clean = floor_findings_lines("\n  \n\t\n");
  EXPECT_TRUE(clean.passed);
  EXPECT_TRUE(clean.lines.empty());
  // Each line that is not blank is one gap, without its outer spaces and leading dash. ran stays
  // true although passed is false, which keeps a failed check apart from one that did not run.
  const auto gaps = floor_findings_lines(" GET /api/x not implemented \n\n- coverage: login\n");
  EXPECT_TRUE(gaps.ran);
  EXPECT_FALSE(gaps.passed);
  EXPECT_EQ(gaps.lines, (std::vector<std::string>{"GET /api/x not implemented", "coverage: login"}));

  TempDir dir;
  // The directory is empty, yet the check passes, because the request asks for a document. The
  // same empty directory fails below for "Build a shop".
  auto source = describe_source_presence(dir.path(), "Write a README for this repo");
  EXPECT_TRUE(source.passed);
  EXPECT_EQ(source.lines.front(), "document task — no source code expected (the deliverable is the document)");
  source = describe_source_presence(dir.path(), "Build a shop");
  EXPECT_FALSE(source.passed);
  EXPECT_EQ(source.lines.front(), "0 source file(s) on disk");
  write_file(dir.path() / "src/app.ts", "export const x = 1;\n");
  source = describe_source_presence(dir.path(), "Build a shop");
  EXPECT_TRUE(source.passed);
  EXPECT_EQ(source.lines.front(), "1 source file(s) on disk");

  const auto none = check_design_tokens_present(dir.path(), {});
  EXPECT_FALSE(none.passed);
  EXPECT_TRUE(none.lines.front().starts_with("no design-tokens.{json,css} on the blackboard"));
  // Neither token file exists on disk: the check trusts the blackboard's list. A path inside the
  // project is shown relative to it, and one outside is shown whole with forward slashes.
  const auto found = check_design_tokens_present(
      dir.path(), {dir.path() / "design/design-tokens.json", fs::path("C:\\other\\design-tokens.css")});
  EXPECT_TRUE(found.passed);
  EXPECT_EQ(found.lines.front(),
            "design tokens on the blackboard: design/design-tokens.json, C:/other/design-tokens.css");
}

// The starting request is a clean Standard build with a source file on disk, so a test that
// changes nothing here gets a full delivery apart from the core documents, which all_docs adds.
class FinalizeTest : public ::testing::Test {
 protected:
  // Only Log events are kept, in the order they arrive, so lines_ is the exact account a user
  // would read.
  FinalizeTest() : sink_([this](events::EngineEvent event) {
                     if (auto* line = std::get_if<events::Log>(&event)) lines_.push_back(line->text);
                   }) {
    request_.root = dir_.path();
    request_.slug = "demo";
    request_.route = RoutePlan{RequestClass::Build, team::TaskKind::Greenfield, Depth::Standard, {}, {}};
    request_.settled_clean = true;
    // The delivery document is listed twice to show how repeated paths are handled.
    request_.write_delivery_artifacts = [this] {
      return std::vector<fs::path>{dir_.path() / "output/demo-delivery.md", dir_.path() / "output/proof.zip",
                                   dir_.path() / "output/demo-delivery.md"};
    };
    write_file(dir_.path() / "src/main.rs", "fn main() {}\n");
  }
  void all_docs() {
    for (const char* doc : {"prd", "architecture", "uiux"})
      write_file(dir_.path() / ("output/demo-" + std::string(doc) + ".md"), "x");
  }
  // The messages are compared in English, so the language is set for the whole life of the
  // fixture.
  test_support::ScopedLang lang_{i18n::Lang::En};
  TempDir dir_;
  std::vector<std::string> lines_;
  events::EventSink sink_;
  DeliveryRequest request_;
};

TEST_F(FinalizeTest, ChatOrNoSourcesFinaliseSilently) {
  request_.route->request_class = RequestClass::Chat;
  auto outcome = finalize(request_, sink_);
  EXPECT_FALSE(outcome.assembled);
  // A missing route is handled like a chat: no message and no assembly. finalize must therefore
  // test the optional before it reads the plan.
  request_.route.reset();
  outcome = finalize(request_, sink_);
  EXPECT_TRUE(lines_.empty());
  TempDir empty;
  // The new root has no source files. The route is set again first, so that the missing sources
  // and not the missing route cause the silence.
  request_.root = empty.path();
  request_.route = RoutePlan{RequestClass::Build, team::TaskKind::Greenfield, Depth::Deep, {}, {}};
  outcome = finalize(request_, sink_);
  EXPECT_TRUE(lines_.empty());
  EXPECT_FALSE(outcome.assembled);
}

TEST_F(FinalizeTest, UnfinishedBuildIsWithheld) {
  // All core documents are present, so the unclean settle alone holds the delivery back. The
  // single line shows that nothing is said about documents before the refusal.
  all_docs();
  request_.settled_clean = false;
  const auto outcome = finalize(request_, sink_);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("team · delivery — withheld: the build did not settle clean"));
  EXPECT_FALSE(outcome.assembled);
  EXPECT_TRUE(outcome.artifacts.empty());
}

TEST_F(FinalizeTest, FastBuildIsLean) {
  // No core documents are written here, and the one line does not report them missing: a Fast
  // build owes none.
  request_.route->depth = Depth::Fast;
  const auto outcome = finalize(request_, sink_);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("team · delivery — lean build: the code is the deliverable"));
  EXPECT_FALSE(outcome.assembled);
}

TEST_F(FinalizeTest, StandardBuildAssemblesOnce) {
  all_docs();
  const auto outcome = finalize(request_, sink_);
  // The count of 3 in the message is the number of paths the callback returned. outcome.artifacts
  // lists two, because the repeated path is dropped and the rest are made relative to the project.
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "team · delivery — core docs present (PRD / architecture / UI-UX produced during the build)",
                        "team · delivery — assembled the proof-pack + scorecard (3 artifact(s))"}));
  EXPECT_TRUE(outcome.assembled);
  EXPECT_EQ(outcome.artifacts, (std::vector<std::string>{"output/demo-delivery.md", "output/proof.zip"}));
  EXPECT_TRUE(outcome.missing_docs.empty());
}

// A Chinese session reads the delivery's account in Chinese.
TEST_F(FinalizeTest, TheAccountFollowsTheSessionsLanguage) {
  // This guard is created after the fixture's English one and takes its place until the test ends.
  test_support::ScopedLang zh(i18n::Lang::ZhCn);
  all_docs();
  (void)finalize(request_, sink_);
  EXPECT_EQ(lines_, (std::vector<std::string>{"team · 交付 — 核心文档齐全（PRD / 架构 / UI-UX 均在构建中产出）",
                                              "team · 交付 — 已组装证据包和评分卡（3 个产物）"}));
}

TEST_F(FinalizeTest, MissingDocIsReportedNotFabricatedAndFailureIsNonFatal) {
  write_file(dir_.path() / "output/demo-prd.md", "x");
  write_file(dir_.path() / "output/demo-architecture.md", "x");
  request_.route->depth = Depth::Deep;
  // The failure has to end up as a log line with its message, and the missing document found
  // earlier must still be in the outcome.
  request_.write_delivery_artifacts = []() -> std::vector<fs::path> { throw Error("disk full"); };
  const auto outcome = finalize(request_, sink_);
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "team · delivery — 1 core doc(s) NOT produced (output/demo-uiux.md); reported missing, not "
                        "fabricated",
                        "team · delivery — proof-pack skipped (non-fatal: disk full)"}));
  EXPECT_EQ(outcome.missing_docs, std::vector<std::string>{"output/demo-uiux.md"});
  EXPECT_FALSE(fs::exists(dir_.path() / "output/demo-uiux.md"));
  EXPECT_FALSE(outcome.assembled);
}

TEST(GovernCodeBlock, ScansOnlyKnownFenceLanguages) {
  const governance::GovernancePolicy policy;
  // Both lines are meant to be caught, but the function returns a single optional finding, not a
  // list.
  const std::vector<std::string> risky{"const key = \"sk-live-abcdefghijklmnopqrstuvwxyz0123456789\";",
                                       "eval(userInput);"};
  EXPECT_EQ(fence_extension("typescript"), "ts");
  // The tag lookup is case-sensitive: "TypeScript" has no extension, so the same risky lines give
  // no finding under that tag.
  EXPECT_EQ(fence_extension("TypeScript"), std::nullopt);
  EXPECT_FALSE(govern_code_block("TypeScript", risky, policy, false));
  EXPECT_FALSE(govern_code_block("sh", risky, policy, false));
  EXPECT_FALSE(govern_code_block("typescript", {"export const add = (a: number, b: number) => a + b;"}, policy,
                                 false));
  const auto finding = govern_code_block("typescript", risky, policy, false);
  ASSERT_TRUE(finding);
  // The whole message must match and may hold no full stop, so a second sentence added to the
  // finding would fail here.
  EXPECT_TRUE(std::regex_match(*finding, std::regex(R"(Governance QK-[A-Z]+-\d+ violation in ```typescript block: [^.]*)")))
      << *finding;
}

}  // namespace
}  // namespace tolvar::agent::phases
