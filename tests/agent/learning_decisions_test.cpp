// The open-decisions parking lot and the gate decision log.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/decision_log.hpp"
#include "agent/learning/open_decisions.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Repeats the block's fixed opening with the two counts filled in. Tests also measure it to work
// out how much of the size limit is left for items.
std::string header(std::size_t open, std::size_t resolved) {
  return "## OPEN DECISIONS — unresolved parking-lot (" + std::to_string(open) + " unresolved + " +
         std::to_string(resolved) +
         " resolved)\n\nThese items were deferred / undecided / blocked on THIS project and are still UNRESOLVED. "
         "Re-evaluate each one if the current task can settle it; never silently drop one — resolve it in place in "
         "`docs/decisions/OPEN-DECISIONS.md` when the trigger fires:\n";
}

// Writes to the same relative path that the block's header names, replacing what an earlier step
// of the test left there.
void write_decisions(const fs::path& root, std::string_view text) {
  write_file(root / "docs" / "decisions" / "OPEN-DECISIONS.md", text);
}

TEST(OpenDecisionHeading, StatusCategoryAndTitle) {
  struct Case {
    std::string heading;
    bool resolved;
    std::optional<std::string> category;
    std::string title;
  };
  // Status is read from the start of the heading and matches as a mere prefix: "done-ish" is
  // resolved and "Openness" loses its "Open", while "[DONE]" and a trailing "(resolved)" do not
  // count. Known categories are lowercased and removed from the title. Punctuation is then trimmed
  // from both ends, which is why "(resolved" lacks its closing bracket, but "---" is kept because
  // trimming would leave nothing.
  const std::vector<Case> cases = {
      {"## RESOLVED: Pick a queue", true, std::nullopt, "Pick a queue"},
      {"## Pick a queue (resolved)", false, std::nullopt, "Pick a queue (resolved"},
      {"## [DONE] Pick a queue", false, std::nullopt, "DONE] Pick a queue"},
      {"## Open — Which cache backend? (waiting-on-external-condition)", false, "waiting-on-external-condition",
       "Which cache backend?"},
      {"## done-ish", true, std::nullopt, "ish"},
      {"## Openness matters", false, std::nullopt, "ness matters"},
      {"## Closed · Design-Decision-To-Evaluate: Auth", true, "design-decision-to-evaluate", "Auth"},
      {"## ---", false, std::nullopt, "---"},
  };
  for (const Case& c : cases) {
    const auto d = parse_open_decision(c.heading, "");
    ASSERT_TRUE(d) << c.heading;
    EXPECT_EQ(d->resolved, c.resolved) << c.heading;
    EXPECT_EQ(d->category, c.category) << c.heading;
    EXPECT_EQ(d->title, c.title) << c.heading;
  }
  EXPECT_FALSE(parse_open_decision("##    ", ""));
  // The limit is 160 characters with the ellipsis included, so 200 become 159 plus the ellipsis.
  EXPECT_EQ(parse_open_decision("## " + std::string(200, 't'), "")->title, std::string(159, 't') + "…");
}

TEST(OpenDecisionFields, LabelsMatchByPrefixAndEmptyValuesAreSkipped) {
  const std::string body =
      "- **Resolves when**: the vendor API is released\n"
      "Items: a, b\n"
      "Trigger:\n"
      "Condition: x\n";
  // List dash, bold marks and letter case are ignored when the label is compared.
  EXPECT_EQ(section_field(body, {"resolves when"}), "the vendor API is released");
  // "Items" is accepted because it begins with the wanted "item"; the names given are
  // alternatives, so "open item" need not occur.
  EXPECT_EQ(section_field(body, {"open item", "item"}), "a, b");
  // "Trigger:" matches first but has no value, so the search goes on to the "Condition" line
  // instead of returning an empty text.
  EXPECT_EQ(section_field(body, {"trigger", "condition"}), "x");
  EXPECT_EQ(section_field("`Topic`: " + std::string(300, 'z') + "\n", {"topic"}), std::string(199, 'z') + "…");
  EXPECT_EQ(section_field("no colon\n", {"no colon"}), std::nullopt);
}

TEST(OpenDecisionLine, RendersCategoryItemAndTrigger) {
  OpenDecision d;
  d.title = "Queue";
  // A missing item or trigger drops its separator as well, so the line ends right after the title.
  EXPECT_EQ(render_open_decision(d), "- [uncategorized] Queue\n");
  d.category = "existing-design-boundary";
  d.item = "kafka or sqs";
  d.resolves_when = "load test";
  EXPECT_EQ(render_open_decision(d),
            "- [existing-design-boundary] Queue — kafka or sqs · resolves when: load test\n");
  d.item = std::string(400, 'i');
  // The whole line is limited to 280 characters, and the newline added after the cut makes 281.
  // The overlong item pushes the trigger out of the line.
  EXPECT_EQ(text::char_count(render_open_decision(d)), 281U);
}

