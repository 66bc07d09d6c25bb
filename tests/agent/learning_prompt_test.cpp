// The project-memory prompt blocks: charter, team experience, lessons and the answer relay.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/charter.hpp"
#include "agent/learning/prompt_blocks.hpp"
#include "agent/learning/step_learning.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// Compares prompt text with its full expected string, so that a changed space or newline fails a
// test. The tests that need files set up a project in a temporary folder, call a builder, then
// check the returned text and, where books are kept, the JSON left in the lesson store. The answer
// relay tests work on strings alone. FakeKnowledge and LessonsSpy take the place of retrieval and
// lesson rendering and note what they were asked; their lambdas point back at the object, which
// must outlive the call.
constexpr std::string_view kCharterIntro =
    "# TEAM CHARTER (user-maintained — .tolvar/constitution.md)\n\nThe user has customized the team's operating "
    "charter below. Treat these as the team's non-negotiable principles for this project, alongside your built-in "
    "craft law:\n\n";

TEST(CharterBlock, AnUntouchedDefaultInAnyLanguageAddsNothing) {
  TempDir dir;
  const fs::path file = dir.path() / ".tolvar" / "constitution.md";
  // No charter file exists yet, so a missing file and an untouched default give the same empty
  // result.
  EXPECT_EQ(build_team_charter_block(dir.path()), "");
  for (const i18n::Lang lang : i18n::kAllLangs) {
    // The added newlines and spaces show that the comparison with the default ignores outer
    // whitespace; an editor that appends a newline must not turn the default into a custom
    // charter.
    write_file(file, "\n\n" + render_constitution(lang) + "  \n");
    EXPECT_EQ(build_team_charter_block(dir.path()), "") << static_cast<int>(lang);
  }
  std::string edited = render_constitution(i18n::Lang::En);
  // The test relies on the English default containing this word, which is 10 characters long. If
  // the wording changes, find returns npos and replace throws std::out_of_range.
  edited.replace(edited.find("deliberate"), 10, "purposeful");
  write_file(file, edited);
  // The expectation trims first and cuts second, so it holds whether or not the default text is
  // longer than 1400 characters.
  EXPECT_EQ(build_team_charter_block(dir.path()),
            std::string(kCharterIntro) + text::truncate_with_ellipsis(text::trim(edited), 1400));
  write_file(file, "  Ship small.\n");
  EXPECT_EQ(build_team_charter_block(dir.path()), std::string(kCharterIntro) + "Ship small.");
  // A file of nothing but whitespace counts as empty: the intro must not appear without principles
  // below it.
  write_file(file, " \n\t");
  EXPECT_EQ(build_team_charter_block(dir.path()), "");
  // The bytes FF and FE cannot occur in UTF-8, so the file is not valid text and the whole block
  // is dropped, readable tail included.
  write_file(file, "\xFF\xFE bad");
  EXPECT_EQ(build_team_charter_block(dir.path()), "");
}

TEST(CharterBlock, ALongCharterIsCutTo1400Characters) {
  TempDir dir;
  const std::string charter = std::string(1000, 'a') + std::string(1000, 'b');
  write_file(dir.path() / ".tolvar" / "constitution.md", charter);
  // The ellipsis counts towards the limit: 1000 + 399 + 1 = 1400 characters. The intro is not part
  // of that count.
  EXPECT_EQ(build_team_charter_block(dir.path()),
            std::string(kCharterIntro) + std::string(1000, 'a') + std::string(399, 'b') + "…");
}

// A knowledge corpus that exists, and a retrieval that hands out given hits.
struct FakeKnowledge {
  // Owns the folder that holds both the knowledge corpus and the project; both vanish with this
  // object.
  TempDir dir;
  std::vector<ExperienceHit> hits;
  // One entry is added per retrieval, so an empty vector proves that retrieval was not called at
  // all.
  std::vector<std::size_t> asked_top_k;
  std::vector<bool> asked_hybrid;

