#pragma once

// Growth of a parser's time with its input: each shape is built at 1, 4 and
// 16 MB and parsed at each size (processor time, the best of two or three,
// or the first alone of a parser that remembers its results);
// the table gives the times and the ratio of the 16 MB time to the 1 MB one
// (a shape may start higher, and says so),
// which stays near 16 when the parser is linear (n log n gives a little
// more, the square about 256).
// The program fails when a ratio is above the limit.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tolvar::bench_growth {

inline constexpr double kRatioLimit = 24.0;
inline constexpr std::size_t kMiB = 1024 * 1024;

struct Shape {
  const char* name;
  std::function<std::string(std::size_t)> make;  // an input of about that many bytes
  std::function<void(const std::string&)> parse;
  // A parser that remembers what it gave (the code colouring does) answers
  // a second parse of the same input from memory: only its first is timed.
  bool remembers = false;
  // The smallest size. A parser that passes over its input in a millisecond
  // a megabyte is timed from 16 MB up (16, 64 and 256 MB): below that its
  // times are too small to compare, and a megabyte still sits in the
  // processor's cache where 16 do not.
  std::size_t smallest = kMiB;
};

// `unit` repeated to `size` bytes (whole units only).
inline std::string repeated(const std::string& unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() + unit.size() <= size) out += unit;
  return out;
}

// The processor time of this process, so that time the machine gives to
// other work does not count.
inline double cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The least processor time of a few parses of `input`: twice at every size
// (the first parse of a large input also pays for fresh pages and cold
// caches, which a small one pays only in a run not counted), a third time
// while the runs so far took under half a second.
inline double seconds_to_parse(const Shape& shape, const std::string& input) {
  double best = 0;
  double spent = 0;
  const int runs = shape.remembers ? 1 : 3;
  for (int run = 0; run < runs && (run < 2 || spent < 0.5); ++run) {
    const double start = cpu_seconds();
    shape.parse(input);
    const double took = cpu_seconds() - start;
    best = run == 0 ? took : std::min(best, took);
    spent += took;
  }
  return best;
}

// Runs every shape and prints one line each; 0 when every ratio is within
// the limit.
inline int run_growth(const std::vector<Shape>& shapes) {
  // The allocator keeps what a parse frees instead of handing it back to the
  // kernel (large blocks are otherwise mapped afresh and given back on each
  // free): a parse then reuses pages an earlier one touched, at every size
  // alike. Otherwise a large input pays the kernel's zeroing of new pages on
  // each run and a small one on none, a difference of about two that reads
  // as super-linear growth.
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  int failed = 0;
  std::printf("%-34s %10s %10s %10s %8s\n", "shape", "1 MB (s)", "4 MB (s)", "16 MB (s)", "16/1");
  for (const Shape& shape : shapes) {
    double times[3] = {0, 0, 0};
    const std::size_t sizes[3] = {shape.smallest, 4 * shape.smallest, 16 * shape.smallest};
    for (int i = 0; i < 3; ++i) times[i] = seconds_to_parse(shape, shape.make(sizes[i]));
    const double ratio = times[0] > 0 ? times[2] / times[0] : 0;
    const std::string name = shape.smallest == kMiB
                                 ? std::string(shape.name)
                                 : std::string(shape.name) + " (from " + std::to_string(shape.smallest / kMiB) + " MB)";
    std::printf("%-34s %10.3f %10.3f %10.3f %8.1f%s\n", name.c_str(), times[0], times[1], times[2], ratio,
                ratio > kRatioLimit ? "  over the limit" : "");
    std::fflush(stdout);
    if (ratio > kRatioLimit) ++failed;
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace tolvar::bench_growth
