/*
 * Keeps a small tab-separated table that maps a program file, as it is at the moment, to its
 * version line. Both reading and writing take a fresh stamp of the program first, and a row counts
 * only if path and stamp both match. Writing rebuilds the whole table with the new row on top and
 * replaces the file in one step. Any failure ends as "nothing remembered", which costs a caller no
 * more than another probe.
 */
#include "host/version_memory.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_write.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

// Lines kept: one per base program a user has, with room to spare.
constexpr std::size_t kMaxRemembered = 32;
// The first line of a version answer is short; anything longer is not kept.
constexpr std::size_t kMaxVersionBytes = 200;

std::optional<fs::path> memory_file() {
  const std::optional<fs::path> home = paths::home_dir();
  if (!home || !home->is_absolute()) return std::nullopt;
  return *home / ".tolvar" / "base-versions.tsv";
}

// The program file as "<real path>" and "<device>:<inode>:<size>:<mtime ns>:<ctime ns>".
struct ProgramStamp {
  std::string path;
  std::string stamp;
};

std::optional<ProgramStamp> stamp_of(const fs::path& program) {
  std::error_code ec;
  // Links are resolved first, so several links to one program share a row, and a link moved to
  // another file no longer matches the old one.
  const fs::path real = fs::canonical(program, ec);
  if (ec) return std::nullopt;
  struct stat info {};
  if (::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto ns = [](const timespec& at) {
    return static_cast<long long>(at.tv_sec) * 1'000'000'000LL + static_cast<long long>(at.tv_nsec);
  };
  return ProgramStamp{real.string(),
                      fmt::format("{}:{}:{}:{}:{}", static_cast<unsigned long long>(info.st_dev),
                                  static_cast<unsigned long long>(info.st_ino), static_cast<long long>(info.st_size),
                                  ns(info.st_mtim), ns(info.st_ctim))};
}

struct Row {
  std::string path;
  std::string stamp;
  std::string version;
};

std::vector<Row> read_rows(const fs::path& file) {
  // A link in place of the table, a file that cannot be read within the limit or one that is not
  // UTF-8 yields no rows, as if nothing were remembered.
  const files::RegularFileRead read = files::read_regular_file(file, files::LinkPolicy::Refuse, 64 * 1024);
  std::vector<Row> rows;
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return rows;
  for (const std::string_view line : text::split_lines(read.bytes)) {
    const std::size_t first = line.find('\t');
    const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    // Lines with fewer than two tabs are skipped. Further tabs stay in the version, which
    // `storable` then refuses when it is looked up.
    if (second == std::string_view::npos) continue;
    rows.push_back(Row{std::string(line.substr(0, first)), std::string(line.substr(first + 1, second - first - 1)),
                       std::string(line.substr(second + 1))});
  }
  return rows;
}

// One line of text with no tab or line break, or none.
bool storable(std::string_view text) {
  return !text.empty() && text.size() <= kMaxVersionBytes && text.find_first_of("\t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> remembered_version(const fs::path& program) {
  const std::optional<fs::path> file = memory_file();
  const std::optional<ProgramStamp> now = stamp_of(program);
  if (!file || !now) return std::nullopt;
  for (const Row& row : read_rows(*file))
    if (row.path == now->path && row.stamp == now->stamp && storable(row.version)) return row.version;
  return std::nullopt;
}

void remember_version(const fs::path& program, std::string_view version) {
  const std::optional<fs::path> file = memory_file();
  const std::optional<ProgramStamp> now = stamp_of(program);
  // A tab or line break in the path or the version would shift the columns or split the row, so
  // such a pair is not written.
  if (!file || !now || !storable(version) || now->path.find_first_of("\t\r\n") != std::string::npos) return;
  std::string text = fmt::format("{}\t{}\t{}\n", now->path, now->stamp, version);
  // Starts at 1 for the new row, so at most 31 others follow it. The program's old row is left out
  // and the rest keep their order, so the rows written longest ago fall off the end.
  std::size_t kept = 1;
  for (const Row& row : read_rows(*file)) {
    if (row.path == now->path || kept == kMaxRemembered) continue;
    text += fmt::format("{}\t{}\t{}\n", row.path, row.stamp, row.version);
    ++kept;
  }
  try {
    // The error is not looked at: if the folder is missing, the write that follows cannot succeed
    // either.
    std::error_code ec;
    fs::create_directories(file->parent_path(), ec);
    write_atomic(*file, text);
  } catch (...) {
    // Not remembered: the next run probes again.
  }
}

// Takes "2.1.0-beta.1" but not "v2.1.0", whose first character is no digit. Characters are
// compared directly, so the locale has no influence.
bool is_version_word(std::string_view word) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (word.empty() || word.size() > 64 || !digit(word.front())) return false;
  return std::ranges::all_of(word, [&digit](char c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
  });
}

void remember_reported_version(const std::string& binary, std::string_view version) {
  const fs::path program = platform::resolve_program(binary);
  if (!platform::is_executable_file(program)) return;
  // Each fork reports it again: the file is written only when the line changes.
  if (remembered_version(program) == version) return;
  remember_version(program, version);
}

}  // namespace tolvar::host
