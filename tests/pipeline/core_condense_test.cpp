/*
 * Checks how a Markdown document is shortened to a character budget. Text that fits is returned
 * untouched; otherwise it is split at headings, relevant sections are taken first and others fill
 * what is left. A section that is too long may be cut with an ellipsis, and a document with fewer
 * than two sections, or from which no section fits, is simply cut from its start. Inputs of known
 * size let the expected results be worked out with substr.
 */
#include "agent/team/condense.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace tolvar::agent::team {
namespace {

// A section of exactly `chars` characters: the heading line, then filler lines.
std::string section(const std::string& heading, std::size_t chars) {
  std::string text = heading + "\n";
  while (text.size() < chars) {
    // The last line takes exactly what is left. For "## Notes" and 150 the heading line uses 9,
    // two lines of 60 leave 21, and the last line is 20 letters plus a line feed. Sizes are bytes,
    // so a non-ASCII heading gives fewer characters.
    const std::size_t room = chars - text.size();
    text += room <= 60 ? std::string(room - 1, 'w') + "\n" : std::string(59, 'w') + "\n";
  }
  return text;
}

TEST(Condense, TextWithinTheBudgetComesBackByteForByte) {
  const std::string doc = "# Title\r\n\r\nbody\r\n## API\r\nGET /x\r\n";
  // A budget equal to the length still counts as fitting, so the carriage returns stay.
  EXPECT_EQ(condense_markdown(doc, doc.size()), doc);
  EXPECT_EQ(condense_markdown("", 0), "");
}

TEST(Condense, RelevantSectionsComeFirstAndOneIsCutToFill) {
  const std::string intro = section("Intro text", 500);
  const std::string goal = section("## Goal", 1200);
  const std::string api = section("## API surface", 2600);
  const std::string model = section("## Data model", 900);
  ASSERT_EQ(intro.size() + goal.size() + api.size() + model.size(), 5200U);
  const std::string result = select_expert_guidance(intro + goal + api + model, 3000);
  // The API section uses 2600 of 3000 and leaves 400 for the data model: 399 characters plus the
  // ellipsis, which counts as one. The goal section stands earlier in the text but is passed over.
  EXPECT_EQ(result, api + model.substr(0, 399) + "…");
  EXPECT_EQ(text::char_count(result), 3000U);
}

TEST(Condense, NoCutWhenTooLittleRemainsSoOtherSectionsFill) {
  const std::string api = section("## API", 2800);
  const std::string tokens = section("## Design tokens", 900);
  const std::string notes = section("## Notes", 150);
  // After the API section 200 characters remain: the tokens section is not cut, the notes fit.
  EXPECT_EQ(select_expert_guidance(api + tokens + notes, 3000), api + notes);
}

TEST(Condense, HeadingsInsideFencesDoNotSplit) {
  const std::string doc = section("## Routes", 100) + "```sh\n# not a heading\n" + std::string(300, 'x') +
                          "\n```\n" + section("## Intro", 400);
  // Two sections only: the fenced comment stays in the routes section, which is relevant and cut.
  const std::string result = select_expert_guidance(doc, 300);
  EXPECT_TRUE(result.starts_with("## Routes\n")) << result;
  EXPECT_EQ(result.find("## Intro"), std::string::npos);
  EXPECT_EQ(text::char_count(result), 300U);
}

TEST(Condense, FewerThanTwoSectionsAreCutWithAnEllipsis) {
  const std::string plain(500, 'a');
  EXPECT_EQ(select_expert_guidance(plain, 100), std::string(99, 'a') + "…");
  const std::string single = "# Only heading\n" + std::string(500, 'b');
  EXPECT_EQ(select_expert_guidance(single, 50), single.substr(0, 49) + "…");
}

TEST(Condense, NothingFitsFallsBackToACut) {
  const std::string doc = section("## Goal", 300) + section("## Scope", 300);
  EXPECT_EQ(select_expert_guidance(doc, 250), doc.substr(0, 249) + "…");
}

TEST(Condense, CarriageReturnsAreDroppedWhenSectionsAreKept) {
  const std::string doc = "## API\r\nGET /a\r\n## Other\r\n" + std::string(200, 'o') + "\r\n";
  // Without its carriage returns the API section has 14 characters. The other section, with more
  // than 200, does not fit into the 16 that remain.
  EXPECT_EQ(select_expert_guidance(doc, 30), "## API\nGET /a\n");
}

TEST(Condense, ResultNeverExceedsTheBudget) {
  std::string doc;
  const char* headings[] = {"# Интерфейс", "## API 接口", "## Colour", "## Goal", "### Components", "## Misc"};
  for (int i = 0; i < 12; ++i) doc += section(headings[i % 6], 120 + 37 * i) + "дизайн 设计\n";
  // The document has nearly 4000 characters, so each of these budgets forces a selection. With
  // text of several bytes per character, a cut inside a character would show up as invalid UTF-8.
  for (std::size_t budget : {0, 1, 50, 241, 242, 500, 999, 1500, 2500}) {
    const std::string result = select_expert_guidance(doc, budget);
    EXPECT_LE(text::char_count(result), budget) << budget;
    EXPECT_TRUE(text::is_valid_utf8(result));
  }
}

TEST(Condense, RelevanceIsJudgedOnTheHeadingLine) {
  EXPECT_TRUE(is_relevant_section("## Typography scale\nbody"));
  EXPECT_TRUE(is_relevant_section("### DATA MODEL\n"));
  EXPECT_TRUE(is_relevant_section("## Rapid prototyping\n"));  // "api" inside a longer word
  EXPECT_FALSE(is_relevant_section("## Goals\nthe api is here"));
  EXPECT_FALSE(is_relevant_section("API notes without a heading\n"));
}

}  // namespace
}  // namespace tolvar::agent::team
