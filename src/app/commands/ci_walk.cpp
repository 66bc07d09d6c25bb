#include "app/commands/ci_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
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
  void push(PendingFolder folder) {
    {
      const std::lock_guard lock(mutex_);
      folders_.push_back(std::move(folder));
      ++unfinished_;
    }
    ready_.notify_one();
  }
  // The next folder, or nothing once every folder has been listed.
  bool pop(PendingFolder& out) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !folders_.empty() || unfinished_ == 0; });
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

void list_folder(const PendingFolder& folder, const WalkRules& rules, FolderQueue& queue,
                 const std::function<void(const WalkedFile&)>& visit) {
  platform::UniqueFd fd = open_folder(folder);
  if (!fd) return;
  // fdopendir takes over a descriptor of its own; ours stays for openat.
  const int listing_fd = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
  if (listing_fd < 0) return;
  DIR* dir = ::fdopendir(listing_fd);
  if (dir == nullptr) {
    ::close(listing_fd);
    return;
  }
  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(dir);

  auto shared_fd = std::make_shared<platform::UniqueFd>(std::move(fd));
  const std::string prefix = folder.rel.empty() ? std::string() : folder.rel + "/";
  for (Entry& entry : entries) {
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(shared_fd->get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      if (rules.walk_folder(entry.name)) queue.push({shared_fd, entry.name, prefix + entry.name});
    } else if (type == DT_REG) {
      const std::string rel = prefix + entry.name;
      if (rules.choose_file(entry.name, rel)) visit(WalkedFile{rel, shared_fd->get(), entry.name.c_str()});
    }
  }
}

}  // namespace

void walk_tree_in_parallel(const std::filesystem::path& root, std::size_t workers, const WalkRules& rules,
                           const std::function<void(const WalkedFile&)>& visit) {
  FolderQueue queue;
  queue.push({nullptr, root.native(), std::string()});
  std::exception_ptr first_error;
  std::mutex error_mutex;
  auto work = [&] {
    PendingFolder folder;
    while (queue.pop(folder)) {
      try {
        list_folder(folder, rules, queue, visit);
      } catch (...) {
        const std::lock_guard lock(error_mutex);
        if (!first_error) first_error = std::current_exception();
      }
      folder = PendingFolder{};  // drop the parent's descriptor before waiting
      queue.done();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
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
