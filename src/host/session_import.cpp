// The import of a session repository into the user's repository, in steps
// that each leave it valid: the objects come first through `git fetch`
// (checked as fsckObjects checks them) onto refs of the session's own
// (refs/tolvar/<session>/...), then the user's refs move, each by a
// compare-and-swap and only as a fast-forward, then the session's own refs
// of what was imported go. Run again after a kill at any step, it finds
// what is done already and does the rest.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/env.hpp"
#include "core/log.hpp"
#include "host/fault_hook.hpp"
#include "host/project_git.hpp"
#include "host/session_git.hpp"
#include "host/session_record.hpp"
#include "i18n/catalog.hpp"
#include "platform/collected_run.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kImportLogTarget = "tolvar_host::git_session";
constexpr auto kGitDeadline = std::chrono::minutes(5);
// A test's fault hook: the process ends right after the named step.
constexpr const char* kImportStopAfter = "TOLVAR_IMPORT_STOP_AFTER";

std::string short_name(const std::string& object) { return object.substr(0, 12); }

// A word the shell takes as it is, whatever it holds.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool disk_full(const std::string& err) { return err.find("No space left on device") != std::string::npos; }

// The session's own name for one of its refs in the user's repository.
std::string kept_name(const std::string& id, const std::string& ref) {
  const std::string tail = ref.starts_with("refs/") ? ref.substr(5) : ref;
  return "refs/tolvar/" + id + "/" + tail;
}

