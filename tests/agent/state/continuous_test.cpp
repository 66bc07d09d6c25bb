/*
 * Checks how a run that keeps one base session moves through its phases. Segments are cut from the
 * phase list first, then each advance is written to workflow state on disk, and after a turn a
 * check decides whether the phase may go on. That check answers in two ways: a returned text means
 * the phase stops with that reason, while no text means it goes on, and a turn cut short is then
 * reported through the event sink. The tests work on real files in a scratch directory, so the
 * order of writes and calls inside a test matters.
 */
#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"

#include <string>
#include <vector>

#include "agent/continuous/phase_progress.hpp"
#include "agent/state/continuous.hpp"
#include "agent/state/workflow_state.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using P = Phase;
using continuous::advance_session_phase;
using continuous::check_phase_truncation;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Copied into a vector so that the table below can point at the full list in the same way as at
// the shorter ones.
const std::vector<P> kAll(kAllPhases.begin(), kAllPhases.end());

// A segment begins at the start phase and runs up to and including the next confirm phase, or to
// the end of the list when none follows. From Spec the full list stops at PreviewConfirm, but
// docs_only has no PreviewConfirm, so the same start runs on through Delivery.
TEST(SegmentPhases, Table) {
  const std::vector<P> docs_only{P::Research, P::Docs, P::DocsConfirm, P::Spec, P::Backend, P::Quality, P::Delivery};
  const std::vector<P> no_gate{P::Research, P::Spec, P::Backend};
  const std::vector<P> light{P::Spec, P::Frontend, P::Backend, P::Quality};
  const std::vector<P> no_research{P::Docs, P::DocsConfirm, P::Spec, P::Frontend, P::PreviewConfirm, P::Backend};
  struct Case {
    P start;
    // Points at a list instead of copying it, so each list must outlive the table.
    const std::vector<P>* list;
    std::vector<P> expected;
  };
  // The start phase need not be in the list. Research is absent from no_research, and the segment
  // then begins at the next phase that is there, giving Docs and DocsConfirm.
  const Case cases[] = {
      {P::Research, &kAll, {P::Research, P::Docs, P::DocsConfirm}},
      {P::Spec, &kAll, {P::Spec, P::Frontend, P::PreviewConfirm}},
      {P::Backend, &kAll, {P::Backend, P::Quality, P::Delivery}},
      {P::Research, &docs_only, {P::Research, P::Docs, P::DocsConfirm}},
      {P::Spec, &docs_only, {P::Spec, P::Backend, P::Quality, P::Delivery}},
      {P::Research, &no_gate, no_gate},
      {P::Spec, &no_gate, {P::Spec, P::Backend}},
      // A small task, resumed: the rest of its phases, never nothing.
      {P::Spec, &light, light},
      {P::Backend, &light, {P::Backend, P::Quality}},
      {P::Quality, &light, {P::Quality}},
      {P::Research, &no_research, {P::Docs, P::DocsConfirm}},
      {P::Backend, &no_research, {P::Backend}},
  };
  for (const Case& c : cases) EXPECT_EQ(segment_phases(c.start, *c.list), c.expected) << phase_name(c.start);
}

