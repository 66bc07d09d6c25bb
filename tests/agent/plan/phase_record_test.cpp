/*
 * Checks the workflow record kept under `.tolvar`: which phase is written as a plan advances or
 * completes, and what survives from the record before it. The fixture gives a test its own folder;
 * seed() leaves an old record there, the function under test rewrites it and recorded() reads it
 * back from disk. A phase request does not move the record to an earlier phase than the one on
 * disk. The last test leaves the record aside and passes development errors to a recorder lambda
 * while watching the event sink.
 */
#include "agent/plan/phase_record.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "agent/state/workflow_state.hpp"
#include "core/time.hpp"
#include "plan_test_support.hpp"

namespace tolvar::agent::plan {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using state::WorkflowState;
using testing::TempDir;
using testing::WarningCapture;
using testing::make_step;

constexpr std::string_view kSlug = "todo_app";

class PhaseRecord : public ::testing::Test {
 protected:
  PhaseRecord() { run_ = state::RunContext{dir_.path(), "Todo App!", "做一个待办应用", "codex"}; }

  // A record on disk as an earlier transition left it.
  void seed(std::string phase, std::string gate = "", std::optional<std::string> session = "sess-42") {
    // Apart from the phase, gate and session, fields get fixed old values, so anything carried
    // over by mistake is visible.
    WorkflowState s;
    s.phase = std::move(phase);
    s.active_gate = std::move(gate);
    s.slug = "old-slug";
    s.requirement = "old requirement";
    s.last_transition_at = "2020-01-01T00:00:00Z";
    s.note = "old note";
    s.backend = "claude-code";
    s.base_session_id = std::move(session);
    s.spec_version = "OLD";
    state::save_workflow_state(dir_.path(), s);
  }

  WorkflowState recorded() const {
    const auto s = state::read_workflow_state(dir_.path());
    if (!s) throw std::runtime_error("no workflow state recorded");
    return *s;
  }
  bool has_record() const { return fs::exists(state::workflow_state_path(dir_.path())); }

