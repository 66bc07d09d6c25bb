#include "app/commands/command_helpers.hpp"

#include "app/helpers.hpp"
#include "core/write_root.hpp"

#include <chrono>
#include <ostream>
#include <system_error>


#include "core/error.hpp"
#include "core/text.hpp"
#include "governance/audit_mask.hpp"
#include "host/project_git.hpp"
#include "i18n/catalog.hpp"
#include "platform/child_io.hpp"
#include "platform/process.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

// A git of the `pr` flow that hangs (a credential prompt, a stuck remote) must
// not hang the command: it is ended after this long.
constexpr auto kGitLimit = std::chrono::minutes(5);

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// A push URL or git's own message may carry a token: both are masked before
// they reach the terminal (or a CI log).
void print_git_failure(std::ostream& out, const std::vector<std::string>& args, std::string_view detail) {
  const std::string joined = governance::mask_audit_text(join_words(args));
  const std::string masked_detail = governance::mask_audit_text(detail);
  out << i18n::t_args_in(i18n::current_lang(), "pr.git_failed", {joined, masked_detail}) << '\n';
}

}  // namespace

fs::path workspace_root(const std::optional<fs::path>& explicit_root) {
  if (explicit_root) return confined_project_root(*explicit_root);
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) throw Error(std::string(i18n::t("cmd_error.cwd_unreadable")), {ec.message()});
  return confined_project_root(std::move(cwd));
}

std::optional<BackendArg> parse_backend_name(std::string_view text) { return parse_backend_arg(text); }

std::string default_slug(const fs::path& path) {
  // "app/" names the directory app, as "app" does.
  fs::path trimmed = path;
  while (trimmed.has_relative_path() && trimmed.filename().empty()) trimmed = trimmed.parent_path();
  const fs::path name = trimmed.filename();
  const std::string text = name.string();
  if (text.empty() || text == "." || text == ".." || !text::is_valid_utf8(text)) return "project";
  return text;
}

std::string shown_stack(std::string_view stack) {
  return std::string(stack == "none" ? i18n::t("adopt.stack_none") : stack);
}

bool run_pr_git(const fs::path& dir, const std::vector<std::string>& args, std::ostream& out) {
  try {
    platform::SpawnOptions options = host::project_git(args, dir);
    // A push needs the user's ssh and credential stores as they are; the
    // repository's own settings are overridden all the same.
    options.floor.reset();
    platform::Child child = platform::Child::spawn(options);
    platform::ChildIo io(child, platform::ChildIoOptions{});
    const platform::Deadline deadline = platform::Deadline::after(kGitLimit);
    std::string discarded;
    while (true) {
      const auto wake = io.read_stdout(discarded, deadline);
      discarded.clear();
      if (wake != platform::ChildIo::Wake::Data) break;
    }
    io.finish_streams(deadline);
    const auto exited = io.wait_exit(deadline);
    if (exited != platform::ChildIo::Wake::Exited || !child.exit_code()) {
      child.kill_and_wait();
      print_git_failure(out, args, "did not finish in time");
      return false;
    }
    if (*child.exit_code() == 0) return true;
    const std::string err = text::decode_utf8_lossy(io.stderr_bytes().bytes());
    print_git_failure(out, args, text::trim(err));
    return false;
  } catch (const platform::SpawnError& e) {
    print_git_failure(out, args, e.message());
    return false;
  } catch (const std::exception& e) {
    print_git_failure(out, args, e.what());
    return false;
  }
}

}  // namespace tolvar::app::commands
