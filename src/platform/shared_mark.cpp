#include "platform/shared_mark.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>

namespace tolvar::platform {

namespace {

// "tolv": the byte the mark locks, far past the end of any stand-in.
constexpr off_t kMarkByte = 0x746f6c76;
constexpr auto kTurnWait = std::chrono::seconds(3);

struct flock mark_range(short type) noexcept {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kMarkByte;
  range.l_len = 1;
  return range;
}

}  // namespace

bool hold_shared_mark(int fd) noexcept {
  struct flock range = mark_range(F_RDLCK);
  while (::fcntl(fd, F_OFD_SETLK, &range) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool others_hold_shared_mark(int fd) noexcept {
  // A write lock would conflict with every read lock but the asker's own.
  struct flock range = mark_range(F_WRLCK);
  while (::fcntl(fd, F_OFD_GETLK, &range) != 0)
    if (errno != EINTR) return false;
  return range.l_type != F_UNLCK;
}

FolderTurn::FolderTurn(const std::filesystem::path& folder) noexcept
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_) return;
  const int operation = LOCK_EX | LOCK_NB;
  const auto give_up = std::chrono::steady_clock::now() + kTurnWait;
  while (::flock(fd_.get(), operation) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace tolvar::platform
