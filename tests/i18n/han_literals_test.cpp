// Every text a person reads goes through the catalogs, so a new hard-coded
// Chinese line cannot slip into a command or the UI: no string literal in
// src/ holds a Han character unless its file is listed below with the reason
// its texts are not interface texts. A listed file that no longer holds Han
// text must leave the list.

#include <gtest/gtest.h>

#include "core/text.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// These reasons appear just in the message for a stale entry. No check compares a reason with the
// file's content, so whoever adds an entry has to choose the right one.
constexpr std::string_view kPrompt = "prompt text sent to the base";
constexpr std::string_view kWords = "word table matched against user input, documents or base output";
constexpr std::string_view kLangNames = "the languages' own names, shown in every language";
constexpr std::string_view kExample = "an example requirement the user would type";
constexpr std::string_view kStoredLesson = "a pitfall's title as stored in the lesson records and shown to the base";
constexpr std::string_view kCheckpointLabel = "a checkpoint label stored as a git commit message";
constexpr std::string_view kProvenance = "provenance notes stored with the team's verdicts";
constexpr std::string_view kDocumentTemplate = "an offline document template, one per interface language";

// Built on the first call and shared afterwards. Paths are relative to src/ and use forward
// slashes, the form in which han_files reports them; any other spelling would count as both
// unlisted and stale.
const std::map<std::string, std::string_view>& han_allow_list() {
  static const std::map<std::string, std::string_view> list = {
      {"agent/director/goal_run.cpp", kPrompt},
      {"agent/learning/dev_error_kb.cpp", kWords},
      {"agent/learning/dev_errors.cpp", kStoredLesson},
      {"agent/learning/facts.cpp", kPrompt},
      {"agent/learning/lesson_lines.cpp", kPrompt},
      {"agent/learning/recurring_block.cpp", kPrompt},
      {"agent/phases/delivery_artifacts.cpp", kDocumentTemplate},
      {"agent/phases/firmware.cpp", kPrompt},
      {"agent/phases/prompt_texts.cpp", kPrompt},
      {"agent/phases/request_classify.cpp", kWords},
      {"agent/phases/skills.cpp", kPrompt},
      {"agent/pipeline/acceptance_review.cpp", kPrompt},
      {"agent/pipeline/acceptance_review.hpp", kPrompt},
      {"agent/pipeline/acceptance_rounds.cpp", kPrompt},
      {"agent/pipeline/build_repair.cpp", kPrompt},
      {"agent/pipeline/doc_lint.cpp", kWords},
      {"agent/pipeline/docs_review.cpp", kPrompt},
      {"agent/pipeline/frontend_phase.cpp", kPrompt},
      {"agent/pipeline/governance_catchup.cpp", kPrompt},
      {"agent/pipeline/intake.cpp", kPrompt},
      {"agent/pipeline/output_helpers.cpp", kPrompt},
      {"agent/pipeline/quality_phase.cpp", kPrompt},
      {"agent/pipeline/seat_reviews.cpp", kProvenance},
      {"agent/pipeline/worker_call.cpp", kPrompt},
      {"agent/quality/backend_notes.cpp", kDocumentTemplate},
      {"agent/quality/base_error.cpp", kWords},
      {"agent/quality/coverage.cpp", kWords},
      {"agent/quality/gate_contract_checks.cpp", kWords},
      {"agent/quality/gate_scope.cpp", kWords},
      {"agent/quality/ops_files.cpp", kWords},
      {"agent/quality/requirement_scale.cpp", kWords},
      {"agent/state/derived_contracts.cpp", kWords},
      {"agent/state/gates.cpp", kWords},
      {"agent/state/runtime_model.cpp", kWords},
      {"agent/team/coach_bodies.cpp", kPrompt},
      {"agent/team/design_contract.cpp", kWords},
      {"agent/quality/task_kind.cpp", kWords},
      {"app/cli/defs_run_control.cpp", kExample},
      {"app/cli/defs_workspace_and_run.cpp", kExample},
      {"app/commands/revise.cpp", kWords},
      {"contract/infer.cpp", kWords},
      {"contract/model.cpp", kWords},
      {"host/prompt.cpp", kPrompt},
      {"i18n/lang.cpp", kLangNames},
      {"knowledge/query_intent.cpp", kWords},
      {"knowledge/question_words.cpp", kWords},
      {"knowledge/retrieve.cpp", kWords},
      {"tui/app/base_choice.cpp", kLangNames},
      {"tui/app/turn_results.cpp", kWords},
      {"tui/commands/checkpoint_commands.cpp", kCheckpointLabel},
      {"tui/commands/ship_commands.cpp", kWords},
      {"tui/commands/trust_commands.cpp", kWords},
      {"tui/completion/slash_table.cpp", kWords},
  };
  return list;
}

