#include "app/commands/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include <fmt/format.h>

#include "app/program_path.hpp"
#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

const fs::path kHooksRelative = fs::path(".git") / "hooks";
const fs::path kPrecommitRelative = kHooksRelative / "pre-commit";

// The lines printed when a hook is not installed in the home directory.
std::string home_skip_text() { return std::string(i18n::t("install_cmd.home_skip")) + "\n"; }

bool shell_safe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_-./+:@%,=", c) != nullptr;
}

// One word for sh. A plain path stays as it is; one with a space or another
// character the shell would read is single-quoted, so the hook never runs a
// cut-off path (which would abort every commit).
std::string shell_word(std::string_view word) {
  bool plain = !word.empty();
  for (char c : word) plain = plain && shell_safe(c);
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The check ends the hook when it fails: without that, a user's own command
// after the block would set the hook's status and let a violation through.
std::string precommit_block(std::string_view program) {
  return fmt::format(
      "{}\n"
      "# Runs `tolvar ci --changed-only` on staged files before commit.\n"
      "# A security finding aborts the commit. Remove with:\n"
      "#   tolvar uninstall --base pre-commit\n"
      "{} ci --changed-only || exit $?\n"
      "{}\n",
      kPrecommitStartMarker, shell_word(program), kPrecommitEndMarker);
}

fs::path current_dir_or_dot() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
}

bool path_entry_exists(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// An absolute path as the shell should see it in the `export` hint.
std::string absolute_text(const fs::path& root) {
  std::error_code ec;
  fs::path resolved = fs::canonical(root, ec);
  if (ec) resolved = fs::absolute(root, ec);
  return path_text(ec ? root : resolved);
}

// The path as the file system resolves it: links and `.`/`..` taken out,
// also below a part that does not exist yet (`~/new/..` is the home
// directory); the path made absolute and normal when even that fails.
fs::path real_path_of(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) real = fs::absolute(path, ec).lexically_normal();
  if (ec) real = path.lexically_normal();
  // A trailing separator leaves an empty last part: `/home/u/` is `/home/u`.
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
  return real;
}

bool is_home_directory(const fs::path& root, const std::optional<fs::path>& home) {
  return home && real_path_of(root) == real_path_of(*home);
}

void install_claude_code(const fs::path& root, std::ostream& out, const ClaudeHooksContext& context) {
  // Hooks in the home directory's .claude would govern every project of the
  // user, whichever way the path is spelled.
  if (is_home_directory(root, context.home)) {
    out << home_skip_text();
    return;
  }
  const HookRegistration outcome = ensure_claude_hooks(root, context);
  const auto* written = std::get_if<HooksWritten>(&outcome);
  if (!written) {
    out << home_skip_text();
    return;
  }
  out << i18n::t("install_cmd.claude_ok") << "\n"
      << "  \xE2\x86\x92 " << path_text(written->settings) << "\n"
      // The hook passes everything unless it knows which project it governs.
      << i18n::t_args("install_cmd.claude_active", {shell_word(absolute_text(root))}) << "\n"
      << "\n"
      << i18n::t("install_cmd.claude_body") << "\n";
}

// The hook file's text; none when there is no file. A file we cannot read
// as text is never replaced.
std::optional<std::string> read_hook_file(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  if (read.outcome == files::ReadOutcome::Unreadable && read.error == ENOENT) return std::nullopt;
  std::string problem;
  if (read.outcome == files::ReadOutcome::NotRegular)
    problem = i18n::t("install_cmd.hook_not_regular");
  else if (read.outcome == files::ReadOutcome::Unreadable)
    problem = i18n::t_args("install_cmd.hook_unreadable", {std::strerror(read.error)});
  else if (!text::is_valid_utf8(read.bytes))
    problem = i18n::t("install_cmd.hook_not_utf8");
  if (!problem.empty())
    throw Error(i18n::t_args("install_cmd.hook_unusable", {path_text(path), problem}));
  return std::move(read.bytes);
}

