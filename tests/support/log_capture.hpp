#pragma once

// Captures what the process log writes, for tests that check log records.
// The log takes one sink per process, so the first capture installs a
// temporary file at trace level for the whole test executable; each capture
// then reads only what was written after it was made.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"
#include "core/text.hpp"

namespace tolvar::test_support {

class LogCapture {
 public:
  LogCapture() : start_(offset()) {}

  // Everything logged since this capture was made.
  std::string text() const {
    std::FILE* file = stream();
    std::fflush(file);
    const long end = offset();
    std::string out(static_cast<std::size_t>(end - start_), '\0');
    if (!out.empty()) {
      std::fseek(file, start_, SEEK_SET);
      out.resize(std::fread(out.data(), 1, out.size(), file));
      std::fseek(file, 0, SEEK_END);
    }
    return out;
  }

  // The logged lines since this capture was made, each without its line feed.
  std::vector<std::string> lines() const {
    const std::string all = text();
    std::vector<std::string> out;
    for (std::string_view line : text::split_lines(all)) out.emplace_back(line);
    return out;
  }

 private:
  static std::FILE* stream() {
    static std::FILE* file = [] {
      std::FILE* f = std::tmpfile();
      auto filter = log::Filter::parse("trace");
      if (f != nullptr && filter) log::install(*filter, f, false, true);
      return f;
    }();
    return file;
  }
  static long offset() {
    std::FILE* file = stream();
    std::fflush(file);
    std::fseek(file, 0, SEEK_END);
    return std::ftell(file);
  }

  long start_;
};

}  // namespace tolvar::test_support
