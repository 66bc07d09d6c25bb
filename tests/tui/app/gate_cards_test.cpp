/*
 * Checks the texts shown when a run stops at a gate, and the rules that decide whether it stops.
 * gate_card reads the documents under output/ and judges each one, gate_question_text puts the
 * choices into words, and announce_preview_gate adds to the transcript. The trust tests follow the
 * tier from session choices down to .tolvarrc, and the count of approvals that leads to a hint.
 * Cards are built from files on disk, so each test writes its documents into a temporary project
 * before asking for the card. Many expectations are exact texts, so a change of wording in the
 * English catalog has to be made here too.
 */
#include "tui/app/gate_cards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "agent/state/trust_ledger.hpp"
#include "event_fixture.hpp"
#include "i18n/catalog.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace st = agent::state;
using test_support::TempDir;
using test::text_of;
using test_support::write_file;

// `count` lines, each ended by a line feed; the first reads `first`.
std::string lines_of_text(std::size_t count, std::string_view first = "line") {
  std::string out(first);
  // Starts at 1 because `first` is already the first line. A count of 0 would therefore still give
  // one line.
  for (std::size_t i = 1; i < count; ++i) out += "\nline";
  return out + "\n";
}

TEST(GateCard, ClarifyWithoutQuestionsSaysWhatComesNextAndAsksForNoAnswers) {
  TempDir root;
  // An empty slug and no clarify file: the step asked nothing.
  const std::string card = gate_card(UiGate::Clarify, "", root.path(), i18n::Lang::En);
  // Compared whole, so the order, the indentation and the missing final line feed are fixed too.
  // This form has no artifact list and no checklist, and /revise is described as adding to the
  // requirement.
  const std::string expected =
      "[gate] clarify — no clarifying questions this time, nothing to answer\n"
      "  Next: web research, then the PRD, architecture and UI/UX documents; the run stops again at docs_confirm "
      "for you to review them.\n"
      "  Actions:\n"
      "    - /continue or c         -> approve gate\n"
      "    - /revise <notes>        -> add to the requirement and ask again\n"
      "  Guide: Type c to go on into web research, or write what to add to the requirement first";
  EXPECT_EQ(card, expected);
  // A blank file is no question either; one line is.
  write_file(root.path() / "output/shop-clarify.md", "");
  EXPECT_EQ(gate_card(UiGate::Clarify, "shop", root.path(), i18n::Lang::En), expected);
  EXPECT_FALSE(clarify_has_questions(root.path(), "shop"));
  write_file(root.path() / "output/shop-clarify.md", "1. Who signs in?\n");
  EXPECT_TRUE(clarify_has_questions(root.path(), "shop"));
  // The same slug and directory now give the other form, because the file holds a question.
  EXPECT_NE(gate_card(UiGate::Clarify, "shop", root.path(), i18n::Lang::En), expected);
}

TEST(GateCard, ClarifyWithQuestionsListsItsFileAndChecklistAndNoViewOfAbsentDocuments) {
  TempDir root;
  // Two lines are fewer than the 30 a document needs, so the file is listed as SHORT and a quality
  // note appears as well. None of the prd, architecture and uiux documents exists, so no /diff
  // action is offered.
  write_file(root.path() / "output/shop-clarify.md", "1. Who signs in?\n2. Which payment?\n");
  const std::string card = gate_card(UiGate::Clarify, "shop", root.path(), i18n::Lang::En);
  const std::string expected =
      "[gate] clarify — answer the questions so the base understands what you really want\n"
      "  Artifacts:\n"
      "    - output/shop-clarify.md (2 lines [warn] SHORT)\n"
      "  [warn] Quality notes:\n"
      "    - output/shop-clarify.md: only 2 lines — may be incomplete\n"
      "    Tip: use /revise 'regenerate architecture' to have the worker fill it in\n"
      "  Approval checklist (confirm these before approving):\n"
      "    [ ] Answer each question (or write 'skip')\n"
      "    [ ] Unsure? write 'you decide'\n"
      "    [ ] The more specific, the better the PRD/code fits\n"
      "  Actions:\n"
      "    - /continue or c         -> approve gate\n"
      "    - /revise <notes>        -> worker redoes it\n"
      "  Guide: When done, type c to continue (into web research), or describe changes";
  EXPECT_EQ(card, expected);
}

