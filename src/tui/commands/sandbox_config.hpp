#pragma once

// Keeping the Codex sandbox mode in the project's `.tolvarrc`: one targeted
// edit of the `sandbox_mode` key under `codex`, every other byte of the file
// kept (comments, blank lines, order, quoting), the result read back before
// it is written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/state/config.hpp"

namespace tolvar::tui {

// The text of `.tolvarrc` with `codex.sandbox_mode` set to `mode`'s name,
// or the reason the text cannot be edited (not valid TOML, or a `codex`
// entry laid out in a way an edit in place cannot reach). An empty or blank
// text gives a file holding just the `[codex]` table.
struct SandboxEdit {
  std::optional<std::string> text;
  std::string error;  // set when `text` is empty
};
SandboxEdit with_sandbox_mode(std::string_view tolvarrc, agent::state::SandboxMode mode);

// Writes the edit into `<root>/.tolvarrc` (created when missing) through a
// temporary file and a rename. A file that cannot be read, is not UTF-8 or
// is not valid TOML is refused and left as it is. The error text, or none.
std::optional<std::string> persist_sandbox_mode(const std::filesystem::path& root, agent::state::SandboxMode mode);

}  // namespace tolvar::tui
