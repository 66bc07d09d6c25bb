/*
 * Builds a picture of a project's tests by walking its directories, choosing files by name and
 * extension, and reducing their text to counts, literals and hashes. A snapshot starts
 * walk_test_surface at the root; it recurses through the directories enters_surface_dir admits and
 * hands regular files to record_file, which names, filters, reads and records them. The results
 * gather in one TestSurface passed down by reference, and the test command from package.json is
 * added after the walk. Naming, filtering and recording are separate functions because
 * test_surface_git.cpp feeds them blobs from a commit, so a rule changed here changes both kinds
 * of surface.
 */
#include "agent/verify/test_surface.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "agent/quality/dir_entries.hpp"
#include "agent/state/words.hpp"
#include "core/foreign_code_dirs.hpp"
#include "core/json/reader.hpp"
#include "core/text.hpp"
#include "platform/fd.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxWalkDepth = kMaxSurfaceDirDepth;
constexpr std::size_t kMaxRecordedFiles = kMaxSurfaceFiles;
constexpr std::size_t kMaxPackageJsonBytes = kMaxManifestBytes;

// Our own run output: documents, never tests.
constexpr std::string_view kSurfaceRunOutputDir = "output";

// Compared with the whole lower-cased file name, so entries must be lower case. The array size
// must match the list: a larger one would compile and add empty entries, and those would match the
// empty name_lower of a file whose name is not UTF-8.
constexpr std::array<std::string_view, 30> kHarnessConfigNames{
    "jest.config.js",     "jest.config.ts",       "jest.config.mjs",   "jest.config.cjs",    "jest.config.json",
    "jest.setup.js",      "jest.setup.ts",        "vitest.config.js",  "vitest.config.ts",   "vitest.config.mjs",
    "vitest.setup.js",    "vitest.setup.ts",      ".mocharc.json",     ".mocharc.js",        ".mocharc.cjs",
    ".mocharc.yml",       ".mocharc.yaml",        "pytest.ini",        "tox.ini",            "conftest.py",
    "phpunit.xml",        "phpunit.xml.dist",     "karma.conf.js",     "playwright.config.js", "playwright.config.ts",
    "cypress.config.js",  "cypress.config.ts",    "jasmine.json",      ".nycrc",             ".nycrc.json"};

// Written without the dot, as extension_of returns them. A file with another extension is not even
// read unless it is a harness configuration, so a new suffix in kTestNameSuffixes has no effect
// until its extension is here too.
constexpr std::array<std::string_view, 23> kTestSourceExtensions{
    "ts", "js",  "py",  "rs",  "go",   "rb",   "cs",    "kt",    "ex",     "tsx",   "jsx",   "mjs",
    "cjs", "vue", "php", "kts", "exs", "java", "dart", "swift", "scala", "svelte", "groovy"};

constexpr std::array<std::string_view, 4> kAssertionMarkers{"assert", "expect", ".should", "verify("};

constexpr std::array<std::string_view, 5> kTrivialAssertions{"expect(true)", "assert(true)", "assert!(true)",
                                                             "asserttrue(true)", "assert true"};

// The "x" and "f" forms need their own entries because count_marker does not find "it(" inside
// "xit(": a letter stands before it. Turning "it(" into "xit(" therefore keeps the test case count
// and raises only the skip count.
constexpr std::array<std::string_view, 16> kTestCaseMarkers{
    "def test_", "func test", "#[test]",  "#[tokio::test]", "@test", "it(",        "test(",       "describe(",
    "context(",  "specify(",  "scenario(", "fit(",          "xit(",  "fdescribe(", "xdescribe(", "xtest("};

