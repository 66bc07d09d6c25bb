// What a second `run` or `quick` does to a run paused at a gate, what a
// block does to documents the user edited, and the next steps the commands
// print about the run as it stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/state/next_step.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/continue.hpp"
#include "app/commands/history.hpp"
#include "app/commands/quick.hpp"
#include "app/commands/redo.hpp"
#include "app/commands/run.hpp"
#include "app/commands/run_support.hpp"
#include "core/error.hpp"
#include "i18n/catalog.hpp"
#include "pipeline_test_support.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using testing::Captured;
using testing::recorded;
using testing::Workspace;

// Turns the outcome of an action into a string that a test can compare. Only `Error` is caught, so
// any other exception escapes and fails the test. When nothing is thrown, the marker `<no error>`
// matches no expected message, and the comparison fails with a readable value.
std::string paused_error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    return e.message();
  }
  return "<no error>";
}

cmd::Run run_args(const fs::path& root, std::string requirement) {
  cmd::Run args;
  args.requirement = std::move(requirement);
  args.project_root = root;
  return args;
}

cmd::Quick quick_args(const fs::path& root, std::string task) {
  cmd::Quick args;
  args.task = std::move(task);
  args.project_root = root;
  return args;
}

// A policy whose question must never be asked.
PausedRunPolicy never_asks(bool force, bool interactive) {
  PausedRunPolicy policy;
  policy.force = force;
  policy.interactive = interactive;
  // ADD_FAILURE is not fatal, so the command carries on after it and receives "no" as the answer.
  // The test is marked failed, but it still ends normally and reports which question was put.
  policy.confirm = [](std::string_view question) {
    ADD_FAILURE() << "asked: " << question;
    return false;
  };
  return policy;
}

// `run` and `quick` behave alike; each case starts one of them over a workspace.
struct Starter {
  const char* name;
  // Wraps the command so that a test needs to supply only the workspace, the streams and the
  // policy. The requirement or task text is fixed inside each entry.
  std::function<int(const fs::path& root, CommandStreams io, const PausedRunPolicy& policy)> start;
  std::string forced;  // the --force command the refusal names
};

// Neither text used here equals the requirement that `recorded` stores, "a small web shop". The
// tests depend on that: the requirement in the state file tells whether the paused run was kept or
// replaced.
std::vector<Starter> starters() {
  return {
      {"run",
       [](const fs::path& root, CommandStreams io, const PausedRunPolicy& policy) {
         return run_pipeline_command(run_args(root, "a new shop"), io, default_base_services(), policy);
       },
       "tolvar run --force --project-root {root} 'a new shop'"},
      {"quick",
       [](const fs::path& root, CommandStreams io, const PausedRunPolicy& policy) {
         return run_quick(quick_args(root, "tweak it"), io, default_base_services(), policy);
       },
       "tolvar quick --force --project-root {root} 'tweak it'"},
  };
}

// Fills in the workspace path, which is known only once a test has made its temporary directory.
// The 6 is the length of `{root}`. The text must contain that marker, because `replace` throws
// when `find` has returned npos. Only the first occurrence is filled in.
std::string with_root(std::string text, const fs::path& root) {
  return text.replace(text.find("{root}"), 6, shell_quoted(root.string()));
}

TEST(PausedRun, WithoutATerminalANewRunIsRefusedAndNothingIsWritten) {
  test_support::ScopedLang en(i18n::Lang::En);
  for (const Starter& starter : starters()) {
    Workspace ws;
    ws.save_state(recorded("docs_confirm", "docs_confirm"));
    // The raw bytes are kept rather than the parsed state, so even a rewrite with the same meaning
    // would show up as a difference.
    const std::string before = test_support::read_file(ws.state_path());
    Captured c;
    // Neither force nor a terminal: the one combination in which a paused run can be neither
    // overridden nor asked about, so the command has to throw.
    const std::string message =
        paused_error_of([&] { (void)starter.start(ws.root, c.io(), never_asks(false, false)); });
    EXPECT_EQ(message, "a run is paused at gate `docs_confirm` in this workspace (\"a small web shop\"); a new run "
                       "would abandon it. Resume it with `tolvar continue`, or start over with `" +
                           with_root(starter.forced, ws.root) + "`.")
        << starter.name;
    EXPECT_EQ(test_support::read_file(ws.state_path()), before) << starter.name;
    // A pipeline that had begun would have created `output`; its absence shows that the refusal
    // comes before any phase does work.
    EXPECT_FALSE(fs::exists(ws.root / "output")) << starter.name;
    // The refusal travels only in the exception. Text on either stream would mean that the command
    // had started reporting before it refused.
    EXPECT_EQ(c.out.str() + c.err.str(), "") << starter.name;
  }
}

