// doctor, examples, guide and update: looking after the installation itself.

#include "app/cli/defs_common.hpp"

namespace tolvar::app::cli {

CommandDef define_doctor() {
  return CommandDef{
      .name = "doctor",
      .hidden = true,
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

CommandDef define_examples() {
  return CommandDef{
      .name = "examples",
      .hidden = true,
      .about = "Show common-workflow examples for new users",
      .long_about = "Print a curated set of common-workflow examples. Useful as a\n"
                    "cheat-sheet \xE2\x80\x94 every important command is shown with a real\n"
                    "invocation.",
      .args = {},
  };
}

CommandDef define_guide() {
  return CommandDef{
      .name = "guide",
      .hidden = true,
      .about = "60-second guided walkthrough for new users (interactive)",
      .long_about = "Run a short, mode-by-mode walkthrough of Tolvar. Prints what\n"
                    "each command does, how the pipeline progresses, and what\n"
                    "artifacts you can expect. No side effects.",
      .args = {},
  };
}

CommandDef define_update() {
  return CommandDef{
      .name = "update",
      .about = "Upgrade Tolvar to the latest version (re-installs via npm)",
      .args = {switch_arg("yes", "Skip the confirmation prompt (for scripts)")},
  };
}

}  // namespace tolvar::app::cli
