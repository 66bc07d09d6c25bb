#include "host/project_git.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>

#include "core/log.hpp"
#include "host/base_floor.hpp"
#include "host/driver_common.hpp"
#include "host/git_config_memo.hpp"
#include "platform/collected_run.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGitLogTarget = "tolvar_host::git";
// The configuration read to find what must be overridden: named filter,
// merge and diff drivers, a remote's own programs, credential helpers and
// the ssh command. Keys are matched as git prints them (section and
// variable lower-cased). Includes are listed too, only so the listing is
// not kept between calls when another file may hold a setting.
constexpr const char* kNamedPrograms =
    "^(filter|merge|diff|remote|credential)\\..*\\.(clean|smudge|process|driver|command|textconv|uploadpack|"
    "receivepack|helper)$|^credential\\.helper$|^core\\.sshcommand$|^include\\.path$|^includeif\\..*\\.path$";
constexpr auto kConfigReadLimit = std::chrono::seconds(20);

// Settings that name a program, overridden for every call: nothing of the
// repository's, and nothing git would run unasked.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kFixedOverrides{{
    {"core.fsmonitor", "false"},
    {"core.hookspath", "/dev/null"},
    {"core.pager", "cat"},
    {"core.editor", "true"},
    {"sequence.editor", "true"},
    {"core.askpass", "true"},
    {"core.gitproxy", ""},
    {"commit.gpgsign", "false"},
    {"tag.gpgsign", "false"},
    {"tag.forcesignannotated", "false"},
    {"protocol.ext.allow", "never"},
    {"core.sshcommand", "ssh"},
}};

// Whether a scope's files are the user's or the system's own, which the
// floor keeps from the base (never the repository's or a worktree's).
bool trusted_scope(std::string_view scope) { return scope == "system" || scope == "global"; }

struct ListedEntry {
  std::string scope;
  std::string key;
  std::string value;
};

std::vector<ListedEntry> parse_listed(std::string_view listed) {
  std::vector<ListedEntry> out;
  std::size_t pos = 0;
  while (pos < listed.size()) {
    const std::size_t scope_end = listed.find('\0', pos);
    if (scope_end == std::string_view::npos) break;
    const std::size_t entry_end = listed.find('\0', scope_end + 1);
    const std::string_view entry =
        listed.substr(scope_end + 1, (entry_end == std::string_view::npos ? listed.size() : entry_end) - scope_end - 1);
    const std::size_t newline = entry.find('\n');
    out.push_back(ListedEntry{std::string(listed.substr(pos, scope_end - pos)), std::string(entry.substr(0, newline)),
                              newline == std::string_view::npos ? std::string() : std::string(entry.substr(newline + 1))});
    if (entry_end == std::string_view::npos) break;
    pos = entry_end + 1;
  }
  return out;
}

// The name of a named section's entry: "filter.lfs.clean" -> {"filter", "lfs", "clean"}.
struct KeyParts {
  std::string section, name, variable;
};
std::optional<KeyParts> split_key(const std::string& key) {
  const std::size_t first = key.find('.');
  const std::size_t last = key.rfind('.');
  if (first == std::string::npos || last == first) return std::nullopt;
  return KeyParts{key.substr(0, first), key.substr(first + 1, last - first - 1), key.substr(last + 1)};
}

// The subcommand of a git argument vector: the first word that is not an
// option (or the value of -C / -c / --git-dir / --work-tree).
std::optional<std::size_t> subcommand_at(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-C" || word == "-c" || word == "--git-dir" || word == "--work-tree" || word == "--namespace") {
      ++i;
      continue;
    }
    if (word.starts_with("-")) continue;
    return i;
  }
  return std::nullopt;
}

std::string read_named_programs(const fs::path& dir) {
  platform::SpawnOptions options;
  options.program = "git";
  options.args = {"config", "--show-scope", "-z", "--get-regexp", kNamedPrograms};
  options.cwd = dir;
  options.env = {{"GIT_TERMINAL_PROMPT", "0"}};
  try {
    platform::CollectLimits limits;
    limits.keep_bytes = 1 << 20;
    const platform::CollectedRun run =
        platform::run_collected(std::move(options), platform::Deadline::after(kConfigReadLimit), limits);
    // 1: nothing matched; other codes: no repository or no git, nothing to override.
    if (run.end == platform::CollectedRun::End::Exited && run.exit_code == 0) return run.out;
  } catch (const platform::SpawnError& e) {
    log::debug(kGitLogTarget, std::string("git config could not be read: ") + e.what());
  }
  return {};
}

