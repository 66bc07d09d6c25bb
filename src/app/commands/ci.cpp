#include "app/commands/ci.hpp"

#include <array>
#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "governance/policy_file.hpp"
#include "governance/rules.hpp"
#include "governance/sensitive_paths.hpp"
#include "platform/child_io.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using governance::Decision;

namespace {

constexpr std::array<std::string_view, 15> kSourceExtensions = {"js",  "ts",  "py",   "rb",  "go",
                                                                "rs",  "kt",  "jsx",  "tsx", "php",
                                                                "vue", "java", "swift", "astro", "svelte"};
constexpr std::array<std::string_view, 8> kSkippedDirs = {"dist",     "venv",     "build",        "target",
                                                          "vendor",   "coverage", "node_modules", "__pycache__"};
constexpr std::array<std::string_view, 8> kWalkedDotDirs = {".ssh",    ".aws",    ".gnupg", ".env.d",
                                                            ".docker", ".config", ".github", ".circleci"};
constexpr auto kNpmAuditLimit = std::chrono::seconds(60);

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& list) {
  for (std::string_view item : list)
    if (item == word) return true;
  return false;
}

// The extension of a file name: after the last '.', unless that '.' starts the name.
std::string_view extension_of_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

struct Captured {
  int exit_code = -1;
  std::string out;
};

// Runs a program (argv, never a shell) in `cwd` and captures its standard
// output; nothing when it cannot be started or outlives `limit`.
std::optional<Captured> capture(const std::string& program, std::vector<std::string> args, const fs::path& cwd,
                                platform::Deadline limit) {
  platform::SpawnOptions spawn;
  spawn.program = program;
  spawn.args = std::move(args);
  spawn.cwd = cwd;
  spawn.stdin_mode = platform::Stdio::Null;
  spawn.stdout_mode = platform::Stdio::Pipe;
  spawn.stderr_mode = platform::Stdio::Null;
  try {
    platform::Child child = platform::Child::spawn(spawn);
    platform::ChildIo io(child, platform::ChildIoOptions{});
    Captured result;
    for (;;) {
      const auto wake = io.read_stdout(result.out, limit);
      if (wake == platform::ChildIo::Wake::Data) continue;
      if (wake == platform::ChildIo::Wake::End) break;
      return std::nullopt;  // timed out or failed: the child's group is killed on the way out
    }
    if (io.wait_exit(limit) != platform::ChildIo::Wake::Exited) return std::nullopt;
    result.exit_code = child.exit_code().value_or(-1);
    return result;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> git_output(const fs::path& root, std::vector<std::string> args) {
  auto run = capture("git", std::move(args), root, platform::Deadline::never());
  if (!run || run->exit_code != 0) return std::nullopt;
  return std::move(run->out);
}

std::vector<fs::path> staged_files(const fs::path& root) {
  auto names = git_output(root, {"-c", "core.quotePath=false", "diff", "--name-only", "-z", "--cached"});
  if (!names) names = git_output(root, {"-c", "core.quotePath=false", "ls-files", "-z"});
  if (!names) return {};
  return sensitive_changes(text::decode_utf8_lossy(*names), root);
}

std::string relative_text(const fs::path& file, const fs::path& root) {
  const std::string full = file.string();
  const std::string prefix = root.string();
  std::string rel = full;
  if (!prefix.empty() && full.compare(0, prefix.size(), prefix) == 0) {
    rel = full.substr(prefix.size());
    while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  }
  rel = text::decode_utf8_lossy(rel);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return rel;
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

struct Counters {
  std::uint64_t files = 0;
  std::uint64_t blocked = 0;
  std::uint64_t violations = 0;
};

std::uint64_t count_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  return it != object.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

// npm's advisory counts for a full scan of a project with a lock file.
void audit_dependencies(const fs::path& root, Counters& counters, std::ostream& out) {
  std::error_code ec;
  if (!fs::exists(root / "package-lock.json", ec)) return;
  const auto run = capture(platform::resolve_program("npm"), {"audit", "--json"}, root,
                           platform::Deadline::after(kNpmAuditLimit));
  if (!run) return;  // npm missing, failing to start or hanging: no dependency line
  const nlohmann::json report = nlohmann::json::parse(run->out, nullptr, false);
  if (report.is_discarded()) return;
  std::uint64_t critical = 0, high = 0, moderate = 0, low = 0;
  const auto vulnerabilities = report.is_object() ? report.find("vulnerabilities") : report.end();
  if (report.is_object() && vulnerabilities != report.end() && vulnerabilities->is_object()) {
    for (const auto& [name, entry] : vulnerabilities->items()) {
      if (!entry.is_object()) continue;
      const auto severity = entry.find("severity");
      if (severity == entry.end() || !severity->is_string()) continue;
      const auto& s = severity->get_ref<const std::string&>();
      if (s == "critical") ++critical;
      else if (s == "high") ++high;
      else if (s == "moderate") ++moderate;
      else if (s == "low") ++low;
    }
  } else if (report.is_object()) {
    const auto metadata = report.find("metadata");
    if (metadata != report.end() && metadata->is_object()) {
      const auto counts = metadata->find("vulnerabilities");
      if (counts != metadata->end()) {
        critical = count_member(*counts, "critical");
        high = count_member(*counts, "high");
        moderate = count_member(*counts, "moderate");
        low = count_member(*counts, "low");
      }
    }
  }
  if (critical + high > 0) {
    ++counters.blocked;
    counters.violations += critical + high;
    out << fmt::format("BLOCK  QK-SEC-016  package.json  {} critical, {} high vulnerabilities in dependencies\n",
                       critical, high);
  } else if (moderate + low > 0) {
    out << fmt::format("WARN   QK-SEC-016  {} lower-severity vulnerabilities (moderate/low) in dependencies\n",
                       moderate + low);
  }
}

}  // namespace

bool has_source_extension(std::string_view file_name) {
  const std::string_view ext = extension_of_name(file_name);
  return !ext.empty() && one_of(ext, kSourceExtensions);
}

bool check_sensitive_path(std::string_view path) {
  std::string folded = text::to_lower_ascii(path);
  for (char& c : folded)
    if (c == '\\') c = '/';
  const std::string_view name = last_component(folded);
  if (extension_of_name(name) == "pem") return true;
  if (name == ".env" || name.starts_with(".env.")) return true;
  return governance::check_sensitive_path_write(path, "").fired;
}

std::vector<fs::path> sensitive_changes(std::string_view names, const fs::path& root) {
  std::vector<fs::path> out;
  std::size_t pos = 0;
  while (pos < names.size()) {
    std::size_t end = names.find('\0', pos);
    if (end == std::string_view::npos) end = names.size();
    const std::string_view name = names.substr(pos, end - pos);
    if (!name.empty() && (has_source_extension(last_component(name)) || check_sensitive_path(name)))
      out.push_back(root / fs::path(std::string(name)));
    pos = end + 1;
  }
  return out;
}

void collect_source_files(const fs::path& directory, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code st_ec;
    const fs::file_status status = it->symlink_status(st_ec);
    if (st_ec || fs::is_symlink(status)) continue;
    const std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      if (one_of(std::string_view(name), kSkippedDirs)) continue;
      if (!name.empty() && name.front() == '.' && !one_of(std::string_view(name), kWalkedDotDirs)) continue;
      collect_source_files(it->path(), out);
    } else if (has_source_extension(name) || check_sensitive_path(text::decode_utf8_lossy(it->path().string()))) {
      out.push_back(it->path());
    }
  }
}