TEST(PausedRun, OnATerminalTheUserIsAsked) {
  test_support::ScopedLang en(i18n::Lang::En);
  for (const Starter& starter : starters()) {
    // Each answer gets its own workspace, since a "yes" replaces the recorded state and would
    // leave nothing paused for the next round.
    for (const bool yes : {false, true}) {
      Workspace ws;
      ws.save_state(recorded("research", "clarify"));
      const std::string before = test_support::read_file(ws.state_path());
      std::vector<std::string> questions;
      PausedRunPolicy policy;
      policy.interactive = true;
      // Captures by reference, so `questions` and `yes` must outlive the command call. Storing the
      // question as a string matters because the view may not last beyond the callback.
      policy.confirm = [&](std::string_view question) {
        questions.emplace_back(question);
        return yes;
      };
      Captured c;
      // Both answers end with status 0: declining is a normal outcome, not an error.
      EXPECT_EQ(starter.start(ws.root, c.io(), policy), 0) << starter.name;
      // Fatal on purpose, because the next check indexes the first element. It also proves that
      // the question is put once and not repeated.
      ASSERT_EQ(questions.size(), 1U) << starter.name;
      EXPECT_EQ(questions[0], "Abandon it and start the new run? (`tolvar continue` resumes it instead)");
      EXPECT_TRUE(c.out.str().starts_with(
          "A run is paused at gate `clarify` in this workspace (\"a small web shop\").\n"))
          << c.out.str();
      // Read after the command, so it shows the new run after "yes" and the untouched paused one
      // after "no".
      const auto state = agent::state::read_workflow_state(ws.root);
      ASSERT_TRUE(state);
      if (yes) {
        EXPECT_NE(state->requirement, "a small web shop") << starter.name;
      } else {
        EXPECT_EQ(test_support::read_file(ws.state_path()), before) << starter.name;
        EXPECT_TRUE(c.out.str().ends_with(
            "Kept the paused run; nothing was started. Resume it with `tolvar continue`.\n"))
            << c.out.str();
      }
    }
  }
}

TEST(PausedRun, ForceOrNoPausedRunStartsWithoutAQuestion) {
  for (const Starter& starter : starters()) {
    // The middle argument of `recorded` is the gate, and an empty one means that the run is not
    // waiting. Only the first state is therefore paused; the other two differ in how far they got,
    // and neither needs consent to be replaced.
    const std::vector<agent::state::WorkflowState> states = {
        recorded("docs_confirm", "docs_confirm"),             // paused, but --force
        recorded("delivery", "", "Pipeline complete."),       // finished
        recorded("backend", "", "Advanced to backend (x)"),   // interrupted: not waiting at a gate
    };
    for (std::size_t i = 0; i < states.size(); ++i) {
      Workspace ws;
      ws.save_state(states[i]);
      Captured c;
      // Force is set only for index 0. The other two go in with neither force nor terminal, the
      // same policy that makes a paused run throw, so status 0 proves that they were not taken for
      // paused.
      EXPECT_EQ(starter.start(ws.root, c.io(), never_asks(i == 0, false)), 0) << starter.name << i;
      EXPECT_NE(agent::state::read_workflow_state(ws.root)->requirement, "a small web shop") << starter.name << i;
    }
    // No state file at all is the remaining case: a missing record must count as "not paused" and
    // not as a failure.
    Workspace fresh;
    Captured c;
    EXPECT_EQ(starter.start(fresh.root, c.io(), never_asks(false, false)), 0) << starter.name;
  }
}

