/*
 * Turns one typed command into a call of the code that carries it out, and that call's outcome
 * into an exit status. dispatch visits the variant with a stateless Dispatcher: commands that work
 * out a status of their own have an operator() overload, while the rest pass through the template
 * to a handle overload and count as success unless it throws. Failures travel to the caller as
 * exceptions. Handlers that print through console_out usually end in flush_stdout, so that output
 * which could not be written fails the command instead of passing unnoticed.
 */
#include "app/dispatch.hpp"

#include <csignal>
#include <cstdio>
#include <string>


#include "app/builtin_texts.hpp"
#include "app/commands/adopt.hpp"
#include "app/commands/ci.hpp"
#include "app/commands/doctor.hpp"
#include "app/commands/history.hpp"
#include "app/commands/hook.hpp"
#include "app/commands/init.hpp"
#include "app/commands/install.hpp"
#include "app/commands/knowledge_manage.hpp"
#include "app/commands/lessons.hpp"
#include "app/commands/mcp_manage.hpp"
#include "app/commands/pipeline_commands.hpp"
#include "app/commands/pr.hpp"
#include "app/commands/report.hpp"
#include "app/commands/skill.hpp"
#include "app/commands/spec.hpp"
#include "app/commands/uninstall.hpp"
#include "app/commands/update.hpp"
#include "app/commands/usage.hpp"
#include "app/commands/verify.hpp"
#include "app/helpers.hpp"
#include "app/mcp/server.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app {

namespace {

// Stream writes don't throw by default; they leave an error state behind. That state stays set
// until cleared, so this one check after the flush also catches a write that failed much earlier
// in the handler.
void flush_stdout() {
  console_out().flush();
  if (!console_out()) throw Error("could not write to standard output");
}

// Writes straight to the C stream and adds the final line feed itself. A short count from fwrite
// or a failed fflush becomes an Error, since buffered text can still be lost at the flush.
void print_text(const std::string& text) {
  const std::string out = text + "\n";
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    throw Error("could not write to standard output");
  }
}

// Handlers report through their result; the visitor returns the exit status.
struct Dispatcher {
  // Taken only by commands without an operator() of their own, because a non-template overload
  // wins an exact match. Such a command needs a handle overload, which reports failure by
  // throwing; reaching the return therefore means success.
  template <typename Command>
  int operator()(Command& command) {
    handle(command);
    return kExitSuccess;
  }

  // The decision travels on standard output; the status is 0 for allow and deny alike.
  int operator()(cmd::Hook& c) {
    // The streams are made only if the hook has something to say.
    (void)commands::run_hook(commands::HookOptions{.check = std::move(c.check)}, console_out, console_err);
    return kExitSuccess;
  }

  int operator()(cmd::Install& c) {
    const int status = commands::run_install(
        commands::InstallOptions{.host = std::move(c.host), .project_root = std::move(c.project_root)}, console_out(),
        console_err());
    // The flush comes before the return, so a failed write throws and takes the place of whatever
    // status the install gave.
    flush_stdout();
    return status;
  }
  int operator()(cmd::Uninstall& c) {
    const int status = commands::run_uninstall(
        commands::UninstallOptions{.base = std::move(c.base), .yes = c.yes, .project_root = std::move(c.project_root)},
        console_out(), console_err());
    flush_stdout();
    return status;
  }

  int operator()(cmd::Ci& c) {
    const int status = commands::run_ci(
        commands::CiOptions{
            .project_root = c.project_root, .changed_only = c.changed_only, .report_only = c.report_only},
        console_out(), console_err());
    console_out().flush();
    // Folds every status other than success into kExitError, so a 2 from run_ci would leave here
    // as kExitError and callers see just two outcomes.
    return status == kExitSuccess ? kExitSuccess : kExitError;
  }

