#pragma once

// What the three single-shot drivers share beyond the run helpers.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "host/capped_run.hpp"
#include "runtime/types.hpp"

namespace tolvar::host {

// The settings every driver keeps between runs.
struct DriverSettings {
  std::string binary;
  std::optional<std::filesystem::path> workspace;
  std::chrono::seconds timeout{600};
  bool continue_last = false;
  std::optional<std::string> session_id;
};

// False only when TOLVAR_NO_SKIP_PERMS holds exactly "1".
bool skip_permissions();

// The workspace when set, else the default working directory.
std::filesystem::path run_directory(const DriverSettings& settings);

// A run request for the driver's program, time-out and working directory,
// governed: the working directory is the project the base must not rewrite
// the governance of.
RunRequest base_request(const DriverSettings& settings, std::vector<std::string> args, std::string prompt,
                        std::stop_token stop);

// A text that keeps at most `cap` bytes of what is appended (its head); the
// salvage buffers of streaming runs, so a long stream cannot exhaust memory.
class BoundedText {
 public:
  explicit BoundedText(std::size_t cap) : cap_(cap) {}
  void append(std::string_view piece);
  const std::string& text() const noexcept { return text_; }

 private:
  std::size_t cap_;
  std::string text_;
};

}  // namespace tolvar::host
