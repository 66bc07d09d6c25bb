#include "app/commands/ci.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <limits>
#include <iterator>
#include <thread>
#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <utf8proc.h>

#include "agent/verify/outside_scanners.hpp"
#include "app/commands/ci_walk.hpp"
#include "core/error.hpp"
#include "core/regex.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/check_bound.hpp"
#include "governance/policy_file.hpp"
#include "governance/rules.hpp"
#include "governance/scan_util.hpp"
#include "governance/secrets.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/shared_scan.hpp"
#include "governance/tool_call.hpp"
#include "governance/tool_verdict.hpp"
#include "host/own_npm.hpp"
#include "host/project_git.hpp"
#include "i18n/catalog.hpp"
#include "platform/child_io.hpp"
#include "platform/fd.hpp"
#include "platform/parallel_for.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
using governance::Decision;

namespace {

// Source files, the web page and style types the rules read, and the
// configuration types the hook judges when they are written (".env*" files
// are kept as sensitive paths).
constexpr std::array<std::string_view, 24> kSourceExtensions = {
    "js",   "ts",    "py",     "rb",   "go",  "rs",  "kt",   "jsx",        "tsx", "php", "vue", "java",
    "swift", "astro", "svelte", "html", "htm", "css", "yaml", "yml", "toml", "ini", "properties", "xml"};
// What one file may hold to be scanned: a larger one is reported as skipped,
// so one huge file can neither stall the scan nor take the machine's memory.
constexpr std::size_t kMaxScannedBytes = files::kScanFileLimit;
// The largest read buffer a worker keeps from one file to the next.
constexpr std::size_t kKeptReadBuffer = std::size_t{1} << 20;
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

std::string_view name_after_last_slash(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One decoded character of a name: its escape, or its own bytes when it is printable.
void append_escaped(std::string& out, char32_t code_point, std::string_view original) {
  switch (code_point) {
    case U'\n': out += "\\n"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  const auto value = static_cast<unsigned>(code_point);
  // Direction overrides and isolates could make a name read differently
  // from what it is, so they are shown as escapes too.
  const bool bidi_control = value == 0x200e || value == 0x200f || (value >= 0x202a && value <= 0x202e) ||
                            (value >= 0x2066 && value <= 0x2069);
  if (value < 0x20 || value == 0x7f) out += fmt::format("\\x{:02x}", value);
  else if ((value >= 0x80 && value <= 0x9f) || bidi_control) out += fmt::format("\\u{:04x}", value);
  else out += original;
}

struct Captured {
  bool finished = false;  // started, its output read to the end and its exit seen
  int exit_code = -1;
  std::string out;
  std::string err;      // the head of its standard error
  std::string failure;  // why it did not finish
  bool succeeded() const { return finished && exit_code == 0; }
};

constexpr std::size_t kStderrKept = 4096;

// Runs a program (argv, never a shell) in `cwd` and captures its standard
// output; `finished` stays false when it cannot be started or outlives `limit`.
Captured capture(platform::SpawnOptions spawn, platform::Deadline limit) {
  const std::string program = spawn.program;
  spawn.stdin_mode = platform::Stdio::Null;
  spawn.stdout_mode = platform::Stdio::Pipe;
  spawn.stderr_mode = platform::Stdio::Pipe;
  Captured result;
  try {
    platform::Child child = platform::Child::spawn(spawn);
    platform::ChildIoOptions io_options;
    io_options.stderr_cap = kStderrKept;
    platform::ChildIo io(child, std::move(io_options));
    for (;;) {
      const auto wake = io.read_stdout(result.out, limit);
      if (wake == platform::ChildIo::Wake::Data) continue;
      if (wake == platform::ChildIo::Wake::End) break;
      result.failure = i18n::t_args("ci_cmd.did_not_finish", {program});  // the child's group is killed on the way out
      return result;
    }
    if (io.wait_exit(limit) != platform::ChildIo::Wake::Exited) {
      result.failure = i18n::t_args("ci_cmd.did_not_exit", {program});
      return result;
    }
    io.finish_streams(platform::Deadline::after(std::chrono::seconds(1)));
    result.err = std::string(text::trim_ascii(io.stderr_bytes().text()));
    result.exit_code = child.exit_code().value_or(-1);
    result.finished = true;
  } catch (const std::exception& e) {
    result.failure = e.what();
  }
  return result;
}

std::optional<std::string> git_output(const fs::path& root, std::vector<std::string> args) {
  Captured run = capture(host::project_git(std::move(args), root), platform::Deadline::never());
  if (!run.succeeded()) return std::nullopt;
  return std::move(run.out);
}

// A path as it appears in messages: escaped, so it cannot break a line.
std::string shown(const fs::path& path) { return escape_for_terminal(path.native()); }

// A given root must be an existing directory; scanning a typo would report a
// clean workspace.
void require_directory(const fs::path& root) {
  std::error_code ec;
  const fs::file_status status = fs::status(root, ec);
  if (status.type() == fs::file_type::not_found)
    throw Error(i18n::t_args("ci_cmd.root_missing", {shown(root)}));
  if (ec) throw Error(i18n::t_args("ci_cmd.root_uninspectable", {shown(root)}), {ec.message()});
  if (!fs::is_directory(status)) throw Error(i18n::t_args("ci_cmd.root_not_dir", {shown(root)}));
}

// --changed-only runs as a pre-commit hook, which only ever runs inside a
// work tree: anywhere else the set-up is broken, and passing silently would
// hide it.
void require_work_tree(const fs::path& root) {
  const Captured run = capture(host::project_git({"rev-parse", "--is-inside-work-tree"}, root), platform::Deadline::never());
  if (!run.finished)
    throw Error(i18n::t_args("ci_cmd.git_failed", {shown(root)}), {run.failure});
  if (run.exit_code != 0 || text::trim_ascii(run.out) != "true") {
    std::vector<std::string> causes;
    const std::string_view first_line = std::string_view(run.err).substr(0, run.err.find('\n'));
    if (!first_line.empty()) causes.push_back(escape_for_terminal(first_line));
    throw Error(i18n::t_args("ci_cmd.not_work_tree", {shown(root)}), std::move(causes));
  }
}

// The staged names as git wrote them, bytes unchanged: a name that is not
// UTF-8 must still be found again in the index.
std::vector<fs::path> staged_files(const fs::path& root) {
  require_work_tree(root);
  auto names = git_output(root, {"-c", "core.quotePath=false", "diff", "--name-only", "-z", "--cached"});
  if (!names) names = git_output(root, {"-c", "core.quotePath=false", "ls-files", "-z"});
  if (!names) throw Error(i18n::t_args("ci_cmd.staged_unlisted", {shown(root)}));
  return sensitive_changes(*names, root);
}

// The path below the root, bytes unchanged (the whole path when it does not
// start with the root).
std::string relative_bytes(const fs::path& file, const fs::path& root) {
  const std::string& full = file.native();
  const std::string& prefix = root.native();
  if (prefix.empty() || full.compare(0, prefix.size(), prefix) != 0) return full;
  std::string rel = full.substr(prefix.size());
  while (!rel.empty() && rel.front() == '/') rel.erase(0, 1);
  return rel;
}

std::string with_forward_slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The staged blob, not the working tree: that is what the commit will hold.
// None for a name with no staged blob (a deletion is staged as a name too).
std::optional<std::string> staged_content(const fs::path& root, const std::string& git_name) {
  return git_output(root, {"show", ":0:" + git_name});
}

// The judgement of a proposed write (the one the hook and the MCP tools
// make): the floor first, on the file's name and where it really lies (it
// ignores the policy's exclusions), then every finding of the project's policy.
// A file the walk found lies where its path below the root says: every
// folder on the way was opened below its parent without following a link,
// and the file itself was read the same way.
void place_walked(governance::PlacedPath& placed, const std::string& rel, const governance::GovernedPlace& place) {
  placed.landing = governance::Landing::Inside;
  placed.relative.assign(rel);
  // The root joined to the name as `root / rel` joins them (the root is
  // absolute: a '/' goes between unless it ends in one), without splitting
  // either into names; the strings keep their memory from file to file.
  const std::string& root = place.root().native();
  placed.resolved.assign(root);
  if (!root.ends_with('/')) placed.resolved.push_back('/');
  placed.resolved.append(rel);
}

// The write call of one file: its path and content, and where it lies when
// the walk found it. A root that could not be made absolute, or one under
// /proc, is left to the full resolution. A worker fills one call for each of
// its files, so its strings keep their memory from one file to the next;
// every member the judgement reads is set here, the others are never written.
void fill_write_call(governance::ToolCall& call, const std::string& rel, std::string content,
                     const governance::GovernedPlace& place, bool walked) {
  call.kind = governance::ToolKind::Write;
  call.write.paths.resize(1);
  call.write.paths.front().assign(rel);
  call.write.content = std::move(content);
  const fs::path& root = place.root();
  if (walked && root.is_absolute() && !root.native().starts_with("/proc")) {
    if (!call.write.first_target_placed) call.write.first_target_placed.emplace();
    place_walked(*call.write.first_target_placed, rel, place);
  } else {
    call.write.first_target_placed.reset();
  }
}

// This program's own files in a project (the settings `tolvar init` writes,
// its state directory): their names are never a finding, though a secret
// pasted into one still is.
bool is_tolvar_own_file(std::string_view rel) {
  return rel == ".tolvarrc" || rel.starts_with(".tolvar/");
}

// Security findings stop a commit; the rest (style, hygiene, architecture
// advice) are reported and let it through: the same line every surface draws.
bool finding_blocks(std::string_view clause) { return governance::clause_blocks(clause); }

// Every finding of one write call, the blocking ones first.
std::vector<Decision> findings_of(const governance::ToolCall& call, const governance::GovernancePolicy& policy,
                                  const governance::GovernedPlace& place) {
  std::vector<Decision> findings = ci_findings(call, place, policy);
  std::stable_partition(findings.begin(), findings.end(),
                        [](const Decision& d) { return finding_blocks(d.clause); });
  return findings;
}

// Every finding of a file. The content's buffer is lent to the judgement
// and handed back, so a worker reads its next file into the same memory.
std::vector<Decision> judge_file(const std::string& rel, std::string& content,
                                 const governance::GovernancePolicy& policy, const governance::GovernedPlace& place,
                                 bool walked) {
  if (is_tolvar_own_file(rel)) {
    std::vector<Decision> findings;
    Decision secret = governance::detect_secrets(rel, content);
    if (secret.fired) findings.push_back(std::move(secret));
    return findings;
  }
  thread_local governance::ToolCall call;
  fill_write_call(call, rel, std::move(content), place, walked);
  std::vector<Decision> findings = findings_of(call, policy, place);
  content = std::move(call.write.content);
  return findings;
}

// A file of the walk, opened below its folder's descriptor without
// following a link and read only when it is a regular file within the bound
// (whether what it read is text is for the caller to ask, under its pin).
// A file that could not be read, or holds no text, is named in the report:
// what was not judged is never counted as clean. One that is no longer a
// regular file when opened (replaced since the listing) is left out, as the
// walk leaves out every other kind.
enum class FileRead { Read, Gone, Unreadable, NotText, TooLarge };
FileRead read_walked_file(const WalkedFile& file, std::string& out) {
  const platform::UniqueFd fd(
      ::openat(file.dir_fd, file.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return errno == ENOENT || errno == ELOOP ? FileRead::Gone : FileRead::Unreadable;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return FileRead::Unreadable;
  if (!S_ISREG(st.st_mode)) return FileRead::Gone;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxScannedBytes) return FileRead::TooLarge;
  // One byte past the bound tells a file that grew since fstat.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      if (out.size() > kMaxScannedBytes) return FileRead::TooLarge;
      out.resize(std::min(out.size() * 2, kMaxScannedBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return FileRead::Unreadable;
    }
    have += static_cast<std::size_t>(n);
    // A regular file reads short only at its end: no further call to see it.
    if (have < out.size()) break;
  }
  if (have > kMaxScannedBytes) return FileRead::TooLarge;
  out.resize(have);
  return FileRead::Read;
}

// A whole-tree scan allocates and frees buffers of up to megabytes (a file's
// text, its lowered copy, its filter) on a dozen threads at once. By default
// the C library maps each such buffer afresh and unmaps it when freed, grows
// each thread's heap a few pages at a time and hands freed memory back: every
// one of those calls takes the process's single lock on its memory map, so
// the workers queue on it, and the pages handed back fault in again on the
// next file. `ci` is the whole life of its process, so from here on memory
// stays with the heap that had it and heaps grow in large steps.
void keep_memory_for_the_walk() {
#if defined(__GLIBC__)
  constexpr int kLargestHeapBuffer = 32 << 20;  // the C library's ceiling for this setting
  constexpr int kHeapGrowth = 16 << 20;         // address space only: pages are mapped when touched
  static_assert(kLargestHeapBuffer > static_cast<int>(kMaxScannedBytes));
  (void)mallopt(M_MMAP_THRESHOLD, kLargestHeapBuffer);
  (void)mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
  (void)mallopt(M_TOP_PAD, kHeapGrowth);
#endif
}

// Why a file was not judged, for its report line; none for a file read.
std::optional<std::string> not_scanned_reason(FileRead read) {
  switch (read) {
    case FileRead::TooLarge: return i18n::t_args("ci_cmd.too_large", {std::to_string(kMaxScannedBytes >> 20)});
    case FileRead::NotText: return std::string(i18n::t("ci_cmd.not_text"));
    case FileRead::Unreadable: return std::string(i18n::t("ci_cmd.unreadable"));
    case FileRead::Read:
    case FileRead::Gone: break;
  }
  return std::nullopt;
}

bool walks_into(std::string_view name) {
  if (one_of(name, kSkippedDirs)) return false;
  return name.empty() || name.front() != '.' || one_of(name, kWalkedDotDirs);
}

fs::path resolve_root(const CiOptions& options) {
  if (options.project_root) {
    require_directory(*options.project_root);
    return *options.project_root;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return ec ? fs::path(".") : cwd;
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
  platform::SpawnOptions npm;
  npm.program = platform::resolve_program("npm");
  // Its request log tells an answer that asked the advisory database from
  // one that fetched nothing (npm offline, no registry): the same reading as
  // the gate's scan, bounded and not retried.
  npm.args = {"audit", "--json", "--loglevel", "http", "--fetch-retries", "0", "--fetch-timeout", "30000"};
  std::optional<host::OwnNpmRun> own;
  try {
    own.emplace(root, npm);
  } catch (const std::exception&) {
    return;  // no folder of its own: no audit rather than one that reads the project's settings
  }
  if (own->project_npmrc_ignored()) out << "NOTE   QK-SEC-016  .npmrc  " << i18n::t("ci_cmd.npmrc_ignored") << "\n";
  const Captured run = capture(std::move(npm), platform::Deadline::after(kNpmAuditLimit));
  // npm missing, failing to start or hanging: no dependency line. Its exit
  // status is not looked at: npm fails when it finds vulnerabilities.
  if (!run.finished) return;
  // Findings are npm's word; an answer without any is a clean audit only as
  // the gate's scan reads it (npm counted no dependency, or its request log
  // shows the advisories fetched), else it is named as not checked.
  const auto not_checked = [&] {
    const records::ScanResult read = agent::verify::read_npm_audit(run.out, run.err);
    if (read.status == records::ScanStatus::Clean || read.status == records::ScanStatus::Findings) return;
    out << "NOTE   QK-SEC-016  package-lock.json  " << i18n::t_args("ci_cmd.npm_not_checked", {read.detail}) << "\n";
  };
  const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
  if (report.is_discarded()) return not_checked();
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
    out << "BLOCK  QK-SEC-016  package.json  "
        << i18n::t_args("ci_cmd.npm_block", {std::to_string(critical), std::to_string(high)}) << "\n";
  } else if (moderate + low > 0) {
    out << "WARN   QK-SEC-016  " << i18n::t_args("ci_cmd.npm_warn", {std::to_string(moderate + low)}) << "\n";
  } else {
    not_checked();
  }
}

}  // namespace

bool has_source_extension(std::string_view file_name) {
  const std::string_view ext = extension_of_name(file_name);
  return !ext.empty() && one_of(ext, kSourceExtensions);
}

// The file types `ci` reads: its source files, and every type the hook's
// secret check reads (YAML, properties, INI, TOML, XML, `.env*` ...).
bool scanned_file_type(std::string_view file_name) {
  return has_source_extension(file_name) || governance::is_secret_checked_file(file_name);
}

bool check_sensitive_path(std::string_view path) {
  std::string folded = text::to_lower_ascii(path);
  for (char& c : folded)
    if (c == '\\') c = '/';
  const std::string_view name = name_after_last_slash(folded);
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
    if (!name.empty() &&
        (scanned_file_type(name_after_last_slash(name)) || check_sensitive_path(text::decode_utf8_lossy(name))))
      out.push_back(root / fs::path(std::string(name)));
    pos = end + 1;
  }
  return out;
}

void collect_source_files(const fs::path& directory, std::vector<fs::path>& out) {
  // Entries in byte order of their names, so the list (and the report) is
  // the same on every file system.
  std::vector<std::pair<fs::path, fs::file_status>> entries;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code st_ec;
    const fs::file_status status = it->symlink_status(st_ec);
    if (!st_ec && !fs::is_symlink(status)) entries.emplace_back(it->path(), status);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first.filename().native() < b.first.filename().native(); });
  for (const auto& [path, status] : entries) {
    const std::string name = path.filename().native();
    if (fs::is_directory(status)) {
      if (!walks_into(name)) continue;
      collect_source_files(path, out);
    } else if (fs::is_regular_file(status) &&
               (scanned_file_type(name) || check_sensitive_path(text::decode_utf8_lossy(path.native())))) {
      out.push_back(path);
    }
  }
}

