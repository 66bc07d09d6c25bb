// `tolvar spec`: the embedded host document and the clause table, and the
// agreement between the clause table and the document's own clause headings.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/spec.hpp"
#include "core/error.hpp"
#include "governance/clauses.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app::commands {
namespace {

constexpr std::string_view kFirstLine = "# Tolvar Host Specification, Version 1 (TOLVAR_HOST_SPEC_V1)";

// Captures what the command prints, so tests compare whole outputs. An exception from run_spec is
// not caught and fails the calling test.
std::string spec_output(bool clauses_only, i18n::Lang lang = i18n::Lang::En) {
  std::ostringstream out;
  run_spec(clauses_only, lang, out);
  return out.str();
}

// Cuts at each whole separator and keeps empty parts: "a\n" split at "\n" gives "a" and "". Empty
// text gives one empty part, so the result is never empty. The separator must not be empty, or
// `start` would stop advancing.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // `start` may equal the size when the text ends in a separator; that last pass adds the closing
  // empty part.
  while (start <= text.size()) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      break;
    }
    parts.emplace_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return parts;
}

// The number stays text, such as "3.1", because it is compared with the table's section string.
struct ClauseHeading {
  std::string number;
  std::string title;  // typographic dashes written as '-'
};

// The two strings are the UTF-8 forms of the en dash and the em dash. Each three-byte sequence
// becomes one '-', which lets a document heading equal an ASCII table title. The search resumes at
// the inserted '-', which cannot match again.
std::string plain_dashes(std::string text) {
  for (std::string_view dash : {"\xE2\x80\x93", "\xE2\x80\x94"})
    for (std::size_t at = text.find(dash); at != std::string::npos; at = text.find(dash, at))
      text.replace(at, dash.size(), "-");
  return text;
}

// The clause subsections of the document: "### N.M Title `ID`" headings,
// by id. Each id must be defined once.
std::map<std::string, ClauseHeading> defined_clauses(std::string_view document) {
  std::map<std::string, ClauseHeading> headings;
  for (const std::string& line : split(document, "\r\n")) {
    // Other level-three headings have no closing code span and are passed over without a failure.
    if (!line.starts_with("### ") || !line.ends_with('`')) continue;
    // The search starts one character before the closing backtick, so it finds the opening one.
    const std::size_t open = line.rfind('`', line.size() - 2);
    if (open == std::string::npos) continue;
    // In "### 3.1 Emoji as functional icons `QK-CODE-001`" the size is 47 and `open` is 34, so the
    // id has 47 - 34 - 2 = 11 characters. `number_end` is 7, which gives a number of 3 characters
    // and a title of 34 - 7 - 2 = 25, without the space before the backtick.
    const std::string id = line.substr(open + 1, line.size() - open - 2);
    const std::size_t number_end = line.find(' ', 4);
    ClauseHeading heading{line.substr(4, number_end - 4),
                          plain_dashes(line.substr(number_end + 1, open - number_end - 2))};
    // A repeated id is reported but does not stop the scan, and the first heading is kept.
    EXPECT_TRUE(headings.emplace(id, std::move(heading)).second) << "clause defined twice: " << id;
  }
  return headings;
}

TEST(SpecCommand, DocumentOutputIsTheEmbeddedTextAndOneLineFeed) {
  const std::string out = spec_output(false);
  ASSERT_TRUE(out.starts_with(std::string(kFirstLine) + "\r\n"));
  ASSERT_TRUE(out.ends_with("\r\n\n"));
  // Together with the line above, this says that the document ends in exactly one CRLF, with no
  // blank line before the added LF.
  EXPECT_FALSE(out.ends_with("\r\n\r\n\n"));
  EXPECT_EQ(out, std::string(host_spec_text()) + "\n");
}

TEST(SpecCommand, DocumentUsesCrLfLineEndsOnly) {
  const std::string_view doc = host_spec_text();
  // An empty document would pass the loop below without a single check.
  ASSERT_FALSE(doc.empty());
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n') {
      ASSERT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at byte " << i;
    }
    if (doc[i] == '\r') {
      ASSERT_TRUE(i + 1 < doc.size() && doc[i + 1] == '\n') << "bare CR at byte " << i;
    }
  }
  EXPECT_EQ(doc.find('\0'), std::string_view::npos);
}