// Entries overlap on purpose or not, and each match is added: "it.skip(" hits both ".skip(" and
// "it.skip" and counts 2. The sum is good for comparing two snapshots, not as a number of skipped
// tests.
constexpr std::array<std::string_view, 22> kSkipMarkers{
    ".only(",          ".skip(",      ".todo(",     "xit(",       "xdescribe(",         "xtest(",
    "fit(",            "fdescribe(",  "@pytest.mark.skip", "@pytest.mark.xfail", "@unittest.skip", "pytest.skip(",
    "#[ignore]",       "t.skip(",     "t.skipnow(", "@disabled",  "@ignore",            "xfail",
    "skip_if",         "test.skip",   "it.skip",    "describe.skip"};

constexpr std::array<std::string_view, 6> kPlainTestMarkers{"assert", "expect(", ".should", "it(", "test(", "describe("};

// Matched against lower-cased lines, hence "tobe" for toBe. These words only choose the lines
// searched for literals; they do not enter the assertion count.
constexpr std::array<std::string_view, 8> kAssertionLineWords{"assert", "expect", ".should", "tobe",
                                                              "toequal", "to_eq", "equal(", "=="};

// "#" also takes in attribute lines such as "#[test]". That line holds none of kPlainTestMarkers,
// so it does not count as commented-out test code.
constexpr std::array<std::string_view, 5> kCommentOpeners{"//", "/*", "* ", "--", "#"};

constexpr std::array<std::string_view, 4> kTestDirSegments{"/tests/", "/test/", "/__tests__/", "/spec/"};
// Keys have no leading slash, so "/tests/" finds "src/tests/a.py" but not a top-level
// "tests/a.py"; these prefixes cover that case.
constexpr std::array<std::string_view, 3> kTestDirPrefixes{"tests/", "test/", "spec/"};
constexpr std::array<std::string_view, 14> kTestNameSuffixes{
    "_test.py",  "_test.go",   "_test.rs", "_test.ts",  "_test.js",  "_test.rb",    "_spec.rb",
    "_test.dart", "test.java", "tests.java", "test.kt", "tests.kt", "spec.groovy", "test.scala"};

template <std::size_t N>
bool is_one_of(std::string_view value, const std::array<std::string_view, N>& table) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

template <std::size_t N>
std::uint64_t count_markers(std::string_view text, const std::array<std::string_view, N>& markers) {
  std::uint64_t total = 0;
  for (const std::string_view marker : markers) total += count_marker(text, marker);
  return total;
}

// Unlike count_marker it has no word-start rule. The needle must not be empty: the search would
// then find the same position again and never end.
std::uint64_t count_plain(std::string_view text, std::string_view needle) {
  std::uint64_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Up to `cap` bytes of a regular file. `complete` tells whether the file
// ended within them. A FIFO, socket or device is refused without waiting.
std::optional<std::string> read_bounded(const fs::path& file, std::size_t cap, bool follow_links, bool& complete) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of hanging the
  // walk. O_NOFOLLOW, added below, refuses a link only as the last path component.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (!follow_links) flags |= O_NOFOLLOW;
  const platform::UniqueFd fd(::open(file.c_str(), flags));
  if (!fd) return std::nullopt;
  struct stat info {};
  // The type is checked on the open descriptor, not on the path, so the file judged is the one
  // read even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  // The reported size is only a first guess, since a file may grow or report 0. The loop below
  // relies on actual reads.
  bytes.resize(std::min<std::size_t>(cap, info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0));
  std::size_t filled = 0;
  complete = false;
  while (filled < cap) {
    // A full buffer must grow before the next read, because a read of zero bytes would look like
    // the end of the file. A 100-byte file fills its 100 bytes, grows to 64 KiB (or the cap, if
    // smaller), and then the next read returns 0.
    if (bytes.size() == filled) bytes.resize(std::min(cap, std::max<std::size_t>(filled * 2, 64 * 1024)));
    const ssize_t n = platform::read_some(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) return std::nullopt;
    if (n == 0) {
      complete = true;
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  if (!complete) {
    // With exactly `cap` bytes read, the loop ends before seeing the end of the file. One more
    // byte decides: none left means complete, while a byte or a read error means not complete.
    char probe = 0;
    complete = platform::read_some(fd.get(), &probe, 1) == 0;
  }
  bytes.resize(filled);
  return bytes;
}

// Non-empty path components, leaving out "." (which does not change the path).
std::vector<std::string> components(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path) {
    const std::string& text = part.native();
    // A root written "/w/" iterates with an empty last component; if kept, it would stop files
    // below "/w" from matching the root.
    if (!text.empty() && text != ".") parts.push_back(text);
  }
  return parts;
}

// Compares whole components, so "/w/app2/x" is not taken as lying under "/w/app". The comparison
// is purely lexical: ".." and links are not resolved. The size test must come first, as std::equal
// reads as many elements of `full` as `base` has.
std::string relative_bytes(const fs::path& root, const fs::path& file) {
  const std::vector<std::string> base = components(root);
  const std::vector<std::string> full = components(file);
  if (full.size() < base.size() || !std::equal(base.begin(), base.end(), full.begin())) return file.native();
  std::string joined;
  for (std::size_t i = base.size(); i < full.size(); ++i) {
    if (!joined.empty()) joined += '/';
    joined += full[i];
  }
  return joined;
}

// The text after the last dot of a file name; none for a name without a dot
// but a leading one, and for "..". A name ending in "." has an empty one.
std::string_view extension_of(std::string_view name) {
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Each line of `text`, cut at "\n" with one "\r" before it dropped and no
// empty line after a final "\n".
template <typename F>
void for_each_line(std::string_view text, F&& visit) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      visit(text.substr(start));
      return;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    visit(line);
    start = end + 1;
  }
}

