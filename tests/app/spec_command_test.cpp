// `tolvar spec`: the embedded host document and the clause table, and the
// agreement between the clause table and the document's own clause headings.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/spec.hpp"
#include "core/error.hpp"
#include "governance/clauses.hpp"

namespace tolvar::app::commands {
namespace {

constexpr std::string_view kFirstLine = "# Tolvar Host Specification, Version 1 (TOLVAR_HOST_SPEC_V1)";

std::string spec_output(bool clauses_only) {
  std::ostringstream out;
  run_spec(clauses_only, out);
  return out.str();
}

std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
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

struct ClauseHeading {
  std::string number;
  std::string title;  // typographic dashes written as '-'
};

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
    if (!line.starts_with("### ") || !line.ends_with('`')) continue;
    const std::size_t open = line.rfind('`', line.size() - 2);
    if (open == std::string::npos) continue;
    const std::string id = line.substr(open + 1, line.size() - open - 2);
    const std::size_t number_end = line.find(' ', 4);
    ClauseHeading heading{line.substr(4, number_end - 4),
                          plain_dashes(line.substr(number_end + 1, open - number_end - 2))};
    EXPECT_TRUE(headings.emplace(id, std::move(heading)).second) << "clause defined twice: " << id;
  }
  return headings;
}

TEST(SpecCommand, DocumentOutputIsTheEmbeddedTextAndOneLineFeed) {
  const std::string out = spec_output(false);
  ASSERT_TRUE(out.starts_with(std::string(kFirstLine) + "\r\n"));
  ASSERT_TRUE(out.ends_with("\r\n\n"));
  EXPECT_FALSE(out.ends_with("\r\n\r\n\n"));
  EXPECT_EQ(out, std::string(host_spec_text()) + "\n");
}

TEST(SpecCommand, DocumentUsesCrLfLineEndsOnly) {
  const std::string_view doc = host_spec_text();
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

  const std::vector<std::string> outline = {
      "## 1. Conformance and conventions",      "## 2. Definitions",
      "## 3. Layer 1 \xE2\x80\x94 Code-weight constraints", "## 4. Layer 2 \xE2\x80\x94 Flow contract",
      "## 5. Layer 3 \xE2\x80\x94 Delivery artifacts",      "## 6. Layer 4 \xE2\x80\x94 Evidence chain",
      "## 7. Host surface mapping",            "## 8. Versioning and conformance declaration",
      "## 9. Reference implementation",        "## 10. Future work (V2 candidates)",
      "## Appendix A \xE2\x80\x94 Reserved keywords", "## Appendix B \xE2\x80\x94 Change log",
  };
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.starts_with("## ")) found.push_back(line);
  EXPECT_EQ(found, outline);
}

TEST(SpecCommand, EveryClauseRowIsDefinedUnderItsSection) {
  const std::map<std::string, ClauseHeading> defined = defined_clauses(host_spec_text());
  const auto rows = governance::host_spec_clauses();
  ASSERT_EQ(rows.size(), 32U);
  for (const governance::Clause& row : rows) {
    const auto it = defined.find(std::string(row.id));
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
  const std::vector<std::string> lines = split(std::string_view(out).substr(0, out.size() - 1), "\n");
  ASSERT_EQ(lines.size(), 2U + 2U + 32U + 2U);
  EXPECT_EQ(lines[0], "# TOLVAR_HOST_SPEC_V1 \xE2\x80\x94 clause table");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "| ID | Layer | Level | Section | Title |");
  EXPECT_EQ(lines[3], "|---|---|---|---|---|");
  for (std::size_t i = 4; i < 36; ++i) {
    EXPECT_TRUE(lines[i].starts_with("| QK-") && lines[i].ends_with(" |")) << lines[i];
    EXPECT_EQ(split(lines[i], " | ").size(), 5U) << lines[i];
  }
  EXPECT_EQ(lines[36], "");
  EXPECT_EQ(lines[37],
            "Phase chain: research \xE2\x86\x92 docs \xE2\x86\x92 docs_confirm \xE2\x86\x92 spec \xE2\x86\x92 "
            "frontend \xE2\x86\x92 preview_confirm \xE2\x86\x92 backend \xE2\x86\x92 quality \xE2\x86\x92 "
            "delivery");
  EXPECT_EQ(out.find('\r'), std::string::npos);
}

TEST(SpecCommand, ClauseRowsByName) {
  const std::string out = spec_output(true);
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
  for (const governance::Clause& row : governance::host_spec_clauses())
    for (char c : row.title) EXPECT_LT(static_cast<unsigned char>(c), 0x80U) << row.id;
}

TEST(SpecCommand, FailedWriteIsAnError) {
  for (bool clauses_only : {false, true}) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_THROW(run_spec(clauses_only, out), Error);
  }
}

}  // namespace
}  // namespace tolvar::app::commands