  FakeKnowledge() { fs::create_directories(knowledge()); }
  fs::path knowledge() const { return dir.path() / "kb"; }
  fs::path project() const { return dir.path() / "project"; }
  // The lambdas capture this, so the returned sources are valid only while this object lives at
  // the same address. They read hits at call time, which lets a test change it between calls.
  ExperienceSources sources() {
    ExperienceSources s;
    s.knowledge_root = [this](const fs::path&) { return knowledge(); };
    s.retrieve = [this](const fs::path& root, std::string_view, std::size_t top_k, bool hybrid) {
      // Checks that the root found through knowledge_root is the one handed on to retrieve.
      EXPECT_EQ(root, knowledge());
      asked_top_k.push_back(top_k);
      asked_hybrid.push_back(hybrid);
      // The minimum keeps the end iterator inside hits: with one hit and top_k 3 the range ends
      // after 1, where begin() + 3 would be undefined behaviour.
      return std::vector<ExperienceHit>(hits.begin(), hits.begin() + std::min(top_k, hits.size()));
    };
    return s;
  }
  // Writes the whole file, so a second call replaces the earlier settings instead of adding to
  // them.
  void config(std::string_view knowledge_section) {
    write_file(project() / ".tolvarrc", "[knowledge]\n" + std::string(knowledge_section));
  }
  // Reads the raw bytes rather than going through load_surfaced_chunks, which pins the JSON layout
  // and its escaping.
  std::string surfaced() const { return read_file(lesson_store_dir(project()) / "surfaced-chunks.json"); }
};

TEST(ExperienceBlock, ShowsUpToKHitsWithCutSnippetsAndRecordsThem) {
  FakeKnowledge kb;
  // The configured 8 is larger than the 3 passed by the call below; retrieval is asked for the
  // smaller of the two.
  kb.config("enabled = true\nengine = \"hybrid\"\ntop_k = 8\n");
  // The first snippet is too long and the fourth hit is one too many. 300 characters are cut to
  // 220, that is 219 plus the ellipsis, while "d.md" must show up neither in the block nor in the
  // record.
  kb.hits = {{"a/x.md", "Setup", std::string(300, 's')}, {"b.md", "Use \"q\"", "short"}, {"c.md", "C", "c"},
             {"d.md", "D", "d"}};
  const std::string block = build_team_experience_block(kb.project(), "login page", 3, true, kb.sources());
  EXPECT_EQ(block,
            "\n\nYOUR TEAM'S EXPERIENCE ON THIS (patterns and practices your team has built up that match this "
            "request — draw on what's useful, your judgment decides):\n\n"
            "- `a/x.md` — Setup: " + std::string(219, 's') + "…\n"
            "- `b.md` — Use \"q\": short\n"
            "- `c.md` — C: c\n");
  EXPECT_EQ(kb.asked_top_k, std::vector<std::size_t>{3});
  EXPECT_EQ(kb.asked_hybrid, std::vector<bool>{true});
  // The quotes in the second title are escaped in the JSON but stand as they are in the prompt
  // text.
  EXPECT_EQ(kb.surfaced(), R"([["a/x.md","Setup"],["b.md","Use \"q\""],["c.md","C"]])");
  // With record off the file keeps what it had.
  (void)build_team_experience_block(kb.project(), "other", 1, false, kb.sources());
  EXPECT_EQ(kb.surfaced(), R"([["a/x.md","Setup"],["b.md","Use \"q\""],["c.md","C"]])");
}

TEST(ExperienceBlock, ATopKOfZeroStillAsksForOneAndBm25AsksNoFusion) {
  FakeKnowledge kb;
  // The smaller of 0 and 3 would be 0, which is raised to 1. The section has no enabled key, and
  // the non-empty block shows that knowledge is on without one.
  kb.config("top_k = 0\nengine = \"bm25\"\n");
  kb.hits = {{"a.md", "A", "a"}};
  EXPECT_NE(build_team_experience_block(kb.project(), "q", 3, false, kb.sources()), "");
  EXPECT_EQ(kb.asked_top_k, std::vector<std::size_t>{1});
  EXPECT_EQ(kb.asked_hybrid, std::vector<bool>{false});
}

