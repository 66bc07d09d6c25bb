#pragma once

// A rule's gate: the file types it reads and the words without which it
// cannot fire. A check opens with `if (!gate.admits(path, content)) return
// pass`, so the gate is the check's own first test, not a guess about it; the
// driver asks the same gate before it calls the check, with the extension
// found once for the whole table and every word answered from the scan that
// the table shares, and skips the rules it turns away.

#include <span>
#include <string_view>

namespace tolvar::governance {

using Words = std::span<const std::string_view>;

// Which view of the text a gate's words are sought in: as written (the words
// are case-sensitive), or ASCII lower-cased (the words are lower case).
enum class GateText { content, lowered };

struct RuleGate {
  Words exts;   // lower-case extensions the rule reads; empty: every file
  Words words;  // one of them must occur; empty: no word test
  GateText text = GateText::lowered;

  // Whether a file with this (lower-case) extension is read at all.
  bool admits_file(std::string_view ext) const;
  // Whether the text holds one of the words.
  bool admits_text(std::string_view content) const;
  bool admits(std::string_view path, std::string_view content) const;
};

// The gate of a rule that reads every file and tests no word first.
inline constexpr RuleGate kOpenGate{};

}  // namespace tolvar::governance