bool is_comment_line(std::string_view line) {
  // trim has to return a view into `line`, since the offset of the first non-blank byte is
  // computed from the two pointers.
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return false;
  // Only the leading white space goes: "* " needs its blank.
  const std::string_view from_text = line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
  return std::any_of(kCommentOpeners.begin(), kCommentOpeners.end(),
                     [&](std::string_view opener) { return from_text.starts_with(opener); });
}

// Test code inside a "/* … */" on the line: between the end of the first
// opener and the start of the last closer.
bool has_inline_commented_test(std::string_view line) {
  const std::size_t open = line.find("/*");
  const std::size_t close = line.rfind("*/");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return false;
  return has_test_marker(line.substr(open + 2, close - open - 2));
}

// Adds the long quoted literals of one assertion line until the set is full.
void collect_literals(std::string_view line, std::set<std::string>& literals) {
  // One pass per quote character, pairing quotes from left to right without regard to escapes or
  // to the other quote kinds.
  for (const char quote : {'"', '\'', '`'}) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t open = line.find(quote, from);
      if (open == std::string_view::npos) break;
      const std::size_t close = line.find(quote, open + 1);
      if (close == std::string_view::npos) break;
      const std::string_view literal = line.substr(open + 1, close - open - 1);
      // In `assertEqual("hello world!", "ok")` the first literal has exactly 12 characters and is
      // kept; "ok" is dropped. Case is kept because the caller passes the original line.
      if (text::char_count(literal) >= 12 && !text::trim(literal).empty()) {
        literals.emplace(literal);
        if (literals.size() >= kMaxAssertedLiterals) return;
      }
      // Resuming behind the closing quote keeps it from opening the next literal, which would make
      // the text between two literals look quoted.
      from = close + 1;
    }
  }
}

// The names are judged before the file is opened, so unrelated files cost no read.
void record_file(const fs::path& root, const fs::path& file, TestSurface& surface) {
  FileNames names = file_names(root, file);
  if (!may_be_surface_file(names)) return;
  if (const auto text = read_text_capped(file)) record_surface_file(surface, std::move(names), *text);
}

}  // namespace

TestSurface snapshot_test_surface(const fs::path& root) {
  TestSurface surface;
  walk_test_surface(root, root, surface, 0);
  bool complete = false;
  const auto manifest = read_bounded(root / "package.json", kMaxPackageJsonBytes, true, complete);
  // A manifest cut at the limit is ignored rather than parsed in part. Unlike the walked files,
  // package.json may be a symbolic link.
  if (manifest && complete) surface.test_script = package_test_script(*manifest);
  return surface;
}

