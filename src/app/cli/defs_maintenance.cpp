// doctor, examples, guide and update: looking after the installation itself.

#include "app/cli/defs_common.hpp"

namespace tolvar::app::cli {

// Describes four commands that concern the installation more than a single run, each as a
// CommandDef built anew on every call and independent of the others. Of the four, doctor takes a
// project root, since two of its checks look at a workspace, and update takes a confirmation
// switch; examples and guide take nothing. The text of doctor makes its exit code part of the
// interface: one failed check must give a non-zero code, because CI jobs may rely on it.
CommandDef define_doctor() {
  return CommandDef{
      .name = "doctor",
      .about = "Self-test: binary integrity, workspace permissions, manifest",
      .long_about = "Run a self-test that diagnoses common 'installed but not working'\n"
                    "problems: the identity of the running executable, the embedded\n"
                    "host spec, workspace writability, and the QK-META-001 manifest.\n"
                    "\n"
                    "Exit code is non-zero if any check FAILs (suitable for CI smoke).",
      .examples = {
          {"tolvar doctor", ""},
          {"tolvar doctor --project-root ./app", ""},
      },
      .args = {project_root_arg()},
  };
}

// No examples field is set, since printing examples is what the command itself does. The space
// after the last \x escape is needed: the next word starts with `e`, a hex digit, which would
// otherwise be read into the escape.
CommandDef define_examples() {
  return CommandDef{
      .name = "examples",
      .about = "Show common-workflow examples for new users",
      .long_about = "Print a curated set of common-workflow examples. Useful as a\n"
                    "cheat-sheet \xE2\x80\x94 every important command is shown with a real\n"
                    "invocation.",
      .args = {},
  };
}

// The text promises no side effects, so the command behind it must go on doing nothing but print.
CommandDef define_guide() {
  return CommandDef{
      .name = "guide",
      .about = "60-second walkthrough for new users: what each command does",
      .long_about = "Run a short, mode-by-mode walkthrough of Tolvar. Prints what\n"
                    "each command does, how the pipeline progresses, and what\n"
                    "artifacts you can expect. No side effects.",
      .args = {},
  };
}

// `--yes` matters in one of the three cases, the global npm package; a source build just prints
// its commands and an unknown origin gets no suggestion. There is no project root because the case
// is judged from where the running program lives.
CommandDef define_update() {
  return CommandDef{
      .name = "update",
      .about = "Upgrade Tolvar the way this copy was installed (rebuild from source, or npm)",
      .long_about = "Tell how this copy of Tolvar upgrades, judged from where the\n"
                    "running program lives, and do it where that is safe.\n"
                    "\n"
                    "Built from source: prints the source tree and the commands\n"
                    "that update and rebuild it; nothing is run.\n"
                    "\n"
                    "Installed as a global npm package: names the package this copy\n"
                    "came from and, once you confirm (or with `--yes`), re-installs\n"
                    "its latest version with `npm install -g`.\n"
                    "\n"
                    "Anything else: says that it cannot tell, and suggests nothing\n"
                    "it cannot vouch for.",
      .args = {switch_arg("yes", "Skip the confirmation prompt (for scripts)")},
  };
}

}  // namespace tolvar::app::cli