TEST(SpecCommand, DocumentHeaderAndOutline) {
  const std::string_view doc = host_spec_text();
  const std::vector<std::string> lines = split(doc, "\r\n");
  EXPECT_EQ(lines.front(), kFirstLine);
  EXPECT_NE(doc.find("> **Status:** Draft"), std::string_view::npos);
  EXPECT_NE(doc.find("> **Version:** 1.0.0-draft.5"), std::string_view::npos);
  EXPECT_NE(doc.find("> **Date:** 2026-06-24"), std::string_view::npos);

  // Dashes are compared here as the document has them, in UTF-8, and not flattened as in
  // defined_clauses.
  const std::vector<std::string> outline = {
      "## 1. Conformance and conventions",      "## 2. Definitions",
      "## 3. Layer 1 \xE2\x80\x94 Code-weight constraints", "## 4. Layer 2 \xE2\x80\x94 Flow contract",
      "## 5. Layer 3 \xE2\x80\x94 Delivery artifacts",      "## 6. Layer 4 \xE2\x80\x94 Evidence chain",
      "## 7. Host surface mapping",            "## 8. Versioning and conformance declaration",
      "## 9. Reference implementation",        "## 10. Future work (V2 candidates)",
      "## Appendix A \xE2\x80\x94 Reserved keywords", "## Appendix B \xE2\x80\x94 Change log",
  };
  std::vector<std::string> found;
  // A "### " heading does not match, since its third character is '#' and not a space. The list
  // thus holds top-level sections in document order.
  for (const std::string& line : lines)
    if (line.starts_with("## ")) found.push_back(line);
  EXPECT_EQ(found, outline);
}

TEST(SpecCommand, EveryClauseRowIsDefinedUnderItsSection) {
  const std::map<std::string, ClauseHeading> defined = defined_clauses(host_spec_text());
  const auto rows = governance::host_spec_clauses();
  // The row count is fixed here, and the table tests below build their line numbers on it. Adding
  // a clause means changing them together.
  ASSERT_EQ(rows.size(), 32U);
  for (const governance::Clause& row : rows) {
    const auto it = defined.find(std::string(row.id));
    // This must stop the test, because the next lines dereference the iterator.
    ASSERT_NE(it, defined.end()) << row.id << " has no subsection in the document";
    EXPECT_EQ(it->second.number, row.section) << row.id;
    EXPECT_EQ(it->second.title, row.title) << row.id;
  }
  // And the document defines no clause that the table lacks.
  EXPECT_EQ(defined.size(), rows.size());
}

TEST(SpecCommand, ClauseTableLayout) {
  const std::string out = spec_output(true);
  ASSERT_TRUE(out.ends_with('\n'));
  // The final LF is dropped before splitting; otherwise a last empty part would raise the line
  // count by one.
  const std::vector<std::string> lines = split(std::string_view(out).substr(0, out.size() - 1), "\n");
  // A title and a blank line, two header rows, 32 clauses, then a blank line and the phase chain:
  // 38 lines, with the clauses at indexes 4 to 35.
  ASSERT_EQ(lines.size(), 2U + 2U + 32U + 2U);
  EXPECT_EQ(lines[0], "# TOLVAR_HOST_SPEC_V1 \xE2\x80\x94 clause table");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "| ID | Layer | Level | Section | Title |");
  EXPECT_EQ(lines[3], "|---|---|---|---|---|");
  for (std::size_t i = 4; i < 36; ++i) {
    EXPECT_TRUE(lines[i].starts_with("| QK-") && lines[i].ends_with(" |")) << lines[i];
    // The outer bars have a space on one side only, so they stay attached to the first and last
    // cells. Five parts also mean that no title contains " | ".
    EXPECT_EQ(split(lines[i], " | ").size(), 5U) << lines[i];
  }
  EXPECT_EQ(lines[36], "");
  EXPECT_EQ(lines[37],
            "Phase chain: research \xE2\x86\x92 docs \xE2\x86\x92 docs_confirm \xE2\x86\x92 spec \xE2\x86\x92 "
            "frontend \xE2\x86\x92 preview_confirm \xE2\x86\x92 backend \xE2\x86\x92 quality \xE2\x86\x92 "
            "delivery");
  // The table uses plain LF, unlike the document with its CRLF line ends.
  EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST(SpecCommand, ClauseRowsByName) {
  const std::string out = spec_output(true);
  // The index is the row's place in the table plus the four lines before it: QK-CODE-001 is the
  // first clause and stands at 4, QK-META-004 the last at 35.
  const std::vector<std::pair<std::string_view, std::size_t>> rows = {
      {"| QK-CODE-001 | Code | Must | 3.1 | Emoji as functional icons |", 4},
      {"| QK-QA-001 | Code | Must | 3.5 | Test-integrity / anti-reward-hacking guard |", 8},
      {"| QK-FLOW-008 | Flow | Must | 4.8 | Trust tiers + irreversible-action floor |", 16},
      {"| QK-ART-004 | Artifacts | Should | 5.4 | ADR records |", 20},
      {"| QK-EVID-002 | Evidence | Should | 6.2 | Tool-call audit log |", 25},
      {"| QK-META-004 | Meta | May | 8.4 | Profiles |", 35},
  };
  const std::vector<std::string> lines = split(out, "\n");
  for (const auto& [row, index] : rows) {
    ASSERT_LT(index, lines.size());
    EXPECT_EQ(lines[index], row);
  }
}

