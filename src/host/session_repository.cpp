#include "host/session_repository.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/env.hpp"
#include "core/log.hpp"
#include "host/floor_notices.hpp"
#include "host/session_git.hpp"
#include "host/session_history_store.hpp"
#include "host/session_record.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSessionLogTarget = "tolvar_host::git_session";

// A stable name for a project's folder: FNV-1a of the resolved root.
std::string project_key(const fs::path& root) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (const unsigned char c : root.string()) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string new_session_id() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  char text[48];
  std::snprintf(text, sizeof text, "%d-%llx", static_cast<int>(::getpid()),
                static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
  return text;
}

bool is_session_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The record's fields as JSON; the lock and folder are not part of it.
std::string record_text(const SessionRecord& record) {
  nlohmann::json j;
  j["root"] = record.root.string();
  j["id"] = record.id;
  j["reach"] = static_cast<int>(record.user.reach);
  j["git_dir"] = record.user.git_dir.string();
  j["common_dir"] = record.user.common_dir.string();
  j["head"] = record.head;
  j["index"] = {{"present", record.index.present},
                {"size", record.index.size},
                {"mtime_ns", record.index.mtime_ns},
                {"inode", record.index.inode}};
  return j.dump() + "\n";
}

bool read_record_into(SessionRecord& record) {
  std::string text;
  if (!read_whole_file(record.record_file(), text)) return false;
  try {
    const nlohmann::json j = nlohmann::json::parse(text);
    record.root = j.at("root").get<std::string>();
    record.id = j.at("id").get<std::string>();
    const int reach = j.at("reach").get<int>();
    if (reach < 0 || reach > 2) return false;
    record.user.reach = static_cast<UserGitDirs::Reach>(reach);
    record.user.git_dir = j.at("git_dir").get<std::string>();
    record.user.common_dir = j.at("common_dir").get<std::string>();
    record.head = j.at("head").get<std::string>();
    const nlohmann::json& index = j.at("index");
    record.index.present = index.at("present").get<bool>();
    record.index.size = index.at("size").get<std::uint64_t>();
    record.index.mtime_ns = index.at("mtime_ns").get<std::int64_t>();
    record.index.inode = index.at("inode").get<std::uint64_t>();
    return true;
  } catch (const std::exception& e) {
    log::debug(kSessionLogTarget, "unreadable session record " + record.record_file().string() + ": " + e.what());
    return false;
  }
}

// Copies `from` to `to` when it exists; false only when it exists and could not be copied.
bool copy_if_present(const fs::path& from, const fs::path& to) {
  std::string text;
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return true;
  return read_whole_file(from, text) && write_whole_file(to, text);
}

// Builds the session repository in `record.repo()` from the user's: HEAD,
// refs (packed), configuration, index, excludes, attributes, the shallow
// list, and an alternate that reads the user's objects.
bool build_repository(const SessionRecord& record, const std::string& refs) {
  const fs::path repo = record.repo();
  const fs::path common = record.user.common_dir;
  std::error_code ec;
  for (const fs::path& folder : {repo / "objects" / "info", repo / "objects" / "pack", repo / "refs" / "heads",
                                 repo / "refs" / "tags", repo / "hooks", repo / "info", record.user_objects()}) {
    fs::create_directories(folder, ec);
    if (ec) return false;
  }
  if (is_session_folder(common / "modules")) fs::create_directories(repo / "modules", ec);
  std::string config;
  if (!read_whole_file(common / "config", config)) config = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n";
  const std::string alternates = session_alternates(record);
  return write_whole_file(repo / "HEAD", record.head) && write_whole_file(repo / "packed-refs", refs) &&
         write_whole_file(repo / "config", config) && write_whole_file(record.config_copy(), config) &&
         write_whole_file(repo / "objects" / "info" / "alternates", alternates) &&
         copy_if_present(record.user.git_dir / "index", repo / "index") &&
         copy_if_present(common / "info" / "exclude", repo / "info" / "exclude") &&
         copy_if_present(common / "info" / "attributes", repo / "info" / "attributes") &&
         copy_if_present(common / "shallow", repo / "shallow") &&
         write_whole_file(record.dotgit(), "gitdir: " + repo.string() + "\n");
}