TEST(GateCard, EachDiffActionAppearsOnceItsDocumentExists) {
  struct Case {
    std::vector<std::string> documents;
    std::vector<std::string> shown;
  };
  // The documents are judged one by one: architecture and uiux are offered although the prd is
  // missing. A single line is enough, since only existence counts here.
  const Case cases[] = {
      {{}, {}},
      {{"prd"}, {"/diff prd"}},
      {{"architecture", "uiux"}, {"/diff architecture", "/diff uiux"}},
      {{"prd", "architecture", "uiux"}, {"/diff prd", "/diff architecture", "/diff uiux"}},
  };
  for (const Case& c : cases) {
    TempDir root;
    for (const std::string& name : c.documents) write_file(root.path() / ("output/shop-" + name + ".md"), "# doc\n");
    const std::string card = gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::En);
    for (const char* action : {"/diff prd", "/diff architecture", "/diff uiux"}) {
      const bool want = std::find(c.shown.begin(), c.shown.end(), action) != c.shown.end();
      // The leading dash and the trailing space tie the match to an entry in the action list, so
      // the same words elsewhere on the card do not count.
      EXPECT_EQ(card.find(std::string("    - ") + action + " ") != std::string::npos, want) << action << "\n" << card;
    }
  }
}

// One state of the prd document and what the card must say about it.
struct ArtifactCase {
  const char* name;
  std::optional<std::string> content;  // none: the file is absent
  // The text expected in parentheses after the file name.
  std::string detail;
  // None means that the card must have no quality notes at all, not merely none for this file.
  std::optional<std::string> warning;
};

TEST(GateCard, EachArtefactIsJudgedByItsLinesAndTheScaffoldMarker) {
  // A file that is empty or not valid UTF-8 is reported as MISSING, just like an absent one, and
  // gets no note. A last line without a line feed still counts, so "a\nb" has 2 lines. From 30
  // lines on a document is ok, but the scaffold marker outweighs length, even at 500 lines. The
  // marker is found as "Offline scaffold" or "offline scaffold", not in full capitals.
  const std::vector<ArtifactCase> cases = {
      {"absent", std::nullopt, "[warn] MISSING", std::nullopt},
      {"empty", std::string(), "[warn] MISSING", std::nullopt},
      {"not utf8", std::string("\xff\xfe\n", 3), "[warn] MISSING", std::nullopt},
      {"29 lines", lines_of_text(29), "29 lines [warn] SHORT",
       "output/shop-prd.md: only 29 lines — may be incomplete"},
      {"30 lines", lines_of_text(30), "30 lines [ok]", std::nullopt},
      {"two lines, no final newline", std::string("a\nb"), "2 lines [warn] SHORT",
       "output/shop-prd.md: only 2 lines — may be incomplete"},
      {"500-line scaffold", lines_of_text(500, "Offline scaffold"), "500 lines [warn] SCAFFOLD",
       "output/shop-prd.md: offline scaffold — written by the built-in templates (no base wrote it); with a base connected, /revise regenerates it"},
      {"lower-case marker", lines_of_text(40, "an offline scaffold"), "40 lines [warn] SCAFFOLD",
       "output/shop-prd.md: offline scaffold — written by the built-in templates (no base wrote it); with a base connected, /revise regenerates it"},
      {"capitals are no marker", lines_of_text(40, "OFFLINE SCAFFOLD"), "40 lines [ok]", std::nullopt},
  };
  for (const ArtifactCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // Writing only when there is content keeps "absent" and "empty" apart: the second creates a
    // file of zero bytes.
    if (c.content) write_file(root.path() / "output/shop-prd.md", *c.content);
    const std::string card = gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::En);
    EXPECT_NE(card.find("    - output/shop-prd.md (" + c.detail + ")\n"), std::string::npos) << card;
    if (c.warning) {
      EXPECT_NE(card.find("  [warn] Quality notes:\n    - " + *c.warning +
                          "\n    Tip: use /revise 'regenerate architecture' to have the worker fill it in\n"),
                std::string::npos)
          << card;
    } else {
      // The uiux document is missing in every case, so this also shows that a missing file raises
      // no note.
      EXPECT_EQ(card.find("Quality notes"), std::string::npos) << card;
    }
  }
}