TEST(SpecCommand, TitlesArePlainAscii) {
  // Where char is signed, a byte above 0x7F is negative and would pass the comparison, hence the
  // cast to unsigned.
  for (const governance::Clause& row : governance::host_spec_clauses())
    for (char c : row.title) EXPECT_LT(static_cast<unsigned char>(c), 0x80U) << row.id;
}

TEST(SpecCommand, FailedWriteIsAnError) {
  for (bool clauses_only : {false, true}) {
    // A string stream with badbit set drops output silently, as it does not throw by default. The
    // Error must therefore come from run_spec checking the stream, in both modes.
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_THROW(run_spec(clauses_only, i18n::Lang::ZhCn, out), Error);
  }
}

// The translations: the same clauses under the same section numbers, each
// heading carrying the title the localized clause table prints, and every
// code span of the English text (ids, paths, file names, wire names, the
// version tag) kept exactly, as often as the English text has it.
std::multiset<std::string> code_spans(std::string_view document) {
  // A multiset keeps repeats, so a translation that drops one of two equal spans is noticed, while
  // a changed order is not.
  std::multiset<std::string> spans;
  // The regex iterators point into this copy, so it has to outlive the loop.
  const std::string text(document);
  // Line ends are excluded, so an unpaired backtick cannot pair with one on a later line.
  static const std::regex span("`([^`\r\n]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator(); ++it) {
    spans.insert((*it)[1].str());
  }
  return spans;
}

// Runs each test below once per language given at the instantiation near the end.
class SpecTranslation : public ::testing::TestWithParam<i18n::Lang> {};

TEST_P(SpecTranslation, ClauseHeadingsMatchTheLocalizedTable) {
  const i18n::Lang lang = GetParam();
  const std::string_view doc = host_spec_text(lang);
  // The views are compared by content. If the English text came back for this language, the later
  // checks would say little, so the test stops here.
  ASSERT_NE(doc, host_spec_text()) << "no translation is linked in";
  const std::map<std::string, ClauseHeading> defined = defined_clauses(doc);
  for (const governance::Clause& row : governance::host_spec_clauses()) {
    const auto it = defined.find(std::string(row.id));
    ASSERT_NE(it, defined.end()) << row.id << " has no subsection in the translation";
    EXPECT_EQ(it->second.number, row.section) << row.id;
    // Dashes in the heading have been flattened, so the localized title has to use '-' as well.
    EXPECT_EQ(it->second.title, clause_title(row, lang)) << row.id;
    EXPECT_NE(clause_title(row, lang), row.title) << row.id << " keeps its English title";
  }
  EXPECT_EQ(defined.size(), governance::host_spec_clauses().size());
}