// Takes the lock of a session folder: the fd when nobody holds it.
platform::UniqueFd take_lock(const fs::path& file, bool create) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600));
  if (!fd) return fd;
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return platform::UniqueFd();
  }
  return fd;
}

void tell_report(const ImportReport& report) {
  for (const std::string& line : import_report_lines(report)) tell_floor_notice(line);
}

// The live session repositories of this process, for the imports after
// each turn; a repository is listed from its making to its end.
struct LiveSessions {
  std::mutex lock;
  std::vector<SessionRepository*> listed;
};
LiveSessions& live_sessions() {
  static LiveSessions live;
  return live;
}

// The work folder of a fold of an older tolvar's store, owned through the
// flock on the `lock` file in it: a start removes only the work folders
// whose lock it can take, so a live fold's folder is never touched and a
// killed one's goes, whatever became of its process id meanwhile.
constexpr std::string_view kFoldPrefix = "fold-";
constexpr std::string_view kFoldLock = "lock";

// Whether `fd` is still the file at `path` (not removed or replaced since it was opened).
bool names_fd(const fs::path& path, int fd) {
  struct stat at_path {}, held {};
  return ::lstat(path.c_str(), &at_path) == 0 && ::fstat(fd, &held) == 0 && at_path.st_dev == held.st_dev &&
         at_path.st_ino == held.st_ino;
}

// The lock of the work folder `folder`, taken: the fd while the folder is
// still there and nobody else holds it. A missing lock file is made, so a
// folder whose making was cut off before its lock can be taken too.
platform::UniqueFd take_fold_lock(const fs::path& folder) {
  const fs::path file = folder / kFoldLock;
  platform::UniqueFd fd = take_lock(file, true);
  if (fd && !names_fd(file, fd.get())) return platform::UniqueFd();
  return fd;
}

class FoldWork {
 public:
  // A new work folder in `sessions`, its lock held; nothing when none can be made.
  static std::optional<FoldWork> make(const fs::path& sessions) {
    std::error_code ec;
    fs::create_directories(sessions, ec);
    // Another start may take the lock of a folder just made, to remove it:
    // that folder is left to it and another one made.
    for (int attempt = 0; attempt < 3; ++attempt) {
      std::string pattern = (sessions / (std::string(kFoldPrefix) + "XXXXXX")).string();
      if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
      if (platform::UniqueFd lock = take_fold_lock(pattern)) return FoldWork(pattern, std::move(lock));
    }
    return std::nullopt;
  }
  FoldWork(FoldWork&&) noexcept = default;
  FoldWork& operator=(FoldWork&&) = delete;
  ~FoldWork() {
    // Unless the fold removed it already (and the name may be another's now).
    std::error_code ec;
    if (lock_ && names_fd(path_ / kFoldLock, lock_.get())) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  FoldWork(fs::path path, platform::UniqueFd lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  fs::path path_;
  platform::UniqueFd lock_;
};

// Removes the work folders of folds that ended before they finished (a
// kill in the middle): what they hold is a scratch copy of objects the fold
// redoes.
void remove_ended_folds(const fs::path& sessions) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(sessions, ec))
    if (entry.path().filename().string().starts_with(kFoldPrefix) && !entry.is_symlink(ec) && entry.is_directory(ec))
      folders.push_back(entry.path());
  for (const fs::path& folder : folders)
    if (const platform::UniqueFd lock = take_fold_lock(folder)) fs::remove_all(folder, ec);
}

}  // namespace

bool write_record(const SessionRecord& record) { return write_whole_file(record.record_file(), record_text(record)); }

