/*
 * Turns a clock reading, a counter value and a process id into a run id. The formatter is pure, so
 * equal inputs give equal ids; what sets two ids apart is the inputs the wrapper gathers for it.
 */
#include "agent/road/run_id.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>

#include <fmt/format.h>

namespace tolvar::agent::road {

namespace {

__extension__ typedef unsigned __int128 U128;

U128 make_u128(std::uint64_t high, std::uint64_t low) { return (static_cast<U128>(high) << 64) | low; }

std::atomic<std::uint64_t> g_run_id_counter{0};  // process-wide, lock-free; only ever incremented

}  // namespace

std::string format_run_id(std::uint64_t clock_high, std::uint64_t clock_low, std::uint64_t counter,
                          std::uint32_t pid) {
  U128 v = static_cast<U128>(counter) * static_cast<U128>(0x9e3779b97f4a7c15ULL);
  v ^= make_u128(clock_high, clock_low);
  v ^= static_cast<U128>(pid) << 64;
  // The shift brings high bits down and the multiplication carries low bits up. Both steps are
  // reversible (the multiplier is odd), so they merge no two values.
  v ^= v >> 47;
  v *= static_cast<U128>(0xd6e8feb86659fd93ULL);
  v ^= v >> 47;

  std::array<std::uint8_t, 16> octets{};
  for (int i = 15; i >= 0; --i) {
    octets[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  // Six bits give way to the layout: 0xab here becomes 0x4b, and 0xff in octet 8 becomes 0xbf.
  octets[6] = static_cast<std::uint8_t>((octets[6] & 0x0f) | 0x40);
  octets[8] = static_cast<std::uint8_t>((octets[8] & 0x3f) | 0x80);

  std::string id;
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += fmt::format("{:02x}", octets[i]);
  }
  return id;
}

std::string new_run_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  // A clock set before 1970 counts as 0; cast directly, a negative value would fill the high word
  // with ones.
  const U128 clock = ns < 0 ? 0 : static_cast<U128>(ns);
  const std::uint64_t counter = g_run_id_counter.fetch_add(1);
  return format_run_id(static_cast<std::uint64_t>(clock >> 64), static_cast<std::uint64_t>(clock), counter,
                       static_cast<std::uint32_t>(::getpid()));
}

}  // namespace tolvar::agent::road
