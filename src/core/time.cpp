/*
 * Turns system-clock times into UTC text and reads one of the two forms back. Both formatters take
 * a time apart through the same helper, which leaves the calendar work to <chrono>, so they agree
 * on every field. The parser reverses the whole-second form, and no state is kept between calls.
 */
#include "core/time.hpp"

#include <fmt/format.h>

#include <charconv>

namespace tolvar::timefmt {

namespace {

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
  long long nanos;
};

Civil to_civil(Clock::time_point when) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(when);
  // Rounding down, not toward zero, keeps the time of day non-negative before 1970: one second
  // before the epoch is day -1 plus 86,399 s, so 1969-12-31 23:59:59.
  const auto days = floor<std::chrono::days>(ns);
  const year_month_day ymd{days};
  const auto in_day = ns - days;
  const auto secs = duration_cast<seconds>(in_day);
  return Civil{static_cast<int>(ymd.year()),
               static_cast<unsigned>(ymd.month()),
               static_cast<unsigned>(ymd.day()),
               static_cast<unsigned>(secs.count() / 3600),
               static_cast<unsigned>(secs.count() / 60 % 60),
               static_cast<unsigned>(secs.count() % 60),
               (in_day - secs).count()};
}

}  // namespace

std::string utc_timestamp(Clock::time_point when) {
  const Civil c = to_civil(when);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string utc_now() { return utc_timestamp(Clock::now()); }

std::string file_stamp(Clock::time_point when) {
  const Civil c = to_civil(when);
  std::string out = fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
  if (c.nanos == 0) return out;
  // The coarsest unit that divides the fraction evenly wins, so the tests run from milliseconds
  // down: 250,000 ns fails this one, passes the next and gives .000250.
  if (c.nanos % 1'000'000 == 0) return out + fmt::format(".{:03}", c.nanos / 1'000'000);
  if (c.nanos % 1'000 == 0) return out + fmt::format(".{:06}", c.nanos / 1'000);
  return out + fmt::format(".{:09}", c.nanos);
}

std::optional<Clock::time_point> parse_utc_timestamp(std::string_view text) {
  // Exactly "YYYY-MM-DDTHH:MM:SSZ".
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Accepts plain digits, so a sign or blank is refused. The length test above keeps each index in
  // range.
  auto number = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
             s = number(17, 2);
  // A second of 60 passes and carries over: 23:59:60 becomes 00:00:00 of the next day.
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  using namespace std::chrono;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // Refuses days the month lacks, such as 02-30.
  if (!ymd.ok()) return std::nullopt;
  return sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*s};
}

std::uint64_t unix_seconds_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
  // A negative count cast to unsigned would become a huge number.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace tolvar::timefmt
