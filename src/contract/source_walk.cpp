#include "contract/source_walk.hpp"

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "core/foreign_code_dirs.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::contract {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 11> kBackendExtensions = {"java", "mjs", "cjs", "tsx", "jsx", "js",
                                                                 "ts",   "py",  "rs",  "go",  "kt"};
// A page's own scripts count too: module files and the scripts inside an HTML page.
constexpr std::array<std::string_view, 10> kFrontendExtensions = {"ts",     "js",  "tsx", "jsx", "vue",
                                                                  "astro",  "svelte", "mjs", "cjs", "html"};

struct DirEntry {
  std::string name;  // the file name's bytes
  fs::path path;
  fs::file_type type = fs::file_type::none;  // links not followed
};

// The readable entries of `dir` in byte order of their names, so that the
// caps cut the same files on every file system; empty when `dir` cannot be
// listed. An entry whose type cannot be told is passed over.
std::vector<DirEntry> sorted_entries(const fs::path& dir) {
  std::vector<DirEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    const fs::file_status status = it->symlink_status(type_error);
    if (type_error) continue;
    entries.push_back({it->path().filename().native(), it->path(), status.type()});
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

bool is_skipped_dir(const fs::path& dir, std::string_view name) {
  // A name that is not UTF-8 counts as empty: neither hidden nor skipped.
  if (!text::is_valid_utf8(name)) return false;
  if (name.starts_with('.')) return true;
  return std::find(SKIPPED_SOURCE_DIRS.begin(), SKIPPED_SOURCE_DIRS.end(), name) != SKIPPED_SOURCE_DIRS.end() ||
         files::is_foreign_code_dir(dir, name);
}

bool has_listed_extension(std::string_view name, std::span<const std::string_view> extensions) {
  const auto extension = file_extension(name);
  return extension && std::find(extensions.begin(), extensions.end(), *extension) != extensions.end();
}

void walk(const fs::path& dir, std::vector<fs::path>& out, int depth, std::span<const std::string_view> extensions) {
  if (depth > MAX_SOURCE_DEPTH || out.size() >= MAX_SOURCE_FILES) return;
  for (DirEntry& entry : sorted_entries(dir)) {
    if (out.size() >= MAX_SOURCE_FILES) return;
    switch (entry.type) {
      case fs::file_type::symlink:
        break;
      case fs::file_type::directory:
        if (!is_skipped_dir(entry.path, entry.name)) walk(entry.path, out, depth + 1, extensions);
        break;
      default:
        if (has_listed_extension(entry.name, extensions)) out.push_back(std::move(entry.path));
        break;
    }
  }
}

}  // namespace

std::optional<std::string_view> file_extension(std::string_view file_name) {
  if (file_name == "..") return std::nullopt;
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::optional<SourceKind> source_kind_for_extension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, SourceKind>, 11> kKinds = {{
      {"js", SourceKind::Script},
      {"ts", SourceKind::Script},
      {"mjs", SourceKind::Script},
      {"cjs", SourceKind::Script},
      {"jsx", SourceKind::Script},
      {"tsx", SourceKind::Script},
      {"py", SourceKind::Python},
      {"rs", SourceKind::Rust},
      {"go", SourceKind::Go},
      {"java", SourceKind::Jvm},
      {"kt", SourceKind::Jvm},
  }};
  for (const auto& [ext, kind] : kKinds) {
    if (ext == extension) return kind;
  }
  return std::nullopt;
}

void collect_backend_files(const fs::path& dir, std::vector<fs::path>& out, int depth) {
  walk(dir, out, depth, kBackendExtensions);
}

void collect_frontend_files(const fs::path& dir, std::vector<fs::path>& out, int depth) {
  walk(dir, out, depth, kFrontendExtensions);
}

std::optional<std::string> read_source_file(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size > MAX_SOURCE_FILE_BYTES) return std::nullopt;
  // Opened without blocking and checked on the descriptor, so a FIFO that
  // carries a source file's name cannot stall the walk.
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow, files::kScanFileLimit);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  // The file may have grown since it was measured.
  if (read.bytes.size() > MAX_SOURCE_FILE_BYTES) return std::nullopt;
  if (!text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

std::string relative_source_path(const fs::path& path, const fs::path& root) {
  // Component by component, so "/p" is no prefix of "/pq/x" and a trailing
  // separator on the root does not matter.
  auto rest = path.begin();
  bool under_root = true;
  for (const fs::path& part : root) {
    if (part.empty()) continue;
    while (rest != path.end() && rest->empty()) ++rest;
    if (rest == path.end() || *rest != part) {
      under_root = false;
      break;
    }
    ++rest;
  }
  fs::path relative;
  if (under_root) {
    for (; rest != path.end(); ++rest) {
      if (!rest->empty()) relative /= *rest;
    }
  } else {
    relative = path;
  }
  std::string name = text::decode_utf8_lossy(relative.native());
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace tolvar::contract
