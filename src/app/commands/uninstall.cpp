/*
 * Undoes an installation, either for one named base or for the whole program. The full path first
 * collects the data directories and program files, shows them as a plan and asks, then deletes
 * directories, hooks and finally the program. Failures on single directories or program files
 * become output lines, so the rest still goes ahead, while an Error that escapes turns into the
 * exit status. The environment, the executable's path, the question and npm are reached through a
 * services object that the caller can replace.
 */
#include "app/commands/uninstall.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>


#include "app/commands/claude_hooks.hpp"
#include "app/commands/install.hpp"
#include "app/confirm.hpp"
#include "app/program_path.hpp"
#include "core/env.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "host/child_run.hpp"
#include "i18n/catalog.hpp"
#include "platform/files_below.hpp"
#include "platform/process.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

const fs::path kUninstallPrecommit = fs::path(".git") / "hooks" / "pre-commit";

// An unset, empty or relative value counts as absent. The paths built from it are later deleted
// recursively, and a relative one would depend on the current directory.
std::optional<fs::path> absolute_variable(const std::function<std::optional<std::string>(const char*)>& env,
                                          const char* name) {
  std::optional<std::string> value = env(name);
  if (!value || value->empty()) return std::nullopt;
  fs::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// Looks at the entry itself without following a link, so a dangling symlink still counts as
// present. A path that can't be examined counts as absent.
bool uninstall_entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

fs::path uninstall_start_dir() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

ClaudeHooksContext hooks_context(const std::optional<fs::path>& running) {
  ClaudeHooksContext context;
  if (running) context.program = path_text(front_for(*running));
  return context;
}

void uninstall_base(const std::string& base, const fs::path& root, std::ostream& out,
                    const UninstallServices& services) {
  if (base == "claude-code") {
    remove_claude_hooks(root, hooks_context(services.running_executable()));
    out << i18n::t("uninstall_cmd.claude_removed") << "\n";
  } else if (base == "pre-commit") {
    // Git hooks sit at the repository's top, so a start in a subdirectory searches for it first;
    // without a repository the root itself is used. The Claude hooks above are taken from the
    // given root as it is.
    remove_precommit_block(find_git_root(root).value_or(root));
    out << i18n::t("uninstall_cmd.precommit_removed") << "\n";
  } else {
    throw Error(i18n::t_args("uninstall_cmd.not_applicable", {base}));
  }
}

// One path containing "node_modules" hands the whole removal to npm, and no file is unlinked here.
// A failed npm run prints a hint and does not raise an error.
void remove_program(const std::vector<fs::path>& files, std::ostream& out, const UninstallServices& services) {
  bool from_npm = false;
  for (const fs::path& file : files) from_npm = from_npm || path_text(file).find("node_modules") != std::string::npos;
  if (from_npm) {
    // npm writes to the same standard output directly, so text still buffered here would appear
    // after its lines.
    out.flush();
    if (services.npm_uninstall()) out << "[ok] npm uninstall -g tolvar\n";
    else out << i18n::t("uninstall_cmd.npm_hint") << "\n";
    return;
  }
  for (const fs::path& file : files) {
    // On POSIX systems a running executable can be unlinked; the process goes on with the open
    // file. That lets the program delete itself and still print the closing lines.
    if (::unlink(file.c_str()) == 0)
      out << i18n::t_args("uninstall_cmd.removed", {path_text(file)}) << "\n";
    else
      out << i18n::t_args("uninstall_cmd.delete_manually", {path_text(file), std::strerror(errno)}) << "\n";
  }
}

void uninstall_everything(const UninstallOptions& options, const fs::path& root, std::ostream& out,
                          const UninstallServices& services) {
  const std::vector<fs::path> directories = global_directories(services.env);
  const std::optional<fs::path> running = services.running_executable();
  const std::vector<fs::path> program = program_files(running);

  out << i18n::t("uninstall_cmd.plan_title") << "\n";
  for (const fs::path& dir : directories) out << i18n::t_args("uninstall_cmd.plan_dir", {path_text(dir)}) << "\n";
  out << i18n::t("uninstall_cmd.plan_hooks") << "\n";
  for (const fs::path& file : program) out << i18n::t_args("uninstall_cmd.plan_binary", {path_text(file)}) << "\n";
  out.flush();
  // With `yes` set the question is never asked. Declining returns normally, so the command still
  // ends with the success status, and nothing has been deleted by then.
  if (!options.yes && !services.confirm(i18n::t("uninstall_cmd.confirm"))) {
    out << i18n::t("uninstall_cmd.aborted") << "\n";
    return;
  }

  for (const fs::path& dir : directories) {
    std::error_code ec;
    // The error_code form doesn't throw for file system errors, so one stubborn directory doesn't
    // stop the next. If the path is a symlink, the link goes and its target stays.
    fs::remove_all(dir, ec);
    if (ec)
      out << i18n::t_args("uninstall_cmd.remove_failed", {path_text(dir), ec.message()}) << "\n";
    else
      out << i18n::t_args("uninstall_cmd.removed", {path_text(dir)}) << "\n";
  }
  // The two hook removals have separate handlers, so an Error from the first can't skip the second
  // or the removal of the program.
  try {
    remove_claude_hooks(root, hooks_context(running));
  } catch (const Error&) {
  }
  try {
    remove_precommit_block(find_git_root(root).value_or(root));
  } catch (const Error&) {
  }
  out << i18n::t("uninstall_cmd.hooks_removed") << "\n";
  if (!program.empty()) remove_program(program, out, services);
  out << "\n" << i18n::t("uninstall_cmd.done") << "\n";
}

// A failed start and a nonzero exit both give false. The inherited streams let npm talk to the
// user directly.
bool run_npm_uninstall() {
  platform::SpawnOptions npm = host::npm_command();
  npm.args.insert(npm.args.end(), {"uninstall", "-g", "tolvar"});
  npm.stdin_mode = platform::Stdio::Inherit;
  npm.stdout_mode = platform::Stdio::Inherit;
  npm.stderr_mode = platform::Stdio::Inherit;
  try {
    platform::Child child = platform::Child::spawn(npm);
    return child.wait() == 0;
  } catch (const platform::SpawnError&) {
    return false;
  }
}

}  // namespace

