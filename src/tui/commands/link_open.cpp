/*
 * Turns a Ctrl+click on the transcript into a web address or an existing path and opens it.
 * open_link_at maps the screen cell to a row and offset, logical_line_at joins soft-wrapped rows
 * so that a link broken across them is whole again, and link_target_at looks for an address first
 * and a path second. The target then goes to the injected opener, and the outcome is posted as a
 * system message. Click positions are character offsets, not bytes, so lines are scanned as
 * UTF-32.
 */
#include "tui/commands/link_open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include <unicode/uchar.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/row_hit_test.hpp"

extern char** environ;

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

using Chars = std::u32string;

Chars to_chars(std::string_view text) {
  // logical_line_at counts characters after the same lossy decoding, so indexes here agree with
  // its click offset even when the text holds broken UTF-8.
  const std::string valid = text::decode_utf8_lossy(text);
  Chars out;
  std::size_t pos = 0;
  while (pos < valid.size()) out.push_back(text::next_code_point(valid, pos));
  return out;
}

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  for (const char32_t c : chars) text::append_utf8(out, c);
  return out;
}

bool is_ascii_alnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

bool is_letter_or_digit(char32_t c) {
  // The numeric type adds numerals that are not alphabetic, such as "½" and "²".
  return is_ascii_alnum(c) || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0 ||
         u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_address_char(char32_t c) {
  // The range 33 to 126 is printable ASCII without the space, so an address ends at the first
  // blank or non-ASCII character, such as a full-width comma.
  return c >= 33 && c <= 126 && c != U'"' && c != U'\'' && c != U'<' && c != U'>' && c != U'\\' && c != U'`';
}

bool is_trailing_punctuation(char32_t c) {
  return c == U'!' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'?';
}

char32_t ascii_lower(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

bool starts_with_ci(std::u32string_view text, std::size_t at, std::u32string_view prefix) {
  // `at` must not exceed the text size, or the unsigned subtraction wraps. `prefix` must be lower
  // case already, since only the text is folded.
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k) {
    if (ascii_lower(text[at + k]) != prefix[k]) return false;
  }
  return true;
}

// The address run covering `click`: none when no run covers it or the one
// that does is no usable address.
enum class UrlSearch { Found, NoRun, Rejected };

UrlSearch find_url(const Chars& line, std::size_t click, std::string& target) {
  std::size_t i = 0;
  while (i < line.size()) {
    // `scheme` holds the length of the matched prefix, 8 or 7, and 0 when no address starts here.
    const std::size_t scheme = starts_with_ci(line, i, U"https://") ? 8 : starts_with_ci(line, i, U"http://") ? 7 : 0;
    if (scheme == 0 || (i > 0 && is_ascii_alnum(line[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < line.size() && is_address_char(line[j])) ++j;
    // The click is tested against the untrimmed run, so clicking the full stop that ends a
    // sentence still finds the address before it.
    if (click < i || click >= j) {
      i = std::max(j, i + 1);
      continue;
    }
    std::size_t end = j;
    while (end > i) {
      const char32_t c = line[end - 1];
      if (is_trailing_punctuation(c)) {
        --end;
        continue;
      }
      const char32_t open = c == U')' ? U'(' : c == U']' ? U'[' : c == U'}' ? U'{' : 0;
      if (open == 0) break;
      const auto first = line.begin() + static_cast<std::ptrdiff_t>(i);
      const auto last = line.begin() + static_cast<std::ptrdiff_t>(end);
      if (std::count(first, last, c) <= std::count(first, last, open)) break;
      --end;
    }
    const std::u32string_view candidate(line.data() + i, end - i);
    if (candidate.size() > scheme && candidate[scheme] != U'/' && std::ranges::all_of(candidate, is_address_char)) {
      target = to_utf8(candidate);
      return UrlSearch::Found;
    }
    return UrlSearch::Rejected;
  }
  return UrlSearch::NoRun;
}

bool looks_like_path(std::u32string_view token) {
  const auto starts = [&](std::u32string_view prefix) { return token.substr(0, prefix.size()) == prefix; };
  if (starts(U"/") || starts(U"~/") || starts(U"./") || starts(U"../")) return true;
  const bool drive_letter = token.size() >= 3 && ascii_lower(token[0]) >= U'a' && ascii_lower(token[0]) <= U'z';
  if (drive_letter && token[1] == U':' && (token[2] == U'\\' || token[2] == U'/')) return true;
  if (token.find_first_of(U"/\\") != std::u32string_view::npos) return true;
  // A lone name needs a dot inside it: "main.cpp" passes, while ".profile" and "main" do not. Such
  // names are only candidates, since find_path also requires that the file exists.
  const std::size_t dot = token.find(U'.');
  return dot != std::u32string_view::npos && dot != 0 && dot != token.size() - 1;
}

bool is_unsafe_path_char(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159) || c == U'"' || c == U'\'' || c == U'`';
}

// The token without its ":line" and ":line:column" suffixes.
std::u32string_view without_position(std::u32string_view token) {
  // Each pass removes one numeric suffix: "a.cpp:12:5" becomes "a.cpp:12", then "a.cpp". A colon
  // at position 0 is kept, so a non-empty token never becomes empty.
  while (true) {
    const std::size_t colon = token.rfind(U':');
    if (colon == std::u32string_view::npos || colon == 0) return token;
    const std::u32string_view digits = token.substr(colon + 1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char32_t c) { return c >= U'0' && c <= U'9'; })) return token;
    token = token.substr(0, colon);
  }
}

std::optional<std::string> resolve_existing(std::u32string_view candidate, const LinkBase& base) {
  const std::string text = to_utf8(candidate);
  fs::path path;
  // The filesystem library does not expand "~", so the home folder is put in by hand.
  if (text.starts_with("~/")) {
    if (!base.home || base.home->empty()) return std::nullopt;
    path = fs::path(*base.home) / text.substr(2);
  } else if (text.starts_with('/')) {
    path = text;
  } else {
    path = base.root / text;
  }
  std::error_code ec;
  // canonical fails for a path that does not exist, which makes it the existence test as well; on
  // success it gives an absolute path with symbolic links and ".." resolved.
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return canonical.string();
}

std::optional<std::string> find_path(const Chars& line, std::size_t click, const LinkBase& base) {
  // The click can lie at or past the end of the line, so the bound is checked before the character
  // is read.
  if (click >= line.size() || !is_path_char(line[click])) return std::nullopt;
  std::size_t start = click;
  while (start > 0 && is_path_char(line[start - 1])) --start;
  std::size_t end = click + 1;
  while (end < line.size() && is_path_char(line[end])) ++end;
  while (end > start && is_trailing_punctuation(line[end - 1])) --end;
  const std::u32string_view token(line.data() + start, end - start);
  // A token needs at least one letter or digit, so a lone "/", ".." or a rule of dashes is no
  // link.
  if (token.empty() || !std::ranges::any_of(token, is_letter_or_digit)) return std::nullopt;
  // Text with a scheme is left to find_url and is not looked up as a file when that search gave
  // nothing.
  if (token.find(U"://") != std::u32string_view::npos) return std::nullopt;
  if (!looks_like_path(token) || std::ranges::any_of(token, is_unsafe_path_char)) return std::nullopt;
  if (auto found = resolve_existing(token, base)) return found;
  const std::u32string_view shortened = without_position(token);
  if (shortened.size() != token.size()) return resolve_existing(shortened, base);
  return std::nullopt;
}

bool is_web_address(std::string_view target) {
  const std::string lower = text::to_lower_ascii(target.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://");
}

// The program of `$BROWSER`: its first ":"-separated entry, taken as a
// program name only (never run through a shell).
std::optional<std::string> browser_program() {
  const char* value = std::getenv("BROWSER");
  if (!value || !*value) return std::nullopt;
  std::string first(std::string_view(value).substr(0, std::string_view(value).find(':')));
  // An entry with blanks or "%" carries arguments or placeholders and is no plain program name.
  // Giving none makes the caller fall back to xdg-open.
  if (first.empty() || first.find_first_of(" \t%") != std::string::npos) return std::nullopt;
  return first;
}

// Starts `program target` in a new session with null standard streams; a
// detached thread reaps it. The opener is not ours to stop: the browser it
// starts outlives this program.
std::optional<std::string> spawn_detached(const std::string& program, const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // Null streams keep the opener's output from being drawn over the terminal UI and its reads from
  // taking the user's keys.
  for (const int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // In a session of its own the child has no controlling terminal, so a Ctrl+C typed there does
  // not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  // argv takes pointers to mutable characters, hence these local copies; they have to live until
  // the spawn call returns.
  std::string program_arg = program;
  std::string target_arg = target;
  char* argv[] = {program_arg.data(), target_arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so rc is described here and not errno.
  if (rc != 0) return std::string(std::strerror(rc));
  // Without a wait the finished child would stay a zombie for as long as this program runs. The
  // pid is captured by value because this function returns before the thread is done.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

}  // namespace

bool is_path_char(char32_t c) {
  if (is_letter_or_digit(c)) return true;
  switch (c) {
    case U'@': case U'+': case U'-': case U'.': case U'/': case U':': case U'\\': case U'_': case U'~': return true;
    default: return false;
  }
}

std::optional<LogicalLine> logical_line_at(const std::vector<std::string>& rows, const std::vector<bool>& continues,
                                           std::size_t row, std::size_t offset) {
  if (row >= rows.size()) return std::nullopt;
  // A true flag at r means that row r continues row r - 1, so the search upwards tests the row
  // itself and the search downwards tests the row after it.
  const auto continued = [&](std::size_t r) { return r < continues.size() && continues[r]; };
  std::size_t first = row;
  while (first > 0 && continued(first)) --first;
  std::size_t last = row;
  while (last + 1 < rows.size() && continued(last + 1)) ++last;
  LogicalLine line;
  for (std::size_t r = first; r <= last; ++r) {
    // Only rows above the clicked one add their full length: with 10 characters in the row above,
    // offset 4 in the clicked row becomes 14.
    if (r < row) line.click += text::char_count(text::decode_utf8_lossy(rows[r]));
    line.text += rows[r];
  }
  // An offset beyond the row's text is cut back to the row's length.
  line.click += std::min(offset, text::char_count(text::decode_utf8_lossy(rows[row])));
  return line;
}

std::optional<std::string> link_target_at(std::string_view line, std::size_t click, const LinkBase& base) {
  const Chars chars = to_chars(line);
  std::string target;
  if (find_url(chars, click, target) == UrlSearch::Found) return target;
  return find_path(chars, click, base);
}

std::optional<std::string> home_from_environment() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name); value && *value) return std::string(value);
  }
  return std::nullopt;
}

