/*
 * Turns a shortage of bytes or inodes on the project's filesystem into the message a run ends
 * with. The statvfs figures are copied into a plain struct, so the verdict itself is arithmetic
 * that touches no disk. The base's own words can only turn a verdict of room into a full disk,
 * never the reverse. One privilege flag picks the figures for both the verdict and the printed
 * text, so the two agree.
 */
#include "agent/quality/disk_room.hpp"

#include <system_error>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "agent/state/next_step.hpp"
#include "agent/state/ui_text.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

std::uint64_t free_inodes(const DiskFigures& disk, bool privileged) {
  return privileged ? disk.files_free : disk.files_avail;
}

// The folder where the filesystem holding `path` is mounted: the highest
// ancestor still on the same device.
fs::path mount_of(const fs::path& path) {
  std::error_code ec;
  // Links are resolved first, so that climbing by parent_path follows the real directories and not
  // the folder a link sits in.
  fs::path here = fs::weakly_canonical(path, ec);
  if (ec) here = path;
  struct stat own {};
  if (::stat(here.c_str(), &own) != 0) return here;
  // The root is its own parent, which ends the climb there.
  while (here.has_parent_path() && here.parent_path() != here) {
    struct stat up {};
    if (::stat(here.parent_path().c_str(), &up) != 0 || up.st_dev != own.st_dev) break;
    here = here.parent_path();
  }
  return here;
}

// Steps of 1024 with one decimal from KiB up: 1023 gives "1023 B", 1572864 gives "1.5 MiB".
std::string bytes_text(std::uint64_t bytes) {
  if (bytes < (1U << 10)) return fmt::format("{} B", bytes);
  if (bytes < (1U << 20)) return fmt::format("{:.1f} KiB", static_cast<double>(bytes) / (1U << 10));
  if (bytes < (1ULL << 30)) return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1U << 20));
  return fmt::format("{:.1f} GiB", static_cast<double>(bytes) / (1ULL << 30));
}

}  // namespace

std::uint64_t free_bytes(const DiskFigures& disk, bool privileged) {
  return (privileged ? disk.blocks_free : disk.blocks_avail) * disk.block_size;
}

DiskRoom judge_disk_room(const DiskFigures& disk, bool privileged) {
  // With 4096-byte blocks, 255 free blocks (1044480 bytes) are full and 256 are room. Bytes are
  // judged first, so a disk short of both reports BlocksFull.
  if (free_bytes(disk, privileged) < kFullBelowBytes) return DiskRoom::BlocksFull;
  if (disk.files != 0 && free_inodes(disk, privileged) < kFullBelowInodes) return DiskRoom::InodesFull;
  return DiskRoom::Room;
}

std::optional<std::string> full_disk_failure(const fs::path& project_root, std::string_view base_text) {
  const bool base_said_full = text::to_lower_ascii(base_text).find("no space left on device") != std::string::npos;
  struct statvfs raw {};
  const bool measured = ::statvfs(project_root.c_str(), &raw) == 0;
  DiskFigures disk;
  if (measured) {
    // statvfs counts blocks in f_frsize units; f_bsize stands in only when that is zero.
    disk.block_size = raw.f_frsize != 0 ? raw.f_frsize : raw.f_bsize;
    disk.blocks_free = raw.f_bfree;
    disk.blocks_avail = raw.f_bavail;
    disk.files = raw.f_files;
    disk.files_free = raw.f_ffree;
    disk.files_avail = raw.f_favail;
  }
  const bool privileged = ::geteuid() == 0;
  // A failed measurement counts as room, so then only the base's text can report a full disk.
  DiskRoom room = measured ? judge_disk_room(disk, privileged) : DiskRoom::Room;
  // The base's own words: its write found no room, even if some has come
  // back since (a temporary file removed as it failed).
  if (room == DiskRoom::Room && base_said_full) room = DiskRoom::BlocksFull;
  if (room == DiskRoom::Room) return std::nullopt;
  const std::string free_text =
      measured ? state::ui_text_args("disk.free", {bytes_text(free_bytes(disk, privileged)),
                                                   std::to_string(free_inodes(disk, privileged))})
               : state::ui_text("disk.free_unknown");
  const std::string_view resume = state::next_step_command(state::NextStep::Continue, state::StepForm::Shell);
  return state::ui_text_args(room == DiskRoom::InodesFull ? "disk.full_inodes" : "disk.full",
                             {mount_of(project_root).string(), free_text, resume});
}

}  // namespace tolvar::agent::quality
