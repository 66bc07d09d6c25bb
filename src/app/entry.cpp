#include "app/entry.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "app/cli/help.hpp"
#include "app/cli/usage_error.hpp"
#include "app/commands/tui_launch.hpp"
#include "app/cli/parser.hpp"
#include "app/command.hpp"
#include "app/dispatch.hpp"
#include "app/knowledge/staging.hpp"
#include "app/logging.hpp"
#include "app/user_locale.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "app/program_path.hpp"
#include "host/driver_common.hpp"
#include "host/floor_notices.hpp"
#include "i18n/catalog.hpp"
#include "platform/ending_signals.hpp"

namespace tolvar::app {

namespace {

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void write_out(std::FILE* stream, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fflush(stream) != 0) {
    throw Error(std::string("could not write the help text: ") + std::strerror(errno));
  }
}

bool is_protocol_command(const CliCommand& command) {
  return std::holds_alternative<cmd::Mcp>(command) || std::holds_alternative<cmd::Hook>(command);
}

// A command tells the user on standard error what the floor under its bases
// does (the kernel floor off, a file the watch put back); its standard
// output stays its results. The protocol commands start no base, so they
// keep those lines in the log; the terminal UI owns the screen and puts
// them in its transcript while its loop runs.
void route_floor_notices() {
  host::set_floor_notice_sink([](std::string_view line) { console_err() << line << '\n' << std::flush; });
}

// A signal asked the program to end and its work has unwound: what was
// written is flushed, then the signal ends it.
void leave_by_signal() {
  console_out().flush();
  console_err().flush();
  platform::leave_if_ending();
}

// Without a subcommand: the terminal UI when standard input is a terminal,
// otherwise the short help.
void run_without_subcommand(const cli::RootDef& root) {
  if (stdin_is_terminal()) {
    commands::launch_tui();
    return;
  }
  const std::string notice = cli::cli_text("cli.no_terminal", "tolvar: no terminal detected \xE2\x80\x94 showing help.");
  std::fputs((notice + "\n\n").c_str(), stderr);
  write_out(stdout, cli::render_root_help(root, cli::HelpForm::Short));
}

// The start-up sequence; returns the exit status for everything but errors
// from handlers, which it throws.
int run_cli(int argc, char** argv) {
  // One language for every command, its help and its errors: decided here,
  // before anything is printed, and changed later only by the UI's picker.
  (void)init_locale();
  const cli::RootDef& root = cli::root_command();
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  cli::ParseOutcome outcome = cli::parse_command_line(root, args);
  switch (outcome.kind) {
    case cli::ParseOutcome::Kind::Help:
    case cli::ParseOutcome::Kind::Version:
      write_out(stdout, outcome.text);
      return kExitSuccess;
    case cli::ParseOutcome::Kind::Error:
      std::fputs(outcome.text.c_str(), stderr);
      return kExitUsage;
    case cli::ParseOutcome::Kind::Parsed:
      break;
  }

  std::optional<CliCommand> command;
  if (outcome.subcommand) {
    try {
      command = to_cli_command(std::move(*outcome.subcommand));
    } catch (const ConversionError& e) {
      std::fputs(cli::format_usage_error(root, nullptr, e.what()).c_str(), stderr);
      return kExitUsage;
    }
  }

  setup_logging(command && is_protocol_command(*command));
  if (command && !is_protocol_command(*command)) route_floor_notices();
  // A single-shot base's tool calls are judged by this program's own hook.
  if (!(command && std::holds_alternative<cmd::Hook>(*command))) host::set_hook_program(program_path());
  // The hook runs around every tool call of the base, and `ci` scans a
  // workspace against the rules; neither reads the corpus, so staging it
  // there would only add work before their first step.
  if (!(command && (std::holds_alternative<cmd::Hook>(*command) || std::holds_alternative<cmd::Ci>(*command))))
    knowledge::ensure_staged();

  if (command) return dispatch(std::move(*command));
  run_without_subcommand(root);
  return kExitSuccess;
}

// The error as the entry point prints it, in the reader's language.
std::string error_report_line(const Error& error) {
  return i18n::t_args("cmd_error.label", {format_error_report(error, i18n::t("cmd_error.caused_by"))});
}

}  // namespace

int main_entry(int argc, char** argv) {
  int status = kExitError;
  try {
    status = run_cli(argc, argv);
  } catch (const cli::UsageError& error) {
    std::fprintf(stderr, "%s\n", error_report_line(error).c_str());
    return kExitUsage;
  } catch (...) {
    // Work a signal stopped fails on its way out: the signal's note says
    // what happened, not that failure.
    if (platform::ending_signal() != 0) leave_by_signal();
    std::fprintf(stderr, "%s\n", error_report_line(to_error(std::current_exception())).c_str());
    return kExitError;
  }
  if (platform::ending_signal() != 0) leave_by_signal();
  return status;
}

}  // namespace tolvar::app
