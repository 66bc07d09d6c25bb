#include "host/floor_notices.hpp"

#include <exception>
#include <mutex>
#include <utility>

#include "core/log.hpp"

namespace tolvar::host {

namespace {

constexpr std::string_view kFloorNoticeLogTarget = "tolvar_host::floor";

// The sink and the lock that keeps one line at a time going to it.
struct FloorNoticeChannel {
  std::mutex lock;
  FloorNoticeSink sink;
};

FloorNoticeChannel& floor_notice_channel() {
  static FloorNoticeChannel channel;
  return channel;
}

}  // namespace

void set_floor_notice_sink(FloorNoticeSink sink) {
  FloorNoticeChannel& channel = floor_notice_channel();
  std::lock_guard guard(channel.lock);
  channel.sink = std::move(sink);
}

void tell_floor_notice(std::string_view line) {
  log::warn(kFloorNoticeLogTarget, line);
  FloorNoticeChannel& channel = floor_notice_channel();
  std::lock_guard guard(channel.lock);
  if (!channel.sink) return;
  try {
    channel.sink(line);
  } catch (const std::exception&) {
    // A user's channel that fails to take a line never stops a base or a check.
  }
}

}  // namespace tolvar::host