TEST(ExperienceBlock, NoHitsRecordAnEmptyListWhileDisabledOrMissingKnowledgeTouchNothing) {
  FakeKnowledge kb;
  // Seeds a recognisable old record, so that a file left alone can be told apart from one
  // rewritten as an empty list.
  write_file(lesson_store_dir(kb.project()) / "surfaced-chunks.json", R"([["old","s"]])");
  kb.config("enabled = false\n");
  // A hit is ready and recording is on, so the empty block and the unchanged record can come only
  // from the disabled setting.
  kb.hits = {{"a.md", "A", "a"}};
  EXPECT_EQ(build_team_experience_block(kb.project(), "q", 3, true, kb.sources()), "");
  EXPECT_EQ(kb.surfaced(), R"([["old","s"]])");
  EXPECT_TRUE(kb.asked_top_k.empty());

  kb.config("enabled = true\n");
  // A blank request returns early as well, although knowledge is enabled and a hit is waiting.
  EXPECT_EQ(build_team_experience_block(kb.project(), "   ", 3, true, kb.sources()), "");
  fs::remove_all(kb.knowledge());
  EXPECT_EQ(build_team_experience_block(kb.project(), "q", 3, true, kb.sources()), "");
  EXPECT_EQ(kb.surfaced(), R"([["old","s"]])");

  // With the corpus back and the hits gone, the search itself runs and finds nothing. That outcome
  // replaces the old record with an empty list, so chunks of an earlier prompt do not stay listed.
  fs::create_directories(kb.knowledge());
  kb.hits.clear();
  EXPECT_EQ(build_team_experience_block(kb.project(), "q", 3, true, kb.sources()), "");
  EXPECT_EQ(kb.surfaced(), "[]");
}

TEST(SurfacedChunks, AreReplacedWholeAndKeepTheFirstTwelve) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> pairs;
  // 15 pairs go in and p0 to p11 come back; p12 to p14 are dropped.
  for (int i = 0; i < 15; ++i) pairs.emplace_back("p" + std::to_string(i), "s");
  record_surfaced_chunks(dir.path(), pairs);
  pairs.resize(12);
  EXPECT_EQ(load_surfaced_chunks(dir.path()), pairs);
  record_surfaced_chunks(dir.path(), {{"only", "one"}});
  EXPECT_EQ(read_file(lesson_store_dir(dir.path()) / "surfaced-chunks.json"), R"([["only","one"]])");
}

Lesson stored(LessonKind kind, std::string title, std::vector<std::string> keywords) {
  Lesson l;
  l.kind = kind;
  l.domain = "quality";
  l.title = std::move(title);
  l.keywords = std::move(keywords);
  // One day before fixed_now(). All lessons built here share this age, so decay does not change
  // their order.
  l.first_seen = "2026-03-01T00:00:00Z";
  l.occurrences = 1;
  l.trust = 0.5F;
  return l;
}

struct LessonsSpy {
  std::vector<std::vector<std::string>> marked;
  // Tests may replace this to control the length of a line. The lambda in peers() looks it up on
  // each call, so the replacement also applies to peers handed out before.
  std::function<std::string(const Lesson&)> render = [](const Lesson& l) { return "[" + l.title + "]\n\n"; };
  LessonPeers peers() {
    LessonPeers p;
    p.render_lesson_line = [this](const Lesson& l) { return render(l); };
    p.mark_pitfalls_injected = [this](const fs::path&, const std::vector<std::string>& s, bool reset) {
      // Building a prompt must not ask for a reset; a true here fails the calling test.
      EXPECT_FALSE(reset);
      // One entry per call, so the number of calls is checked along with the signatures.
      marked.push_back(s);
    };
    return p;
  }
};

// A fixed clock keeps the age of lessons, and with it their scores, the same on any day the tests
// run.
SelectionInputs fixed_now() {
  SelectionInputs inputs;
  inputs.now = *timefmt::parse_utc_timestamp("2026-03-02T00:00:00Z");
  return inputs;
}

constexpr std::string_view kLessonsHeading =
    "\n## Lessons from prior runs\n\nExperiences captured from previous runs on this project. Apply these to avoid "
    "repeating mistakes:\n\n";