  // Project-root rule A comes first so that an unreadable current directory
  // is reported as such before anything else.
  void handle(cmd::Init& c) {
    commands::run_init(
        commands::InitOptions{.slug = std::move(c.slug), .project_root = std::move(c.project_root), .force = c.force},
        console_out());
    flush_stdout();
  }
  void handle(cmd::Adopt& c) {
    commands::run_adopt(commands::AdoptOptions{.path = std::move(c.path), .project_root = std::move(c.project_root)},
                        console_out());
    flush_stdout();
  }
  // The pipeline commands hand back their status unchanged. They receive the whole command and no
  // stream, so nothing is flushed on their behalf here.
  int operator()(cmd::Run& c) { return commands::run_subcommand(c); }
  int operator()(cmd::Quick& c) { return commands::quick_subcommand(c); }
  int operator()(cmd::Redo& c) { return commands::redo_subcommand(c); }
  int operator()(cmd::Continue& c) { return commands::continue_subcommand(c); }
  int operator()(cmd::Revise& c) { return commands::revise_subcommand(c); }
  void handle(cmd::Rollback& c) {
    commands::run_rollback(c.timestamp, c.project_root, console_out());
    flush_stdout();
  }
  void handle(cmd::History& c) {
    commands::run_history(c.project_root, console_out());
    flush_stdout();
  }
  void handle(cmd::Usage&) {
    commands::run_usage(console_out());
    flush_stdout();
  }
  void handle(cmd::Lessons& c) {
    // The root is resolved as an argument, so an error in finding it comes before the first line
    // of the listing.
    commands::run_lessons(project_root_strict(c.project_root), console_out());
    flush_stdout();
  }
  void handle(cmd::Spec& c) {
    commands::run_spec(c.clauses, i18n::current_lang(), console_out());
    flush_stdout();
  }
  void handle(cmd::Verify& c) {
    commands::run_verify(commands::VerifyOptions{.project_root = std::move(c.project_root), .runtime = c.runtime},
                         console_out());
    flush_stdout();
  }
  int operator()(cmd::Deploy& c) { return commands::deploy_subcommand(c); }
  void handle(cmd::Report& c) {
    commands::run_report(commands::ReportOptions{.slug = std::move(c.slug),
                                                 .project_root = std::move(c.project_root),
                                                 .review = c.review},
                         console_out());
    flush_stdout();
  }
  void handle(cmd::Pr& c) {
    commands::run_pr(commands::PrOptions{.slug = std::move(c.slug),
                                         .project_root = std::move(c.project_root),
                                         .create = c.create,
                                         .yes = c.yes},
                     console_out());
    flush_stdout();
  }
  void handle(cmd::Doctor& c) { commands::run_doctor(project_root_strict(c.project_root)); }
  void handle(cmd::Examples&) { print_text(examples_text(i18n::current_lang())); }
  void handle(cmd::Guide&) { print_text(guide_text(i18n::current_lang())); }
  void handle(cmd::Update& c) {
    commands::run_update(commands::UpdateOptions{.yes = c.yes}, console_out());
    flush_stdout();
  }
  // The server holds standard input and output for its whole life; its
  // replies are flushed one by one, so nothing else writes between them. A
  // client gone away is a failed write reported as an error, not a SIGPIPE.
  int operator()(cmd::Mcp& c) {
    mcp::require_stdio_transport(c.transport);
    // Ignoring SIGPIPE holds for the whole process and must come before serving starts: by default
    // the signal would end the program at the first write to a closed pipe, before any error could
    // be returned.
    std::signal(SIGPIPE, SIG_IGN);
    return mcp::serve_stdio(console_in(), console_out(), console_err());
  }
  void handle(cmd::McpManage& c) {
    // Lines printed before a failing target stay on the terminal.
    try {
      commands::run_mcp_manage(c.action, c.name, c.command, c.backend, c.project_root, console_out());
    } catch (...) {
      // A plain flush, not flush_stdout: that one could throw an error about the output and hide
      // the failure being passed on.
      console_out().flush();
      throw;
    }
    flush_stdout();
  }
  void handle(cmd::Skill& c) {
    try {
      commands::run_skill(c.action, c.target, c.project_root, console_out());
    } catch (...) {
      // Flushed without a check for the same reason as in McpManage: the handler's own error must
      // be the one that reaches the caller.
      console_out().flush();
      throw;
    }
    flush_stdout();
  }
  void handle(cmd::KnowledgeManage& c) {
    commands::run_knowledge_manage(c.action, c.target, c.name, c.project_root, console_out());
    flush_stdout();
  }
};

}  // namespace

// Takes the command by value because handlers move strings and paths out of it, so it is used up
// by one visit. A new alternative in CliCommand without a matching overload in Dispatcher fails to
// compile.
int dispatch(CliCommand command) {
  return std::visit(Dispatcher{}, command);
}

}  // namespace tolvar::app