// Puts back what git needs to open the session repository (a base may have
// removed its refs or HEAD) and the configuration it started with, so
// reading it runs nothing the session wrote.
void make_readable(const SessionRecord& record) {
  const fs::path repo = record.repo();
  std::error_code ec;
  for (const fs::path& folder :
       {repo / "refs" / "heads", repo / "refs" / "tags", repo / "objects" / "pack", repo / "objects" / "info"})
    fs::create_directories(folder, ec);
  std::string config;
  if (read_whole_file(record.config_copy(), config)) write_whole_file(repo / "config", config);
  // What would make git read another repository's refs or objects, or cut
  // the history short, is as it was made.
  for (const fs::path& planted : {repo / "commondir", repo / "gitdir", repo / "info" / "grafts"}) fs::remove_all(planted, ec);
  write_whole_file(repo / "objects" / "info" / "alternates", session_alternates(record));
  std::string shallow;
  if (read_whole_file(record.user.common_dir / "shallow", shallow)) {
    write_whole_file(repo / "shallow", shallow);
  } else {
    fs::remove_all(repo / "shallow", ec);
  }
  struct stat info {};
  if (::lstat((repo / "HEAD").c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fs::remove_all(repo / "HEAD", ec);
    write_whole_file(repo / "HEAD", record.head);
  }
}

std::string head_file(const fs::path& git_dir) {
  std::string text;
  read_whole_file(git_dir / "HEAD", text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The branch a HEAD file names; empty when detached.
std::string head_branch(const std::string& head) {
  constexpr std::string_view kRef = "ref: ";
  return head.starts_with(kRef) ? head.substr(kRef.size()) : std::string();
}

struct Change {
  std::string ref;
  std::string from;
  std::string to;
};

class Import {
 public:
  Import(SessionRecord& record, bool turn) : record_(record), turn_(turn) {
    report_.project = record.root;
    report_.session_repository = record.repo();
  }

  ImportReport run() {
    make_readable(record_);
    name_unreachable_commits();
    const std::vector<Change> changes = read_changes();
    if (report_.status != ImportReport::Status::NothingToImport) return report_;
    note_session_branch();
    if (changes.empty()) {
      if (turn_) take_as_start();
      return report_;
    }
    if (!fetch(changes)) return report_;
    stop_here_if_asked(kImportStopAfter, "fetch");
    move_refs(changes);
    stop_here_if_asked(kImportStopAfter, "refs");
    drop_imported_names();
    stop_here_if_asked(kImportStopAfter, "staging");
    take_index();
    stop_here_if_asked(kImportStopAfter, "index");
    report_.status = ImportReport::Status::Imported;
    if (turn_) take_as_start();
    return report_;
  }

 private:
  void fail(const SessionGitRun& run, ImportReport::Status otherwise) {
    report_.status = disk_full(run.err) ? ImportReport::Status::DiskFull : otherwise;
    report_.detail = run.err.substr(0, 400);
    while (!report_.detail.empty() && report_.detail.back() == '\n') report_.detail.pop_back();
    log::info(kImportLogTarget, "import of " + record_.repo().string() + " stopped: " + run.err);
  }

  // The objects in the session's own store (loose, and in its packs).
  std::vector<std::string> own_objects() const {
    std::vector<std::string> names;
    const fs::path objects = record_.repo() / "objects";
    std::error_code ec;
    for (const fs::directory_entry& folder : fs::directory_iterator(objects, ec)) {
      const std::string prefix = folder.path().filename().string();
      if (prefix.size() != 2 || !folder.is_directory(ec)) continue;
      for (const fs::directory_entry& file : fs::directory_iterator(folder.path(), ec)) {
        const std::string rest = file.path().filename().string();
        if (rest.size() >= 38 && rest.find('.') == std::string::npos) names.push_back(prefix + rest);
      }
    }
    for (const fs::directory_entry& file : fs::directory_iterator(objects / "pack", ec))
      if (file.path().extension() == ".idx") append_index_names(file.path(), names);
    return names;
  }

  // The object names of a version 2 pack index (20-byte names).
  static void append_index_names(const fs::path& index, std::vector<std::string>& names) {
    std::string bytes;
    if (!read_whole_file(index, bytes) || bytes.size() < 8 + 256 * 4) return;
    if (bytes.compare(0, 4, "\377tOc") != 0 || bytes[7] != 2) return;
    const auto* fanout = reinterpret_cast<const unsigned char*>(bytes.data() + 8 + 255 * 4);
    const std::size_t count = (std::size_t{fanout[0]} << 24) | (std::size_t{fanout[1]} << 16) |
                              (std::size_t{fanout[2]} << 8) | std::size_t{fanout[3]};
    const std::size_t start = 8 + 256 * 4;
    if (bytes.size() < start + count * 20) return;
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
      std::string name(40, '0');
      for (std::size_t b = 0; b < 20; ++b) {
        const auto byte = static_cast<unsigned char>(bytes[start + i * 20 + b]);
        name[b * 2] = kHex[byte >> 4];
        name[b * 2 + 1] = kHex[byte & 15];
      }
      names.push_back(std::move(name));
    }
  }

  // Commits the session made that no ref of its own reaches any more (the
  // base removed its refs, or moved a branch away) get a name in the
  // session repository, so they are imported and kept aside like any ref.
  void name_unreachable_commits() {
    const std::vector<std::string> objects = own_objects();
    if (objects.empty()) return;
    std::string list;
    for (const std::string& name : objects) list += name + "\n";
    const fs::path input = record_.folder / "objects.list";
    if (!write_whole_file(input, list)) return;
    const SessionGitRun typed =
        session_git(record_.root, on_session({"cat-file", "--batch-check=%(objecttype) %(objectname)"}), input);
    std::string commits;
    for (const auto& [name, type] : parse_type_lines(typed.out))
      if (type == "commit") commits += name + "\n";
    if (commits.empty() || !write_whole_file(input, commits)) {
      ::unlink(input.c_str());
      return;
    }
    const SessionGitRun walked =
        session_git(record_.root, on_session({"rev-list", "--parents", "--stdin", "--not", "--all"}), input);
    ::unlink(input.c_str());
    std::set<std::string> listed, parents;
    std::size_t at = 0;
    while (at < walked.out.size()) {
      const std::size_t end = std::min(walked.out.find('\n', at), walked.out.size());
      std::size_t field = at;
      bool first = true;
      while (field < end) {
        const std::size_t space = std::min(walked.out.find(' ', field), end);
        (first ? listed : parents).insert(walked.out.substr(field, space - field));
        first = false;
        field = space + 1;
      }
      at = end + 1;
    }
    for (const std::string& tip : listed)
      if (!parents.contains(tip)) session_git(record_.root, on_session({"update-ref", "refs/tolvar-unreachable/" + tip, tip}));
  }

  static std::map<std::string, std::string> parse_type_lines(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string line = text.substr(at, end - at);
      if (const std::size_t space = line.find(' '); space != std::string::npos)
        out[line.substr(space + 1)] = line.substr(0, space);
      at = end + 1;
    }
    return out;
  }

  std::vector<std::string> on_session(std::vector<std::string> args) const {
    // A submodule's configuration names its work tree relative to where its
    // git dir is in the project: given here, as it is there.
    args.insert(args.begin(), {"--git-dir=" + record_.repo().string(), "--work-tree=" + record_.root.string()});
    return args;
  }

  // What the session changed: every ref (but tolvar's own) whose object
  // differs from the start, and a detached HEAD that moved.
  std::vector<Change> read_changes() {
    std::string start_text;
    read_whole_file(record_.start_refs(), start_text);
    const std::map<std::string, std::string> start = parse_ref_lines(start_text);
    const SessionGitRun listed =
        session_git(record_.root, on_session({"for-each-ref", "--format=%(objectname) %(refname)"}));
    if (!listed.ok) {
      fail(listed, ImportReport::Status::Failed);
      return {};
    }
    const std::map<std::string, std::string> now = parse_ref_lines(listed.out);
    session_refs_ = listed.out;
    std::set<std::string> names;
    for (const auto& [ref, object] : start) names.insert(ref);
    for (const auto& [ref, object] : now) names.insert(ref);
    std::vector<Change> changes;
    for (const std::string& ref : names) {
      if (ref.starts_with("refs/tolvar/")) continue;
      const auto was = start.find(ref);
      const auto is = now.find(ref);
      Change change{ref, was == start.end() ? "" : was->second, is == now.end() ? "" : is->second};
      // A ref the session left where it was brings nothing, whatever became
      // of its object: only a moved ref is looked at, so a turn that moved
      // none starts no git process for its refs, and a removal told once is
      // not told again at every later turn.
      if (change.from == change.to) continue;
      // A ref whose object the session removed itself brings nothing: as if deleted.
      if (!change.to.empty() && !session_git(record_.root, on_session({"cat-file", "-e", change.to})).ok)
        change.to.clear();
      if (change.from != change.to) changes.push_back(std::move(change));
    }
    const std::string session_head = head_file(record_.repo());
    std::string start_head = record_.head;
    while (!start_head.empty() && start_head.back() == '\n') start_head.pop_back();
    if (head_branch(session_head).empty() && session_head != start_head && session_head.size() >= 40)
      changes.push_back({"HEAD", head_branch(start_head).empty() ? start_head : "", session_head});
    return changes;
  }

  void note_session_branch() {
    const std::string session = head_branch(head_file(record_.repo()));
    const std::string user = head_branch(head_file(record_.user.git_dir));
    if (!session.empty() && session != user) report_.session_branch = session;
  }

  // The session's objects into the user's repository, onto names of the
  // session's own: nothing the user has moves yet.
  bool fetch(const std::vector<Change>& changes) {
    std::vector<std::string> args = {"-c", "fetch.fsckObjects=true", "-c", "transfer.fsckObjects=true",
                                     "-c", "gc.auto=0", "-c", "maintenance.auto=false",
                                     "-c", "fetch.writeCommitGraph=false", "fetch", "--quiet", "--no-tags",
                                     // A submodule's configuration names its work tree relative to
                                     // its place in the project: the sending side is told where it is.
                                     "--upload-pack=git --work-tree=" + shell_quoted(record_.root.string()) + " upload-pack",
                                     "--no-write-fetch-head", "--no-recurse-submodules", record_.repo().string()};
    bool any = false;
    for (const Change& change : changes) {
      if (change.to.empty()) continue;
      args.push_back("+" + change.ref + ":" + kept_name(record_.id, change.ref));
      any = true;
    }
    if (!any) return true;
    const SessionGitRun run = session_git(record_.root, std::move(args));
    if (!run.ok) fail(run, ImportReport::Status::ObjectsRefused);
    return run.ok;
  }

  std::map<std::string, std::string> user_refs() const {
    return parse_ref_lines(
        session_git(record_.root, {"for-each-ref", "--format=%(objectname) %(refname)"}).text().value_or(""));
  }

  bool is_ancestor(const std::string& older, const std::string& newer) const {
    return session_git(record_.root, {"merge-base", "--is-ancestor", older, newer}).ok;
  }

  // Moves `ref` to `to` when it still points at `from` (all zeros: absent).
  bool swap(const std::string& ref, const std::string& to, const std::string& from) const {
    return session_git(record_.root, {"update-ref", "-m", "tolvar: session " + record_.id, ref, to, from}).ok;
  }

  void move_refs(const std::vector<Change>& changes) {
    const std::map<std::string, std::string> user = user_refs();
    for (const Change& change : changes) {
      RefOutcome outcome{RefOutcome::Kind::KeptAside, change.ref, change.from, change.to, kept_name(record_.id, change.ref)};
      if (change.to.empty()) {
        outcome.kind = RefOutcome::Kind::DeletedInSession;
        outcome.kept_at.clear();
        report_.refs.push_back(std::move(outcome));
        continue;
      }
      const auto found = user.find(change.ref);
      const std::string current = found == user.end() ? "" : found->second;
      const bool branch = change.ref.starts_with("refs/heads/");
      const bool tag = change.ref.starts_with("refs/tags/");
      if (current == change.to) {
        outcome.kind = RefOutcome::Kind::Imported;  // an import before this one got this far
      } else if (current.empty() && !change.from.empty() && change.ref != "HEAD") {
        // The user deleted it during the session: the deletion stands.
        outcome.kind = RefOutcome::Kind::DeletedByUser;
      } else if (current.empty() && change.from.empty() && (branch || tag)) {
        if (swap(change.ref, change.to, std::string(change.to.size(), '0'))) outcome.kind = RefOutcome::Kind::Imported;
      } else if (!current.empty() && branch && is_ancestor(current, change.to)) {
        if (swap(change.ref, change.to, current)) outcome.kind = RefOutcome::Kind::Imported;
        moved_from_[change.ref] = current;
      }
      // Otherwise (not a fast-forward, a branch the user deleted meanwhile,
      // a moved tag, any other ref) it stays under the session's name.
      if (outcome.kind == RefOutcome::Kind::Imported) outcome.kept_at.clear();
      report_.refs.push_back(std::move(outcome));
    }
  }

  void drop_imported_names() {
    for (const RefOutcome& outcome : report_.refs)
      if (outcome.kind == RefOutcome::Kind::Imported)
        session_git(record_.root, {"update-ref", "-d", kept_name(record_.id, outcome.ref)});
  }

  // Where the user's current branch moved with the session's commits, the
  // session's index (made for the same work tree) replaces the user's, if
  // the user's is as it was at the start; git's own lock file guards it.
  void take_index() {
    const std::string branch = head_branch(head_file(record_.user.git_dir));
    if (branch.empty() || head_branch(head_file(record_.repo())) != branch) return;
    const auto moved = std::find_if(report_.refs.begin(), report_.refs.end(), [&](const RefOutcome& o) {
      return o.kind == RefOutcome::Kind::Imported && o.ref == branch;
    });
    if (moved == report_.refs.end()) return;
    const fs::path index = record_.user.git_dir / "index";
    std::string session_index, user_index;
    if (!read_whole_file(record_.repo() / "index", session_index)) return;
    if (read_whole_file(index, user_index) && user_index == session_index) {
      report_.index_taken = true;
      return;
    }
    const fs::path lock = record_.user.git_dir / "index.lock";
    {
      const platform::UniqueFd fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      if (!fd) {
        report_.index_stale = true;
        return;
      }
      // Under git's own lock, so nothing stages meanwhile: the user's index
      // is as at the start, or stages nothing against the commit the branch
      // was on (a `git status` only refreshed it).
      const std::string was = moved_from_.contains(branch) ? moved_from_.at(branch) : moved->from;
      const bool nothing_staged =
          !was.empty() && session_git(record_.root, {"diff-index", "--cached", "--quiet", was, "--"}).ok;
      if (!(index_mark(index) == record_.index) && !nothing_staged) {
        ::unlink(lock.c_str());
        report_.index_stale = true;
        return;
      }
      if (platform::write_all(fd.get(), session_index) || ::fsync(fd.get()) != 0) {
        ::unlink(lock.c_str());
        report_.index_stale = true;
        return;
      }
    }
    if (::rename(lock.c_str(), index.c_str()) != 0) {
      ::unlink(lock.c_str());
      report_.index_stale = true;
      return;
    }
    report_.index_taken = true;
  }

  // The session lives on: what it has now is where the next import starts
  // from. The refs first: were the record cut off after them, the next
  // import finds the user's index changed and only says so.
  void take_as_start() {
    if (!write_whole_file(record_.start_refs(), session_refs_)) return;
    const std::string head = head_file(record_.repo());
    if (!head.empty()) record_.head = head + "\n";
    if (report_.index_taken) record_.index = index_mark(record_.user.git_dir / "index");
    if (!write_record(record_)) log::info(kImportLogTarget, "cannot write the record of " + record_.folder.string());
  }

  SessionRecord& record_;
  const bool turn_;
  // Where the user's branches were before this import moved them.
  std::map<std::string, std::string> moved_from_;
  std::string session_refs_;
  ImportReport report_;
};

}  // namespace

