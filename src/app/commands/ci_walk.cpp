#include "app/commands/ci_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fd.hpp"

namespace tolvar::app::commands {
namespace {

// One piece of the walk's work: a folder still to list, opened from its
// parent's descriptor when a worker takes it (so only the folders being
// listed, and the parents of queued ones, hold a descriptor); or a share of
// a large folder's chosen files, so one folder of many files is judged by
// several workers.
struct PendingWork {
  std::shared_ptr<platform::UniqueFd> at;  // the parent (none for the root), or the files' folder
  std::string name;                        // the folder's name in its parent; the root's path for the root
  std::string rel;                         // the folder's path below the root; empty for the root
  std::vector<std::string> files;          // for a share of files: their names in the folder
  std::uint64_t size = 0;                  // for a large file's piece: its size when listed
};

// Files of one folder judged by one worker at a time.
constexpr std::size_t kFilesPerShare = 32;
// A file this large is a piece of its own, judged before any share: one
// judged last would keep one worker busy alone at the end of the walk.
constexpr std::uint64_t kLargeFile = std::uint64_t{128} << 10;
// Folders are listed before shares are judged, so the large files are found
// early, until this many shares wait: each holds its folder's descriptor.
constexpr std::size_t kSharesBeforeJudging = 128;

enum class Piece { Folder, Share, LargeFile };

class WorkQueue {
 public:
  // Queues a piece of work; true when more pieces wait than there are idle
  // workers to take them, so starting one more would shorten the walk.
  bool push(PendingWork work, Piece piece) {
    bool wants_worker = false;
    {
      const std::lock_guard lock(mutex_);
      switch (piece) {
        case Piece::Folder: folders_.push_back(std::move(work)); break;
        case Piece::Share: shares_.push_back(std::move(work)); break;
        case Piece::LargeFile:
          large_.push_back(std::move(work));
          std::push_heap(large_.begin(), large_.end(), smaller);
          break;
      }
      ++unfinished_;
      wants_worker = pending() > idle_;
    }
    ready_.notify_one();
    return wants_worker;
  }
  // The next piece, or nothing once every piece is done: the largest file
  // first, then a folder while few shares wait, then a share.
  bool pop(PendingWork& out) {
    std::unique_lock lock(mutex_);
    ++idle_;
    ready_.wait(lock, [&] { return pending() > 0 || unfinished_ == 0; });
    --idle_;
    if (!large_.empty()) {
      std::pop_heap(large_.begin(), large_.end(), smaller);
      out = std::move(large_.back());
      large_.pop_back();
    } else if (!folders_.empty() && shares_.size() < kSharesBeforeJudging) {
      out = std::move(folders_.back());  // last in, first out: the frontier stays small
      folders_.pop_back();
    } else if (!shares_.empty()) {
      out = std::move(shares_.back());
      shares_.pop_back();
    } else {
      return false;
    }
    return true;
  }
  // Whether any piece waits to be taken.
  bool waiting() {
    const std::lock_guard lock(mutex_);
    return pending() > 0;
  }
  void done() {
    bool all_done = false;
    {
      const std::lock_guard lock(mutex_);
      all_done = --unfinished_ == 0;
    }
    if (all_done) ready_.notify_all();
  }

 private:
  static bool smaller(const PendingWork& a, const PendingWork& b) { return a.size < b.size; }
  std::size_t pending() const { return folders_.size() + shares_.size() + large_.size(); }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<PendingWork> folders_;
  std::vector<PendingWork> shares_;
  std::vector<PendingWork> large_;  // a heap, the largest file on top
  std::size_t unfinished_ = 0;      // queued or being worked on
  std::size_t idle_ = 0;            // workers waiting for work
};

// The walk's threads beyond the calling one, started only while more work
// waits than there are workers to take it: a small tree is walked without
// paying for threads it would not use. Each is given its number (1 up); a
// thread is made outside the lock, so a lister that starts one holds up no
// other lister meanwhile.
class Workers {
 public:
  Workers(std::size_t limit, std::function<void(std::size_t)> work) : limit_(limit), work_(std::move(work)) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join(); }

  void add_one() {
    std::size_t number = 0;
    {
      const std::lock_guard lock(mutex_);
      if (numbered_ + 1 >= limit_) return;
      number = ++numbered_;
    }
    try {
      std::thread thread(work_, number);
      const std::lock_guard lock(mutex_);
      threads_.push_back(std::move(thread));
    } catch (const std::system_error&) {
      // No thread to be had: the workers already running finish the walk.
    }
  }
  // Called once the queue is exhausted: a worker starts another only while
  // a piece of work is unfinished, so none is being started now.
  void join() {
    const std::lock_guard lock(mutex_);
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::mutex mutex_;
  std::size_t limit_;
  std::function<void(std::size_t)> work_;
  std::size_t numbered_ = 0;  // numbers given, the calling thread's 0 aside
  std::vector<std::thread> threads_;
};

// What a worker needs besides its piece of work.
struct WalkContext {
  const WalkRules& rules;
  const std::function<void(const WalkedFile&)>& visit;
  WorkQueue& queue;
  Workers& workers;
  std::size_t worker;  // the number of the thread this context is on

