#pragma once

// Reading the small project files the briefs quote (`.mcp.json`, design
// systems, seed templates, the UI/UX document) without ever blocking on a
// FIFO or device that merely has such a name.

#include <filesystem>
#include <optional>
#include <string>

namespace tolvar::agent::team {

// The whole text of a regular file (links followed) in valid UTF-8, else
// nothing.
std::optional<std::string> read_project_text(const std::filesystem::path& path);

}  // namespace tolvar::agent::team