TEST(PausedRun, TheForcedCommandRestartsTheSameRun) {
  // The space in the path forces quoting. No command is run in this test, so the directory need
  // not exist.
  const fs::path root = "/work/my shop";
  cmd::Run args = run_args(root, "it's a \"shop\"");
  args.backend = BackendArg::Codex;
  args.slug = "shop";
  args.mode = "auto";
  // A single quote cannot be escaped inside single quotes, so the quoting closes, adds `\'` and
  // opens again: `it's` becomes `'it'\''s'`. The double quotes need no treatment there. `shop`,
  // `codex` and `auto` hold nothing special and stay bare.
  EXPECT_EQ(restart_command(args),
            "tolvar run --force --backend codex --slug shop --mode auto --project-root '/work/my shop' "
            "'it'\\''s a \"shop\"'");
  cmd::Run dash;
  // A requirement that begins with a dash would be parsed as an option, so `--` has to come before
  // it in the printed command.
  dash.requirement = "-x";
  // The mode `guarded` does not appear in the expected text, unlike `auto` above, and the unset
  // project root, backend and slug add no options either.
  dash.mode = "guarded";
  EXPECT_EQ(restart_command(dash), "tolvar run --force -- -x");
  cmd::Quick quick;
  quick.task = "fix";
  EXPECT_EQ(quick_restart_command(quick), "tolvar quick --force fix");
}

// --- documents edited by hand ------------------------------------------------------

// Offline run carried to the documents gate.
void run_to_docs_gate(const Workspace& ws) {
  Captured c;
  // A fresh workspace has nothing paused, hence the policy that must not ask. The run stops at the
  // clarify gate, and the single `continue` below carries it from there to the documents gate. A
  // failing ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(run_pipeline_command(run_args(ws.root, "a small web shop"), c.io(), default_base_services(),
                                 never_asks(false, false)),
            0);
  cmd::Continue go;
  go.project_root = ws.root;
  Captured c2;
  ASSERT_EQ(run_continue(go, c2.io()), 0) << c2.err.str();
  // Pins the starting point the callers count on; if the order of the gates changed, this line
  // would fail before their own checks became confusing.
  ASSERT_EQ(agent::state::read_workflow_state(ws.root)->active_gate, "docs_confirm");
}

// Looks only at the top level of `output`, which must exist or the iterator throws. The order of
// directory entries is unspecified, so callers check the count before they use the first element.
std::vector<fs::path> user_copies(const fs::path& root) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(root / "output")) {
    if (entry.path().filename().string().find(".user-") != std::string::npos) copies.push_back(entry.path());
  }
  return copies;
}

// A run stopped inside a phase is offered the step from the next-steps
// table, in every language the same command.
TEST(RecordedNextSteps, ARunStoppedInsideAPhaseIsOfferedTheTablesContinue) {
  // The expected command is taken once from the table and does not depend on the loop's language,
  // which is how the test shows that only the surrounding sentence is translated.
  const std::string command(agent::state::next_step_command(agent::state::NextStep::Continue,
                                                            agent::state::StepForm::Shell));
  for (const i18n::Lang lang : i18n::kAllLangs) {
    test_support::ScopedLang in{lang};
    Workspace ws;
    ws.save_state(recorded("backend", "", "Advanced to backend (x)"));
    std::ostringstream out;
    print_recorded_next_steps(out, ws.root);
    // Looked up while the scoped language is active, so it yields the same translation that the
    // printed text should carry.
    const std::string intro = i18n::t_args("run_end.stopped_inside", {"backend"});
    EXPECT_TRUE(out.str().ends_with(intro + "\n  " + command + "\n")) << i18n::code(lang) << ": " << out.str();
  }
}