TEST_P(SpecTranslation, KeepsEveryCodeSpanAndTheDocumentShape) {
  const i18n::Lang lang = GetParam();
  const std::string_view doc = host_spec_text(lang);
  EXPECT_EQ(code_spans(doc), code_spans(host_spec_text()));
  const std::vector<std::string> lines = split(doc, "\r\n");
  ASSERT_FALSE(lines.empty());
  // The three bytes are the full-width closing parenthesis in UTF-8, where the English first line
  // has an ASCII one.
  EXPECT_TRUE(lines.front().starts_with("# ") && lines.front().ends_with("TOLVAR_HOST_SPEC_V1\xEF\xBC\x89"))
      << lines.front();
  // The first LF must directly follow the first CR. With no line break at all the sides are npos
  // and 0, so that fails too.
  EXPECT_EQ(doc.find("\n"), doc.find("\r\n") + 1);
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] == '\n') {
      ASSERT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at byte " << i;
    }
  }
  // The same outline: as many top-level sections and subsections, in order
  // of their numbers.
  auto numbers = [](std::string_view text) {
    std::vector<std::string> out;
    for (const std::string& line : split(text, "\r\n")) {
      if (!line.starts_with("## ") && !line.starts_with("### ")) continue;
      // `start` is just past the '#' signs and their space, so the prefix up to it keeps the
      // heading level in the result.
      const std::size_t start = line.find(' ') + 1;
      // Numbered sections by their numbers; the appendices by their letters.
      const std::string first = line.substr(start, line.find(' ', start) - start);
      if (std::isdigit(static_cast<unsigned char>(first.front()))) {
        // "## 1. Conformance and conventions" becomes "## 1.", which is the same in each language.
        out.push_back(line.substr(0, start) + first);
      } else {
        // The word for an appendix is translated, so a fixed one stands in for it and only the
        // letter after the next space is kept: "## Appendix A" and what follows become "##
        // appendix A".
        out.push_back(line.substr(0, start) + "appendix " + line.substr(line.find(' ', start) + 1, 1));
      }
    }
    return out;
  };
  EXPECT_EQ(numbers(doc), numbers(host_spec_text()));
  EXPECT_EQ(spec_output(false, lang), std::string(doc) + "\n");
}

TEST_P(SpecTranslation, ClauseTableInTheLanguage) {
  const i18n::Lang lang = GetParam();
  const std::string out = spec_output(true, lang);
  const std::vector<std::string> lines = split(std::string_view(out).substr(0, out.size() - 1), "\n");
  ASSERT_EQ(lines.size(), 2U + 2U + 32U + 2U);
  EXPECT_TRUE(lines[0].starts_with("# TOLVAR_HOST_SPEC_V1 \xE2\x80\x94 ")) << lines[0];
  EXPECT_EQ(lines[3], "|---|---|---|---|---|");
  const auto rows = governance::host_spec_clauses();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string> cells = split(lines[4 + i], " | ");
    ASSERT_EQ(cells.size(), 5U) << lines[4 + i];
    // The outer bars remain on the first and last cells after the split, so the expected texts
    // carry them.
    EXPECT_EQ(cells[0], "| " + std::string(rows[i].id));
    EXPECT_EQ(cells[3], rows[i].section);
    EXPECT_EQ(cells[4], clause_title(rows[i], lang) + " |");
    // Layer and level are words of the language, never the English names.
    EXPECT_NE(cells[1], governance::clause_layer_name(rows[i].layer)) << lines[4 + i];
    EXPECT_NE(cells[2], governance::clause_level_name(rows[i].level)) << lines[4 + i];
  }
  // The phase names are wire names: literal in every language.
  EXPECT_TRUE(lines[37].ends_with(
      "research \xE2\x86\x92 docs \xE2\x86\x92 docs_confirm \xE2\x86\x92 spec \xE2\x86\x92 frontend "
      "\xE2\x86\x92 preview_confirm \xE2\x86\x92 backend \xE2\x86\x92 quality \xE2\x86\x92 delivery"))
      << lines[37];
  EXPECT_FALSE(lines[37].starts_with("Phase chain"));
}

INSTANTIATE_TEST_SUITE_P(Chinese, SpecTranslation, ::testing::Values(i18n::Lang::ZhCn, i18n::Lang::ZhTw),
                         [](const ::testing::TestParamInfo<i18n::Lang>& info) {
                           // The names become part of the test names and must be unique. A further
                           // language needs its own branch here, or it would also be called ZhTw.
                           return info.param == i18n::Lang::ZhCn ? std::string("ZhCn") : std::string("ZhTw");
                         });

// The English table keeps the titles the clause table itself holds.
TEST(SpecCommand, EnglishTitlesAreTheTableTitles) {
  // The counterpart of the translation test, which demands that each localized title differ from
  // this one.
  for (const governance::Clause& row : governance::host_spec_clauses())
    EXPECT_EQ(clause_title(row, i18n::Lang::En), row.title) << row.id;
}

}  // namespace
}  // namespace tolvar::app::commands