TEST(LessonsBlock, RendersTheSelectionAndKeepsTheBooks) {
  TempDir dir;
  Lesson pit = stored(LessonKind::DevError, "pit", {"cache"});
  // The signature is what books a pitfall: it goes to mark_pitfalls_injected, while the failure is
  // recorded by domain, title and first_seen. Neither lesson appears in both books.
  pit.signature = "runtime/cache-miss";
  write_raw_lessons(dir.path(), kDevErrorsStore, {pit});
  write_raw_lessons(dir.path(), kQualityFailuresStore, {stored(LessonKind::Failure, "fail", {"cache"})});
  LessonsSpy spy;
  const std::string block = relevant_lessons_for_prompt(dir.path(), "cache", fixed_now(), spy.peers());
  EXPECT_EQ(block, std::string(kLessonsHeading) + "[pit]\n\n[fail]\n\n");
  EXPECT_EQ(spy.marked, std::vector<std::vector<std::string>>{{"runtime/cache-miss"}});
  EXPECT_EQ(load_surfaced_identities(dir.path()),
            (std::vector<LessonIdentity>{{"quality", "fail", "2026-03-01T00:00:00Z"}}));

  TempDir empty;
  EXPECT_EQ(relevant_lessons_for_prompt(empty.path(), "cache", fixed_now(), spy.peers()), "");
  // With nothing selected the file is not even created, whereas write_surfaced_identities with an
  // empty list would leave "[]".
  EXPECT_FALSE(fs::exists(lesson_store_dir(empty.path()) / "surfaced-identities.json"));
}

TEST(LessonsBlock, TheBudgetCutsTheFirstLineAndStopsAtTheFirstMisfit) {
  TempDir dir;
  // "a" and "b" match the query and come first in store order; "c" has no keywords and fills the
  // remaining place.
  write_raw_lessons(dir.path(), kQualityFailuresStore,
                    {stored(LessonKind::Failure, "a", {"cache"}), stored(LessonKind::Failure, "b", {"cache"}),
                     stored(LessonKind::Failure, "c", {})});
  LessonsSpy spy;
  spy.render = [](const Lesson& l) { return l.title == "a" ? std::string(5000, 'a') : "[" + l.title + "]\n"; };
  // The budget of 3000 characters includes the heading. It is counted in characters, not bytes,
  // and the ellipsis of the cut line takes the last one.
  const std::size_t room = 3000 - text::char_count(kLessonsHeading);
  EXPECT_EQ(relevant_lessons_for_prompt(dir.path(), "cache", fixed_now(), spy.peers()),
            std::string(kLessonsHeading) + std::string(room - 1, 'a') + "…");
  // Every selected lesson is booked, also those left out.
  EXPECT_EQ(load_surfaced_identities(dir.path()),
            (std::vector<LessonIdentity>{{"quality", "a", "2026-03-01T00:00:00Z"},
                                         {"quality", "b", "2026-03-01T00:00:00Z"},
                                         {"quality", "c", "2026-03-01T00:00:00Z"}}));

  // Now "a" fits and "b" does not. "[c]" would still fit, but output ends at the first line that
  // does not, and a line after the first is left out rather than cut.
  spy.render = [](const Lesson& l) {
    return l.title == "b" ? std::string(3000, 'b') : "[" + l.title + "]\n";
  };
  EXPECT_EQ(relevant_lessons_for_prompt(dir.path(), "cache", fixed_now(), spy.peers()),
            std::string(kLessonsHeading) + "[a]\n");
}

