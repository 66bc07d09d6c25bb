/*
 * Turns a project's source files into a ranked outline of their declarations. For each path,
 * extract_repo_map picks the language, reads the head of the file and hands the text to
 * scan_source_text, which tries that language's patterns on one line after another. The pattern
 * table is shared by the whole process, while the matching scratch belongs to a single scan.
 * Ranking comes last because it compares exported names across all the collected files, so no
 * score is meaningful until every file has been scanned.
 */
#include "knowledge/repo_symbols.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/error.hpp"
#include "core/regex.hpp"
#include "core/text.hpp"
#include "platform/fd.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;
namespace {

// A longer file is cut at exactly this byte, perhaps inside a line or a multi-byte character. In
// the second case the head is no longer valid UTF-8 and extract_repo_map scans a lossily decoded
// copy.
constexpr std::size_t kMaxReadBytes = 524288;
constexpr std::size_t kMaxLineBytes = 2000;
constexpr std::size_t kMaxSymbolsPerFile = 400;
// Tested before a file is read, not while it is scanned, so the last file may carry the total past
// it: at 39,999 symbols one more file is still taken, and with 400 symbols of its own the total
// ends at 40,399.
constexpr std::size_t kMaxSymbolsTotal = 40000;

struct SymbolPattern {
  std::unique_ptr<Regex> regex;
  SymbolKind kind;
};

using PatternList = std::vector<SymbolPattern>;
// Must equal the number of SourceLang enumerators, since their values index the pattern table
// directly. A language added without raising this would index past the end of the array.
constexpr std::size_t kLangCount = 10;

// One row of the table below. Capture group 1 of the pattern must be the declared name. Rows of
// one language are tried in order and the first match decides the kind, so narrow patterns stand
// before wide ones: `type Foo struct {` in Go also fits the plain type pattern, and `export const
// f = () => 1` in JsTs also fits the Const pattern.
struct PatternSource {
  SourceLang lang;
  SymbolKind kind;
  std::string_view pattern;
};

// The declaration patterns of each language, in the order a line is tried.
constexpr std::array kPatternSources{
    PatternSource{SourceLang::JsTs, SymbolKind::Function,
                  R"re(^\s*(?:export\s+)?(?:default\s+)?(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*))re"},
    PatternSource{SourceLang::JsTs, SymbolKind::Class,
                  R"re(^\s*(?:export\s+)?(?:default\s+)?(?:abstract\s+)?class\s+([A-Za-z_$][\w$]*))re"},
    PatternSource{SourceLang::JsTs, SymbolKind::Interface,
                  R"re(^\s*(?:export\s+)?(?:declare\s+)?interface\s+([A-Za-z_$][\w$]*))re"},
    PatternSource{SourceLang::JsTs, SymbolKind::Enum,
                  R"re(^\s*(?:export\s+)?(?:const\s+)?enum\s+([A-Za-z_$][\w$]*))re"},
    PatternSource{SourceLang::JsTs, SymbolKind::Type, R"re(^\s*(?:export\s+)?type\s+([A-Za-z_$][\w$]*)\s*[=<])re"},
    PatternSource{
        SourceLang::JsTs, SymbolKind::Function,
        R"re(^\s*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=]+)?=\s*(?:async\s*)?(?:\([^)]*\)|[A-Za-z_$][\w$]*)\s*=>)re"},
    PatternSource{SourceLang::JsTs, SymbolKind::Const,
                  R"re(^\s*export\s+(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*[:=])re"},

    PatternSource{SourceLang::Python, SymbolKind::Function, R"re(^\s*(?:async\s+)?def\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Python, SymbolKind::Class, R"re(^\s*class\s+([A-Za-z_][\w]*))re"},

    PatternSource{
        SourceLang::Rust, SymbolKind::Function,
        R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:async\s+)?(?:unsafe\s+)?(?:extern\s+(?:\x22[^\x22]*\x22\s+)?)?fn\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Rust, SymbolKind::Class, R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?struct\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Rust, SymbolKind::Enum, R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?enum\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Rust, SymbolKind::Interface,
                  R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?trait\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Rust, SymbolKind::Type, R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?type\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Rust, SymbolKind::Const,
                  R"re(^\s*(?:pub(?:\([^)]*\))?\s+)?(?:const|static)\s+([A-Za-z_][\w]*))re"},

    PatternSource{SourceLang::Go, SymbolKind::Function, R"re(^\s*func\s+(?:\([^)]*\)\s*)?([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Go, SymbolKind::Class, R"re(^\s*type\s+([A-Za-z_][\w]*)\s+struct\b)re"},
    PatternSource{SourceLang::Go, SymbolKind::Interface, R"re(^\s*type\s+([A-Za-z_][\w]*)\s+interface\b)re"},
    PatternSource{SourceLang::Go, SymbolKind::Type, R"re(^\s*type\s+([A-Za-z_][\w]*)\b)re"},

    PatternSource{
        SourceLang::Jvm, SymbolKind::Class,
        R"re(^\s*(?:(?:public|private|protected|internal|static|final|abstract|sealed|open|data)\s+)*class\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Jvm, SymbolKind::Interface,
                  R"re(^\s*(?:(?:public|private|protected|internal)\s+)*interface\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Jvm, SymbolKind::Enum,
                  R"re(^\s*(?:(?:public|private|protected|internal)\s+)*enum\s+([A-Za-z_][\w]*))re"},
    PatternSource{
        SourceLang::Jvm, SymbolKind::Function,
        R"re(^\s*(?:(?:public|private|protected|internal|suspend|inline|override|open)\s+)*fun\s+([A-Za-z_][\w]*))re"},

    PatternSource{SourceLang::Ruby, SymbolKind::Function, R"re(^\s*def\s+(?:self\.)?([A-Za-z_][\w]*[!?=]?))re"},
    PatternSource{SourceLang::Ruby, SymbolKind::Class, R"re(^\s*class\s+([A-Za-z_][\w:]*))re"},
    PatternSource{SourceLang::Ruby, SymbolKind::Module, R"re(^\s*module\s+([A-Za-z_][\w:]*))re"},

    PatternSource{
        SourceLang::Php, SymbolKind::Function,
        R"re(^\s*(?:public\s+|private\s+|protected\s+|static\s+|final\s+|abstract\s+)*function\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Php, SymbolKind::Class, R"re(^\s*(?:abstract\s+|final\s+)?class\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Php, SymbolKind::Interface, R"re(^\s*interface\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Php, SymbolKind::Interface, R"re(^\s*trait\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Php, SymbolKind::Enum, R"re(^\s*enum\s+([A-Za-z_][\w]*))re"},

    PatternSource{
        SourceLang::CSharp, SymbolKind::Class,
        R"re(^\s*(?:(?:public|private|protected|internal|static|sealed|abstract|partial)\s+)*class\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::CSharp, SymbolKind::Interface,
                  R"re(^\s*(?:(?:public|private|protected|internal)\s+)*interface\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::CSharp, SymbolKind::Enum,
                  R"re(^\s*(?:(?:public|private|protected|internal)\s+)*enum\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::CSharp, SymbolKind::Class,
                  R"re(^\s*(?:(?:public|private|protected|internal)\s+)*struct\s+([A-Za-z_][\w]*))re"},

    PatternSource{
        SourceLang::Swift, SymbolKind::Function,
        R"re(^\s*(?:public\s+|private\s+|internal\s+|open\s+|fileprivate\s+|static\s+)*func\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Swift, SymbolKind::Class,
                  R"re(^\s*(?:public\s+|private\s+|internal\s+|open\s+|final\s+)*class\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Swift, SymbolKind::Class,
                  R"re(^\s*(?:public\s+|private\s+|internal\s+)?struct\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Swift, SymbolKind::Enum,
                  R"re(^\s*(?:public\s+|private\s+|internal\s+)?enum\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Swift, SymbolKind::Interface,
                  R"re(^\s*(?:public\s+|private\s+|internal\s+)?protocol\s+([A-Za-z_][\w]*))re"},

    PatternSource{SourceLang::Dart, SymbolKind::Class, R"re(^\s*(?:abstract\s+)?class\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Dart, SymbolKind::Enum, R"re(^\s*enum\s+([A-Za-z_][\w]*))re"},
    PatternSource{SourceLang::Dart, SymbolKind::Interface, R"re(^\s*mixin\s+([A-Za-z_][\w]*))re"},
};

// Compiled once per process, on first use; read-only (and shared by every
// thread) afterwards. A pattern that does not compile is left out.
const std::array<PatternList, kLangCount>& symbol_patterns() {
  static const std::array<PatternList, kLangCount> table = [] {
    std::array<PatternList, kLangCount> built;
    for (const PatternSource& source : kPatternSources) {
      try {
        // Appending keeps the order of the rows within each language. The regex is built before
        // anything is appended, so one that throws leaves no null entry for the scan to
        // dereference.
        built[static_cast<std::size_t>(source.lang)].push_back(
            SymbolPattern{std::make_unique<Regex>(source.pattern, "repository map pattern"), source.kind});
      } catch (const Error&) {
      }
    }
    return built;
  }();
  return table;
}

bool starts_with_upper_ascii(std::string_view name) { return !name.empty() && name[0] >= 'A' && name[0] <= 'Z'; }

// Judges visibility from the declaration line or the name alone, by the habit of each language.
// The result feeds both the score and the symbol order in rank_repo_map.
bool is_exported(SourceLang lang, std::string_view trimmed, std::string_view name) {
  switch (lang) {
    case SourceLang::JsTs:
      return trimmed.starts_with("export");
    case SourceLang::Python:
    case SourceLang::Ruby:
      return !name.starts_with("_");
    case SourceLang::Rust:
      // A prefix test, so `pub(crate) fn f` counts as exported too.
      return trimmed.starts_with("pub");
    case SourceLang::Go:
      return starts_with_upper_ascii(name);
    case SourceLang::Jvm:
    case SourceLang::CSharp:
      return trimmed.starts_with("public");
    case SourceLang::Php:
      // Searched for anywhere in the line, because other modifiers may come first, as in `static
      // public function f`.
      return trimmed.find("public") != std::string_view::npos;
    case SourceLang::Swift:
      return trimmed.starts_with("public") || trimmed.starts_with("open");
    case SourceLang::Dart:
      return true;
  }
  // Reached only for a value that is none of the enumerators.
  return false;
}

bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

// At most the first 512 KiB of a regular file (following a link); none when
// it cannot be opened or read or is not a regular file (a FIFO never blocks).
std::optional<std::string> read_source_head(const fs::path& path) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before its type could
  // be checked.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat st {};
  // The type is taken from the open descriptor rather than the path, so the file checked is the
  // very one that is read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string bytes(kMaxReadBytes, '\0');
  std::size_t got = 0;
  // read may return fewer bytes than asked for, so it is repeated until the buffer is full or the
  // file ends. An interrupted call is retried; any other error drops what was already read.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

// Walks the text with a small state: inside a block comment, inside a Python docstring, or in
// code. Only lines in code reach the patterns. The returned symbols own their strings, so `text`
// may be a temporary, as it is for lossily decoded files.
std::vector<RepoSymbol> scan_source_text(std::string_view text, SourceLang lang) {
  const PatternList& patterns = symbol_patterns()[static_cast<std::size_t>(lang)];
  // One scratch per pattern, at the same index, made once and reused for every line. They are
  // local to the call because the compiled patterns are shared between threads.
  std::vector<std::unique_ptr<Regex::Scratch>> scratches;
  scratches.reserve(patterns.size());
  for (const SymbolPattern& p : patterns) scratches.push_back(std::make_unique<Regex::Scratch>(*p.regex));

  std::vector<RepoSymbol> symbols;
  std::uint64_t line_no = 0;
  bool in_block_comment = false;
  std::string_view docstring;  // the open delimiter, empty outside a docstring
  const bool hash_is_code = lang == SourceLang::Python || lang == SourceLang::Ruby;

  std::size_t pos = 0;
  while (const std::optional<std::string_view> next = text::next_line(text, pos)) {
    std::string_view line = *next;
    // Counted before any line is skipped, so the numbers stay those of the file.
    ++line_no;

    if (symbols.size() >= kMaxSymbolsPerFile) break;
    if (line.size() > kMaxLineBytes) continue;
    const std::string_view trimmed = text::trim(line);
    if (in_block_comment) {
      if (contains(trimmed, "*/")) in_block_comment = false;
      continue;
    }
    if (!docstring.empty()) {
      if (contains(trimmed, docstring)) docstring = {};
      continue;
    }
    // Only a comment that begins its line is noticed. One closed on the same line skips that line
    // and leaves the state unchanged.
    if (trimmed.starts_with("/*")) {
      in_block_comment = !contains(trimmed, "*/");
      continue;
    }
    if (lang == SourceLang::Python && (trimmed.starts_with(R"(""")") || trimmed.starts_with("'''"))) {
      const std::string_view delimiter = trimmed.substr(0, 3);
      // The search starts after the opening delimiter, which would otherwise count as its own end.
      // `'''Doc.'''` therefore opens nothing, while `'''Doc.` skips lines until one holds `'''`
      // again.
      if (!contains(trimmed.substr(3), delimiter)) docstring = delimiter == "'''" ? "'''" : R"(""")";
      continue;
    }
    // Saves regex work without changing the result: every pattern wants a keyword or modifier
    // right after the leading white space, so none can match these lines. That is also why a
    // Python or Ruby `#` comment, which does get through, yields no symbol.
    if (!hash_is_code &&
        (trimmed.empty() || trimmed.starts_with("//") || trimmed.starts_with("*") || trimmed.starts_with("#"))) {
      continue;
    }
    // The line without its trailing white space: the end of the trimmed line.
    const std::string_view subject =
        trimmed.empty() ? std::string_view()
                        : line.substr(0, static_cast<std::size_t>(trimmed.data() - line.data()) + trimmed.size());
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      std::optional<Regex::Match> m;
      try {
        m = patterns[i].regex->find(subject, 0, *scratches[i]);
      } catch (const Error&) {
        m.reset();  // a match over its limits counts as no match
      }
      if (!m || m->groups.empty() || m->groups[0].first == std::string_view::npos) continue;
      const std::string_view name = m->group(subject, 1);
      symbols.push_back(RepoSymbol{std::string(name), std::string(trimmed), line_no, is_exported(lang, trimmed, name),
                                   patterns[i].kind});
      // The first pattern that gives a name takes the line, so each line adds at most one symbol
      // and the per-file limit is never overshot.
      break;
    }
  }
  return symbols;
}

// Works in two passes: the first counts exported names over all files, the second scores each file
// against those counts.
void rank_repo_map(std::vector<RepoMapFile>& files) {
  if (files.empty()) return;
  std::unordered_map<std::string, std::uint64_t> counts;
  for (const RepoMapFile& file : files)
    for (const RepoSymbol& s : file.symbols)
      if (s.exported && s.name.size() >= 3) ++counts[s.name];

  static constexpr std::array<std::string_view, 10> kEntryStems{"app",  "lib",   "mod",    "cli",      "main",
                                                                "root", "index", "server", "__init__", "__main__"};
  for (RepoMapFile& file : files) {
    std::uint64_t degree = 0;
    std::uint64_t exported = 0;
    for (const RepoSymbol& s : file.symbols) {
      // Adds the other exported declarations of the same name. With `Config` exported three times,
      // every symbol called `Config` adds 2, even one that is not exported itself. A name in the
      // map has a count of at least 1, so the unsigned subtraction cannot wrap.
      if (const auto it = counts.find(s.name); it != counts.end()) degree += it->second - 1;
      if (s.exported) ++exported;
    }
    const auto slashes = static_cast<double>(std::count(file.path.begin(), file.path.end(), '/'));
    std::string_view name = file.path;
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // Cuts at the last dot only: `index.ts` gives the stem `index` and earns the bonus,
    // `index.test.ts` gives `index.test` and does not.
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    const std::string stem = text::to_lower_ascii(name);
    const double bonus = std::find(kEntryStems.begin(), kEntryStems.end(), stem) != kEntryStems.end() ? 6.0 : 0.0;
    const auto n = static_cast<std::uint64_t>(file.symbols.size());
    // Each count is capped so that a huge file cannot win by size alone; the highest possible
    // score is 6 + 4 + 10 + 30 + 3 = 53. For example `src/main.rs` with 5 symbols, 2 of them
    // exported, and a degree of 3 scores 6 + 3 + 1 + 4.5 + 0.5 = 15.
    file.score =
        (((bonus + std::max(4.0 - slashes, 0.0)) + static_cast<double>(std::min<std::uint64_t>(exported, 20)) * 0.5) +
         static_cast<double>(std::min<std::uint64_t>(degree, 20)) * 1.5) +
        static_cast<double>(std::min<std::uint64_t>(n, 30)) * 0.1;
    std::stable_sort(file.symbols.begin(), file.symbols.end(), [](const RepoSymbol& a, const RepoSymbol& b) {
      if (a.exported != b.exported) return a.exported;
      return a.line < b.line;
    });
  }
  // Every term of the score is finite, so the comparison is a consistent order, and the path
  // settles equal scores whatever order the files came in.
  std::stable_sort(files.begin(), files.end(), [](const RepoMapFile& a, const RepoMapFile& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path < b.path;
  });
}

std::vector<RepoMapFile> extract_repo_map(const fs::path& root) {
  std::vector<RepoMapFile> files;
  std::size_t total = 0;
  for (const fs::path& path : sorted_source_files(root)) {
    // Files are visited in path order, before any ranking, so the limit leaves out those last by
    // path, not those least central.
    if (total >= kMaxSymbolsTotal) break;
    const auto lang = source_lang_of(path.filename().native());
    if (!lang) continue;
    const auto bytes = read_source_head(path);
    // An unreadable file is passed over, so one bad entry does not cost the rest of the map.
    if (!bytes) continue;
    // Valid text is scanned in place; only invalid text pays for a decoded copy.
    std::vector<RepoSymbol> symbols = text::is_valid_utf8(*bytes)
                                          ? scan_source_text(*bytes, *lang)
                                          : scan_source_text(text::decode_utf8_lossy(*bytes), *lang);
    if (symbols.empty()) continue;
    total += symbols.size();
    files.push_back(RepoMapFile{relative_slash_path(path, root), std::move(symbols), 0.0});
  }
  rank_repo_map(files);
  return files;
}

}  // namespace tolvar::knowledge