TEST(UserEditedDocuments, ARedoKeepsTheUsersVersionBesideTheNewOne) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  run_to_docs_gate(ws);
  const fs::path prd = ws.root / "output" / "shop-prd.md";
  // The edit is appended to the generated text, so the file differs from what the run wrote while
  // still looking like the same document.
  const std::string edited = test_support::read_file(prd) + "\nMY EDIT: checkout needs guest mode\n";
  test_support::write_file(prd, edited);

  cmd::Redo redo;
  redo.phase = "docs";
  redo.project_root = ws.root;
  Captured c;
  ASSERT_EQ(run_redo_command(redo, c.io()), 0) << c.err.str();
  const auto copies = user_copies(ws.root);
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_TRUE(copies[0].filename().string().starts_with("shop-prd.user-")) << copies[0];
  EXPECT_EQ(test_support::read_file(copies[0]), edited);
  // The usual path now holds newly generated text; together with the previous check it shows that
  // the edit was moved aside and not merged.
  EXPECT_NE(test_support::read_file(prd), edited);
  EXPECT_NE(c.err.str().find("[keep] output/shop-prd.md held edits of yours and was written again; your version is "
                             "kept as output/" +
                             copies[0].filename().string()),
            std::string::npos)
      << c.err.str();

  // Nothing edited since: the next redo keeps no further copy.
  Captured again;
  // The file at the usual path is now exactly what the first redo wrote. The count stays at one
  // because the earlier copy is left alone and no second one is added.
  ASSERT_EQ(run_redo_command(redo, again.io()), 0);
  EXPECT_EQ(user_copies(ws.root).size(), 1U);
  EXPECT_EQ(again.err.str().find("[keep]"), std::string::npos) << again.err.str();
}

TEST(UserEditedDocuments, ContinueAndANewRunKeepTheUsersVersion) {
  Workspace ws;
  run_to_docs_gate(ws);
  const fs::path research = ws.root / "output" / "shop-research.md";
  test_support::write_file(research, "my own research notes");
  // A new run over the paused one (forced) writes the research notes again.
  Captured c;
  cmd::Run again = run_args(ws.root, "a small web shop, v2");
  // Force is given through the arguments here, and the call below leaves out the services and the
  // policy, so this also covers the path that relies on their defaults.
  again.force = true;
  ASSERT_EQ(run_pipeline_command(again, c.io()), 0);
  cmd::Continue go;
  go.project_root = ws.root;
  Captured c2;
  // Carries the new run past its clarify gate, so the documents are written a second time as well.
  // They were not edited, so the research notes must remain the only file with a kept copy.
  ASSERT_EQ(run_continue(go, c2.io()), 0) << c2.err.str();
  const auto copies = user_copies(ws.root);
  ASSERT_EQ(copies.size(), 1U);
  EXPECT_EQ(test_support::read_file(copies[0]), "my own research notes");
}

// --- the run as it stands ------------------------------------------------------------

TEST(RecordedNextSteps, ARedoNamesTheStepsOfTheRunItLeftInPlace) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  run_to_docs_gate(ws);
  cmd::Redo redo;
  redo.phase = "docs";
  redo.project_root = ws.root;
  Captured at_gate;
  ASSERT_EQ(run_redo_command(redo, at_gate.io()), 0);
  EXPECT_NE(at_gate.out.str().find("The run still waits at gate `docs_confirm`.\n"), std::string::npos)
      << at_gate.out.str();
  EXPECT_NE(at_gate.out.str().find("  tolvar continue "), std::string::npos);
  // The redo opened no gate of its own.
  EXPECT_EQ(at_gate.err.str().find("[gate]"), std::string::npos) << at_gate.err.str();

  cmd::Continue go;
  go.project_root = ws.root;
  // Two steps finish the run: the first goes from the documents gate to the preview gate, the
  // second from there to delivery.
  for (int i = 0; i < 2; ++i) {
    Captured c;
    ASSERT_EQ(run_continue(go, c.io()), 0) << c.err.str();
  }
  Captured done;
  // Redoing an early phase of a finished run must not reopen it, so the closing text has to speak
  // of a complete run although `docs` has just been written again.
  ASSERT_EQ(run_redo_command(redo, done.io()), 0);
  EXPECT_TRUE(done.out.str().ends_with("\nThe run is complete; there is nothing to continue.\n"
                                       "Run `tolvar report` if you want to refresh the compliance mapping.\n"))
      << done.out.str();
  EXPECT_EQ(done.out.str().find("tolvar continue"), std::string::npos) << done.out.str();
  EXPECT_EQ(done.err.str().find("tolvar continue"), std::string::npos) << done.err.str();
}