// An advance rewrites the saved state from the run context, yet must carry over the base session
// id, because the context does not hold it and the conversation could not be resumed without it.
TEST(AdvanceSessionPhase, KeepsSessionIdAndWritesDefaultNote) {
  ScratchDir dir;
  // The slug is left empty on purpose. The expected my_app further down comes from the directory
  // name, with its space turned into an underscore.
  state::RunContext runner{dir.path() / "my app", "", "build a todo app", "claude-code"};
  WorkflowState before;
  before.phase = "research";
  before.last_transition_at = "t";
  before.spec_version = "v";
  before.base_session_id = "sess-42";
  save_workflow_state(runner.project_root, before);

  // With no note passed, the default one is built from the phase name.
  advance_session_phase(runner, P::Docs, "", std::nullopt);
  const auto after = read_workflow_state(runner.project_root);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->phase, "docs");
  EXPECT_EQ(after->active_gate, "");
  EXPECT_EQ(after->note, "Advanced to docs (continuous session)");
  EXPECT_EQ(after->base_session_id, "sess-42");
  EXPECT_EQ(after->slug, "my_app");
  EXPECT_EQ(after->requirement, "build a todo app");
  EXPECT_EQ(after->backend, "claude-code");
  EXPECT_EQ(after->spec_version, "TOLVAR_HOST_SPEC_V1");
  // The first save and one advance together leave a single snapshot, not one for each write.
  EXPECT_EQ(list_history_snapshots(runner.project_root).size(), 1u);
  // Searching backwards from position 0 can only match at 0, so this is a starts-with check on the
  // coach file.
  EXPECT_EQ(read_file(runner.project_root / ".tolvar/coach/CURRENT.md").rfind(
                "<!-- Symlink-equivalent: the active phase is `docs`. See 02-docs.md. -->", 0),
            0u);

  advance_session_phase(runner, P::Delivery, "", std::string("Pipeline complete."));
  EXPECT_EQ(read_workflow_state(runner.project_root)->note, "Pipeline complete.");
}

// A plain file sits where the state directory has to go, so nothing can be written below it. The
// advance must still return without throwing, since an exception would fail the test, and must
// leave that file as it was.
TEST(AdvanceSessionPhase, NeverFails) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvar", "a file in the way");
  state::RunContext runner{dir.path(), "s", "r", "codex"};
  advance_session_phase(runner, P::Spec, "docs_confirm", std::nullopt);
  EXPECT_EQ(read_file(dir.path() / ".tolvar"), "a file in the way");
}

// Keeps the text of log events in the order they arrived and drops every other kind of event.
std::vector<std::string> progress_lines(const std::vector<events::EngineEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (const auto* line = std::get_if<events::Log>(&e)) out.push_back(line->text);
  return out;
}

// The calls share one directory and one event list, so each step builds on the files and events
// left by those before it.
TEST(CheckPhaseTruncation, Outcomes) {
  const test_support::ScopedLang english(i18n::Lang::En);
  ScratchDir dir;
  state::RunContext runner{dir.path(), "demo", "r", "codex"};
  std::vector<events::EngineEvent> seen;
  // The sink holds a reference to the list, which is why the list is declared first and outlives
  // it.
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });

  EXPECT_EQ(check_phase_truncation(runner, sink, P::Backend, host::session::TurnOutcome::interrupted()), "backend interrupted");
  EXPECT_EQ(check_phase_truncation(runner, sink, P::Docs, host::session::TurnOutcome::failed("  Error: 401 Unauthorized \n")),
            "codex not logged in / auth failed — run `codex login` (or check your API key), then /continue — Error: "
            "401 Unauthorized");
  // A base that found no space: the disk is named with the resume step, not the bare error.
  const std::optional<std::string> full = check_phase_truncation(
      runner, sink, P::Backend, host::session::TurnOutcome::failed("write src/app.ts: No space left on device"));
  // Stops the test here if there is no text, because the next lines dereference it. Only the two
  // ends of the message are compared, leaving the part in parentheses open.
  ASSERT_TRUE(full);
  EXPECT_TRUE(full->starts_with("[error] The disk holding the project is full (")) << *full;
  EXPECT_TRUE(full->ends_with("then run: tolvar continue")) << *full;
  // An interrupted or failed turn reports through the returned text alone. This has to be checked
  // before the truncated turns below start to fill the list.
  EXPECT_TRUE(seen.empty());

  write_file(dir.path() / "output/demo-prd.md", std::string(17, 'x'));
  write_file(dir.path() / "output/demo-architecture.md", std::string(16, 'x'));
  EXPECT_EQ(check_phase_truncation(runner, sink, P::Quality, host::session::TurnOutcome::limit_reached()), std::nullopt);
  // No source file exists yet, so this truncated turn is logged as degraded. It still returns no
  // text, which leaves the verdict to the later gates.
  EXPECT_EQ(check_phase_truncation(runner, sink, P::Frontend, host::session::TurnOutcome::limit_reached()), std::nullopt);
  // One source file with a single real statement is enough for the next truncated turn to get the
  // milder warning.
  write_file(dir.path() / "src/main.ts", "// only a comment\nexport const x = 1;\n");
  EXPECT_EQ(check_phase_truncation(runner, sink, P::Backend, host::session::TurnOutcome::limit_reached()), std::nullopt);
  // Three truncated turns give exactly three lines, in call order.
  EXPECT_EQ(progress_lines(seen),
            (std::vector<std::string>{
                "[warn] quality phase was truncated (base hit its turn limit); keeping what was produced, continuing.",
                "[DEGRADED] frontend phase was truncated AND its key deliverables are missing (source files); the "
                "output is incomplete — the quality/hard gates downstream will catch this. Re-run or /continue to "
                "finish.",
                "[warn] backend phase was truncated (base hit its turn limit); keeping what was produced, "
                "continuing."}));
}

