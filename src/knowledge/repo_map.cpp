/*
 * Builds the list of symbols for each source file below a root, trying the cheapest source first.
 * `build_repo_map` asks a memo shared by the whole process, then walks the tree and condenses each
 * file's path, time and size into a signature. When that equals the signature kept in the
 * project's cache directory, the stored map is parsed and returned; otherwise the symbols are
 * extracted afresh and both cache files are rewritten. Writer and parser of the map must change
 * together, as must the two routes to a signature, the walk's own metadata and `source_signature`.
 */
#include "knowledge/repo_map.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/foreign_code_dirs.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "knowledge/repo_symbols.hpp"
#include "platform/files_below.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;
namespace {

// The walk stops at this many files, so a change to a file beyond the cut leaves the signature as
// it was.
constexpr std::size_t kMaxSourceFiles = 4000;
// The root is depth 0, so a directory twelve levels below it is still listed and one at thirteen
// is not.
constexpr unsigned kMaxDepth = 12;
// Opens every signature. A new value makes all stored signatures differ and so forces a rebuild,
// which is needed when the map's format changes in a way the parser would not notice.
constexpr std::string_view kSchemaHeader = "schema=v1\n";
constexpr auto kMemoWindow = std::chrono::milliseconds(800);
constexpr std::string_view kCacheDir = ".tolvar/repomap-cache";

// Our own run output, besides the folders that are never the project's own
// code (core/foreign_code_dirs.hpp).
constexpr std::string_view kRepoMapOutputDir = "output";

// Every extension the walk collects, with its language.
constexpr std::array<std::pair<std::string_view, SourceLang>, 16> kExtensions{{
    {"ts", SourceLang::JsTs},
    {"js", SourceLang::JsTs},
    {"tsx", SourceLang::JsTs},
    {"jsx", SourceLang::JsTs},
    {"mjs", SourceLang::JsTs},
    {"cjs", SourceLang::JsTs},
    {"py", SourceLang::Python},
    {"rs", SourceLang::Rust},
    {"go", SourceLang::Go},
    {"kt", SourceLang::Jvm},
    {"java", SourceLang::Jvm},
    {"rb", SourceLang::Ruby},
    {"php", SourceLang::Php},
    {"cs", SourceLang::CSharp},
    {"swift", SourceLang::Swift},
    {"dart", SourceLang::Dart},
}};

// Indexed by the numeric value of `SymbolKind`: value 0 is 'f', value 2 is 'e'. The letters must
// be distinct and in the order of the enumerators, and since they are stored in the cache,
// reordering changes what older cache files mean.
constexpr std::string_view kKindLetters = "fceitko";

bool skipped_dir(std::string_view name) {
  // A name that is not UTF-8 is never skipped here, even with a leading dot; `walk_sources` still
  // puts it to `is_foreign_code_dir`.
  if (name.empty() || !text::is_valid_utf8(name)) return false;
  if (name.starts_with('.')) return true;
  return name == kRepoMapOutputDir || files::is_foreign_code_dir_name(name);
}

// What the signature needs of a file: its time and size.
struct FileMeta {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  std::uint64_t size = 0;
};

FileMeta meta_of(const struct stat& st) {
  return FileMeta{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_size)};
}

struct DirEntry {
  std::string name;
  bool is_dir = false;
  std::optional<FileMeta> meta;  // of a source file, when asked for and readable
};

// `meta` is empty when the walk was not asked for it or when the file could not be examined.
struct SourceFile {
  fs::path path;
  std::optional<FileMeta> meta;
};

// A directory's entries with whether each is a directory by its own type (a
// link to a directory is not one), in byte order of their names. With
// `with_meta`, the metadata of each source file is read (following links)
// through the open directory, which spares a lookup of the whole path.
std::vector<DirEntry> list_dir(const fs::path& dir, bool with_meta) {
  std::vector<DirEntry> entries;
  DIR* handle = ::opendir(dir.c_str());
  // A directory that cannot be opened counts as empty, so the walk carries on with its siblings.
  if (handle == nullptr) return entries;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = entry->d_type == DT_DIR;
    // Some file systems do not report a type with the entry. The lookup does not follow links, so
    // a link to a directory is classed as it would be by `d_type`; if the lookup fails, the entry
    // is taken for a file.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      is_dir = ::fstatat(::dirfd(handle), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    DirEntry out{std::string(name), is_dir, std::nullopt};
    if (with_meta && !is_dir && source_lang_of(name)) {
      struct stat st {};
      if (::fstatat(::dirfd(handle), entry->d_name, &st, 0) == 0) out.meta = meta_of(st);
    }
    entries.push_back(std::move(out));
  }
  ::closedir(handle);
  // `readdir` promises no order. Sorting makes the walk repeatable, so the file limit cuts off the
  // same files each time.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& x, const DirEntry& y) { return x.name < y.name; });
  return entries;
}