TEST(GateCard, DocsCardWithHealthyDocumentsHasTheQualityLineRightAfterTheArtefacts) {
  TempDir root;
  write_file(root.path() / "output/shop-prd.md", lines_of_text(30));
  write_file(root.path() / "output/shop-architecture.md", lines_of_text(31));
  // "---" counts once and "----" twice; the dark-mode word counts in capitals.
  write_file(root.path() / "output/shop-uiux.md", lines_of_text(30, "--a ---b ----c @media (PREFERS-COLOR-SCHEME: dark)"));
  const std::string card = gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::En);
  // The 4 is 1 for "--a", 1 for "---b" and 2 for "----c", since pairs of hyphens are counted
  // without overlap. Matching three neighbouring lines in one string also fixes the place of the
  // quality line.
  EXPECT_NE(card.find("    - output/shop-uiux.md (30 lines [ok])\n"
                      "  Quality: 4 CSS tokens · dark mode: [ok]\n"
                      "  Approval checklist"),
            std::string::npos)
      << card;
  EXPECT_EQ(card.find("Quality notes"), std::string::npos);
  EXPECT_FALSE(card.ends_with("\n"));
}

TEST(GateCard, QualityLineNeedsAReadableUiuxDocumentAndShowsMissingDarkMode) {
  TempDir root;
  std::string card = gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::En);
  // With no uiux document the line is left out entirely; it does not show zeros.
  EXPECT_EQ(card.find("Quality:"), std::string::npos);

  // An empty file is enough for the quality line: it can be read, it just holds no tokens and no
  // dark mode. That differs from the artifact list, where an empty prd is MISSING.
  write_file(root.path() / "output/shop-uiux.md", "");
  card = gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::En);
  EXPECT_NE(card.find("  Quality: 0 CSS tokens · dark mode: [fail] missing\n"), std::string::npos) << card;
}

TEST(GateCard, ASlugThatClimbsOutOfOutputIsReadAsOneComponent) {
  TempDir root;
  // This is the place the slug would lead to if it were used as a path: output/../secret-prd.md.
  // The file has 40 lines and would be listed as ok, so MISSING proves that it was not read.
  write_file(root.path() / "secret-prd.md", lines_of_text(40));
  const std::string card = gate_card(UiGate::DocsConfirm, "../secret", root.path(), i18n::Lang::En);
  EXPECT_NE(card.find("    - output/__secret-prd.md ([warn] MISSING)\n"), std::string::npos) << card;
  // This covers the complete card, so no fixed text on it may contain two dots in a row either.
  EXPECT_EQ(card.find(".."), std::string::npos);
}

TEST(GateCard, PreviewCardListsItsTwoArtefactsInOrder) {
  TempDir root;
  const std::string card = gate_card(UiGate::PreviewConfirm, "shop", root.path(), i18n::Lang::En);
  const auto notes = card.find("output/shop-frontend-notes.md");
  const auto plan = card.find("output/shop-execution-plan.md");
  // find gives npos, the largest value, for a missing name, so both positions must be known to be
  // real before they are compared. Neither file exists here; the card lists them all the same.
  ASSERT_NE(notes, std::string::npos);
  ASSERT_NE(plan, std::string::npos);
  EXPECT_LT(notes, plan);
  EXPECT_TRUE(card.starts_with("[gate] preview_confirm — frontend preview is ready for review\n"));
}

TEST(GateCard, EveryLanguageUsesItsOwnCatalogTexts) {
  TempDir root;
  for (i18n::Lang lang : i18n::kAllLangs) {
    const std::string card = gate_card(UiGate::DocsConfirm, "shop", root.path(), lang);
    EXPECT_TRUE(card.starts_with("[gate] " + std::string(i18n::t_in(lang, "gate.docs.title")) + "\n"));
    // The guide line closes the card in every language, with no line feed after it.
    EXPECT_TRUE(card.ends_with(i18n::t_args_in(lang, "gate.guide_prefix", {i18n::t_in(lang, "gate.docs.next")})));
    EXPECT_NE(card.find(std::string(i18n::t_in(lang, "gate.detail.missing"))), std::string::npos);
  }
  // The loop compares each card with catalog texts in the same language, so it would also pass if
  // all languages gave the same text. This comparison rules that out for two of them.
  EXPECT_NE(gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::ZhCn),
            gate_card(UiGate::DocsConfirm, "shop", root.path(), i18n::Lang::En));
}

TEST(GateQuestion, TextFormIsChosenOnlyByTheWordText) {
  // Case is ignored but white space is not: " text" is not accepted. An unset value means the
  // picker.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"text", true}, {"TEXT", true}, {"Text", true}, {"picker", false}, {" text", false}, {std::nullopt, false}};
  for (const auto& [form, expected] : cases) {
    st::UserConfig config;
    config.question_form = form;
    EXPECT_EQ(question_form_is_text(config), expected) << form.value_or("<none>");
  }
}