TEST(OpenDecisionsBlock, ListsOpenItemsAndCountsResolvedOnes) {
  TempDir dir;
  // No file, an empty file and a file with resolved sections alone all give an empty string, so no
  // header appears without an open item under it.
  EXPECT_EQ(build_open_decisions_block(dir.path()), "");
  write_decisions(dir.path(), "");
  EXPECT_EQ(build_open_decisions_block(dir.path()), "");
  write_decisions(dir.path(), "## DONE: a\n## Resolved b\n");
  EXPECT_EQ(build_open_decisions_block(dir.path()), "");

  // Mixes the cases a parser could trip over. Text before the first section is ignored, and
  // carriage returns do not end up in values. "### Notes" does not close the section, so the
  // trigger after it still belongs to the cache question. "##NotASection" lacks the space and
  // starts nothing, which leaves two open items and one resolved.
  write_decisions(dir.path(),
                  "# Parking lot\nintro: ignored\n"
                  "## Open — Which cache backend? (waiting-on-external-condition)\r\n"
                  "- **Open item**: redis or memcached\r\n"
                  "### Notes\r\n"
                  "Resolves when: load test done\r\n"
                  "## RESOLVED: Pick a queue\n"
                  "##NotASection\n"
                  "## Auth provider\n");
  EXPECT_EQ(build_open_decisions_block(dir.path()),
            header(2, 1) +
                "- [waiting-on-external-condition] Which cache backend? — redis or memcached · resolves when: load "
                "test done\n"
                "- [uncategorized] Auth provider\n");
}

TEST(OpenDecisionsBlock, OnlyTheLast256SectionsCountAndLinesStopAt1600Characters) {
  TempDir dir;
  std::string file;
  // Sections 0 to 43 are resolved and 44 to 299 open. Keeping the last 256 drops exactly the 44
  // resolved ones, so the header must report 256 and 0.
  for (int i = 0; i < 300; ++i) file += (i < 44 ? "## DONE old " : "## item ") + std::to_string(i) + "\n";
  write_decisions(dir.path(), file);
  const std::string block = build_open_decisions_block(dir.path());
  EXPECT_TRUE(block.starts_with(header(256, 0))) << block.substr(0, 80);
  // Listing starts at the oldest section kept, item 44, and twelve lines reach item 55. The header
  // still counts the items that are not listed.
  EXPECT_NE(block.find("- [uncategorized] item 55\n"), std::string::npos);
  EXPECT_EQ(block.find("- [uncategorized] item 56\n"), std::string::npos);  // 12 lines at most

  std::string big;
  for (int i = 0; i < 12; ++i) big += "## t" + std::to_string(i) + "\nitem: " + std::string(300, 'x') + "\n";
  write_decisions(dir.path(), big);
  const std::string bounded = build_open_decisions_block(dir.path());
  EXPECT_LE(text::char_count(bounded), 1600U);
  EXPECT_TRUE(bounded.starts_with(header(12, 0)));
  // Each line is 224 characters (the item cut to 200): as many as fit after the header.
  const std::size_t fit = (1600 - text::char_count(header(12, 0))) / 224;
  ASSERT_LT(fit, 12U);
  EXPECT_NE(bounded.find("- [uncategorized] t" + std::to_string(fit - 1) + " — "), std::string::npos);
  EXPECT_EQ(bounded.find("- [uncategorized] t" + std::to_string(fit) + " — "), std::string::npos);
}

// A fixed time makes the file name, the record's date and first_seen predictable. The parse result
// is dereferenced unchecked, so the text must stay a valid UTC timestamp.
const auto kNoon = *timefmt::parse_utc_timestamp("2026-01-01T12:00:00Z");