  TempDir dir_;
  state::RunContext run_;
};

TEST_F(PhaseRecord, WritesAFreshCompleteRecord) {
  seed("docs_confirm", "docs_confirm");
  const auto before = timefmt::Clock::now() - std::chrono::seconds(1);
  set_phase_record(run_, kSlug, Phase::Frontend);
  const WorkflowState s = recorded();
  EXPECT_EQ(s.phase, "frontend");
  EXPECT_EQ(s.active_gate, "");
  EXPECT_EQ(s.slug, kSlug);
  EXPECT_EQ(s.requirement, "做一个待办应用");
  EXPECT_EQ(s.note, "Advanced to frontend (director loop)");
  EXPECT_EQ(s.backend, "codex");
  EXPECT_EQ(s.spec_version, "TOLVAR_HOST_SPEC_V1");
  // The session id is the one seeded value expected to survive; gate, slug, requirement, note,
  // backend and spec version are replaced.
  EXPECT_EQ(s.base_session_id, "sess-42");
  const auto at = timefmt::parse_utc_timestamp(s.last_transition_at);
  ASSERT_TRUE(at) << s.last_transition_at;
  // The lower bound is rounded down because a stamp may hold whole seconds: a start at 10.7 s
  // gives 9.7, then 9, and a stamp of 10 passes. The seeded 2020 stamp would fail.
  EXPECT_GE(*at, std::chrono::floor<std::chrono::seconds>(before));
}

TEST_F(PhaseRecord, NeverMovesBackwards) {
  const struct {
    std::optional<std::string> on_disk;  // none: no file
    Phase requested;
    std::string written;
  } cases[] = {
      {"quality", Phase::Frontend, "quality"},
      {"quality", Phase::Delivery, "delivery"},
      {"spec", Phase::Spec, "spec"},
      {"Quality", Phase::Docs, "docs"},     // not a phase name: counts as research
      {"finished", Phase::Research, "research"},
      {std::nullopt, Phase::Backend, "backend"},
  };
  for (const auto& c : cases) {
    // Needed for the case without a file, which would otherwise find the record and session id of
    // the case before it.
    fs::remove_all(dir_.path() / ".tolvar");
    if (c.on_disk) seed(*c.on_disk);
    set_phase_record(run_, kSlug, c.requested);
    const WorkflowState s = recorded();
    EXPECT_EQ(s.phase, c.written) << c.on_disk.value_or("<none>");
    // When the disk is ahead, the record is still rewritten, and the note names the phase written,
    // not the one requested: quality on disk with Frontend requested gives "Advanced to quality".
    EXPECT_EQ(s.note, "Advanced to " + c.written + " (director loop)");
    EXPECT_EQ(s.base_session_id, c.on_disk ? std::optional<std::string>("sess-42") : std::nullopt);
  }
}

// A record that does not parse counts as none: the requested phase is written and there is no
// session id to carry over.
TEST_F(PhaseRecord, GivenNoteAndCorruptRecord) {
  testing::write_bytes(state::workflow_state_path(dir_.path()), "{ not json");
  WarningCapture warnings;
  set_phase_record(run_, kSlug, Phase::Spec, std::string("custom note"));
  const WorkflowState s = recorded();
  EXPECT_EQ(s.phase, "spec");
  EXPECT_EQ(s.note, "custom note");
  EXPECT_EQ(s.base_session_id, std::nullopt);
}

TEST_F(PhaseRecord, AFailedWriteIsDropped) {
  // With a plain file at `.tolvar` the folder cannot be created, so the writes fail. Both calls
  // have to swallow that, and at least one warning is expected.
  testing::write_bytes(dir_.path() / ".tolvar", "a file where the folder should be");
  WarningCapture warnings;
  EXPECT_NO_THROW(set_phase_record(run_, kSlug, Phase::Docs));
  EXPECT_NO_THROW(record_pipeline_complete(std::vector<PlanStep>{}, run_, kSlug, true));
  EXPECT_FALSE(warnings.warnings().empty());
}

// Done steps alone count, and the latest phase wins whatever their order. Architect and QA Done
// with DevOps Blocked gives Quality; DevOps Done before Architect gives Delivery. With no Done
// step the answer is Docs.
TEST(PlanPhase, LatestSeatPhaseOfTheDoneSteps) {
  using S = StepStatus;
  const auto steps = [](std::vector<std::pair<Seat, S>> shape) {
    std::vector<PlanStep> out;
    for (auto [seat, status] : shape) out.push_back(make_step("s" + std::to_string(out.size()), seat,
                                                              StepKind::Build, {}, status));
    return out;
  };
  const struct {
    std::vector<PlanStep> steps;
    Phase phase;
  } cases[] = {
      {{}, Phase::Docs},
      {steps({{Seat::DevopsEngineer, S::Pending}, {Seat::QaEngineer, S::Active}}), Phase::Docs},
      {steps({{Seat::ProductManager, S::Done}}), Phase::Docs},
      {steps({{Seat::Architect, S::Done}, {Seat::QaEngineer, S::Done}, {Seat::DevopsEngineer, S::Blocked}}),
       Phase::Quality},
      {steps({{Seat::DevopsEngineer, S::Done}, {Seat::Architect, S::Done}}), Phase::Delivery},
      {steps({{Seat::UiuxDesigner, S::Done}, {Seat::BackendEngineer, S::Pending}}), Phase::Frontend},
      {steps({{Seat::SecurityEngineer, S::Done}, {Seat::BackendEngineer, S::Done}}), Phase::Quality},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_phase(c.steps), c.phase);
}

TEST_F(PhaseRecord, PhaseFromStepsRecordsThePlanPhase) {
  seed("research", "clarify");
  std::vector<PlanStep> steps = {make_step("a", Seat::Architect, StepKind::Build, {}, StepStatus::Done),
                                 make_step("b", Seat::BackendEngineer)};
  set_phase_from_steps(steps, run_, kSlug);
  EXPECT_EQ(recorded().phase, "spec");
  EXPECT_EQ(recorded().note, "Advanced to spec (director loop)");
  EXPECT_EQ(recorded().active_gate, "");
}

// A clean run records delivery whatever the steps say. Otherwise the later of the disk phase and
// the Done steps' phase is kept. With no Done step the disk phase stands, and a missing or unknown
// one reads as research: plan_phase's Docs default does not show up here.
TEST_F(PhaseRecord, CompletionForms) {
  const std::vector<PlanStep> none_done = {make_step("a", Seat::BackendEngineer)};
  const std::vector<PlanStep> backend_done = {
      make_step("a", Seat::BackendEngineer, StepKind::Build, {}, StepStatus::Done)};
  const struct {
    std::optional<std::string> on_disk;
    std::vector<PlanStep> steps;
    bool clean;
    std::string phase;
    std::string note;
  } cases[] = {
      {"docs", none_done, true, "delivery", "Pipeline complete."},
      {"delivery", backend_done, true, "delivery", "Pipeline complete."},
      {"docs", backend_done, false, "backend", "Advanced to backend (director loop)"},
      {"quality", backend_done, false, "quality", "Advanced to quality (director loop)"},
      {"spec", none_done, false, "spec", "Advanced to spec (director loop)"},
      {"SPEC", none_done, false, "research", "Advanced to research (director loop)"},
      {std::nullopt, none_done, false, "research", "Advanced to research (director loop)"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_.path() / ".tolvar");
    if (c.on_disk) seed(*c.on_disk, "preview_confirm");
    record_pipeline_complete(c.steps, run_, kSlug, c.clean);
    const WorkflowState s = recorded();
    EXPECT_EQ(s.phase, c.phase) << c.on_disk.value_or("<none>") << c.clean;
    EXPECT_EQ(s.note, c.note);
    EXPECT_EQ(s.active_gate, "");
  }
}

// With neither a plan nor a clean finish there is nothing to record: no file is created, and an
// existing one, its gate included, stays as it was.
TEST_F(PhaseRecord, OptionalPlanForm) {
  record_pipeline_complete(std::optional<Plan>{}, run_, kSlug, false);
  EXPECT_FALSE(has_record());
  seed("spec", "docs_confirm");
  record_pipeline_complete(std::optional<Plan>{}, run_, kSlug, false);
  EXPECT_EQ(recorded().note, "old note");  // untouched
  EXPECT_EQ(recorded().active_gate, "docs_confirm");

  record_pipeline_complete(std::optional<Plan>{}, run_, kSlug, true);
  EXPECT_EQ(recorded().phase, "delivery");
  EXPECT_EQ(recorded().note, "Pipeline complete.");

  // The delivery just written would outrank quality, so the folder is cleared first.
  fs::remove_all(dir_.path() / ".tolvar");
  Plan plan;
  plan.steps = {make_step("a", Seat::QaEngineer, StepKind::Review, {}, StepStatus::Done)};
  record_pipeline_complete(std::optional<Plan>(plan), run_, kSlug, false);
  EXPECT_EQ(recorded().phase, "quality");
}

// ---- development errors ------------------------------------------------------------

TEST_F(PhaseRecord, DevErrorsNote) {
  std::vector<events::EngineEvent> seen;
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
  // Holds copies, since the recorder receives the slug and requirement as views that may not
  // outlive the call.
  struct Call {
    fs::path root;
    std::vector<std::string> errors;
    std::string slug;
    std::string requirement;
  };
  std::vector<Call> calls;
  std::size_t answer = 0;
  // `answer` is captured by reference, so setting it later changes what this recorder returns: 0
  // leads to no event, 2 is reported in one log event.
  const DevErrorRecorder recorder = [&](const fs::path& root, const std::vector<std::string>& errors,
                                        std::string_view slug, std::string_view requirement) {
    calls.push_back({root, errors, std::string(slug), std::string(requirement)});
    return answer;
  };

  record_dev_errors_note(run_, kSlug, sink, {}, recorder);
  EXPECT_TRUE(calls.empty());

  const std::vector<std::string> errors = {"TS2307: Cannot find module 'react'", "npm ERR! ERESOLVE"};
  record_dev_errors_note(run_, kSlug, sink, errors, recorder);  // nothing new
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].root, dir_.path());
  EXPECT_EQ(calls[0].errors, errors);
  EXPECT_EQ(calls[0].slug, kSlug);
  EXPECT_EQ(calls[0].requirement, "做一个待办应用");
  EXPECT_TRUE(seen.empty());

  answer = 2;
  record_dev_errors_note(run_, kSlug, sink, errors, recorder);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], events::EngineEvent(events::Log{
                         "[learned] 识别并记录了 2 条开发踩坑，已写入知识库 — 下次遇到同类问题会提前规避。"}));

  WarningCapture warnings;
  // A recorder that throws must not disturb the run: the exception stays inside the call and no
  // event is added to the one already seen.
  record_dev_errors_note(run_, kSlug, sink, errors,
                         [](const fs::path&, const std::vector<std::string>&, std::string_view,
                            std::string_view) -> std::size_t { throw std::runtime_error("store locked"); });
  EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace tolvar::agent::plan