std::optional<std::string> open_with_default_program(const std::string& target) {
  // A leading dash would reach the opener as an option instead of a target.
  if (target.empty() || target.starts_with('-')) return std::string("refused target");
  if (target.find("://") != std::string::npos && !is_web_address(target)) return std::string("refused target");
  std::string program = "xdg-open";
  // Only web addresses consult $BROWSER; paths go to xdg-open.
  if (is_web_address(target)) {
    if (auto browser = browser_program()) program = std::move(*browser);
  }
  return spawn_detached(program, target);
}

void open_link_in_rows(App& app, const std::vector<std::string>& rows, const std::vector<bool>& continues,
                       std::size_t row, std::size_t offset, const LinkOpener& opener) {
  // Set before the early returns, so a press that finds no link still counts as a link click.
  app.link_click = true;
  const std::optional<LogicalLine> line = logical_line_at(rows, continues, row, offset);
  if (!line) return;
  const std::optional<std::string> target =
      link_target_at(line->text, line->click, LinkBase{app.project_root, home_from_environment()});
  if (!target) return;
  // A value from the opener means failure. The message names the target and leaves out the error
  // text.
  if (const std::optional<std::string> error = opener(*target)) {
    push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "tui.link.open_failed", {*target}));
    return;
  }
  push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "tui.link.opened", {*target}));
}

void open_link_at(App& app, const TranscriptLayout& layout, std::uint16_t column, std::uint16_t row,
                  const LinkOpener& opener) {
  // Marked here too, because a press outside the transcript returns before open_link_in_rows is
  // reached.
  app.link_click = true;
  const std::optional<ContentPos> hit = hit_test_rows(layout.area, layout.first_row, layout.rows, layout.offsets, column, row);
  if (!hit) return;
  open_link_in_rows(app, layout.rows, layout.continues, static_cast<std::size_t>(hit->row),
                    static_cast<std::size_t>(hit->col), opener);
}

}  // namespace tolvar::tui