SessionGitRun session_git(const fs::path& root, std::vector<std::string> args, const fs::path& input) {
  platform::SpawnOptions options = project_git(std::move(args), root);
  options.floor.reset();
  // git's words are read (a full disk among them): untranslated.
  options.env.emplace_back("LC_ALL", "C");
  options.env.emplace_back("LANGUAGE", "");
  if (!input.empty()) {
    // The collected run reads nothing in: a shell hands git the file.
    options.args.insert(options.args.begin(), {"-c", "exec git \"$@\" < \"$TOLVAR_GIT_INPUT\"", "git"});
    options.program = "sh";
    options.env.emplace_back("TOLVAR_GIT_INPUT", input.string());
  }
  SessionGitRun result;
  try {
    platform::CollectLimits limits;
    limits.keep_bytes = 64 << 20;
    platform::CollectedRun run = platform::run_collected(std::move(options), platform::Deadline::after(kGitDeadline), limits);
    result.ok = run.end == platform::CollectedRun::End::Exited && run.exit_code == 0;
    result.exit_code = run.exit_code;
    result.out = std::move(run.out);
    result.err = std::move(run.err);
  } catch (const std::exception& e) {
    result.err = std::string("git could not start: ") + e.what();
  }
  return result;
}

bool read_whole_file(const fs::path& path, std::string& text) {
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  text.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_whole_file(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tolvar-new";
  {
    const platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd || platform::write_all(fd.get(), text) || ::fsync(fd.get()) != 0) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  if (::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

std::map<std::string, std::string> parse_ref_lines(const std::string& text) {
  std::map<std::string, std::string> refs;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (const std::size_t space = line.find(' '); space != std::string::npos && space >= 40)
      refs[line.substr(space + 1)] = line.substr(0, space);
    at = end + 1;
  }
  return refs;
}

ImportReport import_session(SessionRecord& record, bool turn) { return Import(record, turn).run(); }

std::vector<std::string> import_report_lines(const ImportReport& report) {
  std::vector<std::string> lines;
  const std::string repo = report.session_repository.string();
  const std::string recover = "git fetch " + repo + " 'refs/*:refs/tolvar/recovered/*'";
  switch (report.status) {
    case ImportReport::Status::DiskFull:
      lines.push_back(i18n::t_args("git_session.disk_full", {repo, recover}));
      return lines;
    case ImportReport::Status::ObjectsRefused:
      lines.push_back(i18n::t_args("git_session.objects_refused", {report.detail, repo}));
      return lines;
    case ImportReport::Status::Failed:
      lines.push_back(i18n::t_args("git_session.failed", {report.detail, repo, recover}));
      return lines;
    case ImportReport::Status::NothingToImport:
    case ImportReport::Status::Imported:
      break;
  }
  if (report.resumed && !report.refs.empty()) lines.push_back(i18n::t_args("git_session.resumed", {report.project.string()}));
  // What the session changed, under one heading; what the user deleted
  // meanwhile after it, as the user's own.
  std::vector<std::string> deleted_by_user;
  bool headed = false;
  for (const RefOutcome& outcome : report.refs) {
    if (outcome.kind == RefOutcome::Kind::DeletedByUser) {
      deleted_by_user.push_back(i18n::t_args("git_session.deleted_by_user", {outcome.ref, outcome.kept_at}));
      continue;
    }
    if (!headed) lines.push_back(i18n::t_args("git_session.changed_refs", {report.project.string()}));
    headed = true;
    switch (outcome.kind) {
      case RefOutcome::Kind::Imported:
        lines.push_back(i18n::t_args("git_session.imported",
                                     {outcome.ref, outcome.from.empty() ? "-" : short_name(outcome.from), short_name(outcome.to)}));
        break;
      case RefOutcome::Kind::KeptAside:
        if (outcome.ref.starts_with("refs/heads/") || outcome.ref == "HEAD")
          lines.push_back(i18n::t_args("git_session.kept_branch", {outcome.ref, outcome.kept_at, outcome.kept_at}));
        else
          lines.push_back(i18n::t_args("git_session.kept_ref", {outcome.ref, outcome.kept_at, outcome.kept_at}));
        break;
      case RefOutcome::Kind::DeletedInSession:
        lines.push_back(i18n::t_args("git_session.deleted", {outcome.ref}));
        break;
      case RefOutcome::Kind::DeletedByUser:
        break;
    }
  }
  lines.insert(lines.end(), deleted_by_user.begin(), deleted_by_user.end());
  if (report.index_stale) lines.emplace_back(i18n::t("git_session.index_stale"));
  if (!report.session_branch.empty())
    lines.push_back(i18n::t_args("git_session.other_branch", {report.session_branch, report.session_branch}));
  return lines;
}

}  // namespace tolvar::host
