#pragma once

// `tolvar ci`: the governance checks over a whole workspace (or, with
// --changed-only, over the content staged in the git index), one line per
// blocked file, then a summary. Writes nothing to disk.

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::app::commands {

struct CiOptions {
  std::optional<std::filesystem::path> project_root;  // the current directory when absent
  bool changed_only = false;                          // the staged files and their staged content
  bool report_only = false;                           // exit 0 even when something was blocked
};

// Runs the scan; returns the exit status: 1 when something was blocked and
// not report-only, else 0.
int run_ci(const CiOptions& options, std::ostream& out, std::ostream& err);

// Whether a path must be scanned although it has no source extension (keys,
// environment files, version-control and credential locations).
bool check_sensitive_path(std::string_view path);

// Whether the file name's extension is one of the scanned source extensions.
bool has_source_extension(std::string_view file_name);

// The walk of a full scan: source files and sensitive files, depth first,
// links never followed, build output and hidden directories skipped.
void collect_source_files(const std::filesystem::path& directory, std::vector<std::filesystem::path>& out);

// The scanned files among git's NUL-separated name list, joined onto `root`.
std::vector<std::filesystem::path> sensitive_changes(std::string_view names, const std::filesystem::path& root);

}  // namespace tolvar::app::commands