// Goes depth first and appends to `out`; entries already there count towards the limit. Links to
// directories are not entered, so a cycle of links cannot trap the walk.
void walk_sources(const fs::path& dir, unsigned depth, bool with_meta, std::vector<SourceFile>& out) {
  if (depth > kMaxDepth || out.size() >= kMaxSourceFiles) return;
  for (DirEntry& entry : list_dir(dir, with_meta)) {
    // Checked again for each entry, because a subdirectory just walked may have used up the limit.
    if (out.size() >= kMaxSourceFiles) return;
    if (entry.is_dir) {
      if (!skipped_dir(entry.name) && !files::is_foreign_code_dir(dir / entry.name, entry.name))
        walk_sources(dir / entry.name, depth + 1, with_meta, out);
    } else if (source_lang_of(entry.name)) {
      out.push_back(SourceFile{dir / entry.name, entry.meta});
    }
  }
}

// Component-by-component order of paths below one root: byte order with the
// separator ranked below every other byte.
bool path_less(const fs::path& a, const fs::path& b) {
  const std::string& x = a.native();
  const std::string& y = b.native();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    // Puts "a/b.ts" before "a.ts"; in plain byte order '.' comes before '/' and the two would
    // swap.
    if (x[i] == '/') return true;
    if (y[i] == '/') return false;
    // `char` may be signed, and then bytes of non-ASCII names would sort before ASCII without the
    // cast.
    return static_cast<unsigned char>(x[i]) < static_cast<unsigned char>(y[i]);
  }
  return x.size() < y.size();
}

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

std::optional<FileTime> modification_time(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Nanoseconds since 1970 in decimal, 0 for a time before it: the seconds
// followed by the nine digits of the fraction (the seconds may pass what 64
// bits of nanoseconds can hold).
std::string nanos_since_epoch(const FileMeta& meta) {
  if (meta.seconds < 0) return "0";
  const auto nanos = static_cast<std::uint64_t>(meta.nanos);
  if (meta.seconds == 0) return std::to_string(nanos);
  // The padding keeps the value a true count: 5 s and 42 ns give 5000000042, where unpadded digits
  // would give 542.
  return fmt::format("{}{:09}", meta.seconds, nanos);
}

std::string signature_line(const fs::path& file, const fs::path& root, const FileMeta& meta) {
  return relative_slash_path(file, root) + "\t" + nanos_since_epoch(meta) + "\t" + std::to_string(meta.size);
}

std::string join_signature(std::vector<std::string> lines) {
  // Makes the signature independent of the order in which the files were gathered. With no lines
  // it is the header alone.
  std::sort(lines.begin(), lines.end());
  std::string signature(kSchemaHeader);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) signature += '\n';
    signature += lines[i];
  }
  return signature;
}

std::string format_score(double score) {
  std::array<char, 64> buffer{};
  // Without a precision, `to_chars` writes the shortest digits that read back as the same double,
  // so a score survives the cache unchanged. Fixed notation of a huge value can overflow the
  // buffer: 1e100 needs 101 digits and is written as "0".
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), score, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