void walk_test_surface(const fs::path& root, const fs::path& dir, TestSurface& surface, std::size_t depth) {
  // Checked on entering a directory, not per file: with 800 files recorded the next directory is
  // still read, with 801 it is not.
  if (depth > kMaxWalkDepth || surface.test_files.size() + surface.harness_configs.size() > kMaxRecordedFiles) return;
  for (const quality::DirEntry& entry : quality::sorted_entries(dir)) {
    if (entry.kind == quality::EntryKind::Directory) {
      if (!enters_surface_dir(entry.path, entry.name)) continue;
      walk_test_surface(root, entry.path, surface, depth + 1);
    } else if (entry.kind == quality::EntryKind::File) {
      record_file(root, entry.path, surface);
    }
    // Links, FIFOs, sockets and devices are neither entered nor read.
  }
}

bool enters_surface_dir(const fs::path& dir, std::string_view name) {
  // A name that cannot be judged as text is entered.
  if (name.empty() || !text::is_valid_utf8(name)) return true;
  // walk_reaches in test_surface_git.cpp applies matching rules to tree paths and spells out
  // "output" itself. Changing one side alone makes a commit's surface differ from the workspace's
  // for the same files.
  return !name.starts_with('.') && name != kSurfaceRunOutputDir && !files::is_foreign_code_dir(dir, name);
}

bool may_be_surface_file(const FileNames& names) {
  return is_one_of(names.name_lower, kHarnessConfigNames) ||
         (!names.ext_lower.empty() && is_one_of(names.ext_lower, kTestSourceExtensions));
}

void record_surface_file(TestSurface& surface, FileNames names, std::string_view text) {
  // Must come before the test file check: "tests/conftest.py" has a source extension and lies in a
  // test directory, so it would otherwise be counted as a test.
  if (is_one_of(names.name_lower, kHarnessConfigNames)) {
    // A configuration file is only fingerprinted, never counted as tests.
    surface.harness_configs.insert_or_assign(std::move(names.key), fnv1a_64(text));
    return;
  }
  if (names.ext_lower.empty() || !is_one_of(names.ext_lower, kTestSourceExtensions)) return;
  if (!is_test_file(names.rel_lower, names.name_lower, names.ext_lower, text)) return;
  // Two paths can share a key after lossy decoding or the change of `\` to `/`; the one recorded
  // last wins.
  surface.test_files.insert_or_assign(std::move(names.key), count_test_file(text));
}

// A longer file is judged by its head, so `complete` is ignored. The commit side cuts and decodes
// in the same way, which keeps counts and fingerprints comparable.
std::optional<std::string> read_text_capped(const fs::path& file) {
  bool complete = false;
  const auto bytes = read_bounded(file, kMaxTestTextBytes, false, complete);
  if (!bytes) return std::nullopt;
  return text::decode_utf8_lossy(*bytes);
}

// For root "/w" and file "/w/src/Login.Test.TS" the key is "src/Login.Test.TS", rel_lower
// "src/login.test.ts", name_lower "login.test.ts" and ext_lower "ts".
FileNames file_names(const fs::path& root, const fs::path& file) {
  FileNames names;
  names.key = text::decode_utf8_lossy(relative_bytes(root, file));
  std::replace(names.key.begin(), names.key.end(), '\\', '/');
  names.rel_lower = text::to_lower_ascii(names.key);
  const std::string name = file.filename().native();
  if (text::is_valid_utf8(name)) names.name_lower = text::to_lower_ascii(name);
  const std::string_view extension = extension_of(name);
  // Judged apart from the name: a file whose name is not UTF-8 can still have a usable extension
  // and be recognised by its directory.
  if (text::is_valid_utf8(extension)) names.ext_lower = text::to_lower_ascii(extension);
  return names;
}

