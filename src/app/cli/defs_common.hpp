#pragma once

// Shared pieces of the subcommand definitions (private to the cli folder).

#include <initializer_list>
#include <string>
#include <string_view>

#include "app/cli/spec.hpp"

namespace tolvar::app::cli {

inline constexpr std::string_view kProjectRootHelp = "Workspace root; defaults to current directory";

// `--project-root` with the given help.
ArgDef project_root_arg(std::string_view help = kProjectRootHelp);
// `--backend` taking a base id, with the given help.
ArgDef backend_arg(std::string_view help);
// A long option without a value.
ArgDef switch_arg(std::string_view id, std::string_view help);
// A long option taking one text.
ArgDef text_option(std::string_view id, std::string_view help);


// One subcommand definition per subcommand, in definition order.
CommandDef define_init();
CommandDef define_adopt();
CommandDef define_run();
CommandDef define_quick();
CommandDef define_redo();
CommandDef define_continue();
CommandDef define_revise();
CommandDef define_rollback();
CommandDef define_history();
CommandDef define_usage();
CommandDef define_lessons();
CommandDef define_spec();
CommandDef define_verify();
CommandDef define_deploy();
CommandDef define_report();
CommandDef define_pr();
CommandDef define_doctor();
CommandDef define_examples();
CommandDef define_guide();
CommandDef define_hook();
CommandDef define_install();
CommandDef define_uninstall();
CommandDef define_update();
CommandDef define_mcp();
CommandDef define_ci();
CommandDef define_mcp_manage();
CommandDef define_skill();
CommandDef define_knowledge_manage();

}  // namespace tolvar::app::cli
