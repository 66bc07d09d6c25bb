#pragma once

// Ctrl+click on the transcript: the web address or the existing file path
// under the pointer is handed to the desktop's opener. Detection works on the
// logical line (wrapped rows joined again); opening is injectable so callers
// and tests decide what "open" means.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/app/app.hpp"
#include "tui/toolkit/geometry.hpp"

namespace tolvar::tui {

// True for the characters a file path token is made of.
bool is_path_char(char32_t c);

// The logical line around `row`: it and its soft-wrapped neighbours joined,
// and the click's character offset within the joined text. A missing
// continuation flag counts as false. None when `row` is past the rows.
struct LogicalLine {
  std::string text;
  std::size_t click = 0;
};
std::optional<LogicalLine> logical_line_at(const std::vector<std::string>& rows, const std::vector<bool>& continues,
                                           std::size_t row, std::size_t offset);

// Where paths resolve: relative ones under `root`, "~/" under `home` (none
// or empty: such a path is skipped).
struct LinkBase {
  std::filesystem::path root;
  std::optional<std::string> home;
};

// The http(s) address covering character `click` of `line`, or else the
// canonical path of an existing file or directory named there.
std::optional<std::string> link_target_at(std::string_view line, std::size_t click, const LinkBase& base);

// Opens a target; gives the error text when it could not be started.
using LinkOpener = std::function<std::optional<std::string>(const std::string& target)>;

// The desktop opener: `$BROWSER` for web addresses when set, else
// `xdg-open`, started directly (no shell) in a session of its own and never
// waited for. Targets that start with "-" and addresses that are not
// http(s) are refused.
std::optional<std::string> open_with_default_program(const std::string& target);

// `HOME`, else `USERPROFILE`; none when neither is set and non-empty.
std::optional<std::string> home_from_environment();

// The Ctrl+click itself, for the transcript row and character offset hit:
// marks the press as a link click, opens what is there and says so.
void open_link_in_rows(App& app, const std::vector<std::string>& rows, const std::vector<bool>& continues,
                       std::size_t row, std::size_t offset, const LinkOpener& opener);

// What the chat area last drew, as a Ctrl+click reads it.
struct TranscriptLayout {
  toolkit::Rect area;
  std::uint64_t first_row = 0;
  const std::vector<std::string>& rows;
  const std::vector<std::uint16_t>& offsets;  // cells before each row's text
  const std::vector<bool>& continues;         // soft-wrap continuation flags
};

// A Ctrl+press at a screen cell: marks the press as a link click (its drag
// and release are swallowed), and opens what lies under the cell when it is
// on the transcript.
void open_link_at(App& app, const TranscriptLayout& layout, std::uint16_t column, std::uint16_t row,
                  const LinkOpener& opener);

}  // namespace tolvar::tui