std::optional<fs::path> session_folder_for(const fs::path& root) {
  const std::optional<std::string> home = env::get("HOME");
  if (!home || home->empty() || !fs::path(*home).is_absolute()) return std::nullopt;
  return fs::path(*home) / ".tolvar" / "git-sessions" / project_key(root);
}

SessionRecord::IndexMark index_mark(const fs::path& index) {
  SessionRecord::IndexMark mark;
  struct stat info {};
  if (::stat(index.c_str(), &info) != 0) return mark;
  mark.present = true;
  mark.size = static_cast<std::uint64_t>(info.st_size);
  mark.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  mark.inode = static_cast<std::uint64_t>(info.st_ino);
  return mark;
}

std::string session_alternates(const SessionRecord& record) {
  return record.user_objects().string() + "\n" + (record.user.common_dir / "objects").string() + "\n";
}

void remove_session_folder(const SessionRecord& record) {
  ::unlink(record.record_file().c_str());
  std::error_code ec;
  fs::remove_all(record.repo(), ec);
  if (ec) log::debug(kSessionLogTarget, "cannot remove " + record.repo().string() + ": " + ec.message());
  for (const fs::path& file :
       {record.start_refs(), record.config_copy(), record.dotgit(), record.folder / "objects.list", record.lock_file()})
    ::unlink(file.c_str());
  ::rmdir(record.folder.c_str());
  ::rmdir(record.folder.parent_path().c_str());  // refused while another session is there
}

SessionRepository::SessionRepository(std::unique_ptr<SessionRecord> record)
    : record_(std::move(record)), repo_(record_->repo()) {
  LiveSessions& live = live_sessions();
  std::lock_guard guard(live.lock);
  live.listed.push_back(this);
}

SessionRepository::~SessionRepository() {
  LiveSessions& live = live_sessions();
  std::lock_guard guard(live.lock);
  std::erase(live.listed, this);
}

const fs::path& SessionRepository::path() const { return repo_; }

const UserGitDirs& SessionRepository::user() const { return record_->user; }

// The work tree of the submodule whose git dir is `git_dir`, when it lies in
// the project at `root` and reaches that git dir through its `.git` file.
static std::optional<fs::path> module_work_tree(const fs::path& root, const fs::path& git_dir) {
  const SessionGitRun worktree = session_git(root, {"config", "--file", (git_dir / "config").string(), "core.worktree"});
  std::string text = worktree.out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!worktree.ok || text.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path tree = fs::canonical(fs::path(text).is_absolute() ? fs::path(text) : git_dir / text, ec);
  if (ec || !tree.string().starts_with(root.string() + "/")) return std::nullopt;
  const std::optional<UserGitDirs> found = find_user_git(tree);
  if (!found || found->reach != UserGitDirs::Reach::GitFile || fs::canonical(found->git_dir, ec) != git_dir)
    return std::nullopt;
  return tree;
}

std::unique_ptr<SessionRepository> SessionRepository::open(const fs::path& root) {
  // Held from before the folder is made: a way out that waits for every
  // session to end also waits for one being opened, and none is opened
  // once it has begun.
  const platform::UnwindOnEnding opening;
  return open_one(root, true);
}