  void share(PendingWork work, Piece piece) const {
    if (queue.push(std::move(work), piece)) workers.add_one();
  }
};

platform::UniqueFd open_folder(const PendingWork& folder) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int at = folder.at ? folder.at->get() : AT_FDCWD;
  // The root itself may be given through a link; below it nothing is followed.
  return platform::UniqueFd(::openat(at, folder.name.c_str(), folder.at ? kFlags : kFlags & ~O_NOFOLLOW));
}

struct Entry {
  std::string name;
  unsigned char type;
};

// The entries of an open folder, read straight from its descriptor (no
// second descriptor and no directory stream to allocate); false when the
// folder cannot be read to its end.
bool read_entries(int fd, std::vector<Entry>& out) {
  alignas(8) char buffer[16384];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      out.push_back({std::string(name), entry->d_type});
    }
  }
}

std::string prefix_of(const std::string& folder_rel) { return folder_rel.empty() ? std::string() : folder_rel + "/"; }

// Hands the chosen files of one folder to the visitor.
void visit_files(const platform::UniqueFd& folder, const std::string& folder_rel,
                 const std::vector<std::string>& names, const WalkContext& context) {
  std::string rel = prefix_of(folder_rel);
  const std::size_t prefix_size = rel.size();
  for (const std::string& name : names) {
    rel.resize(prefix_size);
    rel.append(name);
    context.visit(WalkedFile{rel, folder.get(), name.c_str(), context.worker});
  }
}

// Lists one folder: its subfolders and its large files are queued for other
// workers, and its other files in shares. The last share is judged here at
// once when nothing else waits, so a tree of one folder starts no worker.
void list_folder(const PendingWork& folder, const WalkContext& context) {
  platform::UniqueFd fd = open_folder(folder);
  if (!fd) return;
  std::vector<Entry> entries;
  if (!read_entries(fd.get(), entries)) return;

  auto shared_fd = std::make_shared<platform::UniqueFd>(std::move(fd));
  const std::string prefix = prefix_of(folder.rel);
  std::vector<std::string> chosen;
  std::string rel;
  for (Entry& entry : entries) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(shared_fd->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (context.rules.walk_folder(entry.name))
        context.share({shared_fd, entry.name, prefix + entry.name, {}, 0}, Piece::Folder);
    } else if (type == DT_REG) {
      rel.assign(prefix).append(entry.name);
      if (!context.rules.choose_file(entry.name, rel)) continue;
      // The size only orders the work; the file is judged by what its read finds.
      struct stat st {};
      if (::fstatat(shared_fd->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
          static_cast<std::uint64_t>(st.st_size) >= kLargeFile) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        context.share({shared_fd, std::string(), folder.rel, {std::move(entry.name)}, size}, Piece::LargeFile);
        continue;
      }
      chosen.push_back(std::move(entry.name));
    }
  }
  while (!chosen.empty()) {
    const std::size_t count = std::min(kFilesPerShare, chosen.size());
    const auto from = chosen.end() - static_cast<std::ptrdiff_t>(count);
    if (count == chosen.size() && !context.queue.waiting()) break;
    context.share({shared_fd, std::string(), folder.rel,
                   std::vector<std::string>(std::make_move_iterator(from), std::make_move_iterator(chosen.end())), 0},
                  Piece::Share);
    chosen.erase(from, chosen.end());
  }
  visit_files(*shared_fd, folder.rel, chosen, context);
}

}  // namespace

void walk_tree_in_parallel(const std::filesystem::path& root, std::size_t workers, const WalkRules& rules,
                           const std::function<void(const WalkedFile&)>& visit) {
  WorkQueue queue;
  queue.push({nullptr, root.native(), std::string(), {}, 0}, Piece::Folder);
  std::exception_ptr first_error;
  std::mutex error_mutex;
  std::function<void(std::size_t)> work;
  Workers helpers(workers, [&](std::size_t number) { work(number); });
  work = [&](std::size_t number) {
    const WalkContext context{rules, visit, queue, helpers, number};
    PendingWork piece;
    while (queue.pop(piece)) {
      try {
        if (piece.files.empty()) list_folder(piece, context);
        else visit_files(*piece.at, piece.rel, piece.files, context);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
      }
      piece = PendingWork{};  // drop the descriptor it held before waiting
      queue.done();
    }
    if (!rules.worker_done) return;
    try {
      rules.worker_done(number);
    } catch (...) {
      const std::lock_guard lock(error_mutex);
      if (!first_error) first_error = std::current_exception();
    }
  };
  work(0);
  helpers.join();
  if (first_error) std::rethrow_exception(first_error);
}

bool walk_order_less(std::string_view a, std::string_view b) {
  // Names hold neither '/' nor NUL: with '/' ranked below every byte, the
  // byte order of whole paths is the depth-first order of sorted listings.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const unsigned x = a[i] == '/' ? 0U : static_cast<unsigned char>(a[i]) + 1U;
    const unsigned y = b[i] == '/' ? 0U : static_cast<unsigned char>(b[i]) + 1U;
    return x < y;
  }
  return a.size() < b.size();
}

}  // namespace tolvar::app::commands