// A file that cannot be opened reads as empty and so contributes no literals.
std::string read_source(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The -1 also marks the end of a \x escape, whose length is not fixed.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// The bytes of every string literal of a C++ source, escapes resolved (so
// "\xE4\xB8\xAD" counts as the character it spells); comments and character
// literals are skipped.
std::vector<std::string> string_literals(std::string_view src) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = src.size();
  // Each recognised token is consumed whole before the loop goes on, so a quote inside a comment
  // or a character literal cannot open a string, and // inside a string cannot open a comment.
  while (i < n) {
    if (src.substr(i, 2) == "//") {
      const std::size_t end = src.find('\n', i);
      i = end == std::string_view::npos ? n : end;
      continue;
    }
    if (src.substr(i, 2) == "/*") {
      const std::size_t end = src.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    const char c = src[i];
    // Tested at the R, ahead of the plain quote below, because a raw string may contain quotes and
    // backslashes that would mislead the ordinary rules.
    if (c == 'R' && i + 1 < n && src[i + 1] == '"') {
      const std::size_t open = src.find('(', i + 2);
      if (open == std::string_view::npos) break;
      // Rebuilds the closing sequence from the delimiter: for R"x(原文)x" the delimiter is x and the
      // end is )x". The text between is copied as it stands, since raw strings have no escapes.
      const std::string close = ")" + std::string(src.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = src.find(close, open);
      if (end == std::string_view::npos) break;
      out.emplace_back(src.substr(open + 1, end - open - 1));
      i = end + close.size();
      continue;
    }
    if (c == '\'') {
      // In 1'000 the quote follows a digit. Treated as an opening quote, it would swallow code up
      // to the next one and could hide a string.
      if (i > 0 && is_ident_char(src[i - 1])) {  // a digit separator
        ++i;
        continue;
      }
      // The scan steps over a backslash together with the character after it, so an escaped quote
      // does not end the literal early.
      std::size_t j = i + 1;
      while (j < n && src[j] != '\'') j += src[j] == '\\' ? 2 : 1;
      i = j + 1;
      continue;
    }
    if (c == '"') {
      std::string bytes;
      std::size_t j = i + 1;
      while (j < n && src[j] != '"') {
        if (src[j] == '\\' && j + 1 < n) {
          const char e = src[j + 1];
          if (e == 'x') {
            // Takes as many hexadecimal digits as follow, as C++ does, and keeps the low byte.
            // "\xE4\xB8\xAD" passes here three times and leaves the bytes of 中.
            int value = 0;
            std::size_t k = j + 2;
            while (k < n && hex_value(src[k]) >= 0) value = (value * 16 + hex_value(src[k++])) & 0xFF;
            bytes += static_cast<char>(value);
            j = k;
            continue;
          }
          if (e == 'u' || e == 'U') {
            const std::size_t digits = e == 'u' ? 4 : 8;
            std::uint32_t cp = 0;
            for (std::size_t k = 0; k < digits && j + 2 + k < n; ++k) {
              cp = cp * 16 + static_cast<std::uint32_t>(std::max(0, hex_value(src[j + 2 + k])));
            }
            tolvar::text::append_utf8(bytes, static_cast<char32_t>(cp));
            j += 2 + digits;
            continue;
          }
          // A simple escape leaves its letter, so \n adds an n. The result is not the exact string
          // value, but the added letter is ASCII and cannot look like Han text.
          bytes += e;
          j += 2;
          continue;
        }
        bytes += src[j++];
      }
      out.push_back(std::move(bytes));
      i = j + 1;
      continue;
    }
    ++i;
  }
  return out;
}

// Covers the extension A, main and compatibility blocks and the two supplementary ideographic
// planes.
bool is_han(std::uint32_t cp) {
  return (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0x20000 && cp <= 0x3FFFF);
}

bool holds_han(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The leading byte gives the length: 110 in its top bits means two bytes, 1110 three and 11110
    // four. Any other byte from 0x80 up is stepped over as one, and its value stays below 256, so
    // it is not Han.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text stops the scan rather than reading past it.
    if (i + len > text.size()) break;
    // The mask removes the length bits. For E4 B8 AD it is 0x0F and leaves 4; adding six bits from
    // each following byte gives 0x138 and then 0x4E2D, which is in the main block.
    std::uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (is_han(cp)) return true;
    i += len;
  }
  return false;
}

// Source files under src/, by their path relative to it, that hold a Han literal.
std::map<std::string, std::string> han_files() {
  const fs::path src = fs::path(TOLVAR_SOURCE_DIR) / "src";
  std::map<std::string, std::string> found;
  // Throws if the directory does not exist, which fails the test that called it.
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
    for (const std::string& literal : string_literals(read_source(entry.path()))) {
      if (holds_han(literal)) {
        // generic_string gives forward slashes on Windows too, to match the list. One literal per
        // file is enough, and it becomes the example in the failure message.
        found.emplace(entry.path().lexically_relative(src).generic_string(), literal);
        break;
      }
    }
  }
  return found;
}

