#pragma once

// The file-system readers the inspect pages share: directory listings in
// byte order of names, the filters for Markdown stems, proof-pack archives
// and sub-directories, and the two readers of a quality-gate report. Every
// reader fails soft: what cannot be read is left out or counts as absent.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::tui::pages {

// True when `path` (links followed) is a directory / a regular file.
bool is_directory_at(const std::filesystem::path& path);
bool is_regular_file_at(const std::filesystem::path& path);

// The entries directly in `dir`, in the listing's order; entries that fail to
// read are skipped, a directory that cannot be opened gives none.
std::vector<std::filesystem::path> list_entries(const std::filesystem::path& dir);

// `paths` sorted by file name, byte by byte (a shorter name first on a common prefix).
void sort_by_name(std::vector<std::filesystem::path>& paths);

// The file name as text, invalid UTF-8 replaced.
std::string display_name(const std::filesystem::path& path);

// The whole path as text, invalid UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);

// The stems of the entries of `dir` (any kind) whose name is valid UTF-8 with
// the extension "md" exactly, without those beginning with "00-", in byte order.
std::vector<std::string> list_markdown_stems(const std::filesystem::path& dir);

// The entries of a listing whose extension is exactly "zip" (a name that is
// only ".zip" has none). The listing's order stays.
std::vector<std::filesystem::path> zip_entries(const std::vector<std::filesystem::path>& entries);

// The entries of a listing that are directories, links followed. The
// listing's order stays.
std::vector<std::filesystem::path> subdirectory_entries(const std::vector<std::filesystem::path>& entries);

// The ".md" files (extension exactly "md") in `dir` and below it, links
// followed; a directory seven levels below `dir` is not entered, which also
// ends a walk round a link cycle.
std::size_t count_markdown_files(const std::filesystem::path& dir);

// The size of the file at `path` in KiB, rounded down; 0 when unknown.
std::uintmax_t size_kib(const std::filesystem::path& path);

// The overall score of a quality-gate report (its "total_score", never the
// score of one of its checks) and its verdict ("passed"), read from the text
// as the gate's own scanner reads it; none when missing or unreadable.
std::optional<std::uint32_t> read_gate_score(std::string_view report);
std::optional<bool> read_gate_passed(std::string_view report);

}  // namespace tolvar::tui::pages
