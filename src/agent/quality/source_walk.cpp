/*
 * Walks a project tree depth first and keeps the files that hold code, or, in a separate search,
 * the design-token files. Each file passes a cheap name test first; only then does SourceWalk
 * stream it through the shared reader into a fresh RealLineScanner. Depth and count limits are
 * tested when a directory is entered, against the caller's `out`, so paths already in it count
 * too. The roles are told from the file name alone, and project_code_files() filters the finished
 * list by them.
 */
#include "agent/quality/source_walk.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "agent/quality/dir_entries.hpp"
#include "agent/quality/source_reader.hpp"
#include "agent/quality/source_scan.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxWalkDepth = 16;
constexpr std::size_t kWalkOpenLimit = 600;
// Compared with ==, unlike the walk's limit: depths 0 to 6 are read, and a search started beyond 7
// would not be stopped by it.
constexpr std::size_t kTokenSearchDepth = 7;
constexpr std::size_t kTokenSearchOpenLimit = 7;

// Our own run output: documents, not the project's code (the token search enters it).
constexpr std::string_view kSourceWalkOutputDir = "output";

bool is_not_source_dir(const fs::path& dir, std::string_view name) { return files::is_foreign_code_dir(dir, name); }

constexpr std::array<std::string_view, 4> kStyleExtensions{"css", "scss", "sass", "less"};
constexpr std::array<std::string_view, 6> kPageExtensions{"html", "jsx", "tsx", "vue", "svelte", "astro"};
// The stems of design-token files, in any ASCII case and any extension.
constexpr std::array<std::string_view, 2> kTokenStems{"design-tokens", "design_tokens"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A directory name as text: empty when it is not well-formed UTF-8.
std::string_view name_text(const std::string& name) {
  // The result points into `name`, so the string must outlive it.
  return text::is_valid_utf8(name) ? std::string_view(name) : std::string_view();
}

// The text after the last dot; none for a name without a dot, one whose only
// dot is its first character, and "..".
std::optional<std::string_view> source_extension_of(std::string_view name) {
  // "app.test.ts" gives "ts"; a name such as "app." gives an empty extension, which is in none of
  // the lists.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

class SourceWalk {
 public:
  explicit SourceWalk(std::vector<fs::path>& out) : out_(out) {}

  void walk(const fs::path& dir, std::size_t depth) {
    if (depth > kMaxWalkDepth || out_.size() > kWalkOpenLimit) return;
    for (DirEntry& entry : sorted_entries(dir)) {
      if (entry.kind == EntryKind::Directory) {
        const std::string_view name = name_text(entry.name);
        if (name.starts_with('.') || is_not_source_dir(entry.path, name)) continue;
        walk(entry.path, depth + 1);
      } else if (entry.kind == EntryKind::File) {
        // Views entry.name with its case kept, so "App.TSX" is passed over here although
        // source_role() would lower it.
        const auto extension = source_extension_of(entry.name);
        if (!extension || !is_source_extension(*extension)) continue;
        // The path is moved out only after the file has been judged, as holds_code() still needs
        // it.
        if (holds_code(entry.path, has_hash_comments(*extension))) out_.push_back(std::move(entry.path));
      }
    }
  }

 private:
  // Reads the file to its end (a file that is not well-formed UTF-8 anywhere
  // does not count) but judges only until the first line of code.
  bool holds_code(const fs::path& file, bool hash_comments) {
    RealLineScanner scanner(hash_comments);
    // A true feed() makes the callback return false, which only ends the handing over: under the
    // default WholeFile check the reader goes on to validate the rest.
    const bool read = reader_.stream(file, [&](std::string_view piece) { return !scanner.feed(piece); });
    // finish() can still turn the answer to true, for a file whose last line is a lone "/".
    return read && scanner.finish();
  }

  std::vector<fs::path>& out_;
  Utf8FileReader reader_;
};

// Narrower than the stems source_role() accepts: "design-tokens.ts" is a style file there but is
// not found by this search.
bool is_design_token_name(std::string_view name) {
  const std::string lowered = text::to_lower_ascii(name);
  return lowered == "design-tokens.css" || lowered == "design-tokens.json";
}

}  // namespace

void walk_real_source_files(const fs::path& dir, std::vector<fs::path>& out, std::size_t depth) {
  SourceWalk(out).walk(dir, depth);
}

std::vector<fs::path> real_source_files(const fs::path& root) {
  std::vector<fs::path> files;
  walk_real_source_files(root, files, 0);
  return files;
}

SourceRole source_role(const fs::path& file) {
  const std::string name = file.filename().string();
  const std::string lowered = text::to_lower_ascii(name);
  const auto extension = source_extension_of(lowered);
  if (!extension) return SourceRole::Code;
  // Takes off the extension and its dot: "design-tokens.ts" has 16 bytes, and 16 - 2 - 1 leaves
  // the 13 of "design-tokens".
  const std::string_view stem = std::string_view(lowered).substr(0, lowered.size() - extension->size() - 1);
  // Tested before the pages, so "design-tokens.html" is Style, not Page.
  if (listed(kStyleExtensions, *extension) || listed(kTokenStems, stem)) return SourceRole::Style;
  if (listed(kPageExtensions, *extension)) return SourceRole::Page;
  return SourceRole::Code;
}

std::vector<fs::path> project_code_files(const fs::path& root) {
  // The walk's limit applies before the filter, so style sheets use up part of the 600.
  std::vector<fs::path> files = real_source_files(root);
  std::erase_if(files, [](const fs::path& file) { return source_role(file) == SourceRole::Style; });
  return files;
}

void find_design_token_files(const fs::path& dir, std::vector<fs::path>& out, std::size_t depth) {
  if (depth == kTokenSearchDepth || out.size() > kTokenSearchOpenLimit) return;
  for (DirEntry& entry : sorted_entries(dir)) {
    if (entry.kind == EntryKind::Directory) {
      const std::string_view name = name_text(entry.name);
      // The output directory is let through by name before the foreign-directory test can reject
      // it; the hidden-directory test still comes first.
      if (name.starts_with('.') || (name != kSourceWalkOutputDir && is_not_source_dir(entry.path, name))) continue;
      find_design_token_files(entry.path, out, depth + 1);
    } else if (entry.kind == EntryKind::File && is_design_token_name(entry.name)) {
      out.push_back(std::move(entry.path));
    }
  }
}

}  // namespace tolvar::agent::quality