TEST(HanLiterals, ScannerSeesLiteralsNotComments) {
  // The backslashes are doubled so that the scanner sees the escapes as source text. The quoted
  // words in the comments, the '"' character and the digit separator must add nothing, which
  // leaves three literals.
  const auto literals = string_literals(
      "// 注释 \"不算\"\n/* 也不算 */ auto a = \"\\xE4\\xB8\\xAD\"; char q = '\"'; int n = 1'000;\n"
      "auto r = R\"x(原文)x\"; auto s = \"plain\";");
  ASSERT_EQ(literals.size(), 3U);
  EXPECT_TRUE(holds_han(literals[0]));  // "中" spelled in escapes
  EXPECT_TRUE(holds_han(literals[1]));
  EXPECT_FALSE(holds_han(literals[2]));
  // Dashes, curly quotes and check marks are beyond ASCII but not Han, so such texts need no entry
  // in the list.
  EXPECT_FALSE(holds_han("[ok] 100/100 — “quoted” · ✓"));
}

TEST(HanLiterals, OnlyListedFilesHoldHanText) {
  const auto found = han_files();
  // Stops early when nothing was found; otherwise the second loop would report all listed files as
  // stale and hide the real cause.
  ASSERT_FALSE(found.empty()) << "the scan read no source under " << TOLVAR_SOURCE_DIR;
  for (const auto& [path, literal] : found) {
    EXPECT_TRUE(han_allow_list().contains(path))
        << path << " holds a hard-coded Chinese text; move it into src/i18n/catalogs/: " << literal;
  }
  // The reverse check keeps the list short: an entry left behind would let new Chinese text into
  // that file unnoticed.
  for (const auto& [path, reason] : han_allow_list()) {
    EXPECT_TRUE(found.contains(path)) << path << " is listed (" << reason << ") but holds no Han text any more";
  }
}

}  // namespace
