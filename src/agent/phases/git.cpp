/*
 * Runs git as a child process and turns its output into simple answers about branches and changes.
 * All calls go through one runner that collects both streams under a deadline and converts every
 * exception into an empty optional. The readers above it treat a nonzero exit code like a git that
 * never ran, then parse the text, so a failure appears as an empty string, false or nothing.
 */
#include "agent/phases/git.hpp"

#include <algorithm>
#include <chrono>

#include "agent/quality/source_walk.hpp"
#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "host/project_git.hpp"
#include "platform/child_io.hpp"
#include "platform/process.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

// One deadline covers reading the output and waiting for the exit, so the two do not add up to
// twice this time.
constexpr auto kGitTimeout = std::chrono::seconds(60);

// The views point into the given text, which must outlive them. "a\r\nb\n" gives "a", "b" and a
// final empty line, and an empty text gives one empty line, so callers skip empties.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// Drops every double quote at both ends.
std::string_view strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// The path a porcelain line names: what follows the two status letters and
// the blank, trimmed and without git's quotes; of a rename or copy, the new
// path. Git quotes each side of a rename on its own, so the new path is
// unquoted again after the split.
std::string_view porcelain_path(std::string_view line) {
  std::size_t start = 0;
  // Steps by code points rather than bytes, so an unexpected line is not cut inside a character. "
  // M src/a.cpp" becomes "src/a.cpp".
  for (int i = 0; i < 3 && start < line.size(); ++i) text::next_code_point(line, start);
  std::string_view path = strip_quotes(text::trim(line.substr(start)));
  // For "R  old.txt -> new.txt" this keeps "new.txt".
  if (const auto arrow = path.rfind(" -> "); arrow != std::string_view::npos)
    path = strip_quotes(text::trim(path.substr(arrow + 4)));
  return path;
}

// Whether `path` lies inside the top-level directory `dir` (either separator).
bool inside(std::string_view path, std::string_view dir) {
  // The separator must follow directly: "output/" and "output/a" are inside "output", but
  // "output.txt" is not. The size test comes first because it protects the index.
  return path.size() > dir.size() && path.starts_with(dir) && (path[dir.size()] == '/' || path[dir.size()] == '\\');
}

}  // namespace

std::optional<GitOutput> git_command(const fs::path& dir, const std::vector<std::string>& args) {
  return git_command_in(std::optional<fs::path>(dir), args);
}

std::optional<GitOutput> git_command_in(const std::optional<fs::path>& cwd, const std::vector<std::string>& args) {
  try {
    std::error_code ec;
    const fs::path dir = cwd ? *cwd : fs::current_path(ec);
    // With a given directory the code stays clear; only a failed lookup of our own working
    // directory ends here.
    if (ec) return std::nullopt;
    platform::Child child = platform::Child::spawn(host::project_git(args, dir));
    platform::ChildIo io(child, platform::ChildIoOptions{});
    const auto deadline = platform::Deadline::after(kGitTimeout);
    std::string out;
    while (true) {
      const auto wake = io.read_stdout(out, deadline);
      if (wake == platform::ChildIo::Wake::Data) continue;
      if (wake == platform::ChildIo::Wake::End) break;
      return std::nullopt;  // time-out or error: the child is killed on drop
    }
    if (io.wait_exit(deadline) != platform::ChildIo::Wake::Exited) return std::nullopt;
    io.finish_streams(platform::Deadline::after(std::chrono::seconds(2)));
    // A child without an exit code is reported as -1, which the readers count as failure.
    return GitOutput{child.exit_code().value_or(-1), text::decode_utf8_lossy(out),
                     text::decode_utf8_lossy(io.stderr_bytes().bytes())};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> run_git(const fs::path& dir, const std::vector<std::string>& args) {
  auto result = git_command(dir, args);
  if (!result || result->exit_code != 0) return std::nullopt;
  return std::move(result->out);
}

std::string current_branch(const fs::path& root) {
  const auto out = run_git(root, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!out) return {};
  std::string name(text::trim(*out));
  // For a detached HEAD git prints the word HEAD itself instead of a branch name.
  return name == "HEAD" ? std::string() : name;
}

// "Fix Über-bug!" becomes "tolvar/fix--ber-bug": the blank and the two-byte letter give one dash
// each, runs inside are kept, and the trailing dash is trimmed.
std::string branch_slug(std::string_view text) {
  std::string body;
  for (const char c : text) {
    if (c >= 'A' && c <= 'Z')
      body.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      body.push_back(c);
    else if (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) != 0x80)
      body.push_back('-');  // one "-" per character: continuation bytes add nothing
  }
  const auto first = body.find_first_not_of('-');
  if (first == std::string::npos) return "tolvar/change";
  body = body.substr(first, body.find_last_not_of('-') - first + 1);
  return "tolvar/" + body;
}

bool git_ref_exists(const fs::path& root, std::string_view name) {
  const auto out = run_git(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + std::string(name)});
  return out && !text::trim(*out).empty();
}

bool has_user_changes(const fs::path& root) {
  const auto status = run_git(root, {"status", "--porcelain"});
  // False therefore also covers a failed git, not just a tree without changes.
  if (!status) return false;
  for (std::string_view line : lines_of(*status)) {
    const std::string_view path = porcelain_path(line);
    if (path.empty()) continue;
    if (inside(path, ".tolvar") || inside(path, "output") || inside(path, ".claude")) continue;
    return true;
  }
  return false;
}

std::string unique_branch_name(const fs::path& root, std::string_view base) {
  // The base name itself is not tested; numbering starts at 2 as if the base were the first.
  for (int n = 2; n <= 99; ++n) {
    std::string candidate = std::string(base) + "-" + std::to_string(n);
    if (!git_ref_exists(root, candidate)) return candidate;
  }
  // Reached once all 98 numbered names are taken. A clock set before the epoch counts as 0, which
  // avoids a second minus sign.
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return std::string(base) + "-" + std::to_string(std::max<decltype(secs)>(secs, 0));
}

std::optional<std::string> git_status_porcelain(const fs::path& dir) {
  // Git starts in our own working directory and changes to the target itself through -C.
  auto result = git_command_in(std::nullopt, {"-C", dir.string(), "status", "--porcelain"});
  if (!result || result->exit_code != 0) return std::nullopt;
  return std::move(result->out);
}

bool same_worktree_status(std::string_view a, std::string_view b) {
  auto normalise = [](std::string_view text) {
    std::string out;
    for (std::string_view line : lines_of(text)) {
      // Only the end is trimmed, because leading blanks are status letters: " M a" and "M  a" must
      // stay different. The order of lines counts too.
      const std::string_view kept = state::trim_end_ws(line);
      if (kept.empty()) continue;
      if (!out.empty()) out.push_back('\n');
      out.append(kept);
    }
    return out;
  };
  return normalise(a) == normalise(b);
}

std::size_t count_source_files(const fs::path& root) {
  // The limit is applied after the listing, so 600 means 600 or more.
  return std::min<std::size_t>(quality::project_code_files(root).size(), 600);
}

}  // namespace tolvar::agent::phases
