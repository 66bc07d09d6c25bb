#pragma once

// The project's own source files, as the route and call extractors read them:
// a bounded walk that lists them, the rule by which one is read and named,
// and the source kind its extension selects. Nothing here fails: whatever
// cannot be listed or read is passed over in silence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::contract {

// The deepest directory level listed; the root is level 0.
inline constexpr int MAX_SOURCE_DEPTH = 16;
// The most files one walk lists.
inline constexpr std::size_t MAX_SOURCE_FILES = 800;
// A listed file larger than this is not read (one of exactly this size is).
inline constexpr std::uintmax_t MAX_SOURCE_FILE_BYTES = 600000;

// Directory names never entered (exact, case-sensitive) besides the folders
// that are never the project's own code (core/foreign_code_dirs.hpp): our
// own state, run output, release bundles and knowledge store.
inline constexpr std::array<std::string_view, 4> SKIPPED_SOURCE_DIRS = {".tolvar", "output", "release", "knowledge"};

// Which patterns a file gets and which comment and literal rules apply to it.
enum class SourceKind : std::uint8_t { Script = 0, Python = 1, Rust = 2, Go = 3, Jvm = 4 };

// The text after the last "." of a file name; none when the only "." is the
// first character (".js") or the name is "..".
std::optional<std::string_view> file_extension(std::string_view file_name);

// The kind an extension selects ("js" … "tsx", "py", "rs", "go", "java", "kt").
std::optional<SourceKind> source_kind_for_extension(std::string_view extension);

// Appends to `out` the backend source files under `dir` (java, mjs, cjs, tsx,
// jsx, js, ts, py, rs, go, kt). Start with the root, an empty list and depth 0.
// Entries are visited in byte order of their names, depth first; links,
// hidden and skipped directories are passed over; at most MAX_SOURCE_FILES.
void collect_backend_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out, int depth);

// The same walk for frontend source files (ts, js, tsx, jsx, vue, astro, svelte,
// mjs, cjs, and html pages, whose inline scripts hold calls).
void collect_frontend_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out, int depth);

// The file's text; nothing when it cannot be measured or read, is larger than
// MAX_SOURCE_FILE_BYTES, is not a regular file, or is not valid UTF-8.
std::optional<std::string> read_source_file(const std::filesystem::path& path);

// The name a record gives its file: `path` relative to `root` (the whole path
// when it does not lie under `root`), invalid UTF-8 replaced, "\" turned to "/".
std::string relative_source_path(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tolvar::contract
