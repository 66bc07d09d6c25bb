#include "app/commands/ci_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fd.hpp"

namespace tolvar::app::commands {
namespace {

// A folder still to list: opened from its parent's descriptor when a worker
// takes it, so only the folders being listed (and the parents of queued
// ones) hold a descriptor.
struct PendingFolder {
  std::shared_ptr<platform::UniqueFd> parent;  // none for the root
  std::string name;                            // in the parent; the root's path for the root
  std::string rel;                             // below the root; empty for the root
};

class FolderQueue {
 public:
  // Queues a folder; true when more folders wait than there are idle
  // workers to take them, so starting one more would shorten the walk.
  bool push(PendingFolder folder) {
    bool wants_worker = false;
    {
      const std::lock_guard lock(mutex_);
      folders_.push_back(std::move(folder));
      ++unfinished_;
      wants_worker = folders_.size() > idle_;
    }
    ready_.notify_one();
    return wants_worker;
  }
  // The next folder, or nothing once every folder has been listed.
  bool pop(PendingFolder& out) {
    std::unique_lock lock(mutex_);
    ++idle_;
    ready_.wait(lock, [&] { return !folders_.empty() || unfinished_ == 0; });
    --idle_;
    if (folders_.empty()) return false;
    out = std::move(folders_.back());  // last in, first out: the frontier stays small
    folders_.pop_back();
    return true;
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
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<PendingFolder> folders_;
  std::size_t unfinished_ = 0;  // queued or being listed
  std::size_t idle_ = 0;        // workers waiting for a folder
};

// The walk's threads beyond the calling one, started only while the queue
// holds more folders than there are workers to take them: a small tree is
// walked without paying for threads it would not use.
class Workers {
 public:
  Workers(std::size_t limit, std::function<void()> work) : limit_(limit), work_(std::move(work)) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join(); }

  void add_one() {
    const std::lock_guard lock(mutex_);
    if (threads_.size() + 1 >= limit_) return;
    try {
      threads_.emplace_back(work_);
    } catch (const std::system_error&) {
      // No thread to be had: the workers already running finish the walk.
    }
  }
  // Called once the queue is exhausted: no worker starts another after that.
  void join() {
    const std::lock_guard lock(mutex_);
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  std::mutex mutex_;
  std::size_t limit_;
  std::function<void()> work_;
  std::vector<std::thread> threads_;
};

platform::UniqueFd open_folder(const PendingFolder& folder) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  const int at = folder.parent ? folder.parent->get() : AT_FDCWD;
  // The root itself may be given through a link; below it nothing is followed.
  return platform::UniqueFd(::openat(at, folder.name.c_str(), folder.parent ? kFlags : kFlags & ~O_NOFOLLOW));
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

// Lists one folder; returns how many subfolders it queued while no worker
// was idle to take them.
std::size_t list_folder(const PendingFolder& folder, const WalkRules& rules, FolderQueue& queue,
                        const std::function<void(const WalkedFile&)>& visit) {
  platform::UniqueFd fd = open_folder(folder);
  if (!fd) return 0;
  std::vector<Entry> entries;
  if (!read_entries(fd.get(), entries)) return 0;

  auto shared_fd = std::make_shared<platform::UniqueFd>(std::move(fd));
  const std::string prefix = folder.rel.empty() ? std::string() : folder.rel + "/";
  std::size_t unserved = 0;
  std::string rel;
  for (Entry& entry : entries) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(shared_fd->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (rules.walk_folder(entry.name) && queue.push({shared_fd, entry.name, prefix + entry.name})) ++unserved;
    } else if (type == DT_REG) {
      rel.assign(prefix).append(entry.name);
      if (rules.choose_file(entry.name, rel)) visit(WalkedFile{rel, shared_fd->get(), entry.name.c_str()});
    }
  }
  return unserved;
}

}  // namespace

void walk_tree_in_parallel(const std::filesystem::path& root, std::size_t workers, const WalkRules& rules,
                           const std::function<void(const WalkedFile&)>& visit) {
  FolderQueue queue;
  queue.push({nullptr, root.native(), std::string()});
  std::exception_ptr first_error;
  std::mutex error_mutex;
  std::function<void()> work;
  Workers helpers(workers, [&] { work(); });
  work = [&] {
    PendingFolder folder;
    while (queue.pop(folder)) {
      try {
        // Started here, a worker begins at once on the folder that called for it.
        for (std::size_t n = list_folder(folder, rules, queue, visit); n > 0; --n) helpers.add_one();
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
      }
      folder = PendingFolder{};  // drop the parent's descriptor before waiting
      queue.done();
    }
  };
  work();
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