std::string escape_for_terminal(std::string_view bytes) {
  // Most names and messages are plain printable ASCII, which is kept as it is.
  const bool plain = std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; });
  if (plain) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    utf8proc_int32_t code_point = -1;
    const auto* start = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + pos);
    const utf8proc_ssize_t length =
        utf8proc_iterate(start, static_cast<utf8proc_ssize_t>(bytes.size() - pos), &code_point);
    if (length <= 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[pos]));
      ++pos;
      continue;
    }
    append_escaped(out, static_cast<char32_t>(code_point), bytes.substr(pos, static_cast<std::size_t>(length)));
    pos += static_cast<std::size_t>(length);
  }
  return out;
}

std::string_view first_sentence(std::string_view message) {
  bool quoted = false;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '`') quoted = !quoted;
    if (c != '.' || quoted) continue;
    if (i + 1 == message.size() || is_ascii_space(message[i + 1])) return message.substr(0, i);
  }
  return message;
}

std::vector<Decision> ci_findings(const governance::ToolCall& call, const governance::GovernedPlace& place,
                                  const governance::GovernancePolicy& policy) {
  std::vector<Decision> findings;
  if (call.kind != governance::ToolKind::Write || call.unreadable) {
    Decision decision = governance::judge_tool_call(call, &place, policy, governance::RuleScope::AllFindings);
    if (decision.fired) findings.push_back(std::move(decision));
    return findings;
  }
  // The floor and the table read this one buffer, so they share one scan of it.
  const governance::SharedScan scan(call.write.content);
  const governance::CheckBound in_force(platform::Deadline::after(governance::kCheckBound));
  try {
    findings = governance::judge_write_findings(call.write, place, policy);
  } catch (const governance::CheckDidNotFinish&) {
  }
  // Looked at after the judgement: a check that swallowed the throw gave a
  // verdict it never finished.
  if (in_force.passed())
    return {governance::unfinished_check(governance::ToolKind::Write,
                                         governance::unfinished_reason(governance::kCheckBound))};
  return findings;
}