std::unique_ptr<SessionRepository> SessionRepository::open_one(const fs::path& root, bool with_modules) {
  const std::optional<UserGitDirs> user = find_user_git(root);
  if (!user) return nullptr;
  const std::optional<fs::path> sessions = session_folder_for(root);
  if (!sessions) return nullptr;
  remove_ended_folds(*sessions);
  OldStoreReport old;
  if (has_old_session_store(user->common_dir)) {
    if (std::optional<FoldWork> work = FoldWork::make(*sessions))
      old = fold_old_session_store(root, user->common_dir, work->path());
    else
      log::info(kSessionLogTarget, "no work folder for folding the old session store in " + sessions->string());
  }
  if (old.fold == OldStoreFold::Folded)
    tell_floor_notice(i18n::t_args("git_session.old_store_folded", {old.store.string()}));
  else if (old.fold == OldStoreFold::Kept)
    tell_floor_notice(i18n::t_args("git_session.old_store_kept", {old.store.string(), old.detail}));
  for (const ImportReport& report : import_ended_sessions(root)) tell_report(report);

  auto record = std::make_unique<SessionRecord>();
  record->root = root;
  record->user = *user;
  record->id = new_session_id();
  record->folder = *sessions / record->id;
  std::error_code ec;
  fs::create_directories(record->folder, ec);
  if (ec) {
    log::info(kSessionLogTarget, "cannot make the session repository's folder " + record->folder.string() + ": " + ec.message());
    return nullptr;
  }
  record->lock = take_lock(record->lock_file(), true);
  const std::optional<std::string> refs =
      record->lock ? session_git(root, {"for-each-ref", "--format=%(objectname) %(refname)"}).text() : std::nullopt;
  bool made = refs.has_value();
  if (made) {
    made = read_whole_file(user->git_dir / "HEAD", record->head) && write_whole_file(record->start_refs(), *refs);
    record->index = index_mark(user->git_dir / "index");
    made = made && build_repository(*record, *refs) && write_record(*record);
  }
  if (!made) {
    log::info(kSessionLogTarget, "cannot make the session repository in " + record->folder.string());
    remove_session_folder(*record);
    return nullptr;
  }
  std::unique_ptr<SessionRepository> opened(new SessionRepository(std::move(record)));
  const fs::path modules = user->common_dir / "modules";
  if (!with_modules || !is_session_folder(modules)) return opened;
  std::error_code listing;
  for (const fs::directory_entry& entry : fs::directory_iterator(modules, listing)) {
    if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    // Its place in the session repository: a mount point either way.
    fs::create_directories(opened->repo_ / "modules" / name, ec);
    const fs::path git_dir = fs::canonical(entry.path(), ec);
    if (ec) continue;
    const std::optional<fs::path> tree = module_work_tree(root, git_dir);
    if (!tree) continue;
    if (std::unique_ptr<SessionRepository> module = open_one(*tree, false))
      opened->modules_.emplace_back(name, std::move(module));
  }
  return opened;
}

void SessionRepository::show_as_module(platform::ReadOnlyFloor& floor, const fs::path& at) const {
  const fs::path common = record_->user.common_dir;
  floor.paths.push_back({at, false, record_->repo()});
  floor.paths.push_back({at / "config", true});
  if (is_session_folder(common / "hooks")) floor.paths.push_back({at / "hooks", true, common / "hooks"});
  if (is_session_folder(common / "modules")) floor.paths.push_back({at / "modules", true, common / "modules"});
  floor.paths.push_back({record_->user_objects(), true, common / "objects"});
}

void SessionRepository::show_on(platform::ReadOnlyFloor& floor, bool landlock) const {
  const fs::path repo = record_->repo();
  const fs::path common = record_->user.common_dir;
  if (landlock) {
    floor.paths.push_back({repo, false});
    return;
  }
  // Where the session repository is seen, and its parts read-only there.
  fs::path shown = repo;
  if (record_->user.reach == UserGitDirs::Reach::Folder) {
    shown = record_->root / ".git";
    floor.paths.push_back({shown, false, repo});
  } else {
    floor.paths.push_back({repo, false});
    if (record_->user.reach == UserGitDirs::Reach::GitFile)
      floor.paths.push_back({record_->root / ".git", true, record_->dotgit()});
  }
  floor.paths.push_back({shown / "config", true});
  if (is_session_folder(common / "hooks")) floor.paths.push_back({shown / "hooks", true, common / "hooks"});
  if (is_session_folder(common / "modules")) {
    // Each submodule's git dir: its own session repository where it has
    // one, else the user's, read-only.
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(common / "modules", ec)) {
      if (entry.is_symlink(ec) || !entry.is_directory(ec)) continue;
      const std::string name = entry.path().filename().string();
      const auto module = std::find_if(modules_.begin(), modules_.end(), [&](const auto& m) { return m.first == name; });
      if (module != modules_.end())
        module->second->show_as_module(floor, shown / "modules" / name);
      else if (is_session_folder(repo / "modules" / name))
        floor.paths.push_back({shown / "modules" / name, true, entry.path()});
    }
  }
  floor.paths.push_back({record_->user_objects(), true, common / "objects"});
}