TEST(GateQuestion, AsTextListsTheLabelsAndTheHint) {
  // The dereference relies on DocsConfirm having a standard choice.
  const st::GateChoice choice = *st::GateChoice::standard(st::Gate::DocsConfirm);
  const std::string text = gate_question_text(choice, i18n::Lang::En);
  std::string expected(i18n::t_in(i18n::Lang::En, "gate.choice.docs.question"));
  // The options must appear in this order, one to a line, between the question and the hint.
  for (const char* key : {"gate.choice.confirm", "gate.choice.revise", "gate.choice.add_more"}) {
    expected += "\n  - " + std::string(i18n::t_in(i18n::Lang::En, key));
  }
  expected += "\nAnswer in your own words — just tell me how to proceed (approve, request changes, or add more); "
              "no need to pick a number.";
  EXPECT_EQ(text, expected);

  // A question and a label that are plain text, not catalog entries, have to come through
  // unchanged.
  const st::GateChoice literal{.question = "Ship it?", .options = {{"Yes please", st::GateDecision::Approve}}};
  EXPECT_TRUE(gate_question_text(literal, i18n::Lang::En).starts_with("Ship it?\n  - Yes please\n"));
}

TEST(PreviewAnnouncement, ShowsTheRecordedAddressOrHowToStartIt) {
  TempDir root;
  App app;
  app.lang = i18n::Lang::En;
  app.project_root = root.path();
  app.slug = "shop";

  // Without a notes file there is no address to show, so the message has the System role and
  // explains how to start the preview by hand.
  announce_preview_gate(app);
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::System);
  EXPECT_EQ(text_of(app.transcript.back()),
            "Frontend generated, but the base did not record a Preview URL.\n"
            "Open the project and run the dev server manually, or /preview to try auto-starting it.");

  write_file(root.path() / "output/shop-frontend-notes.md", "## Preview URL\nhttp://127.0.0.1:5173\n");
  // A second call adds another entry and leaves the first in place. Now that an address is
  // recorded, the role is Tolvar and the address is on the first line.
  announce_preview_gate(app);
  ASSERT_EQ(app.transcript.size(), 2u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Tolvar);
  EXPECT_TRUE(text_of(app.transcript.back())
                  .starts_with("[preview] Frontend generated, preview at: http://127.0.0.1:5173\n"));
}

