#pragma once

// What the three single-shot drivers share beyond the run helpers.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "host/capped_run.hpp"
#include "runtime/prompt_bytes.hpp"
#include "runtime/types.hpp"

namespace tolvar::host {

// The settings every driver keeps between runs.
struct DriverSettings {
  std::string binary;
  std::optional<std::filesystem::path> workspace;
  std::chrono::seconds timeout{600};
  bool continue_last = false;
  std::optional<std::string> session_id;
  // The build the driver's prompts count against: the one whose scope was
  // held where the driver was made (its clones keep it too).
  runtime::SharedPromptTally prompts = runtime::current_prompt_tally();
};

// Whether a single-shot base runs with its own permission checks and
// sandbox switched off. Off unless TOLVAR_SKIP_PERMS holds exactly "1" (an
// explicit choice `doctor` names); TOLVAR_NO_SKIP_PERMS="1" keeps it off
// whatever else is set. Nobody answers a single-shot call, so by default the
// base's own checks stay on and what would need asking is refused.
bool skip_permissions();

// The variable that turns the bypass on, for the texts that name it.
inline constexpr std::string_view kSkipPermsVariable = "TOLVAR_SKIP_PERMS";

// The program the bases' governance hooks call (tolvar's own front, by
// absolute path). Set once at start-up by the program; none in a process
// that is not tolvar (a library user, a test that sets its own).
void set_hook_program(std::optional<std::filesystem::path> program);
std::optional<std::filesystem::path> hook_program();

// `text` quoted for a POSIX shell: in single quotes, each "'" as '\''.
std::string shell_quoted(std::string_view text);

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