TEST(ExperienceContext, JoinsExperienceAndLessonsTrimmed) {
  FakeKnowledge kb;
  // Four hits for three places. No .tolvarrc is written, so this also runs on the default
  // knowledge settings.
  kb.hits = {{"a.md", "A", "a"}, {"b.md", "B", "b"}, {"c.md", "C", "c"}, {"d.md", "D", "d"}};
  write_raw_lessons(kb.project(), kQualityFailuresStore, {stored(LessonKind::Failure, "f", {"cache"})});
  LessonsSpy spy;
  const std::string text = build_experience_context(kb.project(), "cache", kb.sources(), fixed_now(), spy.peers());
  EXPECT_EQ(text,
            "YOUR TEAM'S EXPERIENCE ON THIS (patterns and practices your team has built up that match this request — "
            "draw on what's useful, your judgment decides):\n\n- `a.md` — A: a\n- `b.md` — B: b\n- `c.md` — C: c"
            "\n\n## Lessons from prior runs\n\nExperiences captured from previous runs on this project. Apply these "
            "to avoid repeating mistakes:\n\n[f]");
  // The combined builder records what it surfaced, just as a direct call with record on does.
  EXPECT_EQ(kb.surfaced(), R"([["a.md","A"],["b.md","B"],["c.md","C"]])");
  // Without hits the lessons stand alone. Trimming the heading removes its newlines at both ends,
  // so the expectation puts the blank line before "[f]" back by hand.
  kb.hits.clear();
  EXPECT_EQ(build_experience_context(kb.project(), "cache", kb.sources(), fixed_now(), spy.peers()),
            std::string(text::trim(kLessonsHeading)) + "\n\n[f]");
}

runtime::AskQuestion question(std::string text, std::string header, std::vector<std::string> labels) {
  runtime::AskQuestion q;
  q.question = std::move(text);
  q.header = std::move(header);
  // Moves the labels out of the by-value parameter; the second field of the option stays empty.
  for (auto& l : labels) q.options.push_back({std::move(l), ""});
  return q;
}

TEST(AnswerRelay, NumbersAndLabelsPickOptionsAndAnythingElseIsRelayedAsTyped) {
  const std::optional<std::vector<runtime::AskQuestion>> form =
      std::vector<runtime::AskQuestion>{question("Ship now?", "Ship", {"Yes", "No", "Later"})};
  auto chose = [](std::string_view choice) {
    return "The user answered the question you asked via AskUserQuestion.\nQuestion: Ship now?\nThe user chose: " +
           std::string(choice) + "\nContinue with that choice (do not ask it again).";
  };
  struct Case {
    std::string reply, choice;
  };
  // Numbers are one-based, so "2" is "No" and the valid range here is 1 to 3; 0, 4 and -1 are
  // relayed as text. Outer spaces and a single plus sign are accepted, two are not. "later"
  // matches regardless of case and is relayed in the label's spelling. The last number exceeds 64
  // bits and must come back as typed instead of wrapping to some option.
  for (const Case& c : {Case{"2", "No"}, Case{"  +1 ", "Yes"}, Case{"0", "0"}, Case{"4", "4"}, Case{"-1", "-1"},
                        Case{"later", "Later"}, Case{"maybe", "maybe"}, Case{"++1", "++1"},
                        Case{"99999999999999999999999", "99999999999999999999999"}}) {
    EXPECT_EQ(relay_or_passthrough(form, c.reply), chose(c.choice)) << c.reply;
  }
  // Without a form the reply passes through untouched, outer spaces included.
  EXPECT_EQ(relay_or_passthrough(std::nullopt, "  as typed  "), "  as typed  ");
}

TEST(AnswerRelay, HeaderStandsInForAMissingQuestionElseTheShortForm) {
  using Form = std::optional<std::vector<runtime::AskQuestion>>;
  EXPECT_EQ(relay_or_passthrough(Form{{question("", "Pick a DB", {"pg"})}}, "1"),
            "The user answered the question you asked via AskUserQuestion.\nQuestion: Pick a DB\nThe user chose: pg\n"
            "Continue with that choice (do not ask it again).");
  // With neither question nor header there is nothing to quote, but the number still picks the
  // option.
  EXPECT_EQ(relay_or_passthrough(Form{{question("", "", {"pg"})}}, " 1 "),
            "The user answered your AskUserQuestion: pg. Continue with that choice.");
  // A form without questions is not the same as no form: the reply is trimmed and wrapped in the
  // short sentence.
  EXPECT_EQ(relay_or_passthrough(Form{std::vector<runtime::AskQuestion>{}}, " hi "),
            "The user answered your AskUserQuestion: hi. Continue with that choice.");
}

}  // namespace
}  // namespace tolvar::agent::learning
