// init, adopt, run and quick: setting up a workspace and starting work on it.

#include "app/cli/defs_common.hpp"

namespace tolvar::app::cli {

namespace {

// Describes the four commands that prepare a workspace or start work in it, each as a CommandDef
// built on demand. Init and adopt are two ways in, for a project that needs a manifest and for an
// existing repository; run and quick then take a plain-text task and share the backend, slug, mode
// and force arguments. Help that must read the same in run and quick is held in two constants, of
// which this is one. They view string literals, which live as long as the program, so a returned
// definition can refer to them. No function depends on another having been called.
constexpr std::string_view kSlugHelp = "Project slug used in artifact filenames";
// Used by run and quick, whose `--force` means giving up a paused run. Init has a `--force` too,
// but there it overwrites the manifest, so it keeps its own text and must not be switched to this
// one. The behaviour told here has two branches: with a terminal the user is asked, without one
// the command refuses, so a script that means to start over has to pass the switch.
constexpr std::string_view kForceHelp =
    "Start even when a run in this workspace is paused at a gate; that run is abandoned (its documents stay in "
    "`output/`). Without it `tolvar` asks on a terminal and refuses otherwise";

}  // namespace

// Its slug has a help text of its own because the fallback is stated: in a directory called
// `shop`, `tolvar init` without `--slug` uses `shop`. Repeating the command is described as
// harmless, and `--force` is the one way to replace a manifest that differs from the template;
// hand edits are lost in that case, as the last example shows. The slug written here is what later
// runs use, so changing it also changes the names of their artifacts.
CommandDef define_init() {
  return CommandDef{
      .name = "init",
      .about = "Bootstrap a workspace: write the `tolvar.yaml` spec manifest",
      .long_about = "Bootstrap a workspace by writing a `tolvar.yaml` spec manifest\n"
                    "(clause QK-META-001).\n"
                    "\n"
                    "The manifest declares the project to Tolvar, so that later\n"
                    "`tolvar run` and `tolvar` (terminal UI) invocations have a\n"
                    "stable slug, conformance level and quality threshold.\n"
                    "\n"
                    "Idempotent: re-running on an initialised workspace is a no-op\n"
                    "unless `--force` is passed.",
      .examples = {
          {"tolvar init", "init current dir"},
          {"tolvar init --slug my-app", "explicit slug"},
          {"tolvar init --project-root ./app", "initialise a sub-directory"},
          {"tolvar init --force", "overwrite a hand-edited manifest"},
      },
      .args = {
          text_option("slug", "Project slug used in artifact filenames; defaults to the workspace directory name"),
          project_root_arg(),
          switch_arg("force", "Overwrite an existing `tolvar.yaml` that differs from the shipped template"),
      },
  };
}

// The workspace can be named in two ways, and neither is required. The rule between them exists
// only as help text: `tolvar adopt ./a --project-root ./b` has to work on `./b`, and with neither
// the current directory is used, so the code that reads the arguments must look at the flag first.
// The path is declared with ValueKind::Path, unlike the free-text positionals of run and quick.
// The numbered steps are fail-open, so a finished command does not prove that every listed
// artifact was written.
CommandDef define_adopt() {
  return CommandDef{
      .name = "adopt",
      .about = "Adopt an EXISTING repository (brownfield): detect the stack, index the source, "
               "reverse-derive the API contract, and write a lean boundary doc",
      .long_about = "Adopt an existing project so that Tolvar can work on it\n"
                    "incrementally (brownfield) instead of scaffolding a new app.\n"
                    "\n"
                    "`adopt` runs five fail-open steps on the workspace:\n"
                    "  1. detect the stack and recover the real test, build and lint\n"
                    "     commands;\n"
                    "  2. index the source tree into `.tolvar/project-source-index/`;\n"
                    "  3. reverse-derive an API contract from the existing frontend\n"
                    "     calls into `.tolvar/contracts/` (the adopted baseline);\n"
                    "  4. write a lean `TOLVAR.md` boundary brief (commands and rules);\n"
                    "  5. drop a `.tolvar/adopt.json` baseline marker so that later\n"
                    "     runs favour incremental change over a rewrite.\n"
                    "\n"
                    "Nothing in your source is modified: `adopt` only writes the\n"
                    "artifacts above, and re-running it is safe (idempotent).",
      .examples = {
          {"tolvar adopt", "adopt the current directory"},
          {"tolvar adopt ./legacy-app", "adopt a specific path"},
          {"tolvar adopt --project-root ./app", "equivalent, explicit flag"},
      },
      .args = {
          ArgDef{.id = "path",
                 .positional = true,
                 .kind = ValueKind::Path,
                 .help = "Path to the existing repository to adopt. Defaults to the current directory. "
                         "(A positional alias for `--project-root`.)"},
          project_root_arg("Workspace root; defaults to current directory. Overrides `path` when both are given"),
      },
  };
}

// Whether a backend is given decides the whole course. Without one, in `guarded` mode, the run
// stops at `clarify`; one `tolvar continue` leads to `docs_confirm`, a second to `preview_confirm`
// and a third to delivery. With one, a director works through to the end without those stops.
// `--continuous` has an effect only with `TOLVAR_LEGACY_PIPELINE=1`: there it overrides
// `TOLVAR_CONTINUOUS=0`, while elsewhere it changes nothing. The requirement is a single value, so
// the examples quote it. Slug is written as an ArgDef because it sets default_value; mode lists
// its tiers in the help but declares no choices.
CommandDef define_run() {
  return CommandDef{
      .name = "run",
      .about = "Start a run on a plain-text requirement (offline it pauses at the first gate, `clarify`)",
      .long_about = "Start a run on a plain-text requirement in this workspace.\n"
                    "\n"
                    "Pick one of the three base CLIs:\n"
                    "  --backend claude-code   Anthropic Claude Code\n"
                    "  --backend codex         OpenAI Codex\n"
                    "  --backend opencode      OpenCode\n"
                    "\n"
                    "All three drive your already-installed, already-logged-in CLI;\n"
                    "no API key is needed. With a base, the run opens one long-lived\n"
                    "session on which a director plans the work in steps and builds\n"
                    "it, with reviews and verification, to the end; it does not stop\n"
                    "at the confirmation gates.\n"
                    "\n"
                    "Omitting `--backend` falls back to the internal offline\n"
                    "templates (deterministic, no network): a demo and CI fallback,\n"
                    "not a base to pick for real delivery. Offline, in the default\n"
                    "`guarded` mode, the run pauses at the first gate, `clarify`;\n"
                    "`tolvar continue` then goes on through research and the three\n"
                    "documents to the `docs_confirm` gate, where you review\n"
                    "`output/*-prd.md` and the other documents before the next\n"
                    "`tolvar continue` (or `tolvar revise \"...\"` to ask for\n"
                    "changes). Each pause ends with the commands that go on from it.\n"
                    "`--mode auto` approves every gate and runs to delivery.\n"
                    "\n"
                    "A run paused at a gate is never replaced silently: on a\n"
                    "terminal `run` asks before it starts over, otherwise it refuses\n"
                    "unless `--force` is given. A document you edited by hand is\n"
                    "kept beside the new one as `<name>.user-<time>.md`.",
      .examples = {
          {"tolvar run \"\xE5\x81\x9A\xE4\xB8\x80\xE4\xB8\xAA\xE7\x99\xBB\xE5\xBD\x95\xE7\xB3\xBB\xE7\xBB\x9F\"",
           "offline fallback", "tolvar run \"做一個登入系統\""},
          {"tolvar run \"...\" --backend claude-code", "Claude Code"},
          {"tolvar run \"...\" --backend codex --slug my-mvp", "explicit slug"},
          {"tolvar run \"...\" --backend opencode", "OpenCode"},
      },
      .args = {
          ArgDef{.id = "requirement",
                 .positional = true,
                 .required = true,
                 .help = "Plain-text requirement, e.g. \"build a login page\""},
          backend_arg("Drive an already-logged-in base CLI as the worker. When omitted, the pipeline runs offline "
                      "with deterministic templates"),
          project_root_arg(),
          ArgDef{.id = "slug", .default_value = "", .help = kSlugHelp},
          ArgDef{.id = "mode",
                 .default_value = "guarded",
                 .help = "Trust / autonomy tier: `plan` (research + plan only, read-only), `guarded` (default "
                         "\xE2\x80\x94 pause at every confirmation gate), or `auto` (fully autonomous). Irreversible "
                         "actions (.git / network / destructive shell) are always confirmed, even in `auto`"},
          switch_arg("continuous",
                     "Only with `TOLVAR_LEGACY_PIPELINE=1`: run the nine phases on one long-lived base session even "
                     "when continuous mode is off (`TOLVAR_CONTINUOUS=0` or `TOLVAR_LEGACY_RUN=1`). Without "
                     "`TOLVAR_LEGACY_PIPELINE=1` a run with a base always takes the director path on one session and "
                     "this flag changes nothing. Fail-open: if the session can't start, the run falls back to the "
                     "single-shot per-phase path"),
          switch_arg("force", kForceHelp),
      },
  };
}

// Takes nearly the same arguments as run, but the positional is called `task` and not
// `requirement`, so code shared by both must look it up by the right id, and there is no
// `--continuous`. The help for mode points to `tolvar run --help`, so the tiers have to stay
// explained there. In the first example the escaped text is cut between two literals in the middle
// of a multi-byte character; the compiler joins adjacent literals, so the bytes are whole again,
// but nothing may be put between the two pieces. Skipping both confirmation gates means there is
// no document review before the implementation starts.
CommandDef define_quick() {
  return CommandDef{
      .name = "quick",
      .about = "Lightweight fast track for a trivial task (skip the heavy phases)",
      .long_about = "Run the lightweight fast track for a small or trivial task: a\n"
                    "one-line tweak, a tiny style nudge, a small script.\n"
                    "\n"
                    "The full nine-phase pipeline is overkill for that, so `quick`\n"
                    "runs a lean single shot: clarify-lite (spec), then implement,\n"
                    "then quality verify.\n"
                    "\n"
                    "It skips research, the three core documents, both confirmation\n"
                    "gates (`docs_confirm`, `preview_confirm`) and the delivery\n"
                    "proof-pack.\n"
                    "\n"
                    "Governance still applies on every write, and every phase still\n"
                    "leaves an auditable artifact: leaner, not invisible.\n"
                    "\n"
                    "Use plain `tolvar run` for anything non-trivial. The planner also\n"
                    "suggests this track by itself when it classifies a requirement\n"
                    "as trivial, and you can always override it by running the full\n"
                    "pipeline.\n"
                    "\n"
                    "Like `run`, it never silently replaces a run paused at a gate,\n"
                    "and keeps a document you edited as `<name>.user-<time>.md`.",
      .examples = {
          {"tolvar quick \"\xE6\x8A\x8A\xE9\xA1\xB5\xE5\xA4\xB4\xE6\x96\x87\xE6\xA1\x88\xE6\x94\xB9\xE4\xB8\x80\xE4\xB8"
           "\x8B\"",
           "offline", "tolvar quick \"把頁首文案改一下\""},
          {"tolvar quick \"tweak the header copy\" --backend claude-code", ""},
          {"tolvar quick \"rename the Foo button to Bar\" --backend codex", ""},
      },
      .args = {
          ArgDef{.id = "task",
                 .positional = true,
                 .required = true,
                 .help = "Plain-text trivial task, e.g. \"change a caption\""},
          backend_arg("Drive an already-logged-in base CLI as the worker. When omitted, the lean pipeline runs "
                      "offline with deterministic templates"),
          project_root_arg(),
          ArgDef{.id = "slug", .default_value = "", .help = kSlugHelp},
          ArgDef{.id = "mode",
                 .default_value = "guarded",
                 .help = "Trust / autonomy tier: `plan` / `guarded` (default) / `auto`. See `tolvar run --help`. "
                         "Irreversible actions always confirm"},
          switch_arg("force", kForceHelp),
      },
  };
}

}  // namespace tolvar::app::cli
