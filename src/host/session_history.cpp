#include "host/session_history.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/log.hpp"
#include "host/project_git.hpp"
#include "platform/collected_run.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tolvar_host::floor";
// How long one of the git calls that record or set back the refs may take.
constexpr auto kGitDeadline = std::chrono::seconds(60);

bool is_hex_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

bool is_plain_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Moves `from` to `to` unless something is there already (objects are
// named by their content: the one there is the same object). False when
// it could not be kept.
bool move_if_absent(const fs::path& from, const fs::path& to) {
  if (!is_plain_file(from)) return true;  // a link the tree made is never followed into the store
  if (::link(from.c_str(), to.c_str()) != 0 && errno != EEXIST) {
    log::info(kLogTarget, "cannot keep " + from.string() + ": " + std::strerror(errno));
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

// The names in a folder, sorted; nothing when it is not a plain folder.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  if (!is_plain_folder(folder)) return names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Moves the loose objects and the packs of the session store into the
// repository's own. A pack's index goes last, so git never finds an index
// without its pack. False when anything could not be moved: the store must
// then stay, named as an alternate.
bool keep_session_objects(const fs::path& session, const fs::path& objects) {
  bool kept = true;
  for (const std::string& name : folder_names(session)) {
    if (name.size() != 2 || !is_hex_name(name)) continue;
    std::error_code ec;
    fs::create_directory(objects / name, ec);
    for (const std::string& object : folder_names(session / name))
      if (is_hex_name(object)) kept = move_if_absent(session / name / object, objects / name / object) && kept;
  }
  const std::vector<std::string> packs = folder_names(session / "pack");
  if (packs.empty()) return kept;
  std::error_code ec;
  fs::create_directory(objects / "pack", ec);
  for (const bool index : {false, true})
    for (const std::string& pack : packs)
      if (pack.starts_with("pack-") && pack.ends_with(".idx") == index)
        kept = move_if_absent(session / "pack" / pack, objects / "pack" / pack) && kept;
  return kept;
}

// The lines of the repository's alternates file but ours.
std::string alternates_without_session(const std::string& text) {
  std::string kept;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    if (line != kSessionObjects) kept.append(line).append("\n");
    at = end + 1;
  }
  return kept;
}

std::string read_small_file(const fs::path& path) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string text;
  if (!fd) return text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Writes `text` in place of `path` (or removes it when empty), whole or not at all.
bool replace_small_file(const fs::path& path, const std::string& text) {
  if (text.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  const fs::path temporary = path.string() + ".tolvar-new";
  {
    const platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

// Puts a session store that is left over (tolvar ended during a session)
// or no longer needed back into the repository's own.
void fold_session_objects(const fs::path& objects) {
  const fs::path session = objects / kSessionObjects;
  if (!is_plain_folder(session)) return;
  if (!keep_session_objects(session, objects)) return;
  const fs::path alternates = objects / "info" / "alternates";
  const std::string before = read_small_file(alternates);
  // Only once nothing can be reached through it alone.
  if (!replace_small_file(alternates, alternates_without_session(before))) return;
  std::error_code ec;
  fs::remove_all(session, ec);
  if (ec) log::debug(kLogTarget, "cannot remove " + session.string() + ": " + ec.message());
}

// Runs tolvar's git in the project; its output, or nothing when it failed.
std::optional<std::string> git_output(const fs::path& root, std::vector<std::string> args) {
  platform::SpawnOptions options = project_git(std::move(args), root);
  try {
    platform::CollectedRun run = platform::run_collected(std::move(options), platform::Deadline::after(kGitDeadline));
    if (run.end == platform::CollectedRun::End::Exited && run.exit_code == 0) return std::move(run.out);
    log::debug(kLogTarget, "git in " + root.string() + " failed: " + run.err);
  } catch (const std::exception& e) {
    log::debug(kLogTarget, std::string("git could not start: ") + e.what());
  }
  return std::nullopt;
}

// Every ref by name, with the object it names; git lists a ref that points
// at a missing object like any other.
std::map<std::string, std::string> listed_refs(const fs::path& root) {
  std::map<std::string, std::string> refs;
  const std::optional<std::string> out = git_output(root, {"for-each-ref", "--format=%(objectname) %(refname)"});
  if (!out) return refs;
  std::size_t at = 0;
  while (at < out->size()) {
    const std::size_t end = std::min(out->find('\n', at), out->size());
    const std::string line = out->substr(at, end - at);
    if (const std::size_t space = line.find(' '); space != std::string::npos)
      refs[line.substr(space + 1)] = line.substr(0, space);
    at = end + 1;
  }
  return refs;
}

bool is_object_name(const std::string& text) { return text.size() >= 40 && is_hex_name(text); }

bool is_branch_or_tag(const std::string& ref) { return ref.starts_with("refs/heads/") || ref.starts_with("refs/tags/"); }

class SessionHistory {
 public:
  static std::shared_ptr<SessionHistory> make(const fs::path& root) {
    if (!is_plain_folder(root / ".git") || !is_plain_folder(root / ".git" / "objects")) return nullptr;
    const fs::path objects = root / ".git" / "objects";
    fold_session_objects(objects);
    auto made = std::shared_ptr<SessionHistory>(new SessionHistory(root));
    for (auto& [ref, object] : listed_refs(root))
      if (is_branch_or_tag(ref) && is_object_name(object)) made->refs_.emplace(ref, object);
    made->head_ = read_small_file(root / ".git" / "HEAD");
    const fs::path session = objects / kSessionObjects;
    std::error_code ec;
    for (const fs::path& folder : {session, session / "info", session / "pack", session / kOriginalObjects})
      if (!fs::create_directory(folder, ec) && ec) return nullptr;  // the destructor takes back what was made
    fs::create_directory(objects / "info", ec);
    const fs::path alternates = objects / "info" / "alternates";
    std::string named = alternates_without_session(read_small_file(alternates));
    named.append(kSessionObjects).append("\n");
    if (!replace_small_file(session / "info" / "alternates", std::string(kOriginalObjects) + "\n") ||
        !replace_small_file(alternates, named))
      return nullptr;
    return made;
  }

  ~SessionHistory() {
    fold_session_objects(root_ / ".git" / "objects");
    set_back_refs();
  }
  SessionHistory(const SessionHistory&) = delete;
  SessionHistory& operator=(const SessionHistory&) = delete;

 private:
  explicit SessionHistory(fs::path root) : root_(std::move(root)) {}

  // Every branch and tag that was there and is gone or broken now points
  // where it did; moved ones are left where the session moved them (their
  // history is still in the store).
  void set_back_refs() {
    const fs::path head = root_ / ".git" / "HEAD";
    if (!head_.empty() && !is_plain_file(head) && replace_small_file(head, head_))
      log::info(kLogTarget, "set back .git/HEAD, which a session removed");
    if (refs_.empty()) return;
    const std::map<std::string, std::string> now = listed_refs(root_);
    std::string updates;
    for (const auto& [ref, object] : refs_) {
      const auto found = now.find(ref);
      // Where it was, or moved to an object that exists: left as it is. An
      // object that was there before is still in the read-only original.
      if (found != now.end() && (found->second == object || object_exists(found->second))) continue;
      updates += "update " + ref + " " + object + "\n";
      log::info(kLogTarget, "set back " + ref + " to " + object + ", which a session removed or broke");
    }
    if (!updates.empty()) write_refs(updates);
  }

  bool object_exists(const std::string& object) const {
    return is_object_name(object) && git_output(root_, {"cat-file", "-e", object}).has_value();
  }

  void write_refs(const std::string& updates) {
    platform::SpawnOptions options = project_git({"update-ref", "--no-deref", "--stdin"}, root_);
    options.stdin_mode = platform::Stdio::Pipe;
    options.stdout_mode = platform::Stdio::Null;
    options.stderr_mode = platform::Stdio::Null;
    try {
      platform::Child child = platform::Child::spawn(options);
      const bool sent = !platform::write_all(child.stdin_pipe().get(), updates);
      child.stdin_pipe().reset();
      const int code = child.wait();
      if (!sent || code != 0) log::debug(kLogTarget, "git update-ref failed in " + root_.string());
    } catch (const std::exception& e) {
      log::debug(kLogTarget, std::string("git could not start: ") + e.what());
    }
  }

  fs::path root_;
  std::map<std::string, std::string> refs_;
  std::string head_;
};

// The session histories in use, by repository: one per repository, shared
// by every session on it.
struct SessionHistoryRegistry {
  std::mutex lock;
  std::map<fs::path, std::weak_ptr<SessionHistory>> by_root;
};

}  // namespace

std::shared_ptr<const void> hold_session_history(const fs::path& root) {
  static SessionHistoryRegistry registry;
  std::lock_guard guard(registry.lock);
  std::shared_ptr<SessionHistory> held = registry.by_root[root].lock();
  if (held) return held;
  held = SessionHistory::make(root);
  registry.by_root[root] = held;
  return held;
}

bool has_session_objects(const fs::path& root) {
  const fs::path original = root / ".git" / "objects" / kSessionObjects / kOriginalObjects;
  for (const fs::path& folder : {root / ".git", root / ".git" / "objects", original.parent_path(), original})
    if (!is_plain_folder(folder)) return false;
  return is_plain_file(original.parent_path() / "info" / "alternates");
}

}  // namespace tolvar::host
