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

#include "governance/tool_call.hpp"

namespace tolvar::app::commands {

struct CiOptions {
  std::optional<std::filesystem::path> project_root;  // the current directory when absent
  bool changed_only = false;                          // the staged files and their staged content
  bool report_only = false;                           // exit 0 even when something was blocked
};

// Runs the scan; returns the exit status: 1 when something was blocked and
// not report-only, else 0. Throws tolvar::Error when the given project root
// is no directory, or when --changed-only finds no git work tree there (or
// git cannot be run or cannot list the staged files).
int run_ci(const CiOptions& options, std::ostream& out, std::ostream& err);

// Every finding `ci` reports for a file of the project (as a write of its
// content to its path), in the judge's order: the one verdict governance's
// judge gives with every finding of the rule table kept, then the table's
// further findings, each clause once (governance::judge_write_findings), all
// within the bound of one judgement. Any other call gives its one verdict.
std::vector<governance::Decision> ci_findings(const governance::ToolCall& call,
                                              const governance::GovernedPlace& place,
                                              const governance::GovernancePolicy& policy);

// The first of them: the verdict `ci` gives the file.
governance::Decision ci_verdict(const governance::ToolCall& call, const governance::GovernedPlace& place,
                                const governance::GovernancePolicy& policy);

// Whether a path must be scanned although it has no source extension (keys,
// environment files, version-control and credential locations).
bool check_sensitive_path(std::string_view path);

// Whether the file name's extension is one of the scanned source extensions.
bool has_source_extension(std::string_view file_name);

// The walk of a full scan: regular source files and sensitive files, depth
// first, links never followed, build output and hidden directories skipped.
void collect_source_files(const std::filesystem::path& directory, std::vector<std::filesystem::path>& out);

// The scanned files among git's NUL-separated name list (raw bytes), joined onto `root`.
std::vector<std::filesystem::path> sensitive_changes(std::string_view names, const std::filesystem::path& root);

// A name (raw bytes) as it may be printed on a terminal or into a log: control
// characters (C0, DEL, C1), bytes that are not UTF-8 and the backslash are
// escaped ("\n", "\x1b", "\u0085", "\xff", "\\"); everything else is kept.
std::string escape_for_terminal(std::string_view bytes);

// The first sentence of a block message without its closing '.': the text up
// to the first '.' that is followed by white space or ends the text and lies
// outside backquotes; the whole text when there is none.
std::string_view first_sentence(std::string_view message);

}  // namespace tolvar::app::commands