UninstallServices default_uninstall_services() {
  UninstallServices services;
  services.env = [](const char* name) { return env::get(name); };
  services.running_executable = [] { return running_executable(); };
  services.confirm = [](std::string_view question) { return confirm_yes_no(question); };
  services.npm_uninstall = run_npm_uninstall;
  return services;
}

// Returns only entries that exist, so the plan names nothing absent. With XDG_CONFIG_HOME=/c and
// HOME=/h the candidates are /c/tolvar and /h/.tolvar. USERPROFILE is consulted only when HOME
// yields no absolute path.
std::vector<fs::path> global_directories(const std::function<std::optional<std::string>(const char*)>& env) {
  std::vector<fs::path> candidates;
  if (std::optional<fs::path> config = absolute_variable(env, "XDG_CONFIG_HOME"))
    candidates.push_back(*config / "tolvar");
  std::optional<fs::path> home = absolute_variable(env, "HOME");
  if (!home) home = absolute_variable(env, "USERPROFILE");
  if (home) {
    const fs::path data = *home / ".tolvar";
    bool listed = false;
    for (const fs::path& dir : candidates) listed = listed || dir.lexically_normal() == data.lexically_normal();
    if (!listed) candidates.push_back(data);
  }
  std::vector<fs::path> existing;
  for (fs::path& dir : candidates)
    if (uninstall_entry_exists(dir)) existing.push_back(std::move(dir));
  return existing;
}

std::vector<fs::path> program_files(const std::optional<fs::path>& running) {
  if (!running) return {};
  const fs::path front = front_for(*running);
  // When both paths are the same, one entry is returned; listing it twice would make the second
  // unlink fail.
  if (front == *running) return {front};
  return {front, *running};
}

// Cuts the marked block and joins what surrounds it. "#!/bin/sh", a blank line, the block, then
// "make test" becomes "#!/bin/sh" and "make test" on adjacent lines. A missing file or start
// marker leaves everything as it is.
void remove_precommit_block(const fs::path& repository) {
  const fs::path hook = repository / kUninstallPrecommit;
  files::RegularFileRead read = files::read_regular_file(hook, files::LinkPolicy::Refuse);
  // A file we cannot read as text (or a link in its place) holds no block of ours.
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return;
  const std::string_view content = read.bytes;
  const std::size_t start = content.find(kPrecommitStartMarker);
  if (start == std::string_view::npos) return;

  // Without an end marker the cut runs to the end of the file. Otherwise it takes the rest of the
  // end marker's line, newline included.
  std::size_t cut = content.size();
  if (const std::size_t end = content.find(kPrecommitEndMarker, start); end != std::string_view::npos) {
    const std::size_t newline = content.find('\n', end);
    cut = newline == std::string_view::npos ? content.size() : newline + 1;
  }
  const std::string_view before = text::trim_end(content.substr(0, start));
  const std::string_view after = text::trim(content.substr(cut));
  std::string joined(before);
  if (!before.empty() && !after.empty()) joined += "\n";
  joined += after;
  const std::string_view result = text::trim(joined);

  // A bare shebang does nothing as a hook, so the file is deleted instead of rewritten. If it has
  // vanished since it was read, the goal is already met and no error is raised.
  if (result.empty() || result == "#!/bin/sh") {
    if (const std::error_code ec = platform::remove_file_below(repository, kUninstallPrecommit);
        ec && ec != std::errc::no_such_file_or_directory)
      throw Error(ec.message());
    return;
  }
  // Trimming took the final newline, so one is added back. No parent directories are created,
  // since the hook was just read from there.
  if (const std::error_code ec = platform::write_file_below(repository, kUninstallPrecommit,
                                                            std::string(result) + "\n", {.create_parents = false}))
    throw Error(ec.message());
}

int run_uninstall(const UninstallOptions& options, std::ostream& out, std::ostream& err) {
  return run_uninstall(options, out, err, default_uninstall_services());
}

int run_uninstall(const UninstallOptions& options, std::ostream& out, std::ostream& err,
                  const UninstallServices& services) {
  const fs::path root = options.project_root.value_or(uninstall_start_dir());
  try {
    if (options.base)
      uninstall_base(*options.base, root, out, services);
    else
      uninstall_everything(options, root, out, services);
  } catch (const Error& e) {
    // Output is flushed before the error is written, so on a shared terminal the message follows
    // the steps already reported. Only Error is turned into a status; other exceptions pass to the
    // caller.
    out.flush();
    err << i18n::t_args("cmd_error.label", {e.message()}) << "\n";
    return kExitError;
  }
  out.flush();
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