TEST(RecordedNextSteps, AnOfflineClarifyGateHasNoQuestionsAndSaysHowToGoOn) {
  test_support::ScopedLang en(i18n::Lang::En);
  Workspace ws;
  Captured c;
  ASSERT_EQ(run_pipeline_command(run_args(ws.root, "a small web shop"), c.io(), default_base_services(),
                                 never_asks(false, false)),
            0);
  // Offline there are no questions, so no file is written. The output must then not name that
  // file, or the user would be sent to something that does not exist.
  EXPECT_FALSE(fs::exists(ws.root / "output" / "shop-clarify.md"));
  EXPECT_EQ(c.out.str().find("clarify.md"), std::string::npos) << c.out.str();
  EXPECT_NE(c.out.str().find("\nThere are no clarifying questions to answer this time. Go on with:\n"
                             "  tolvar continue "),
            std::string::npos)
      << c.out.str();
  EXPECT_NE(c.err.str().find("[clarify] There are no clarifying questions this time — run `tolvar continue` to go on."),
            std::string::npos)
      << c.err.str();
  // Both the English and the Chinese wording are searched, so a prompt that ignored the selected
  // language would be noticed too.
  EXPECT_EQ(c.err.str().find("type c"), std::string::npos) << c.err.str();
  EXPECT_EQ(c.err.str().find("输入 c"), std::string::npos) << c.err.str();

  // With questions on disk, the report sends the user to them.
  test_support::write_file(ws.root / "output" / "shop-clarify.md", "1. Who pays?\n");
  std::ostringstream out;
  // The summary is called directly with a hand-made outcome that sets only the gate. The questions
  // file written above is what separates this case from the earlier one.
  agent::pipeline::PipelineOutcome paused;
  paused.gate = agent::state::Gate::Clarify;
  print_run_summary(out, ws.root, "label", paused, std::nullopt, "shop");
  EXPECT_NE(out.str().find("Answer the clarifying questions of output/shop-clarify.md in "
                           "output/shop-clarify-answers.md, then run:\n"),
            std::string::npos)
      << out.str();
}

// Each transition's snapshot is labelled with the phase the run stood at when
// it was taken: continuing past a gate no longer records `research` first.
TEST(RecordedNextSteps, SnapshotsAreLabelledWithThePhaseTheyWereTakenAt) {
  Workspace ws;
  run_to_docs_gate(ws);
  cmd::Continue go;
  go.project_root = ws.root;
  // Takes the run through the preview gate to its end, so that both the `spec` and the `backend`
  // transitions are in the history.
  for (int i = 0; i < 2; ++i) {
    Captured c;
    ASSERT_EQ(run_continue(go, c.io()), 0) << c.err.str();
  }
  // Oldest first, then the current state: the state each transition replaced
  // stands just before the state it wrote.
  std::vector<std::string> names = agent::state::list_history_snapshots(ws.root);
  std::reverse(names.begin(), names.end());
  std::vector<std::string> phases;
  for (const std::string& name : names) {
    phases.push_back(agent::state::deserialize_workflow_state(
                         test_support::read_file(agent::state::history_dir(ws.root) / (name + ".json")))
                         .phase);
  }
  // The current state has no snapshot yet, so it is added by hand. It also guarantees that the
  // list is not empty, which the search below needs.
  phases.push_back(agent::state::read_workflow_state(ws.root)->phase);
  // Returns the phase recorded just before the first entry into the given one. The search starts
  // at the second element so that `at - 1` stays in range. With the neighbours `docs_confirm`,
  // `spec`, asking for `spec` gives `docs_confirm`; a phase that does not occur gives a marker
  // that matches no expectation.
  const auto before = [&](std::string_view entered) {
    const auto at = std::find(phases.begin() + 1, phases.end(), entered);
    return at == phases.end() ? std::string("<never entered>") : *(at - 1);
  };
  EXPECT_EQ(before("spec"), "docs_confirm");
  EXPECT_EQ(before("backend"), "preview_confirm");
  const test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream listing;
  run_history(ws.root, listing);
  EXPECT_NE(listing.str().find("phase: preview_confirm"), std::string::npos) << listing.str();
}

}  // namespace
}  // namespace tolvar::app::commands
