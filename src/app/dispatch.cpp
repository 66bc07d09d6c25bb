#include "app/dispatch.hpp"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "app/builtin_texts.hpp"
#include "app/helpers.hpp"
#include "core/error.hpp"

namespace tolvar::app {

namespace {

// The subcommand exists on the command line but the part of the program that
// carries it out is not in this build yet: say so plainly, exit status 1.
[[noreturn]] void not_built(std::string_view word, std::string_view what) {
  throw Error(fmt::format("`tolvar {}` is not built yet: {} is not part of this build", word, what));
}

void print_text(const std::string& text) {
  const std::string out = text + "\n";
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    throw Error("could not write to standard output");
  }
}

struct Dispatcher {
  // Project-root rule A comes first so that an unreadable current directory
  // is reported as such before anything else.
  void operator()(cmd::Init& c) { (void)project_root_strict(c.project_root); not_built("init", "workspace set-up"); }
  void operator()(cmd::Adopt& c) { (void)project_root_strict(c.project_root); not_built("adopt", "adoption of existing projects"); }
  void operator()(cmd::Run& c) { (void)project_root_strict(c.project_root); not_built("run", "the pipeline runner"); }
  void operator()(cmd::Quick& c) { (void)project_root_strict(c.project_root); not_built("quick", "the pipeline runner"); }
  void operator()(cmd::Redo& c) { (void)project_root_strict(c.project_root); not_built("redo", "the pipeline runner"); }
  void operator()(cmd::Continue& c) { (void)project_root_strict(c.project_root); not_built("continue", "the pipeline runner"); }
  void operator()(cmd::Revise& c) { (void)project_root_strict(c.project_root); not_built("revise", "the gate decision log"); }
  void operator()(cmd::Rollback& c) { (void)project_root_strict(c.project_root); not_built("rollback", "the workspace commands"); }
  void operator()(cmd::History& c) { (void)project_root_strict(c.project_root); not_built("history", "the workspace commands"); }
  void operator()(cmd::Usage&) { not_built("usage", "the usage report"); }
  void operator()(cmd::Lessons& c) { (void)project_root_strict(c.project_root); not_built("lessons", "the lessons report"); }
  void operator()(cmd::Spec&) { not_built("spec", "the embedded host specification"); }
  void operator()(cmd::Verify& c) { (void)project_root_strict(c.project_root); not_built("verify", "the conformance report"); }
  void operator()(cmd::Deploy& c) { (void)project_root_strict(c.project_root); not_built("deploy", "deployment"); }
  void operator()(cmd::Report& c) { (void)project_root_strict(c.project_root); not_built("report", "the compliance report"); }
  void operator()(cmd::Pr& c) { (void)project_root_strict(c.project_root); not_built("pr", "the pull-request command"); }
  void operator()(cmd::Doctor& c) {
    (void)project_root_strict(c.project_root);
    // The report and its exit status are ready (finish_doctor); the checks are not.
    not_built("doctor", "the self-test checks");
  }
  void operator()(cmd::Examples&) { print_text(examples_text()); }
  void operator()(cmd::Guide&) { print_text(guide_text()); }
  void operator()(cmd::Hook&) { not_built("hook", "the governance hook"); }
  void operator()(cmd::Install& c) { (void)project_root_lenient(c.project_root); not_built("install", "hook installation"); }
  void operator()(cmd::Uninstall& c) { (void)project_root_lenient(c.project_root); not_built("uninstall", "uninstallation"); }
  void operator()(cmd::Update&) { not_built("update", "the self-update"); }
  void operator()(cmd::Mcp&) { not_built("mcp", "the MCP server"); }
  void operator()(cmd::Ci& c) { (void)project_root_lenient(c.project_root); not_built("ci", "the CI governance scan"); }
  void operator()(cmd::McpManage& c) { (void)project_root_or_cwd(c.project_root); not_built("mcp-manage", "the MCP manager"); }
  void operator()(cmd::Skill& c) { (void)project_root_or_cwd(c.project_root); not_built("skill", "the skill manager"); }
  void operator()(cmd::KnowledgeManage& c) {
    (void)project_root_or_cwd(c.project_root);
    not_built("knowledge-manage", "the custom knowledge manager");
  }
};

}  // namespace

void dispatch(CliCommand command) { std::visit(Dispatcher{}, command); }

}  // namespace tolvar::app