Decision ci_verdict(const governance::ToolCall& call, const governance::GovernedPlace& place,
                    const governance::GovernancePolicy& policy) {
  std::vector<Decision> findings = ci_findings(call, place, policy);
  return findings.empty() ? Decision::pass() : std::move(findings.front());
}

int run_ci(const CiOptions& options, std::ostream& out, std::ostream& err) {
  // The message catalog is parsed on its first use, which would come after
  // the scan, on this thread alone: parsed beside the scan it costs no time.
  const std::jthread catalog_parse([] {
    try {
      (void)i18n::t("ci_cmd.summary");
    } catch (...) {
      // The report's own lookup meets the same failure and reports it.
    }
  });
  const fs::path root = resolve_root(options);
  const governance::GovernancePolicy policy = governance::load_governance_policy(root, err);
  std::error_code cwd_error;
  const fs::path absolute_root = fs::absolute(root, cwd_error);
  const governance::GovernedPlace place =
      governance::GovernedPlace::at(cwd_error ? root : absolute_root, cwd_error ? root : absolute_root, std::nullopt);

  // What each file holds for the report: its finding lines are put
  // together by the worker that judged it, so the main thread after the
  // walk only orders the files and joins their lines.
  struct FileReport {
    std::string key;  // its path below the root, raw bytes, as a walk key (to_walk_key)
    std::string lines;  // the file's finding lines, as printed
    bool blocked = false;
    FileRead read = FileRead::Read;  // any other state is named as not scanned
  };
  // The reports, in lists of no order; `ordered` is the report's order.
  std::vector<std::vector<FileReport>> reports_of;
  std::vector<FileReport*> ordered;
  std::uint64_t file_count = 0;
  // A file's report: its key, and the lines of its findings, which name it
  // by its path ('/' between names, as the key holds it until they are made).
  const auto judged = [&](std::string raw_rel, std::string& content, bool walked) {
    FileReport report{with_forward_slashes(std::move(raw_rel)), {}, false, FileRead::Read};
    const std::string& rel = report.key;
    // A well-formed name (nearly every one) is judged as it is, not copied.
    std::string decoded;
    const std::string& name = text::is_valid_utf8(rel) ? rel : (decoded = text::decode_utf8_lossy(rel));
    const std::vector<Decision> findings = judge_file(name, content, policy, place, walked);
    if (!findings.empty()) {
      const std::string shown_rel = escape_for_terminal(rel);
      for (const Decision& decision : findings) {
        const bool blocks = finding_blocks(decision.clause);
        report.blocked = report.blocked || blocks;
        report.lines.append(blocks ? "BLOCK  " : "WARN   ").append(decision.clause).append("  ").append(shown_rel);
        report.lines.append("  ").append(escape_for_terminal(first_sentence(decision.message))).append("\n");
      }
    }
    to_walk_key(report.key);
    return report;
  };
  // The report of a file that was not judged: its key alone.
  const auto unjudged = [](std::string raw_rel, FileRead read) {
    FileReport report{with_forward_slashes(std::move(raw_rel)), {}, false, read};
    to_walk_key(report.key);
    return report;
  };

  if (options.changed_only) {
    const std::vector<fs::path> files = staged_files(root);
    file_count = files.size();
    std::vector<FileReport>& reports = reports_of.emplace_back(files.size());
    platform::parallel_for(files.size(), platform::worker_count(files.size()), [&](std::size_t i) {
      const std::string raw_rel = relative_bytes(files[i], root);
      std::optional<std::string> content = staged_content(root, raw_rel);
      if (!content) return;
      if (text::is_valid_utf8(*content)) reports[i] = judged(raw_rel, *content, false);
      else reports[i] = unjudged(raw_rel, FileRead::NotText);
    });
    for (FileReport& report : reports) ordered.push_back(&report);
  } else {
    // Files are judged while the walk goes on, each read once; the report is
    // put in the walk's order afterwards, so it is the same on any machine.
    // A whole tree is many texts for every pattern: each is compiled to
    // machine code at once rather than interpreted on the first few hundred.
    Regex::expect_many_subjects();
    keep_memory_for_the_walk();
    const std::string root_text = root.native();
    WalkRules rules;
    rules.walk_folder = walks_into;
    rules.choose_file = [&](std::string_view name, std::string_view rel) {
      if (scanned_file_type(name)) return true;
      std::string full = root_text;
      if (!full.empty() && full.back() != '/') full.push_back('/');
      full.append(rel);
      return check_sensitive_path(text::decode_utf8_lossy(full));
    };
    // Each worker keeps its own files' reports, so none waits on a lock that
    // another worker was stopped holding.
    const std::size_t workers = platform::worker_count(256);
    reports_of.resize(workers);
    // Each worker puts its own reports in walk order once it has judged its
    // last file, while others still judge theirs: after the walk the lists
    // are only merged.
    rules.worker_done = [&](std::size_t worker) {
      std::vector<FileReport>& list = reports_of[worker];
      std::sort(list.begin(), list.end(), [](const FileReport& a, const FileReport& b) { return a.key < b.key; });
    };
    std::atomic<std::uint64_t> walked_files{0};
    walk_tree_in_parallel(root, workers, rules, [&](const WalkedFile& file) {
      walked_files.fetch_add(1, std::memory_order_relaxed);
      // Each worker reads every file into one buffer of its own; one that a
      // large file made large is let go rather than kept for the whole walk.
      thread_local std::string content;
      FileRead read = read_walked_file(file, content);
      FileReport report;
      {
        // Whether the text is ASCII, and else well-formed UTF-8, is found
        // here once and pinned for the checks that ask it again (the
        // judgement lends the buffer on unchanged); ASCII needs no UTF-8 check.
        const governance::detail::PinnedText pinned(content);
        if (read == FileRead::Read && !governance::detail::is_ascii(content) &&
            !governance::detail::is_well_formed_utf8(content))
          read = FileRead::NotText;
        report = read == FileRead::Read ? judged(std::string(file.rel), content, true)
                                        : unjudged(std::string(file.rel), read);
      }
      if (content.capacity() > kKeptReadBuffer) content = std::string();
      report.read = read;
      // Only the files with something to say are kept for the report.
      if ((read == FileRead::Read || read == FileRead::Gone) && report.lines.empty()) return;
      reports_of[file.worker].push_back(std::move(report));
    });
    file_count = walked_files.load();
    std::size_t kept = 0;
    for (const std::vector<FileReport>& list : reports_of) kept += list.size();
    ordered = merge_sorted_lists(reports_of, [](FileReport& report) -> std::string& { return report.key; },
                                 spread_over_threads(kept) ? platform::worker_count(reports_of.size()) : 1);
  }

  Counters counters;
  counters.files = file_count;
  // The file lines are put together first and written at once: a stream
  // call per piece costs more than the lines themselves. A long report is put
  // together in parts, each on a thread of its own, written in order.
  const std::size_t parts = spread_over_threads(ordered.size()) ? platform::worker_count(ordered.size()) : 1;
  std::vector<std::string> lines_of(parts);
  std::vector<std::uint64_t> blocked_of(parts, 0);
  platform::parallel_for(parts, parts, [&](std::size_t part) {
    const std::size_t begin = ordered.size() * part / parts;
    const std::size_t end = ordered.size() * (part + 1) / parts;
    std::string& lines = lines_of[part];
    std::size_t size = 0;
    for (std::size_t i = begin; i < end; ++i) size += ordered[i]->lines.size();
    lines.reserve(size);
    for (std::size_t i = begin; i < end; ++i) {
      const FileReport& report = *ordered[i];
      if (const std::optional<std::string> reason = not_scanned_reason(report.read)) {
        std::string rel = report.key;
        from_walk_key(rel);
        lines.append("SKIP   ").append(escape_for_terminal(rel)).append("  ").append(*reason).append("\n");
        continue;
      }
      lines.append(report.lines);
      if (report.blocked) ++blocked_of[part];
    }
  });
  for (const std::uint64_t blocked : blocked_of) {
    counters.blocked += blocked;
    counters.violations += blocked;
  }
  // Every report holds strings of its own: they are freed on a thread per
  // list, not one after another on this one.
  const std::size_t freeing = spread_over_threads(ordered.size()) ? platform::worker_count(reports_of.size()) : 1;
  ordered.clear();
  platform::parallel_for(reports_of.size(), freeing, [&](std::size_t i) { std::vector<FileReport>().swap(reports_of[i]); });
  for (const std::string& lines : lines_of) out << lines;

  if (!options.changed_only) audit_dependencies(root, counters, out);

  out << "\n"
      << i18n::t_args("ci_cmd.summary", {std::to_string(counters.files), std::to_string(counters.blocked),
                                         std::to_string(counters.violations)})
      << "\n";
  out.flush();
  return counters.blocked == 0 || options.report_only ? 0 : 1;
}

}  // namespace tolvar::app::commands
