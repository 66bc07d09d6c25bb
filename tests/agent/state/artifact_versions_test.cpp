/*
 * Checks how recorded content versions of the documents under output/ decide which plan steps have
 * to run again. record_artifact_versions stores one hash per document kind;
 * detect_changed_artifacts and reset_stale_steps compare the present files with that record and
 * put the affected steps back to Pending, along with the steps that depend on them. The record
 * must be written before a document is edited, since a kind without a stored version does not
 * count as changed. State passes between the calls through files in a scratch directory that each
 * test makes for itself. Activation, persisting and the drift verdict are tested on small values
 * of their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/plan/plan_file.hpp"
#include "agent/plan/plan_sync.hpp"
#include "agent/state/artifact_versions.hpp"
#include "agent/state/workflow_state.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using plan::activate_ready_steps;
using plan::detect_changed_artifacts;
using plan::has_unfinished_run;
using plan::mark_stale_steps;
using plan::persist_plan_update;
using plan::reset_stale_steps;
using plan::Seat;
using plan::StepStatus;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

plan::PlanStep step(std::string id, Seat seat, StepStatus status, std::vector<std::string> deps = {},
                    plan::StepKind kind = plan::StepKind::Build) {
  plan::PlanStep s;
  s.id = std::move(id);
  // The title is built from s.id because the id parameter has already been moved from. The event
  // check in ActivateAndPersist depends on this exact wording.
  s.title = "title of " + s.id;
  s.seat = seat;
  s.kind = kind;
  s.status = status;
  s.depends_on = std::move(deps);
  return s;
}

// Returns the statuses in step order, so a single comparison covers the whole plan and also
// catches a step that changed when it should not have.
std::vector<StepStatus> statuses(const plan::Plan& p) {
  std::vector<StepStatus> out;
  for (const auto& s : p.steps) out.push_back(s.status);
  return out;
}

// The kind comes from the end of the file name: the part before the hyphen may be empty, but case
// and the .md extension must match exactly.
TEST(ArtifactVersions, DocumentKindsAndVersions) {
  EXPECT_EQ(document_kind("demo-prd.md"), "prd");
  EXPECT_EQ(document_kind("-prd.md"), "prd");
  EXPECT_EQ(document_kind("x-architecture.md"), "architecture");
  EXPECT_EQ(document_kind("x-uiux.md"), "uiux");
  EXPECT_EQ(document_kind("demo-PRD.md"), std::nullopt);
  EXPECT_EQ(document_kind("demo-prd.txt"), std::nullopt);
  // FNV-1a 64 of nothing is the offset basis; of "a" the published value.
  EXPECT_EQ(content_version("  \n\t"), "cbf29ce484222325");
  // Blank space around the text is trimmed before hashing, so this gives the same version as a
  // bare "a". That is what keeps an added final newline from counting as an edit.
  EXPECT_EQ(content_version("\n\na\n\n"), "af63dc4c8601ec8c");
  EXPECT_NE(content_version("b"), content_version("a"));
}

TEST(ArtifactVersions, RecordingWritesSortedMapOrNothing) {
  ScratchDir dir;
  // With no documents present nothing is written, not even the .tolvar directory.
  record_artifact_versions(dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar"));
  write_file(dir.path() / "output/demo-uiux.md", "a");
  write_file(dir.path() / "output/demo-prd.md", "a");
  write_file(dir.path() / "output/notes-prd.md.bak", "x");
  write_file(dir.path() / "output/sub/other-architecture.md", "x");
  // This file has the right name but is not valid UTF-8, so it is left out of the record. The
  // backup and the file in the subdirectory are ignored as well, which leaves two kinds.
  write_file(dir.path() / "output/bad-architecture.md", "\xff");
  record_artifact_versions(dir.path());
  // The map is sorted by kind, not by time of writing: uiux was written first but comes second.
  // Both hashes are equal because both files hold "a".
  EXPECT_EQ(read_file(dir.path() / ".tolvar/artifact-versions.json"),
            "{\n  \"prd\": \"af63dc4c8601ec8c\",\n  \"uiux\": \"af63dc4c8601ec8c\"\n}");
}

// All steps done: pm (product-manager), arch (architect), be (backend, after arch),
// fe (frontend, after pm), qa (after fe), sec (security), and a chain hanging off qa.
plan::Plan finished_plan() {
  // Later tests rely on this order: steps[3] is fe, steps[5] is sec, and the expected status lists
  // name all seven steps in turn.
  plan::Plan p;
  p.steps = {step("pm", Seat::ProductManager, StepStatus::Done),
             step("arch", Seat::Architect, StepStatus::Done, {"pm"}),
             step("be", Seat::BackendEngineer, StepStatus::Done, {"arch"}),
             step("fe", Seat::FrontendEngineer, StepStatus::Done, {"pm"}),
             step("qa", Seat::QaEngineer, StepStatus::Done, {"fe"}),
             step("sec", Seat::SecurityEngineer, StepStatus::Done),
             step("ops", Seat::DevopsEngineer, StepStatus::Done, {"qa"})};
  return p;
}

TEST(ArtifactVersions, EditedArchitectureMakesConsumersAndDownstreamPending) {
  ScratchDir dir;
  write_file(dir.path() / "output/demo-architecture.md", "v1");
  write_file(dir.path() / "output/demo-prd.md", "prd");
  plan::save_plan(dir.path(), finished_plan());
  record_artifact_versions(dir.path());
  // An empty result means there is nothing to resume: no document differs from its record and no
  // step was left Active.
  EXPECT_EQ(detect_changed_artifacts(dir.path()), std::nullopt);  // nothing changed, all done

  write_file(dir.path() / "output/demo-architecture.md", "\n\nv1\n");  // white space only
  EXPECT_EQ(detect_changed_artifacts(dir.path()), std::nullopt);

  // The architect's own step stays Done after this edit, because the changed document is its
  // output; only the steps that consume it, and those after them, have to run again.
  write_file(dir.path() / "output/demo-architecture.md", "v2");
  write_file(dir.path() / "output/demo-uiux.md", "first seen");  // not a change
  const auto resumed = detect_changed_artifacts(dir.path());
  ASSERT_TRUE(resumed);
  using S = StepStatus;
  // be and fe consume ApiContract; qa and ops follow fe transitively.
  EXPECT_EQ(statuses(*resumed), (std::vector<S>{S::Done, S::Done, S::Pending, S::Pending, S::Pending, S::Done,
                                                S::Pending}));
  // Detection writes nothing.
  EXPECT_EQ(plan::load_plan(dir.path()), finished_plan());
}

TEST(ArtifactVersions, ResetStaleStepsPutsConsumersOfAChangedDocumentBackAndSavesThePlan) {
  ScratchDir dir;
  // Without a plan the call must do nothing, and in particular must not create .tolvar.
  std::optional<plan::Plan> none;
  reset_stale_steps(none, dir.path());
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar"));

  write_file(dir.path() / "output/demo-architecture.md", "v1");
  record_artifact_versions(dir.path());
  std::optional<plan::Plan> held = finished_plan();
  reset_stale_steps(held, dir.path());  // nothing changed: every step stays done
  EXPECT_EQ(held, finished_plan());

  // The versions are not recorded again before this edit, so v2 is compared with the stored v1 and
  // counts as a change.
  write_file(dir.path() / "output/demo-architecture.md", "v2");
  reset_stale_steps(held, dir.path());
  using S = StepStatus;
  EXPECT_EQ(statuses(*held), (std::vector<S>{S::Done, S::Done, S::Pending, S::Pending, S::Pending, S::Done,
                                             S::Pending}));
  // Unlike detect_changed_artifacts, this function updates the caller's plan and also writes it to
  // disk, so both copies must agree.
  EXPECT_EQ(plan::load_plan(dir.path()), held);
}

TEST(ArtifactVersions, StaleStepsSpreadThroughLongChainsAndResetEveryStatus) {
  plan::Plan p;
  p.steps.push_back(step("s0", Seat::DevopsEngineer, StepStatus::Done, {"s1"}));  // waits on a later step
  // The chain runs against list order: s0 needs s1, s1 needs s2, and so on up to s20000, the one
  // step that a changed prd touches directly. A single pass in list order would not carry the mark
  // back to s0, and one recursive call per link would nest 20,000 deep.
  const std::size_t n = 20000;
  for (std::size_t i = 1; i < n; ++i)
    p.steps.push_back(step("s" + std::to_string(i), Seat::DevopsEngineer, StepStatus::Blocked,
                           {"s" + std::to_string(i + 1)}));
  p.steps.push_back(step("s" + std::to_string(n), Seat::UiuxDesigner, StepStatus::Active));
  p.steps.push_back(step("free", Seat::DevopsEngineer, StepStatus::Done));
  const auto marked = mark_stale_steps(p, {"prd"});
  // The marked steps are s0 to s20000 inclusive, which makes 20,001. The step named free depends
  // on nothing in the chain and is not among them.
  EXPECT_EQ(marked.size(), n + 1);
  // The chain mixes Done, Blocked and Active steps, and being stale overrides each of these.
  // ASSERT stops at the first mismatch instead of reporting thousands.
  for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(p.steps[i].status, StepStatus::Pending) << i;
  EXPECT_EQ(p.steps.back().status, StepStatus::Done);
}

// No document has changed here, yet a plan comes back: a step left Active was cut off midway and
// must start again. A Blocked step keeps its status, since without a stale document there is no
// reason to lift the block.
TEST(ArtifactVersions, ActiveStepsComeBackPending) {
  ScratchDir dir;
  plan::Plan p = finished_plan();
  p.steps[3].status = StepStatus::Active;
  p.steps[5].status = StepStatus::Blocked;
  plan::save_plan(dir.path(), p);
  const auto resumed = detect_changed_artifacts(dir.path());
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->steps[3].status, StepStatus::Pending);
  EXPECT_EQ(resumed->steps[5].status, StepStatus::Blocked);
}

TEST(ArtifactVersions, UnfinishedRun) {
  ScratchDir dir;
  EXPECT_FALSE(has_unfinished_run(dir.path()));
  plan::save_plan(dir.path(), finished_plan());
  WorkflowState s;
  s.phase = "delivery";
  // A gate of blank characters counts as no gate, so the delivery phase together with a finished
  // plan is a finished run.
  s.active_gate = "  ";
  s.last_transition_at = "t";
  s.spec_version = "v";
  save_workflow_state(dir.path(), s);
  EXPECT_FALSE(has_unfinished_run(dir.path()));
  // An open gate alone makes the run unfinished, even in the delivery phase.
  s.active_gate = "preview_confirm";
  save_workflow_state(dir.path(), s);
  EXPECT_TRUE(has_unfinished_run(dir.path()));
  // The gate is cleared again so that the phase alone decides: quality comes before the end of a
  // run, although every plan step is Done.
  s.active_gate = "";
  s.phase = "quality";
  save_workflow_state(dir.path(), s);
  EXPECT_TRUE(has_unfinished_run(dir.path()));
}

TEST(ArtifactVersions, ActivateAndPersist) {
  ScratchDir dir;
  std::vector<events::EngineEvent> seen;
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
  std::optional<plan::Plan> p = plan::Plan{};
  // Each step tests one rule of activation. b is ready because a is Done; r is just as ready but
  // is a Review step, which is not activated; c waits for b; and x has no dependencies but is
  // Blocked.
  p->steps = {step("a", Seat::Architect, StepStatus::Done),
              step("b", Seat::BackendEngineer, StepStatus::Pending, {"a"}),
              step("r", Seat::QaEngineer, StepStatus::Pending, {"a"}, plan::StepKind::Review),
              step("c", Seat::FrontendEngineer, StepStatus::Pending, {"b"}),
              step("x", Seat::DevopsEngineer, StepStatus::Blocked)};
  activate_ready_steps(p, sink);
  using S = StepStatus;
  EXPECT_EQ(statuses(*p), (std::vector<S>{S::Done, S::Active, S::Pending, S::Pending, S::Blocked}));
  // An event is sent only for a step whose status changed, so b alone is reported.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<events::PlanStepStatus>(seen[0]), (events::PlanStepStatus{"b", "title of b", "active"}));

  seen.clear();
  write_file(dir.path() / "output/demo-prd.md", "a");
  // Persisting closes the whole plan: Active, Pending and Blocked steps all become Done. The step
  // a was Done already, so five steps give four events. Document versions are recorded in the same
  // call and become the baseline for later change detection.
  persist_plan_update(p, dir.path(), sink);
  EXPECT_EQ(statuses(*p), (std::vector<S>(5, S::Done)));
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(plan::load_plan(dir.path()), p);
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar/artifact-versions.json"));

  // Without a plan neither call sends an event, so the count stays at the four from before.
  std::optional<plan::Plan> none;
  activate_ready_steps(none, sink);
  persist_plan_update(none, dir.path(), sink);
  EXPECT_EQ(seen.size(), 4u);
}

// The two flags decide the verdict, not the list. With no check or a false first flag the result
// is a skip; with both true it is a pass, even though the list holds "x".
TEST(ArtifactVersions, ContractDriftNote) {
  EXPECT_EQ(contract_drift_note(std::nullopt), DriftVerdict(DriftSkip{}));
  EXPECT_EQ(contract_drift_note(AcceptanceCheck{{}, false, false}), DriftVerdict(DriftSkip{}));
  EXPECT_EQ(contract_drift_note(AcceptanceCheck{{"x"}, true, true}), DriftVerdict(DriftPass{}));
  // The list serves only as detail for a gap. When it is empty the message ends without a colon;
  // otherwise the entries follow one, joined by "; ".
  EXPECT_EQ(contract_drift_note(AcceptanceCheck{{}, true, false}),
            DriftVerdict(DriftGap{"declared contract-matches but the frontend↔backend contract drifted"}));
  EXPECT_EQ(contract_drift_note(AcceptanceCheck{{"GET /a missing", "POST /b extra"}, true, false}),
            DriftVerdict(DriftGap{"declared contract-matches but the frontend↔backend contract drifted: GET /a "
                                  "missing; POST /b extra"}));
}

}  // namespace
}  // namespace tolvar::agent::state
