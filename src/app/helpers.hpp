#pragma once

// Command-layer helpers shared by the start-up code and the handlers.

#include <filesystem>
#include <optional>
#include <system_error>

namespace tolvar::app {

using OptionalPath = std::optional<std::filesystem::path>;

// Rule A: the explicit path, else the current directory; an unreadable
// current directory is the error "could not resolve project root (cwd unreadable)".
// The project a command acts on, registered as where its writes stay; a
// project whose .tolvar, output or release folder is a link is refused.
std::filesystem::path confined_project_root(std::filesystem::path root);

std::filesystem::path project_root_strict(const OptionalPath& explicit_root);

// Rule B: the explicit path, else the current directory, else ".".
std::filesystem::path project_root_lenient(const OptionalPath& explicit_root);

// Rule C: the explicit path, else the nearest ancestor of the current
// directory holding `.git` or `.tolvar`, else the current directory, else ".".
std::filesystem::path project_root_or_cwd(const OptionalPath& explicit_root);

// Sets TOLVAR_KNOWLEDGE_DIR for this process and every child started later.
std::error_code set_knowledge_dir_env(const std::filesystem::path& dir);

}  // namespace tolvar::app
