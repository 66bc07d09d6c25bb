/*
 * Picks the one output line that best explains a failed app: lines are trimmed, blank and chatter
 * lines dropped, and the first that names an error ends the search, with the latest remaining line
 * as the fallback.
 */
#include "agent/proof/app_words.hpp"

#include <array>
#include <string_view>

#include "core/text.hpp"

namespace tolvar::agent::proof {

namespace {

// What a package manager or a runtime adds around the app's own words.
bool is_chatter(std::string_view line) {
  // These are matched against trimmed lines, so an indented stack frame is caught by "at ".
  static constexpr std::array<std::string_view, 8> kStarts = {"npm ", "pnpm ", "yarn ", "> ",
                                                               "at ",  "Node.js v", "Require stack", "- /"};
  for (std::string_view start : kStarts)
    if (line.starts_with(start)) return true;
  return line == "^" || line == "{" || line == "}" || line == "throw err;";
}

bool names_error(std::string_view line) {
  static constexpr std::array<std::string_view, 7> kMarks = {"Error:", "Error [", "Exception:", "Cannot find module",
                                                              "EADDRINUSE", "SyntaxError", "command not found"};
  for (std::string_view mark : kMarks)
    if (line.find(mark) != std::string_view::npos) return true;
  // A lower-case "error" counts only at the start, so "0 errors found" does not match.
  return line.starts_with("error") || line.starts_with("Error") || line.starts_with("fatal") ||
         line.starts_with("FATAL");
}

}  // namespace

std::string app_error_line(const std::vector<std::string>& lines) {
  std::string_view last;
  for (const std::string& raw : lines) {
    const std::string_view line = text::trim(raw);
    // Chatter is tested before errors, so a line starting with "npm " is skipped even if it
    // contains "Error:".
    if (line.empty() || is_chatter(line)) continue;
    if (names_error(line)) return std::string(line);
    last = line;
  }
  return std::string(last);
}

}  // namespace tolvar::agent::proof
