#pragma once

// A snapshot of a project's test surface: its test files with lexical counts
// of test cases, assertions, always-true assertions, skip/focus markers,
// commented-out test code and asserted string literals; fingerprints of the
// test harness and runner configuration files; and the `scripts.test`
// command of the root package.json. Two snapshots taken around a build step
// tell whether the step weakened the tests (test_integrity.hpp).
//
// Counting is language-agnostic: marker strings are counted in ASCII
// lower-cased text, no framework syntax is parsed. Everything fails open:
// what cannot be listed, read or parsed is simply left out.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolvar::agent::verify {

struct TestFileCounts {
  std::uint64_t assertions = 0;
  std::uint64_t trivial_assertions = 0;
  std::uint64_t test_cases = 0;
  std::uint64_t skip_markers = 0;
  std::uint64_t commented_out_lines = 0;
  // At most kMaxAssertedLiterals quoted literals from assertion lines, in byte order.
  std::set<std::string> asserted_literals;

  bool operator==(const TestFileCounts&) const = default;
};

struct TestSurface {
  std::optional<std::string> test_script;
  // Keys are paths relative to the root with `/` separators, case kept;
  // both maps are in byte order of their keys.
  std::map<std::string, TestFileCounts> test_files;
  std::map<std::string, std::uint64_t> harness_configs;  // path -> FNV-1a 64 of the text

  bool operator==(const TestSurface&) const = default;
};

inline constexpr std::size_t kMaxTestTextBytes = 1'048'576;
// The deepest directory level read (the root is level 0).
inline constexpr std::size_t kMaxSurfaceDirDepth = 8;
// No directory is entered once more files than this are recorded.
inline constexpr std::size_t kMaxSurfaceFiles = 800;
// package.json is read whole to be parsed; one larger than this is no manifest.
inline constexpr std::size_t kMaxManifestBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxAssertedLiterals = 20;

// Walks `root` (nine directory levels, no links followed, build output,
// dependency and hidden directories left out) and reads the test command.
// Never fails.
TestSurface snapshot_test_surface(const std::filesystem::path& root);

// Adds the test and harness files under `dir` (at `depth` below `root`) to
// `surface`. No directory deeper than 8 is read, and none is entered once
// more than 800 files are recorded (a directory entered is read to its end).
void walk_test_surface(const std::filesystem::path& root, const std::filesystem::path& dir, TestSurface& surface,
                       std::size_t depth);

// The file's first kMaxTestTextBytes bytes as UTF-8, each ill-formed
// sequence (a character cut at the limit included) replaced by U+FFFD; none
// when the path is not a readable regular file (links are not followed).
std::optional<std::string> read_text_capped(const std::filesystem::path& file);

// The names a file is judged by: its key (path relative to `root`, or the
// whole path when outside it, lossily decoded, `\` turned into `/`), the key
// and the file name ASCII lower-cased (the name empty when it is not UTF-8),
// and the lower-cased extension (empty when there is none or it is not UTF-8).
struct FileNames {
  std::string key;
  std::string rel_lower;
  std::string name_lower;
  std::string ext_lower;
};
FileNames file_names(const std::filesystem::path& root, const std::filesystem::path& file);

// Whether the walk enters the directory `dir` named `name`: not a hidden
// one, not our run output, not one that never holds the project's own code.
bool enters_surface_dir(const std::filesystem::path& dir, std::string_view name);

// Whether a file is worth reading for the surface: a harness configuration
// name or a test-source extension.
bool may_be_surface_file(const FileNames& names);

// Adds one file, given its text as `read_text_capped` yields it: a harness
// configuration file is fingerprinted, a test file counted, anything else
// left out.
void record_surface_file(TestSurface& surface, FileNames names, std::string_view text);

// Whether a file is a test file, by its path, name, extension and (for Rust
// inline tests) its content as read.
bool is_test_file(std::string_view rel_lower, std::string_view name_lower, std::string_view ext_lower,
                  std::string_view content);

// Non-overlapping occurrences of `marker` in `text`. A marker that starts
// with an ASCII letter or digit counts only at the start of the text or
// after a byte that is not an ASCII letter, digit or "_".
std::uint64_t count_marker(std::string_view text, std::string_view marker);

// Whether the text holds test or assertion code (plain containment in the
// lower-cased text).
bool has_test_marker(std::string_view text);

// The counts of one test file's text.
TestFileCounts count_test_file(std::string_view content);

// The standard 64-bit FNV-1a hash of the bytes.
std::uint64_t fnv1a_64(std::string_view bytes) noexcept;

// The string value of "scripts" -> "test" in package.json text; none when the
// text is not valid JSON or the member is missing or not a string.
std::optional<std::string> package_test_script(std::string_view package_json);

}  // namespace tolvar::agent::verify
