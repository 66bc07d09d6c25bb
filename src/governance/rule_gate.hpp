#pragma once

// A rule's gate: the file types it reads, and the words without which it
// cannot fire. A check opens with `if (!gate.admits(path, content)) return
// pass`, so the gate is the check's own first test, not a guess about it. The
// driver asks the same gate before it calls the check: the file type is found
// once for the whole table, and every word is answered from the scan that the
// table shares. It skips the rules that a gate turns away.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tolvar::governance {

using Words = std::span<const std::string_view>;

// Which view of the text a gate's words are sought in: as written (the words
// are case-sensitive), or ASCII lower-cased (the words are lower case).
enum class GateText { content, lowered };

// The file types the gates name, a bit each, so that a gate's types are one
// mask and a file's type one bit, found once per path.
inline constexpr std::string_view kGatedTypes[] = {
    "ts",  "js",   "tsx",   "jsx",   "py",  "rb",   "go",  "java",  "rs",  "vue", "svelte", "html",
    "kt",  "php",  "c",     "cpp",   "astro", "swift", "h", "cs",   "cc",  "hpp", "css",    "scss",
    "sass", "scala", "r",   "lua",   "pl",  "pm",   "ex",  "exs",   "hs",  "lhs", "clj",    "cljs",
    "cljc", "ml",  "mli",   "fs",    "fsx", "md",   "mjs", "cjs",   "htm", "mdx", "less",   "dart"};
static_assert(std::size(kGatedTypes) <= 64);

// The bit of a (lower-case) extension among kGatedTypes; 0 for any other.
constexpr std::uint64_t gated_type_bit(std::string_view ext) {
  for (std::size_t i = 0; i < std::size(kGatedTypes); ++i)
    if (kGatedTypes[i] == ext) return std::uint64_t{1} << i;
  return 0;
}

// A file's type as the gates test it: its lower-case extension and that
// extension's bit.
struct FileType {
  std::string_view ext;
  std::uint64_t bit = 0;
};

struct RuleGate {
  constexpr RuleGate() = default;
  constexpr RuleGate(Words types, Words gate_words, GateText gate_text)
      : exts(types), words(gate_words), text(gate_text) {
    for (std::string_view ext : exts) {
      const std::uint64_t bit = gated_type_bit(ext);
      if (bit == 0) types_listed = false;
      type_mask |= bit;
    }
  }

  Words exts;   // lower-case extensions the rule reads; empty: every file
  Words words;  // one of them must occur; empty: no word test
  GateText text = GateText::lowered;
  std::uint64_t type_mask = 0;  // the bits of `exts`
  bool types_listed = true;     // every one of `exts` has a bit; else they are compared

  // Whether a file with this (lower-case) extension is read at all.
  bool admits_file(std::string_view ext) const;
  bool admits_file(FileType type) const {
    if (exts.empty()) return true;
    return types_listed ? (type_mask & type.bit) != 0 : admits_file(type.ext);
  }
  // Whether the text holds one of the words.
  bool admits_text(std::string_view content) const;
  // The same, with the lowered content at hand.
  bool admits_text(std::string_view content, std::string_view lowered) const;
  bool admits(std::string_view path, std::string_view content) const;
};

// While it lives, `gate` is known to admit exactly this path and content
// (the same bytes, which the caller keeps unchanged): the rule table's driver
// has just asked it, so the check it calls opens without asking again.
class AdmittedGate {
 public:
  AdmittedGate(const RuleGate& gate, std::string_view path, std::string_view content);
  ~AdmittedGate();
  AdmittedGate(const AdmittedGate&) = delete;
  AdmittedGate& operator=(const AdmittedGate&) = delete;

 private:
  const RuleGate* gate_;
  std::string_view path_;
  std::string_view content_;
  const AdmittedGate* previous_;
  friend struct RuleGate;
};

// The gate of a rule that reads every file and tests no word first.
inline constexpr RuleGate kOpenGate{};

}  // namespace tolvar::governance