// The mode git needs to run the hook, set on the file itself (never
// through a link).
void make_executable(const fs::path& repository) {
  platform::UniqueFd dir;
  if (const std::error_code ec = platform::open_dir_below(repository, kHooksRelative, false, dir))
    throw Error(ec.message());
  platform::UniqueFd file(::openat(dir.get(), "pre-commit", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file || ::fchmod(file.get(), 0755) != 0) throw Error(std::strerror(errno));
}

bool executable(const fs::path& path) {
  std::error_code ec;
  const fs::perms perms = fs::symlink_status(path, ec).permissions();
  return ec || (perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

void install_precommit(const fs::path& root, std::ostream& out, std::ostream& err,
                       const ClaudeHooksContext& context) {
  const fs::path repository = find_git_root(root).value_or(root);
  if (!path_entry_exists(repository / ".git"))
    throw Error(i18n::t_args("install_cmd.not_git", {path_text(repository / ".git")}));
  if (const std::error_code ec = platform::create_dirs_below(repository, kHooksRelative)) throw Error(ec.message());

  const fs::path hook = repository / kPrecommitRelative;
  const std::optional<std::string> old = read_hook_file(hook);
  const std::string program = context.program.value_or(std::string(kFrontName));
  if (const std::optional<std::string> updated = compose_precommit_hook(old, program)) {
    if (const std::error_code ec =
            platform::write_file_below(repository, kPrecommitRelative, *updated, {.create_parents = false}))
      throw Error(ec.message());
    if (!old) make_executable(repository);
  }
  if (old && !executable(hook))
    err << i18n::t_args("install_cmd.not_executable", {path_text(hook), path_text(hook)}) << "\n";
  out << i18n::t("install_cmd.precommit_ok") << "\n"
      << "  \xE2\x86\x92 " << path_text(hook) << "\n"
      << "\n"
      << i18n::t("install_cmd.precommit_body") << "\n";
}

}  // namespace

std::optional<fs::path> find_git_root(const fs::path& start) {
  for (fs::path dir = start;; dir = dir.parent_path()) {
    if (path_entry_exists(dir / ".git")) return dir;
    if (!dir.has_relative_path() || dir == dir.parent_path() || paths::git_ceiling_above(dir)) return std::nullopt;
  }
}

std::optional<std::string> compose_precommit_hook(const std::optional<std::string>& old_content,
                                                  std::string_view program) {
  const std::string block = precommit_block(program);
  if (!old_content) return "#!/bin/sh\n" + block;
  const std::string& old = *old_content;
  if (old.find(kPrecommitStartMarker) != std::string::npos) return std::nullopt;
  if (old.size() > 1 && old.starts_with("#!")) {
    const std::size_t newline = old.find('\n');
    const std::string first = old.substr(0, newline);
    const std::string rest = newline == std::string::npos ? std::string() : old.substr(newline + 1);
    return first + "\n" + block + "\n" + rest;
  }
  return "#!/bin/sh\n" + block + "\n" + old;
}

int run_install(const InstallOptions& options, std::ostream& out, std::ostream& err) {
  return run_install(options, out, err, default_claude_hooks_context());
}

int run_install(const InstallOptions& options, std::ostream& out, std::ostream& err,
                const ClaudeHooksContext& context) {
  const fs::path root = options.project_root.value_or(current_dir_or_dot());
  try {
    if (options.host == "claude-code") {
      install_claude_code(root, out, context);
    } else if (options.host == "pre-commit") {
      install_precommit(root, out, err, context);
    } else {
      err << i18n::t_args("cmd_error.label", {i18n::t_args("install_cmd.unknown_host", {options.host})}) << "\n";
      return kExitUsage;
    }
  } catch (const Error& e) {
    out.flush();
    err << i18n::t_args("cmd_error.label", {e.message()}) << "\n";
    return kExitError;
  }
  return kExitSuccess;
}

}  // namespace tolvar::app::commands