std::vector<std::pair<std::string, std::string>> SessionRepository::base_environment(bool landlock) const {
  std::vector<std::pair<std::string, std::string>> env = {{"GIT_INDEX_FILE", ""},
                                                          {"GIT_OBJECT_DIRECTORY", ""},
                                                          {"GIT_ALTERNATE_OBJECT_DIRECTORIES", ""},
                                                          {"GIT_COMMON_DIR", ""},
                                                          {"GIT_NAMESPACE", ""}};
  if (landlock || record_->user.reach == UserGitDirs::Reach::Environment) {
    env.emplace_back("GIT_DIR", record_->repo().string());
    env.emplace_back("GIT_WORK_TREE", record_->root.string());
  } else {
    env.emplace_back("GIT_DIR", "");
    env.emplace_back("GIT_WORK_TREE", "");
  }
  return env;
}

ImportReport SessionRepository::import_now() {
  std::lock_guard guard(mutex_);
  if (finished_) return {};
  // A submodule's commits first: the superproject's may name them.
  for (const auto& [name, module] : modules_) tell_report(module->import_now());
  return import_session(*record_, true);
}

void import_session_turns(const fs::path& root) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(root, ec);
  if (ec) return;
  LiveSessions& live = live_sessions();
  std::lock_guard guard(live.lock);
  for (SessionRepository* session : live.listed)
    if (session->root() == resolved) tell_report(session->import_now());
}

const fs::path& SessionRepository::root() const { return record_->root; }

ImportReport SessionRepository::finish() {
  std::lock_guard guard(mutex_);
  if (finished_) return {};
  finished_ = true;
  for (const auto& [name, module] : modules_) tell_report(module->finish());
  ImportReport report = import_session(*record_);
  if (report.status == ImportReport::Status::Imported || report.status == ImportReport::Status::NothingToImport)
    remove_session_folder(*record_);
  return report;
}

std::vector<ImportReport> import_ended_sessions(const fs::path& root) {
  std::vector<ImportReport> reports;
  const std::optional<fs::path> sessions = session_folder_for(root);
  if (!sessions || !is_session_folder(*sessions)) return reports;
  std::error_code ec;
  std::vector<fs::path> folders;
  // Only session folders ("<pid>-<time>"); never the shared view of the
  // user's objects, which a live floor may have a mount on.
  for (const fs::directory_entry& entry : fs::directory_iterator(*sessions, ec)) {
    const std::string name = entry.path().filename().string();
    const bool session_name = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) &&
                              name.find('-') != std::string::npos;
    if (session_name && entry.is_directory(ec) && !entry.is_symlink(ec)) folders.push_back(entry.path());
  }
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders) {
    SessionRecord record;
    record.folder = folder;
    // A live session's owner holds its lock: nothing of it is touched. A
    // folder without one is being made (or its making was cut off before
    // anything was in it): left alone too.
    record.lock = take_lock(record.lock_file(), false);
    if (!record.lock) continue;
    if (!read_record_into(record) || record.root != root) {
      // Never a session (a start killed before its record) or one whose
      // import was done before its folder was removed.
      if (!fs::exists(record.record_file())) remove_session_folder(record);
      continue;
    }
    ImportReport report = import_session(record);
    report.resumed = true;
    if (report.status == ImportReport::Status::Imported || report.status == ImportReport::Status::NothingToImport)
      remove_session_folder(record);
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace tolvar::host