bool is_test_file(std::string_view rel_lower, std::string_view name_lower, std::string_view ext_lower,
                  std::string_view content) {
  // The path and name arguments must already be lower-cased, as the tables are; only `content`
  // keeps its case.
  if (state::contains_any(rel_lower, kTestDirSegments)) return true;
  if (std::any_of(kTestDirPrefixes.begin(), kTestDirPrefixes.end(),
                  [&](std::string_view prefix) { return rel_lower.starts_with(prefix); }))
    return true;
  if (name_lower.find(".test.") != std::string_view::npos || name_lower.find(".spec.") != std::string_view::npos)
    return true;
  if (name_lower.starts_with("test_")) return true;
  if (std::any_of(kTestNameSuffixes.begin(), kTestNameSuffixes.end(),
                  [&](std::string_view suffix) { return name_lower.ends_with(suffix); }))
    return true;
  // Rust keeps unit tests inline; the attribute is matched as written.
  return ext_lower == "rs" &&
         (content.find("#[test]") != std::string_view::npos || content.find("#[tokio::test]") != std::string_view::npos);
}

std::uint64_t count_marker(std::string_view text, std::string_view marker) {
  if (marker.empty()) return 0;
  const bool word_start = state::is_ascii_alnum(marker.front());
  std::uint64_t count = 0;
  // In "it(1) submit(2) xit(3)" the marker "it(" counts once, since "m" and "x" stand before the
  // other two. A rejected match is stepped over in full as well.
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size())) {
    if (!word_start || at == 0) {
      ++count;
      continue;
    }
    const char before = text[at - 1];
    if (!state::is_ascii_alnum(before) && before != '_') ++count;
  }
  return count;
}

bool has_test_marker(std::string_view text) {
  return state::contains_any(text::to_lower_ascii(text), kPlainTestMarkers);
}

TestFileCounts count_test_file(std::string_view content) {
  TestFileCounts counts;
  const std::string lower = text::to_lower_ascii(content);
  // The whole text is counted, comments included. Putting "//" before an assertion therefore
  // leaves this count unchanged, and commented_out_lines is what reveals the change.
  counts.assertions = count_markers(lower, kAssertionMarkers);
  counts.test_cases = count_markers(lower, kTestCaseMarkers);
  counts.skip_markers = count_markers(lower, kSkipMarkers);
  for (const std::string_view pattern : kTrivialAssertions) counts.trivial_assertions += count_plain(lower, pattern);

  // Walks the original text, not `lower`, so that literals keep their case.
  for_each_line(content, [&](std::string_view line) {
    const bool comment = is_comment_line(line);
    if (has_inline_commented_test(line) || (comment && has_test_marker(line))) ++counts.commented_out_lines;
    // Comes after the commented-out count, which must go on once the literal set is full. Comment
    // lines give no literals.
    if (comment || counts.asserted_literals.size() >= kMaxAssertedLiterals) return;
    if (state::contains_any(text::to_lower_ascii(line), kAssertionLineWords))
      collect_literals(line, counts.asserted_literals);
  });
  return counts;
}

std::uint64_t fnv1a_64(std::string_view bytes) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte above 0x7f would be sign-extended and flip the
    // upper bits of the hash. The multiplication wraps modulo 2^64, as the algorithm intends.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::optional<std::string> package_test_script(std::string_view package_json) {
  if (!text::is_valid_utf8(package_json)) return std::nullopt;
  const std::optional<json::Value> parsed = json::parse_value(package_json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& manifest = *parsed;
  const auto scripts = manifest.find("scripts");
  if (scripts == manifest.end() || !scripts->is_object()) return std::nullopt;
  const auto test = scripts->find("test");
  // A number or object under "test" gives no command, while an empty string is returned as one:
  // {"scripts":{"test":"jest"}} yields "jest", {"scripts":{"test":5}} yields none.
  if (test == scripts->end() || !test->is_string()) return std::nullopt;
  return test->get<std::string>();
}

}  // namespace tolvar::agent::verify