int run_ci(const CiOptions& options, std::ostream& out, std::ostream& err) {
  fs::path root;
  if (options.project_root) {
    root = *options.project_root;
  } else {
    std::error_code ec;
    root = fs::current_path(ec);
    if (ec) root = ".";
  }
  const governance::GovernancePolicy policy = governance::load_governance_policy(root, err);

  std::vector<fs::path> files;
  if (options.changed_only) files = staged_files(root);
  else collect_source_files(root, files);

  Counters counters;
  counters.files = files.size();
  for (const fs::path& file : files) {
    const std::string rel = relative_text(file, root);
    std::optional<std::string> content;
    if (options.changed_only) {
      // The staged blob, not the working tree: that is what the commit will hold.
      auto blob = git_output(root, {"show", ":0:" + rel});
      if (blob && text::is_valid_utf8(*blob)) content = std::move(blob);
    } else {
      content = read_utf8_file(file);
    }
    if (!content) continue;
    Decision decision = governance::pre_write_floor_decision(rel, *content);
    if (!decision.fired) decision = governance::scan_content_with_policy(rel, *content, policy, false);
    if (!decision.fired) continue;
    ++counters.blocked;
    ++counters.violations;
    const std::string_view message = decision.message;
    out << "BLOCK  " << decision.clause << "  " << rel << "  " << message.substr(0, message.find('.')) << "\n";
  }

  if (!options.changed_only) audit_dependencies(root, counters, out);

  out << fmt::format("\nTolvar: {} file(s) scanned, {} blocked, {} violation(s).\n", counters.files,
                     counters.blocked, counters.violations);
  out.flush();
  return counters.blocked == 0 || options.report_only ? 0 : 1;
}

}  // namespace tolvar::app::commands
