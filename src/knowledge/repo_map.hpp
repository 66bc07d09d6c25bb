#pragma once

// The repository map: a signature outline of the declarations in a project's
// own source files, the most central files first. It is cached under
// `.tolvar/repomap-cache` while the set of source files, their paths,
// modification times and sizes stay the same, and remembered in the process
// for 800 ms so the turns composed together share one walk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

enum class SymbolKind : std::uint8_t { Function, Class, Enum, Interface, Type, Const, Module };

enum class SourceLang : std::uint8_t { JsTs, Python, Rust, Go, Jvm, Ruby, Php, CSharp, Swift, Dart };

struct RepoSymbol {
  std::string name;
  std::string signature;   // the whole declaration line, trimmed
  std::uint64_t line = 0;  // 1-based
  bool exported = false;
  SymbolKind kind = SymbolKind::Function;

  friend bool operator==(const RepoSymbol&, const RepoSymbol&) = default;
};

struct RepoMapFile {
  std::string path;  // relative to the project root, "/"-separated
  std::vector<RepoSymbol> symbols;
  double score = 0;

  friend bool operator==(const RepoMapFile&, const RepoMapFile&) = default;
};

// The letter that stands for a kind in the cache ("f", "c", "e", "i", "t", "k", "o").
char symbol_kind_letter(SymbolKind kind) noexcept;
std::optional<SymbolKind> symbol_kind_from_letter(char letter) noexcept;

// The language of a file name by its extension, ASCII case ignored; none for
// a name without an extension or with one no language claims.
std::optional<SourceLang> source_lang_of(std::string_view file_name);

// Appends the full paths of the source files under `dir` (at most 4000 in
// all, at most 12 levels below the root, hidden, generated and dependency
// directories skipped, links never followed). Entries are met in byte order
// of their names.
void collect_source_files(const std::filesystem::path& dir, std::vector<std::filesystem::path>& out, unsigned depth);

// The source files of the project, sorted by path.
std::vector<std::filesystem::path> sorted_source_files(const std::filesystem::path& root);

// `file` without the `root` prefix (the whole path when not below it), as
// text with invalid UTF-8 replaced and every backslash turned into "/".
std::string relative_slash_path(const std::filesystem::path& file, const std::filesystem::path& root);

// Cache fields: backslash, tab and newline are escaped with a backslash.
std::string escape_field(std::string_view text);
std::string unescape_field(std::string_view text);

// The source signature of `files` (sorted source paths under `root`).
std::string source_signature(const std::vector<std::filesystem::path>& files, const std::filesystem::path& root);

// The map in its cache form (F and S lines), and read back; none when malformed.
std::string serialize_repo_map(const std::vector<RepoMapFile>& files);
std::optional<std::vector<RepoMapFile>> parse_repo_map(std::string_view text);

struct RepoMapOptions {
  // Off: neither look the root up in the process memo nor remember the
  // result (tests and benchmarks that must reach the disk cache).
  bool use_memo = true;
};

// The ranked map of the project under `root`; empty when it has no source
// file with a declaration. Never fails. Reads (and may write) files: call it
// off any event-loop thread.
std::vector<RepoMapFile> build_repo_map(const std::filesystem::path& root, RepoMapOptions options = {});

}  // namespace tolvar::knowledge