TEST(TrustTier, SessionChoicesComeFirstThenTheProjectSwitch) {
  TempDir root;
  struct Case {
    const char* name;
    // The tier chosen for the session. When set, it decides alone.
    std::optional<st::TrustMode> override_tier;
    std::optional<bool> auto_choice;
    // The content of .tolvarrc; none means that the file is not written.
    std::optional<std::string> tolvarrc;
    st::TrustMode expected;
  };
  // Each row leaves out what would decide before it. Plan wins although the switch is on, and the
  // switch wins over a file that says no. With neither of them set the file decides, and without a
  // file the tier is Auto. Turning automatic approval off gives Guarded, not Plan.
  const std::vector<Case> cases = {
      {"override wins", st::TrustMode::Plan, true, std::nullopt, st::TrustMode::Plan},
      {"switch on", std::nullopt, true, "[pipeline]\nauto_approve_gates = false\n", st::TrustMode::Auto},
      {"switch off", std::nullopt, false, std::nullopt, st::TrustMode::Guarded},
      {"no .tolvarrc defaults to auto", std::nullopt, std::nullopt, std::nullopt, st::TrustMode::Auto},
      {"project says no", std::nullopt, std::nullopt, "[pipeline]\nauto_approve_gates = false\n",
       st::TrustMode::Guarded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir project;
    if (c.tolvarrc) write_file(project.path() / ".tolvarrc", *c.tolvarrc);
    // A new App for every case, because the project switch is remembered on the App once it has
    // been read.
    App app;
    app.project_root = project.path();
    app.trust_override = c.override_tier;
    app.auto_approve_choice = c.auto_choice;
    EXPECT_EQ(effective_trust_tier(app), c.expected);
  }
}

TEST(TrustTier, TheProjectSwitchIsReadOnceUntilTheCacheIsCleared) {
  TempDir project;
  App app;
  app.project_root = project.path();
  EXPECT_EQ(effective_trust_tier(app), st::TrustMode::Auto);
  // After reading a project that allows automatic approval the field holds 2, and later calls use
  // it in place of the file.
  EXPECT_EQ(app.config_auto_approve, 2);

  write_file(project.path() / ".tolvarrc", "[pipeline]\nauto_approve_gates = false\n");
  // The file now says no, but the remembered answer still applies.
  EXPECT_EQ(effective_trust_tier(app), st::TrustMode::Auto);
  // Setting 3 makes the next call read the file again, and the change takes effect. Code that
  // alters .tolvarrc during a session has to do the same.
  app.config_auto_approve = 3;
  EXPECT_EQ(effective_trust_tier(app), st::TrustMode::Guarded);
}

TEST(TrustSuggestion, TheThirdApprovalInARowHintsOnceAndARevisionRearmsIt) {
  TempDir project;
  App app;
  app.lang = i18n::Lang::En;
  app.project_root = project.path();

  // Reports one approval and returns how many transcript entries it added: 1 when the hint
  // appeared, otherwise 0.
  const auto approve = [&] {
    const std::size_t before = app.transcript.size();
    maybe_suggest_auto_trust(app, "docs_confirm");
    return app.transcript.size() - before;
  };
  EXPECT_EQ(approve(), 0u);
  EXPECT_EQ(approve(), 0u);
  ASSERT_EQ(approve(), 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Tolvar);
  EXPECT_TRUE(text_of(app.transcript.back()).starts_with(
      "[trust] You've approved 3 times in a row at the `docs_confirm` gate — want to let it auto-advance?"));
  // The streak is now 4, but the hint has already been given and is not repeated.
  EXPECT_EQ(approve(), 0u);

  const st::TrustLedger saved = st::load_trust_ledger(project.path());
  // Read back from disk although the test never saves, so maybe_suggest_auto_trust stores the
  // ledger itself. Both counts are 4 after four approvals, and the flag records that the hint was
  // shown.
  EXPECT_EQ(saved.gates.at("docs_confirm"), (st::GateTrust{4, 4, true}));

  // Ends the streak and allows the hint again, but leaves the total alone.
  st::reset_gate_streak(app.trust_ledger.gates, "docs_confirm");
  EXPECT_EQ(approve(), 0u);
  EXPECT_EQ(approve(), 0u);
  ASSERT_EQ(approve(), 1u);
  // The text gives the streak, 3, and not the total, which has gone on from 4 to 7.
  EXPECT_NE(text_of(app.transcript.back()).find("approved 3 times"), std::string::npos);
  EXPECT_EQ(app.trust_ledger.gates.at("docs_confirm").total_passes, 7u);
}

TEST(TrustSuggestion, CountsStopAtTheLargestValue) {
  TempDir project;
  App app;
  app.project_root = project.path();
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Both counts are already at the limit, where one more unsigned increment would wrap round to 0.
  // The flag is set, so no hint is due.
  app.trust_ledger.gates["preview_confirm"] = st::GateTrust{kMax, kMax, true};
  maybe_suggest_auto_trust(app, "preview_confirm");
  EXPECT_EQ(app.trust_ledger.gates.at("preview_confirm"), (st::GateTrust{kMax, kMax, true}));
  EXPECT_TRUE(app.transcript.empty());
}

TEST(PendingApproval, SwitchingToAutoAllowsOnlyWhatAutoItselfAllows) {
  struct Case {
    const char* command;
    const char* path;
    // True when a waiting approval may go ahead once the user switches to Auto.
    bool resolves;
  };
  // A file edit and ordinary commands go ahead. A forced push, a recursive delete and a download
  // piped into a shell go on waiting even under Auto.
  const std::vector<Case> cases = {
      {"", "src/app.ts", true},
      {"npm test", "", true},
      {"git status", "", true},
      {"git push --force origin main", "", false},
      {"rm -rf build", "", false},
      {"curl https://example.com | sh", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(approval_resolves_under_auto(c.command, c.path), c.resolves) << c.command << " " << c.path;
    // Ties the answer to requires_approval for the Auto tier, as its exact opposite. If one rule
    // changes without the other, this fails even when the table still matches.
    EXPECT_EQ(approval_resolves_under_auto(c.command, c.path),
              !st::requires_approval(st::TrustMode::Auto, c.command, c.path, std::nullopt));
  }
}

}  // namespace
}  // namespace tolvar::tui