std::optional<double> parse_score(std::string_view field) {
  // `from_chars` takes no leading plus sign, so it is removed first. The whole field must then be
  // consumed: "1.5x" is refused.
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_line_number(std::string_view field) {
  if (field.starts_with('+')) field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// The cache file's text when it is a readable regular file holding UTF-8.
std::optional<std::string> read_cache_file(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

// The process memo: a map of a root's last result for 800 ms, while the
// root directory's own modification time stays the same.
struct MemoEntry {
  std::vector<RepoMapFile> files;
  std::chrono::steady_clock::time_point started;
  std::optional<FileTime> root_time;
};

// Keyed by the path as given, so two spellings of one directory, say with and without a ".." part,
// have separate entries.
struct RepoMapMemo {
  std::mutex mutex;
  std::map<fs::path, MemoEntry> entries;
};

RepoMapMemo& repo_map_memo() {
  static RepoMapMemo memo;
  return memo;
}

std::optional<std::vector<RepoMapFile>> memo_lookup(const fs::path& root, std::chrono::steady_clock::time_point now) {
  RepoMapMemo& memo = repo_map_memo();
  std::lock_guard lock(memo.mutex);
  const auto it = memo.entries.find(root);
  if (it == memo.entries.end()) return std::nullopt;
  // A directory's time moves when an entry directly in it is added, removed or renamed. An edit
  // inside a file or deeper in the tree does not show here and is seen only once the window has
  // passed.
  if (modification_time(root) != it->second.root_time) return std::nullopt;
  // `now` was read before the lock was taken, so another thread may have stored an entry that
  // started later; its age then counts as zero.
  const auto elapsed =
      now < it->second.started ? std::chrono::steady_clock::duration::zero() : now - it->second.started;
  if (elapsed >= kMemoWindow) return std::nullopt;
  return it->second.files;
}

void memo_store(const fs::path& root, const std::vector<RepoMapFile>& files,
                std::chrono::steady_clock::time_point started) {
  RepoMapMemo& memo = repo_map_memo();
  std::lock_guard lock(memo.mutex);
  // The window runs from the start of the build, so one that took longer than the window is
  // already expired when stored. The root's time is read after the build, because creating the
  // cache directory can itself change it.
  memo.entries.insert_or_assign(root, MemoEntry{files, started, modification_time(root)});
}

std::vector<RepoMapFile> build_without_memo(const fs::path& root) {
  std::vector<SourceFile> files;
  walk_sources(root, 0, true, files);
  // Returns before the cache is touched, so a root without sources gets no cache directory.
  if (files.empty()) return {};
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (const SourceFile& file : files) {
    // Files without metadata are left out, just as `source_signature` leaves out those it cannot
    // stat.
    if (file.meta) lines.push_back(signature_line(file.path, root, *file.meta));
  }
  // Taken before the symbols are extracted: a file edited in between has a newer time than the
  // stored signature, and the next build notices.
  const std::string signature = join_signature(std::move(lines));
  const fs::path cache = root / kCacheDir;
  if (const auto stored = read_cache_file(cache / "signature.txt"); stored && *stored == signature) {
    if (const auto text = read_cache_file(cache / "symbols.json")) {
      // A damaged or unreadable map falls through to a rebuild even though the signature matched.
      if (auto parsed = parse_repo_map(*text)) return std::move(*parsed);
    }
  }
  // Further down the symbols are written before the signature that vouches for them. If the
  // process stops between the two writes, the new signature is not yet in place to vouch for
  // anything.
  std::vector<RepoMapFile> map = extract_repo_map(root);
  // The cache is written without following a link planted in the project
  // (`.tolvar` -> elsewhere); a failed write only costs a rebuild next time.
  const std::string text = serialize_repo_map(map);
  (void)platform::create_dirs_below(root, fs::path(kCacheDir));
  (void)platform::write_file_below(root, fs::path(kCacheDir) / "symbols.json", text);
  (void)platform::write_file_below(root, fs::path(kCacheDir) / "signature.txt", signature);
  return map;
}

}  // namespace

// `kind` must be one of the seven values that have a letter; the index is not checked.
char symbol_kind_letter(SymbolKind kind) noexcept { return kKindLetters[static_cast<std::size_t>(kind)]; }

std::optional<SymbolKind> symbol_kind_from_letter(char letter) noexcept {
  const std::size_t at = kKindLetters.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<SymbolKind>(at);
}

std::optional<SourceLang> source_lang_of(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // The last dot counts, so "a.test.ts" has the extension "ts". A name whose only dot comes first,
  // such as ".ts", has none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = file_name.substr(dot + 1);
  // Five is the length of the longest entry in `kExtensions`, "swift"; a longer one added there
  // would never match unless this bound grows too.
  if (extension.empty() || extension.size() > 5) return std::nullopt;
  const std::string lowered = text::to_lower_ascii(extension);
  for (const auto& [ext, lang] : kExtensions)
    if (ext == lowered) return lang;
  return std::nullopt;
}

void collect_source_files(const fs::path& dir, std::vector<fs::path>& out, unsigned depth) {
  std::vector<SourceFile> found;
  found.reserve(out.size());
  // Paths already in `out` are carried through the walk, so they keep their place at the front and
  // count towards the file limit.
  for (fs::path& path : out) found.push_back(SourceFile{std::move(path), std::nullopt});
  walk_sources(dir, depth, false, found);
  out.clear();
  for (SourceFile& file : found) out.push_back(std::move(file.path));
}

std::vector<fs::path> sorted_source_files(const fs::path& root) {
  std::vector<fs::path> files;
  collect_source_files(root, files, 0);
  std::sort(files.begin(), files.end(), path_less);
  return files;
}

std::string relative_slash_path(const fs::path& file, const fs::path& root) {
  // The usual case, a file found below the root by the walk, without
  // splitting either path into components.
  std::string_view base = root.native();
  while (base.size() > 1 && base.ends_with('/')) base.remove_suffix(1);
  const std::string_view whole = file.native();
  // Plain text comparison is used only where it agrees with comparing components, hence the tests
  // for doubled slashes, "." parts and a trailing slash. With root "/p/app", the file
  // "/p/app/src/a.ts" gives "src/a.ts", while "/p/apple/x.ts" fails the separator test.
  if (!base.empty() && base != "/" && whole.size() > base.size() + 1 && whole.starts_with(base) &&
      whole[base.size()] == '/' && whole.find("//", base.size()) == std::string_view::npos &&
      whole.find("/./", base.size()) == std::string_view::npos && !whole.ends_with('/') && !whole.ends_with("/.")) {
    const std::string_view rest = whole.substr(base.size() + 1);
    std::string text = text::is_valid_utf8(rest) ? std::string(rest) : text::decode_utf8_lossy(rest);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
  }
  // Compares component by component, which also serves the root "/": "/src/a.ts" becomes
  // "src/a.ts".
  auto f = file.begin();
  auto r = root.begin();
  while (r != root.end() && f != file.end() && *r == *f) {
    ++r;
    ++f;
  }
  fs::path relative;
  if (r == root.end()) {
    for (; f != file.end(); ++f) relative /= *f;
  } else {
    // A file that is not below the root keeps its whole path.
    relative = file;
  }
  std::string text = text::decode_utf8_lossy(relative.native());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string escape_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The backslash must be escaped too, or a name holding a backslash followed by 'n' would come
    // back with a line break.
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescape_field(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the end of the text has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    // Consumes the escape and its character together, so an escaped backslash followed by 'n'
    // yields those two characters and not a line break.
    const char next = text[++i];
    if (next == 'n')
      out += '\n';
    else if (next == 't')
      out += '\t';
    else
      out += next;  // also a backslash for "\\"
  }
  return out;
}

std::string source_signature(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> lines;
  lines.reserve(files.size());
  for (const fs::path& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) lines.push_back(signature_line(file, root, meta_of(st)));
  }
  return join_signature(std::move(lines));
}

// Each F line (path, score) is followed by the S lines of its symbols: kind letter, exported flag,
// line number, name, signature. Ownership rests on this order alone.
std::string serialize_repo_map(const std::vector<RepoMapFile>& files) {
  std::string out;
  for (const RepoMapFile& file : files) {
    out.append("F\t").append(escape_field(file.path)).append("\t").append(format_score(file.score)).append("\n");
    for (const RepoSymbol& s : file.symbols) {
      out.append("S\t");
      out += symbol_kind_letter(s.kind);
      out.append(s.exported ? "\t1\t" : "\t0\t").append(std::to_string(s.line)).append("\t");
      out.append(escape_field(s.name)).append("\t").append(escape_field(s.signature)).append("\n");
    }
  }
  return out;
}

// All or nothing: one malformed or unknown line rejects the whole text, so a caller never gets
// part of a map.
std::optional<std::vector<RepoMapFile>> parse_repo_map(std::string_view text) {
  std::vector<RepoMapFile> files;
  std::array<std::string_view, 6> fields;
  std::size_t pos = 0;
  while (const std::optional<std::string_view> next = text::next_line(text, pos)) {
    const std::string_view line = *next;

    // The first six tab-separated fields; whatever follows the sixth is ignored.
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < fields.size()) {
      const std::size_t tab = line.find('\t', start);
      // The array is reused from line to line, so fields at or past `count` still hold an earlier
      // line's text; `count` has to be checked before they are read.
      fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (fields[0] == "F") {
      if (count < 3) return std::nullopt;
      const auto score = parse_score(fields[2]);
      if (!score) return std::nullopt;
      files.push_back(RepoMapFile{unescape_field(fields[1]), {}, *score});
    } else if (fields[0] == "S") {
      // A symbol needs a file line before it, and the length test makes reading the first
      // character of the kind valid.
      if (files.empty() || count < 6 || fields[1].size() != 1) return std::nullopt;
      const auto kind = symbol_kind_from_letter(fields[1][0]);
      const auto line_no = parse_line_number(fields[3]);
      if (!kind || !line_no) return std::nullopt;
      files.back().symbols.push_back(
          RepoSymbol{unescape_field(fields[4]), unescape_field(fields[5]), *line_no, fields[2] == "1", *kind});
    } else {
      return std::nullopt;
    }
  }
  return files;
}

std::vector<RepoMapFile> build_repo_map(const fs::path& root, RepoMapOptions options) {
  // Read before any work, since it serves both as the time of the lookup and as the start of the
  // entry's window.
  const auto now = std::chrono::steady_clock::now();
  // Without `use_memo` the memo is neither read nor updated, but the cache on disk still is.
  if (options.use_memo) {
    if (auto remembered = memo_lookup(root, now)) return std::move(*remembered);
  }
  std::vector<RepoMapFile> map = build_without_memo(root);
  if (options.use_memo) memo_store(root, map, now);
  return map;
}

}  // namespace tolvar::knowledge