TEST(DecisionLog, WritesTheRecordAndAppendsOneRevisionLesson) {
  TempDir dir;
  std::vector<std::string> retired_for;
  LessonPeers peers;
  // Stands in for the real peer and records the title of each lesson it is handed. It captures
  // retired_for by reference, so that vector must outlive the call below.
  peers.retire_contradicted_lessons = [&](const fs::path&, const Lesson& fresh) { retired_for.push_back(fresh.title); };
  const fs::path path = write_decision_log(dir.path(), "docs_confirm", "Make the hero section shorter\nand bolder",
                                           "a bakery site", kNoon, peers);
  // The name joins the gate and the UTC time without separators, to the second.
  EXPECT_EQ(path, dir.path() / ".tolvar" / "decisions" / "docs_confirm-20260101T120000Z.md");
  EXPECT_EQ(read_file(path),
            "# ADR: docs_confirm revision\n\n**Date:** 2026-01-01\n\n**Status:** Revised\n\n"
            "**Requirement:** a bakery site\n\n## Decision\n\n"
            "The user requested the following revision at the docs_confirm gate:\n\n"
            "> Make the hero section shorter\nand bolder\n\n## Context\n\n"
            "This revision feedback is captured as a decision record so future runs of the pipeline understand why "
            "the artifacts changed at this gate. The underlying worker will regenerate the block with this feedback "
            "folded into the requirement.\n");
  const auto lessons = read_raw_lessons(dir.path(), kGateRevisionsStore);
  ASSERT_EQ(lessons.size(), 1U);
  const Lesson& l = lessons[0];
  EXPECT_EQ(l.kind, LessonKind::Revision);
  // The domain follows from the gate: docs_confirm gives docs, and preview_confirm gives frontend
  // in the next test.
  EXPECT_EQ(l.domain, "docs");
  EXPECT_EQ(l.title, "docs_confirm revision: Make the hero section shorter\nand bolder");
  EXPECT_EQ(l.body,
            "At the docs_confirm gate, the user revised with: \"Make the hero section shorter\nand bolder\".\n\n"
            "This indicates the generated artifacts did not meet expectations in this area. The worker should "
            "address this feedback directly.\n\nRequirement context: a bakery site");
  EXPECT_EQ(l.fix, "Address the revision feedback: Make the hero section shorter\nand bolder");
  EXPECT_EQ(l.root_cause, "The generated artifact did not meet the user's expectations at this gate.");
  // The keywords come from gate, feedback and requirement together, so a later lesson can match on
  // any of the three.
  EXPECT_EQ(l.keywords, keyword_tokens("docs_confirm", "Make the hero section shorter\nand bolder", "a bakery site"));
  EXPECT_EQ(l.first_seen, "2026-01-01T12:00:00Z");
  EXPECT_EQ(l.occurrences, 1U);
  EXPECT_EQ(l.trust, 0.5F);
  EXPECT_FALSE(l.efficacy);
  // One entry shows that the peer ran exactly once, and that it received the new lesson rather
  // than an older one.
  EXPECT_EQ(retired_for, std::vector<std::string>{l.title});
}

TEST(DecisionLog, PreviewGateLongTextsAndSameSecondRevisions) {
  TempDir dir;
  const std::string long_text(100, 'r');
  (void)write_decision_log(dir.path(), "preview_confirm", "first", "", kNoon, LessonPeers{});
  // Same gate and same second as the call before, so the feedback alone tells the two apart. Both
  // must still end up as separate lessons.
  const fs::path path = write_decision_log(dir.path(), "preview_confirm", long_text, "", kNoon, LessonPeers{});
  EXPECT_NE(read_file(path).find("> " + long_text + "\n"), std::string::npos);
  EXPECT_NE(read_file(path).find("**Requirement:** \n"), std::string::npos);
  const auto lessons = read_raw_lessons(dir.path(), kGateRevisionsStore);
  ASSERT_EQ(lessons.size(), 2U);
  EXPECT_EQ(lessons[1].domain, "frontend");
  // Only the title is shortened, to 80 characters with the ellipsis. The lesson's fix and the
  // record on disk keep the full 100.
  EXPECT_EQ(lessons[1].title, "preview_confirm revision: " + std::string(79, 'r') + "…");
  EXPECT_EQ(lessons[1].fix, "Address the revision feedback: " + long_text);
  EXPECT_TRUE(lessons[1].body.ends_with("Requirement context: "));
}

TEST(DecisionLog, AGateNameThatIsNotOnePlainComponentWritesNoFileOutside) {
  TempDir dir;
  // The project lies one level below the temporary directory, so a file that climbs out of it
  // would still land where the test can look and be removed with it.
  const fs::path root = dir.path() / "project";
  fs::create_directories(root);
  (void)write_decision_log(root, "../../escape", "x", "", kNoon, LessonPeers{});
  // From .tolvar/decisions, two steps up lead to the project root, so this is where the unaltered
  // gate name would put the record. The next line looks one level higher.
  EXPECT_FALSE(fs::exists(root / "escape-20260101T120000Z.md"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape-20260101T120000Z.md"));
  // The odd gate name does not cost the user's feedback: the lesson is still appended.
  EXPECT_EQ(read_raw_lessons(root, kGateRevisionsStore).size(), 1U);
}

}  // namespace
}  // namespace tolvar::agent::learning
