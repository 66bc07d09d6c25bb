// usage, lessons, spec, verify, deploy, report and pr: looking at a workspace
// and carrying a finished run out of it.

#include "app/cli/defs_common.hpp"

namespace tolvar::app::cli {

// Describes seven commands as data: each function returns a fresh CommandDef by value, with no
// shared or mutable state, so they can be called in any order. Nothing here carries a command out;
// switches such as `--run` are merely declared, and the code that acts on them has to keep the
// promises made in long_about. The texts form a chain: verify and deploy can each write a proof
// file for the proof pack, report can make the review report, and pr builds its body from both.
// C++ requires the named fields to stay in the order in which CommandDef declares them.
CommandDef define_usage() {
  return CommandDef{
      .name = "usage",
      .about = "Show worker token usage (per run / per phase) + a rough cost estimate",
      .long_about = "Show the token usage Tolvar has already recorded on this machine:\n"
                    "a per-run, per-phase breakdown of the input and output tokens\n"
                    "each base CLI reported, run totals and a grand total, plus a\n"
                    "rough blended-rate cost estimate. The estimate is for reference\n"
                    "only: Tolvar drives your own base subscription and never bills\n"
                    "you.\n"
                    "\n"
                    "Read-only: reads `~/.tolvar/usage.jsonl` and writes nothing. A\n"
                    "fresh machine with no runs yet shows a friendly empty state.",
      .examples = {
          {"tolvar usage", "full per-run / per-phase report"},
          {"tolvar usage | less", "paged"},
      },
      .args = {},
  };
}

// Takes a project root, which usage does not, because the knowledge base lies inside the workspace
// while the usage log lies under the home directory. With `--project-root ./app` the directory in
// the text is therefore `./app/.tolvar/learned/`. The text promises a read-only command, so a
// change that made it write there would also have to change this help.
CommandDef define_lessons() {
  return CommandDef{
      .name = "lessons",
      .about = "Show what Tolvar has learned: high-frequency pitfalls + proven patterns",
      .long_about = "Make Tolvar's self-evolution visible: read the pitfall knowledge\n"
                    "base and print the high-frequency pitfalls (how often each\n"
                    "recurred and whether its fix is now validated), the failed fixes\n"
                    "Tolvar is currently steering away from, and the success patterns\n"
                    "that passed the quality gate and are safe to reuse.\n"
                    "\n"
                    "Read-only: reads `.tolvar/learned/`, writes nothing and never\n"
                    "changes the learning logic. A project that has not hit any\n"
                    "pitfall yet shows a friendly empty state.",
      .examples = {
          {"tolvar lessons", "what's been learned here"},
          {"tolvar lessons --project-root ./app", ""},
      },
      .args = {project_root_arg()},
  };
}

// The counts in the text (32 clauses, 5 layers, 9 phases, 2 gates) are typed in and not computed,
// so a change to the specification has to be carried over here by hand; the same goes for the name
// with its version, which stands in both about and long_about. A \x escape swallows every hex
// digit that follows it, so the space after the last escape also keeps the next word out of it.
CommandDef define_spec() {
  return CommandDef{
      .name = "spec",
      .about = "Print the `TOLVAR_HOST_SPEC_V1` specification",
      .long_about = "Print the TOLVAR_HOST_SPEC_V1 specification \xE2\x80\x94 the normative\n"
                    "contract Tolvar enforces (32 clauses across 5 layers + 9\n"
                    "phases + 2 gates).",
      .examples = {
          {"tolvar spec", "full markdown"},
          {"tolvar spec --clauses", "clause table only"},
          {"tolvar spec | less", "paged"},
      },
      .args = {switch_arg("clauses", "Print only the clause table")},
  };
}

// `--runtime` turns a report on existing files into an action: it starts a dev server, sends HTTP
// requests and writes a proof file, which is why it is a switch the user must ask for. By the
// text, a missing server, curl or route ends as "not verified" and not as an error, so a caller
// that needs proof has to read the recorded result; the absence of an error does not show that the
// app ran.
CommandDef define_verify() {
  return CommandDef{
      .name = "verify",
      .about = "Verify spec conformance of a workspace",
      .long_about = "Print a structured conformance report for the workspace: spec\n"
                    "manifest health, workflow state, evidence chain row counts, the\n"
                    "latest quality-gate score, and the proof-pack zips.\n"
                    "\n"
                    "With `--runtime` it also proves that the app runs: it boots the\n"
                    "detected dev server, waits for it to answer, probes the\n"
                    "documented routes over HTTP, and writes\n"
                    "`.tolvar/audit/runtime-proof.json`, which is folded into the\n"
                    "delivery proof-pack.\n"
                    "\n"
                    "Fail-open: a missing dev server, a missing curl or missing routes\n"
                    "are recorded as \"not verified\", never as an error.",
      .examples = {
          {"tolvar verify", ""},
          {"tolvar verify --runtime", ""},
          {"tolvar verify --runtime --project-root ./app", ""},
      },
      .args = {
          project_root_arg(),
          switch_arg("runtime", "Boot the app and prove it actually runs (dev server + route probes)"),
      },
  };
}

// Two separate consents are declared: `--run` chooses to deploy at all, and `--yes` answers the
// confirmation that a deploy then meets. So `tolvar deploy` detects and prints, `tolvar deploy
// --run` still asks, and a script needs `tolvar deploy --run --yes`. `--command` replaces the
// detected command and must be quoted to stay one value, as in the third example. The two examples
// with a note are 13 and 19 characters long, both short of the comment column of 33; the third is
// longer but has no note.
CommandDef define_deploy() {
  return CommandDef{
      .name = "deploy",
      .about = "Ship the project: detect the deploy target and (optionally) deploy",
      .long_about = "The post-delivery handoff step. The deploy target is detected\n"
                    "from the workspace's own files: `vercel.json` or a Next.js app\n"
                    "means Vercel, `netlify.toml` Netlify, `fly.toml` Fly,\n"
                    "`wrangler.*` Cloudflare Pages, a `Dockerfile` a container image,\n"
                    "and a built `dist`/`out` directory a static host. The exact\n"
                    "deploy command is printed.\n"
                    "\n"
                    "Without `--run` it only detects and prints the recipe, which is\n"
                    "safe to run anywhere.\n"
                    "\n"
                    "With `--run` it executes the deploy command against your own\n"
                    "logged-in platform CLI, captures the preview URL and the log,\n"
                    "and writes `.tolvar/audit/deploy-proof.json`, which is folded\n"
                    "into the delivery proof pack. Tolvar owns no credentials and\n"
                    "injects nothing: the deploy runs through whatever CLI you are\n"
                    "logged in to.\n"
                    "\n"
                    "Fail-open: an unrecognised platform, a missing platform CLI or a\n"
                    "failed deploy is recorded as 'not deployed' with a manual hint,\n"
                    "never an error.",
      .examples = {
              {"tolvar deploy", "detect + print the command"},
              {"tolvar deploy --run", "actually deploy + write proof"},
              {"tolvar deploy --run --command \"npx vercel --prod\"", ""},
          },
      .examples_comment_column = 33,
      .args = {
          project_root_arg(),
          switch_arg("run", "Actually run the deploy (default is detect-and-print only)"),
          text_option("command", "Override the deploy command (defaults to the detected platform's)"),
          switch_arg("yes",
                     "Skip the irreversible-action confirmation prompt (for scripts/CI). A deploy is a network action "
                     "the reversibility floor always gates; `--yes` is the only way to bypass that gate "
                     "non-interactively"),
      },
  };
}

// The slug ties the outputs together: `--slug my-app` gives
// `output/my-app-compliance-mapping.json` and, with `--review`, `output/my-app-review-report.md`.
// `--review` is more than a choice of format, since its help also promises a security scan before
// the report. No default slug is passed here, so what stands in for a missing one is up to the
// code that runs the command.
CommandDef define_report() {
  return CommandDef{
      .name = "report",
      .about = "Emit the QK-EVID-004 compliance mapping document",
      .long_about = "Generate the QK-EVID-004 compliance mapping document from the\n"
                    "evidence files inside the workspace (the audit JSON Lines files\n"
                    "and the quality report).\n"
                    "\n"
                    "Every clause that fired is mapped to the corresponding controls\n"
                    "in SOC 2 (2017 TSC), ISO/IEC 27001:2022 Annex A and the EU AI\n"
                    "Act. Output: `output/<slug>-compliance-mapping.json`.",
      .examples = {
          {"tolvar report", ""},
          {"tolvar report --slug my-app", ""},
      },
      .args = {
          text_option("slug", "Project slug used in artifact filenames"),
          project_root_arg(),
          switch_arg("review",
                     "Generate the PR-ready review report (`output/<slug>-review-report.md`) from this run's "
                     "evidence, and run the pre-PR security scan first"),
      },
  };
}

// Follows the pattern of deploy: `--create` selects the real action and `--yes` skips its
// confirmation, so `tolvar pr` on its own writes the body and prints the plan. The order told in
// the text matters: readiness is checked before anything is committed, and a feature branch is
// made before the commit when HEAD is on the default branch, or the commit would land there. The
// slug has to be the one the run used, because artifact filenames are built from it. The longest
// example is 32 characters, which fits before the comment column of 34.
CommandDef define_pr() {
  return CommandDef{
      .name = "pr",
      .about = "Open a GitHub PR whose body is the run's review report + proof-pack",
      .long_about = "Turn the finished run into the most trustworthy PR on the team.\n"
                    "The PR body is Tolvar's own evidence: the PR-ready review report\n"
                    "(contract, acceptance, coverage, governance, security, runtime\n"
                    "and rollback) followed by a proof-pack summary, so a reviewer\n"
                    "reads a self-asserting, source-cited case for merge, not a bare\n"
                    "diff.\n"
                    "\n"
                    "Fail-open and safe. Readiness comes first: is this a git\n"
                    "repository, are there uncommitted changes, is there a GitHub\n"
                    "remote, is `gh` installed and logged in? If anything is missing\n"
                    "it prints the exact manual steps and stops; it never crashes and\n"
                    "never force-pushes. When ready it commits on a feature branch\n"
                    "(creating one first when HEAD is on the default branch, so it\n"
                    "never commits directly on the default branch), pushes, and runs\n"
                    "`gh pr create` with the generated body. Without `--create` it is\n"
                    "a dry run: it writes the body and prints the plan, opening\n"
                    "nothing.\n"
                    "\n"
                    "Tolvar owns no credentials: the push and the PR run through your\n"
                    "own logged-in `git` and `gh`.",
      .examples = {
              {"tolvar pr", "dry run: write body + show plan"},
              {"tolvar pr --create", "actually open the PR"},
              {"tolvar pr --create --slug my-app", ""},
          },
      .examples_comment_column = 34,
      .args = {
          text_option("slug", "Project slug used in artifact filenames"),
          project_root_arg(),
          switch_arg("create", "Actually open the PR (default is a dry run: write body + print plan)"),
          switch_arg("yes",
                     "Skip the irreversible-action confirmation prompt (for scripts/CI). Pushing + opening a PR are "
                     "network/VCS actions the reversibility floor always gates; `--yes` bypasses that gate "
                     "non-interactively"),
      },
  };
}

}  // namespace tolvar::app::cli