// The top of the work tree git finds from `dir` (the nearest folder holding
// a .git), so a call from a subfolder still writes its own repository; `dir`
// itself when there is none.
fs::path repository_top(const fs::path& dir) {
  if (std::optional<fs::path> top = work_tree_top(dir)) return *top;
  std::error_code ec;
  const fs::path start = fs::canonical(dir, ec);
  return ec ? dir : start;
}


}  // namespace

std::string git_config_parameters(const std::vector<std::pair<std::string, std::string>>& config) {
  std::string out;
  for (const auto& [key, value] : config) {
    if (!out.empty()) out.push_back(' ');
    out += shell_quoted(key) + "=" + shell_quoted(value);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> neutral_git_config(std::string_view listed_config) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [key, value] : kFixedOverrides) out.emplace_back(key, value);
  const std::vector<ListedEntry> entries = parse_listed(listed_config);
  // Multi-valued helpers: an empty value empties the list, then the trusted
  // scopes' helpers come back in their order.
  std::map<std::string, std::vector<std::string>> helpers;
  std::optional<std::string> ssh_command;
  for (const ListedEntry& entry : entries) {
    if (entry.key == "core.sshcommand") {
      if (trusted_scope(entry.scope)) ssh_command = entry.value;
      continue;
    }
    if (entry.key.starts_with("credential.") && entry.key.ends_with(".helper")) {
      std::vector<std::string>& kept = helpers[entry.key];
      if (trusted_scope(entry.scope)) kept.push_back(entry.value);
      continue;
    }
    const std::optional<KeyParts> parts = split_key(entry.key);
    if (!parts) continue;
    if (parts->section == "filter") {
      // Empty commands: git then passes the content through unchanged.
      for (std::string_view variable : {"clean", "smudge", "process"})
        out.emplace_back("filter." + parts->name + "." + std::string(variable), "");
      out.emplace_back("filter." + parts->name + ".required", "false");
    } else if (parts->section == "merge" && parts->variable == "driver") {
      out.emplace_back(entry.key, "");
    } else if (parts->section == "diff") {
      out.emplace_back("diff." + parts->name + ".command", "");
      out.emplace_back("diff." + parts->name + ".textconv", "");
    } else if (parts->section == "remote") {
      out.emplace_back(entry.key, parts->variable == "uploadpack" ? "git-upload-pack" : "git-receive-pack");
    }
  }
  if (ssh_command) {
    std::erase_if(out, [](const auto& pair) { return pair.first == "core.sshcommand"; });
    out.emplace_back("core.sshcommand", *ssh_command);
  }
  for (const auto& [key, kept] : helpers) {
    out.emplace_back(key, "");
    for (const std::string& helper : kept) out.emplace_back(key, helper);
  }
  // A key listed twice (a driver with several variables) is overridden once.
  std::vector<std::pair<std::string, std::string>> unique;
  for (auto& pair : out) {
    const bool helper = pair.first.starts_with("credential.");
    if (!helper && std::find(unique.begin(), unique.end(), pair) != unique.end()) continue;
    unique.push_back(std::move(pair));
  }
  return unique;
}

platform::SpawnOptions project_git(std::vector<std::string> args, const fs::path& dir) {
  // Diffs never go through a driver the configuration or attributes name.
  if (const std::optional<std::size_t> at = subcommand_at(args)) {
    const std::string& sub = args[*at];
    if (sub == "diff" || sub == "log" || sub == "show")
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(*at) + 1, {"--no-ext-diff", "--no-textconv"});
  }
  return project_git_tool("git", std::move(args), dir);
}

platform::SpawnOptions project_git_tool(std::string program, std::vector<std::string> args, const fs::path& dir) {
  platform::SpawnOptions options;
  options.program = std::move(program);
  options.args = std::move(args);
  options.cwd = dir;
  const std::vector<std::pair<std::string, std::string>> config =
      neutral_git_config(memo_git_config(dir, read_named_programs));
  options.env = {{"GIT_TERMINAL_PROMPT", "0"}, {"GIT_EXTERNAL_DIFF", ""}, {"GIT_PAGER", "cat"},
                 {"GIT_EDITOR", "true"},       {"GIT_SEQUENCE_EDITOR", "true"}};
  // Settings given this way outrank every configuration file and include;
  // git's quoted form carries any key and an empty value.
  options.env.emplace_back("GIT_CONFIG_PARAMETERS", git_config_parameters(config));
  put_on_project_floor_only(options, repository_top(dir), GitAccess::Tolvar);
  return options;
}

}  // namespace tolvar::host
