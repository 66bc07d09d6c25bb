/*
 * Keeps a fixed table of paths and one message in static storage, so that a signal handler can
 * unlink the files and print the message without allocating. Registering fills a slot and then
 * raises its flag; the cleanup pass checks that flag before it reads the path. Forgetting a path
 * frees its slot for reuse.
 */
#include "platform/interrupt_cleanup.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "platform/ending_signals.hpp"
#include "platform/shared_mark.hpp"

namespace tolvar::platform {

namespace {

constexpr std::size_t kCleanupPathRoom = 4096;
constexpr std::size_t kCleanupSlots = 16;

// A slot is read by the handler only while `ready` is set; it is filled
// before and cleared after, so a handler never sees half a path.
struct CleanupSlot {
  std::atomic<bool> ready{false};
  std::atomic<int> shared_fd{-1};
  std::array<char, kCleanupPathRoom> path{};
};
std::array<CleanupSlot, kCleanupSlots> g_slots;

std::atomic<bool> g_note_ready{false};
std::array<char, 1024> g_note{};
std::atomic<std::size_t> g_note_length{0};

}  // namespace

void remove_on_interrupt(const std::filesystem::path& path, int shared_fd) noexcept {
  const std::string& text = path.native();
  // The terminator needs a byte too: 4095 characters fit, 4096 are refused.
  if (text.empty() || text.size() >= kCleanupPathRoom) return;
  install_ending_handlers();
  for (CleanupSlot& slot : g_slots) {
    // Forgetting clears the flag first and this byte last, so a slot still being released is not
    // taken. With all 16 slots in use, the path is silently not registered.
    if (slot.ready.load(std::memory_order_acquire) || slot.path[0] != '\0') continue;
    std::memcpy(slot.path.data(), text.c_str(), text.size() + 1);
    slot.shared_fd.store(shared_fd, std::memory_order_relaxed);
    slot.ready.store(true, std::memory_order_release);
    return;
  }
}

void forget_on_interrupt(const std::filesystem::path& path) noexcept {
  for (CleanupSlot& slot : g_slots) {
    // Paths match by exact text, and one call frees one slot: a path registered twice must be
    // forgotten twice.
    if (!slot.ready.load(std::memory_order_acquire) || path.native() != slot.path.data()) continue;
    slot.ready.store(false, std::memory_order_release);
    slot.path[0] = '\0';
    return;
  }
}

void set_interrupt_note(std::string_view line) noexcept {
  // Lowered during the copy, so a signal arriving midway prints no note rather than a mixed one.
  g_note_ready.store(false, std::memory_order_release);
  const std::size_t length = std::min(line.size(), g_note.size());
  std::memcpy(g_note.data(), line.data(), length);
  g_note_length.store(length, std::memory_order_relaxed);
  g_note_ready.store(true, std::memory_order_release);
}

void run_interrupt_cleanup() noexcept {
  bool removed = false;
  for (CleanupSlot& slot : g_slots) {
    if (!slot.ready.load(std::memory_order_acquire)) continue;
    // Set before the mark is checked, so the note is written even when the file stays.
    removed = true;
    const int shared = slot.shared_fd.load(std::memory_order_relaxed);
    if (shared >= 0 && others_hold_shared_mark(shared)) continue;  // another floor's still
    ::unlink(slot.path.data());
  }
  if (removed) write_interrupt_note();
}

bool interrupt_files_registered() noexcept {
  for (const CleanupSlot& slot : g_slots)
    if (slot.ready.load(std::memory_order_acquire)) return true;
  return false;
}

void write_interrupt_note() noexcept {
  if (!g_note_ready.load(std::memory_order_acquire)) return;
  const char* data = g_note.data();
  std::size_t left = g_note_length.load(std::memory_order_relaxed);
  // A write may be partial: if 60 of 100 bytes go out, the next starts at byte 60 with 40 left.
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace tolvar::platform
