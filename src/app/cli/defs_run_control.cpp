// redo, continue, revise, rollback and history: acting on a recorded run.

#include "app/cli/defs_common.hpp"

namespace tolvar::app::cli {

// Describes five commands that act on a run already recorded in the workspace, which is why each
// of them takes a project root. They refer to one another: history lists the timestamps that
// rollback takes, continue and revise are the two answers to an active gate, and redo sends the
// user to those two when given a gate phase. Each function just returns a new CommandDef, so there
// is no shared state and no order of calls. The phase of redo declares no choices, so the names
// and aliases in its text have to be kept in step by hand with what the command accepts.
CommandDef define_redo() {
  return CommandDef{
      .name = "redo",
      .about = "Re-run a single named phase (reuses the prior run's context)",
      .long_about = "Re-run one named phase of the current run, reusing the prior\n"
                    "run's context (requirement, slug and backend from\n"
                    "`.tolvar/workflow-state.json`) so that the inputs are identical.\n"
                    "\n"
                    "The headline use is recovering a phase that degraded because the\n"
                    "base went offline mid-run: its artifact is an offline placeholder\n"
                    "marked by a sibling `.DEGRADED` file. After the base is fixed,\n"
                    "`tolvar redo <phase>` regenerates just that phase and clears its\n"
                    "`.DEGRADED` markers on success.\n"
                    "\n"
                    "Valid phases: `research`, `docs`, `docs_confirm`, `spec`,\n"
                    "`frontend`, `preview_confirm`, `backend`, `quality`, `delivery`;\n"
                    "aliases such as `fe`, `be`, `qa` and `api` also work.\n"
                    "\n"
                    "The two gate phases (`docs_confirm`, `preview_confirm`) are\n"
                    "accepted but have no artifact to regenerate: `redo` says so and\n"
                    "points you at `tolvar continue` or `tolvar revise` to act on the\n"
                    "gate.\n"
                    "\n"
                    "An unrecognised phase name and a missing prior run each produce\n"
                    "a friendly error.",
      .examples = {
          {"tolvar redo frontend", "re-run just frontend"},
          {"tolvar redo backend --backend claude-code", "against a specific base"},
          {"tolvar redo qa", "alias for quality"},
      },
      .args = {
          ArgDef{.id = "phase",
                 .positional = true,
                 .required = true,
                 .help = "Phase to re-run (e.g. `frontend`, `backend`, `quality`)"},
          backend_arg("Drive the re-run via an already-logged-in base CLI. When omitted, falls back to whatever the "
                      "original run recorded (or offline)"),
          project_root_arg(),
      },
  };
}

// `--mode` deliberately carries no default here, whereas run and quick set `guarded`. Leaving it
// out means keeping the tier the run was started with; a default of `guarded` would make a plain
// `tolvar continue` look like a request to change an `auto` run. The backend works the same way
// and falls back to the recorded one. The gate table in the text reads as a sequence: approving
// `docs_confirm` runs spec and frontend and stops at `preview_confirm`, and approving that runs
// backend, quality and delivery.
CommandDef define_continue() {
  return CommandDef{
      .name = "continue",
      .about = "Approve the active gate and continue the pipeline",
      .long_about = "Approve the currently active gate and drive the pipeline to its\n"
                    "next pause point. Call it after reviewing the artifacts that a\n"
                    "`run` or an earlier `continue` produced.\n"
                    "\n"
                    "Gate progression:\n"
                    "  docs_confirm     (after research + docs)  -> spec + frontend\n"
                    "  preview_confirm  (after spec + frontend)  -> backend + quality + delivery\n"
                    "\n"
                    "When no gate is recorded (the run was interrupted mid-phase),\n"
                    "`continue` infers the right block from the current phase and\n"
                    "re-runs it to recover.\n"
                    "\n"
                    "When it cannot infer one (the pipeline already finished, or the\n"
                    "state is stale) it exits with an error telling you to start a\n"
                    "fresh `tolvar run`; it is never a silent no-op.",
      .examples = {
          {"tolvar continue", ""},
          {"tolvar continue --backend claude-code", ""},
          {"tolvar continue --project-root ./app", ""},
      },
      .args = {
          project_root_arg(),
          backend_arg("Drive the next block via an already-logged-in base CLI. When omitted, falls back to whatever "
                      "the original `run` recorded \xE2\x80\x94 or offline templates if no backend was tracked"),
          ArgDef{.id = "mode",
                 .help = "Trust / autonomy tier to go on in: `plan`, `guarded` or `auto`. When omitted, the tier the "
                         "run was started with (`auto` approves every later gate and runs to delivery)"},
      },
  };
}

// The text is one required positional and not a TextList, so a request of several words has to be
// quoted, as both examples do. The first example carries a third string, the same command in
// Traditional Chinese; the second has none because its wording is given once. The gate is not an
// argument: it is the active one, and it also names the file that the request is appended to, so
// `docs_confirm` leads to `.tolvar/decisions/docs_confirm.md`.
CommandDef define_revise() {
  return CommandDef{
      .name = "revise",
      .about = "Stay in the active gate and record a revision request",
      .long_about = "Record a revision request against the active gate.\n"
                    "\n"
                    "The pipeline does not advance: it stays at the same gate so that\n"
                    "you can iterate on the artifacts.\n"
                    "\n"
                    "The revision text is appended to `.tolvar/decisions/<gate>.md`,\n"
                    "so that the audit chain captures every change request.",
      .examples = {
          {"tolvar revise \"把 OAuth 那段去掉,先做邮箱+密码 MVP\"", "", "tolvar revise \"把 OAuth 那段拿掉,先做電子郵件+密碼 MVP\""},
          {"tolvar revise \"前端改成 Vue 而不是 React\"", ""},
      },
      .args = {
          ArgDef{.id = "text", .positional = true, .required = true, .help = "What needs to change. Free-form text"},
          project_root_arg(),
      },
  };
}

// The timestamp slot also takes the word `latest`, so it is plain text with no format declared
// here, and the command has to tell the two apart. What is restored is the workflow state alone:
// artifacts on disk stay as they are, so after a rollback they can be newer than the phase the
// state names. It is required, which keeps a bare `tolvar rollback` from silently choosing a
// snapshot.
CommandDef define_rollback() {
  return CommandDef{
      .name = "rollback",
      .about = "Roll the pipeline back to a previous state snapshot",
      .long_about = "Restore `workflow-state.json` from a previous transition\n"
                    "snapshot.\n"
                    "\n"
                    "Every phase transition is snapshotted to `.tolvar/history/`.\n"
                    "`tolvar history` lists the available snapshots, and\n"
                    "`tolvar rollback <timestamp>` restores that one. This undoes the\n"
                    "most recent transition(s) without losing the generated artifacts\n"
                    "on disk.",
      .examples = {
          {"tolvar history", "list snapshots"},
          {"tolvar rollback 20260614T120000", "restore by timestamp"},
          {"tolvar rollback latest", "undo the last transition"},
      },
      .args = {
          ArgDef{.id = "timestamp",
                 .positional = true,
                 .required = true,
                 .help = "Snapshot timestamp (from `tolvar history`), or `latest`"},
          project_root_arg(),
      },
  };
}

// Supplies the values for rollback: a timestamp listed here is what `tolvar rollback <timestamp>`
// expects. Both commands must be given the same project root, or the listed snapshot belongs to
// another workspace.
CommandDef define_history() {
  return CommandDef{
      .name = "history",
      .about = "List available rollback snapshots",
      .args = {project_root_arg()},
  };
}

}  // namespace tolvar::app::cli