// The docs phase is judged by what is on disk, however its turn ended. A document counts from 17
// bytes up, and one of 16 bytes is listed as missing just like one that was never written.
TEST(CheckPhaseTruncation, ADocumentPhaseWithoutItsDocumentsIsNotComplete) {
  const test_support::ScopedLang english(i18n::Lang::En);
  ScratchDir dir;
  const RunContext runner{dir.path(), "demo", "r", "codex"};
  std::vector<events::EngineEvent> seen;
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
  struct Case {
    P phase;
    std::vector<std::pair<std::string, std::size_t>> files;  // output/ file and its size
    bool truncated;
    std::optional<std::string> expected;
  };
  const std::string docs_missing =
      "docs phase is not complete: the base ended its turn without writing {} to output/. Nothing is offered for "
      "review until the documents are on disk.";
  // Works on a copy, so the template keeps its placeholder for the next row. The 2 is the length
  // of the braces being replaced.
  const auto docs = [&](std::string labels) {
    std::string text = docs_missing;
    text.replace(text.find("{}"), 2, labels);
    return text;
  };
  // The second and third rows have the same files and differ only in truncation. Both must give
  // the same text, so a turn limit does not soften missing documents into a warning.
  const std::vector<Case> cases{
      {P::Docs, {}, false, docs("prd.md, architecture.md, uiux.md")},
      {P::Docs, {{"demo-prd.md", 17}, {"demo-architecture.md", 16}}, false, docs("architecture.md, uiux.md")},
      {P::Docs, {{"demo-prd.md", 17}, {"demo-architecture.md", 16}}, true, docs("architecture.md, uiux.md")},
      {P::Docs, {{"demo-prd.md", 17}, {"demo-architecture.md", 17}, {"demo-uiux.md", 17}}, false, std::nullopt},
      // The spec directive names no file: its turn is not judged by one.
      {P::Spec, {}, false, std::nullopt},
      // Code phases are judged by the source gates after them.
      {P::Backend, {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Clears the documents of the previous row, which would otherwise make a later row look
    // complete.
    fs::remove_all(dir.path() / "output");
    for (const auto& [name, size] : c.files) write_file(dir.path() / "output" / name, std::string(size, 'x'));
    const auto outcome =
        c.truncated ? host::session::TurnOutcome::limit_reached() : host::session::TurnOutcome::completed();
    EXPECT_EQ(check_phase_truncation(runner, sink, c.phase, outcome), c.expected) << phase_name(c.phase);
  }
  EXPECT_TRUE(seen.empty()) << "a phase that failed also announced it went on";
}

TEST(ContinuousNodeLabel, English) {
  const test_support::ScopedLang english(i18n::Lang::En);
  EXPECT_EQ(continuous_node_label(ReviewNode::DocsGate), "docs gate");
  EXPECT_EQ(continuous_node_label(ReviewNode::PreviewGate), "preview gate");
  // A value that is neither of the two gates falls through to the quality label.
  EXPECT_EQ(continuous_node_label(static_cast<ReviewNode>(7)), "quality");
}

}  // namespace
}  // namespace tolvar::agent::state
