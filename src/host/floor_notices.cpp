#include "host/floor_notices.hpp"

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/log.hpp"

namespace tolvar::host {

namespace {

constexpr std::string_view kFloorNoticeLogTarget = "tolvar_host::floor";

// The sink and the lock that keeps one line at a time going to it.
struct FloorNoticeChannel {
  std::mutex lock;
  FloorNoticeSink sink;
  bool keeping = false;
  std::vector<std::string> kept;
};
// Enough for every line a UI's wind-down tells; a runaway is cut off.
constexpr std::size_t kKeptLines = 256;

FloorNoticeChannel& floor_notice_channel() {
  static FloorNoticeChannel channel;
  return channel;
}

}  // namespace

void set_floor_notice_sink(FloorNoticeSink sink) {
  FloorNoticeChannel& channel = floor_notice_channel();
  std::lock_guard guard(channel.lock);
  channel.sink = std::move(sink);
  std::vector<std::string> kept = std::exchange(channel.kept, {});
  channel.keeping = false;
  if (!channel.sink) return;
  for (const std::string& line : kept) {
    try {
      channel.sink(line);
    } catch (const std::exception&) {
    }
  }
}

void keep_floor_notices_for_later() {
  FloorNoticeChannel& channel = floor_notice_channel();
  std::lock_guard guard(channel.lock);
  channel.sink = {};
  channel.keeping = true;
}

void keep_copies_of_floor_notices() {
  FloorNoticeChannel& channel = floor_notice_channel();
  std::lock_guard guard(channel.lock);
  channel.keeping = true;
}

void tell_floor_notice(std::string_view line) {
  log::warn(kFloorNoticeLogTarget, line);
  FloorNoticeChannel& channel = floor_notice_channel();
  std::lock_guard guard(channel.lock);
  if (channel.keeping && channel.kept.size() < kKeptLines) channel.kept.emplace_back(line);
  if (!channel.sink) return;
  try {
    channel.sink(line);
  } catch (const std::exception&) {
    // A user's channel that fails to take a line never stops a base or a check.
  }
}

}  // namespace tolvar::host
