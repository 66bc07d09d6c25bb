#pragma once

// Reading another tool's configuration file for the UI: the whole text of a
// regular file when it is UTF-8. A FIFO or device under the expected name is
// refused rather than waited on, since the UI thread reads these.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::tui {

std::optional<std::string> read_config_text(const std::filesystem::path& path);

}  // namespace tolvar::tui
