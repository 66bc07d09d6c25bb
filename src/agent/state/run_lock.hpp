#pragma once

// The workspace run lock, `.tolvar/run.lock`: one run at a time across
// processes. A lock left by a process that is gone, by an earlier boot or by
// this very process is taken over; one whose holder may still run refuses.
// The owner also holds an flock on the file while the run lives, so a live
// holder is recognised at once and two processes can never both take over
// the same stale file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::agent::state {

inline constexpr std::uint64_t kLockStaleSecs = 21600;
// A lock file with no readable line is taken over after this long.
inline constexpr std::int64_t kUnreadableLockGraceSecs = 5;

struct LockRecord {
  std::string host;
  std::string boot;
  std::uint64_t ts = 0;
  std::uint32_t pid = 0;
  bool operator==(const LockRecord&) const = default;
};

// The guard: removes the file on release when it owns it.
class RunLock {
 public:
  RunLock(std::filesystem::path path, bool owned, int fd) noexcept;
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  const std::filesystem::path& path() const noexcept { return path_; }
  bool owned() const noexcept { return owned_; }

  // Releases now (as the destructor would).
  void release() noexcept;

 private:
  std::filesystem::path path_;
  bool owned_ = false;
  int fd_ = -1;  // holds the flock while the run lives
};

// Takes the lock of the workspace at `root`. Throws AlreadyExistsError with
// the locked message when another run holds it; any other failure to create
// the file gives an unowned guard and the work runs unlocked.
RunLock acquire_run_lock(const std::filesystem::path& root);

std::filesystem::path run_lock_path(const std::filesystem::path& root);

// The line a lock file holds for this process, line feed included.
std::string lock_line_for_self();

std::optional<LockRecord> parse_lock_record(std::string_view text);

// HOSTNAME, else COMPUTERNAME (trimmed, non-empty), else the system's host name.
std::string current_host_name();

// The machine's boot identity (changes at every boot); empty when unknown.
std::string boot_id();

bool lock_held_by_self(const std::filesystem::path& path);

bool lock_aged_out(std::uint64_t ts, const std::filesystem::path& path);

// Whether a process with this id exists (ours to signal or not).
bool process_alive(std::uint32_t pid);

std::string locked_message(const std::filesystem::path& path);

}  // namespace tolvar::agent::state
