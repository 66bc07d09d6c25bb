// Lessons exported as Markdown notes, and the listing of learned notes.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/learning/learned_notes.hpp"
#include "agent/learning/lesson_notes.hpp"
#include "core/time.hpp"
#include "knowledge/bm25.hpp"
#include "knowledge/index_build.hpp"
#include "learning_upkeep_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using namespace upkeep_test;
using namespace std::chrono_literals;

// Lessons are turned into Markdown notes here, and the tests check the note names, the text, where
// an export writes and what it clears away, and which files the listing of learned notes returns.
// The ExportNotes fixture gives a test its own project root and its own HOME, because an export
// can also write to a user-wide directory. Ages are measured against this fixed time, so pruning
// does not depend on the real clock. Two tests go on to build the keyword index from the exported
// notes, to show that it follows their contents.
const auto kNow = *timefmt::parse_utc_timestamp("2026-01-01T00:00:00Z");

// Counts days of 24 hours back from kNow and returns the timestamp text that first_seen holds.
std::string days_ago(int days) { return timefmt::utc_timestamp(kNow - std::chrono::hours(24) * days); }

TEST(NoteNames, HashIsStableSipHashOfTheKey) {
  // The value Python's bytes hash gives for b"api::Title\xff" under a zero
  // key (PYTHONHASHSEED=0): SipHash-1-3, as an unsigned 64-bit number.
  EXPECT_EQ(note_hash("api::Title"), 0xf28f7ea845ecae37ULL);
  // The hashed key is the domain, "::" and the title, so the date plays no part in either name. In
  // the user name both colons become hyphens, which gives "api--Title".
  const Lesson l = failure("api", "Title", "2025-01-01T00:00:00Z");
  EXPECT_EQ(project_note_name(l), "lesson-api-f28f7ea845ecae37.md");
  EXPECT_EQ(user_note_name(l), "api--Title-f28f7ea845ecae37.md");
}

TEST(NoteNames, UserSlugTurnsEveryOtherCharacterIntoAHyphenAndIsCutAtEighty) {
  const Lesson cjk = failure("a.b", "登录失败", "2025-01-01T00:00:00Z");
  // The key "a.b::登录失败" gives one hyphen per character, not per UTF-8 byte: one for the dot, two
  // for the colons and four for the title.
  EXPECT_TRUE(user_note_name(cjk).starts_with("a-b------")) << user_note_name(cjk);
  // The parts are 9 characters of slug, one hyphen, 16 hex digits and ".md", 29 in all.
  EXPECT_EQ(user_note_name(cjk).size(), std::string("a-b------").size() + 1 + 16 + 3);

  const Lesson long_key = failure("api", std::string(90, 'x'), "2025-01-01T00:00:00Z");
  const std::string name = user_note_name(long_key);
  // The key has 5 + 90 = 95 characters. Cut to 80, it keeps "api--" and 74 x, and the ellipsis is
  // the eightieth.
  const std::string expected_slug = "api--" + std::string(74, 'x') + "\u2026";
  EXPECT_TRUE(name.starts_with(expected_slug + "-")) << name;
  // The hash covers the uncut key, so long titles that differ only after the cut still get
  // different names.
  EXPECT_TRUE(name.ends_with(fmt::format("-{:016x}.md", note_hash(note_key(long_key)))));
}

TEST(RenderLessonNote, FrontMatterHeadingAndSections) {
  Lesson l = lesson(LessonKind::Revision, "ui", "Button", "2025-03-04T05:06:07Z", {"a", "b"});
  l.body = "Body\ntwo";
  l.fix = "Fix";
  l.root_cause = "Root";
  // The id is built from the domain alone, so notes of one domain share it. last_updated is the
  // date part of first_seen, not the time of the export.
  EXPECT_EQ(render_lesson_note(l),
            "---\nid: lesson-ui\ntitle: Button\ndomain: ui\ncategory: learned\ntags: [a, b]\n"
            "maintainer: auto-sediment\nlast_updated: 2025-03-04\n---\n# [write] Revision: Button\n\n## Symptom\n\n"
            "Body\ntwo\n\nKeywords: a, b\n\n## Fix\n\nFix\n\n## Root cause\n\nRoot\n");
  l.kind = LessonKind::DevError;
  // The marker and the label in the heading both depend on the kind.
  EXPECT_NE(render_lesson_note(l).find("\n# [pitfall] Dev error: Button\n"), std::string::npos);
}

class ExportNotes : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so home_ already exists when its path is
  // read here. Moving env_ above home_ would break this.
  ExportNotes() : env_("HOME", home_.path().c_str()) {}
  fs::path notes() const { return root_.path() / ".tolvar" / "learned"; }
  // The knowledge directory the notes are indexed beside (none here).
  fs::path knowledge() const { return root_.path() / "knowledge"; }
  fs::path user_notes() const { return home_.path() / ".tolvar" / "learned"; }
  // Meant for domains that are one plain path component; an absolute domain would replace notes()
  // in the joined path.
  fs::path note_of(const Lesson& l) const { return notes() / l.domain / project_note_name(l); }

  // Destruction runs in reverse, so env_ goes before the directory that HOME points to is removed.
  TempDir root_;
  TempDir home_;
  ScopedEnv env_;
};

TEST_F(ExportNotes, AgePruningKeeps151DaysDropsOlderButNeverPitfalls) {
  // 151 and 152 days lie on the two sides of the age limit, so a shift of one day in either
  // direction fails the test.
  const Lesson kept = failure("api", "151 days", days_ago(151));
  const Lesson pruned = failure("api", "152 days", days_ago(152));
  const Lesson pitfall = lesson(LessonKind::DevError, "build", "Old pitfall", days_ago(900));
  // A date that cannot be parsed gives no age, so the lesson is kept.
  const Lesson undated = failure("api", "Undated", "last spring");
  // This date lies 400 days ahead. The age must come out negative and not wrap round to a huge
  // number.
  const Lesson future = failure("api", "Future", timefmt::utc_timestamp(kNow + 24h * 400));
  const std::vector<Lesson> all{kept, pruned, pitfall, undated, future};

  // The third argument switches pruning on.
  export_lesson_notes(root_.path(), all, true, kNow);
  EXPECT_TRUE(fs::exists(note_of(kept)));
  EXPECT_FALSE(fs::exists(note_of(pruned)));
  EXPECT_TRUE(fs::exists(note_of(pitfall)));
  EXPECT_TRUE(fs::exists(note_of(undated)));
  EXPECT_TRUE(fs::exists(note_of(future)));

  // The same lessons without pruning bring back the note that was left out before.
  export_lesson_notes(root_.path(), all, false, kNow);
  EXPECT_TRUE(fs::exists(note_of(pruned))) << "no pruning unless asked";
}

TEST_F(ExportNotes, OneNotePerKeyTheLatestThenTheLongestFix) {
  Lesson older = failure("api", "Same", "2025-01-01T00:00:00Z");
  // The older lesson has the longer fix, so the first export shows that the date is compared
  // before the length.
  older.fix = "a much longer fix than the other";
  Lesson newer = failure("api", "Same", "2025-02-01T00:00:00Z");
  newer.fix = "short";
  // Both lessons share one key and so one file. The newer is passed first, so simply letting the
  // last one win would fail here.
  export_lesson_notes(root_.path(), {newer, older}, false, kNow);
  EXPECT_EQ(read_file(note_of(newer)), render_lesson_note(newer));

  // With equal dates the longer fix decides, and its lesson takes over the same file.
  Lesson same_day = older;
  same_day.first_seen = newer.first_seen;
  export_lesson_notes(root_.path(), {newer, same_day}, false, kNow);
  EXPECT_EQ(read_file(note_of(newer)), render_lesson_note(same_day));
}

TEST_F(ExportNotes, StaleNotesOfKnownDomainsGoOtherFilesStay) {
  // An export clears old notes before writing, but a file must match on three counts: it lies in
  // the directory of a domain among the given lessons, starts with "lesson-" and ends in ".md".
  // The next two files each miss one part of the name pattern.
  write_file(notes() / "api" / "lesson-api-0000000000000000.md", "stale");
  write_file(notes() / "api" / "notes.md", "mine");
  write_file(notes() / "api" / "lesson-api.txt", "mine");
  // No lesson below names this domain, so its directory is not looked at.
  write_file(notes() / "gone" / "lesson-gone-0000000000000000.md", "no lesson of this domain any more");
  write_file(notes() / "retired" / "lesson-retired-0000000000000000.md", "its lessons are all retired");
  Lesson retired = failure("retired", "R", "2025-01-01T00:00:00Z");
  // A retired lesson gets no note, yet its domain still counts as known, and so its old note is
  // cleared.
  retired.invalidated = true;
  const Lesson live = failure("api", "Live", "2025-01-01T00:00:00Z");

  export_lesson_notes(root_.path(), {live, retired}, false, kNow);
  EXPECT_FALSE(fs::exists(notes() / "api" / "lesson-api-0000000000000000.md"));
  EXPECT_FALSE(fs::exists(notes() / "retired" / "lesson-retired-0000000000000000.md"));
  EXPECT_FALSE(fs::exists(note_of(retired)));
  EXPECT_TRUE(fs::exists(notes() / "api" / "notes.md"));
  EXPECT_TRUE(fs::exists(notes() / "api" / "lesson-api.txt"));
  EXPECT_TRUE(fs::exists(notes() / "gone" / "lesson-gone-0000000000000000.md"));
  EXPECT_TRUE(fs::exists(note_of(live)));
}

TEST_F(ExportNotes, NothingLiveTouchesNothing) {
  // With no live lesson at all the export stops before clearing anything. The test above differs
  // by one live lesson, which is enough for the notes of retired domains to go.
  write_file(notes() / "api" / "lesson-api-0000000000000000.md", "old");
  // The stored index signature must stay as well, since no note has changed.
  write_file(root_.path() / ".tolvar" / "kb-index" / "bm25.sig", "sig");
  Lesson retired = failure("api", "R", "2025-01-01T00:00:00Z");
  retired.invalidated = true;
  export_lesson_notes(root_.path(), {retired}, false, kNow);
  EXPECT_TRUE(fs::exists(notes() / "api" / "lesson-api-0000000000000000.md"));
  EXPECT_TRUE(fs::exists(root_.path() / ".tolvar" / "kb-index" / "bm25.sig"));
}

TEST_F(ExportNotes, ADomainThatIsNotOneComponentTouchesNothingOutside) {
  // Joined to the notes directory, the domain "../x" leads here and ".." to the directory above.
  // Both files carry names the clearing step would match, so they would vanish if such a domain
  // were followed.
  const fs::path outside = root_.path() / ".tolvar" / "x" / "lesson-victim.md";
  const fs::path parent_note = root_.path() / ".tolvar" / "lesson-victim.md";
  write_file(outside, "keep");
  write_file(parent_note, "keep");
  Lesson escape = failure("../x", "Escape", "2025-01-01T00:00:00Z");
  escape.source_requirement = "r1";
  Lesson escape_again = escape;
  escape_again.source_requirement = "r2";  // would be promoted to the user-wide directory
  const Lesson up = failure("..", "Up", "2025-01-01T00:00:00Z");
  // Joining an absolute path with the / operator drops the left side, so this domain would leave
  // the project altogether.
  const Lesson absolute = failure("/tmp", "Abs", "2025-01-01T00:00:00Z");
  const Lesson fine = failure("api", "Fine", "2025-01-01T00:00:00Z");

  export_lesson_notes(root_.path(), {escape, escape_again, up, absolute, fine}, false, kNow);
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_EQ(read_file(parent_note), "keep");
  EXPECT_TRUE(fs::exists(note_of(fine)));
  std::vector<fs::path> written;
  for (const auto& entry : fs::recursive_directory_iterator(root_.path()))
    if (entry.is_regular_file()) written.push_back(entry.path());
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  std::sort(written.begin(), written.end());
  std::vector<fs::path> expected{note_of(fine), outside, parent_note};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected) << "only the one note was added";
  // The user-wide notes would be led astray by the same domain, ending beside the learned
  // directory in the home.
  EXPECT_FALSE(fs::exists(home_.path() / ".tolvar" / "x"));
}

TEST_F(ExportNotes, ALinkedDomainDirectoryIsNeitherClearedNorWritten) {
  TempDir elsewhere;
  write_file(elsewhere.path() / "lesson-api-0000000000000000.md", "not ours");
  fs::create_directories(notes());
  // The link stands where the domain's own directory would be. The file behind it has a name the
  // clearing step would match, so following the link would delete it.
  fs::create_directory_symlink(elsewhere.path(), notes() / "api");
  export_lesson_notes(root_.path(), {failure("api", "Linked", "2025-01-01T00:00:00Z")}, false, kNow);
  EXPECT_EQ(read_file(elsewhere.path() / "lesson-api-0000000000000000.md"), "not ours");
  // The date can be left empty because the name depends on the domain and title alone.
  EXPECT_FALSE(fs::exists(elsewhere.path() / project_note_name(failure("api", "Linked", ""))));
}

TEST_F(ExportNotes, RecurringLessonsAndKnownPitfallsArePromoted) {
  Lesson first = failure("api", "Across requirements", "2025-01-01T00:00:00Z");
  // Two lessons with one key but different requirements count as recurring, and an empty
  // requirement counts as a value of its own.
  first.source_requirement = "shop";
  Lesson second = first;
  second.source_requirement = "";
  // The later date makes this the lesson whose text is written to the user-wide note.
  second.first_seen = "2025-02-01T00:00:00Z";
  Lesson known = lesson(LessonKind::DevError, "build", "Known pitfall", "2025-01-01T00:00:00Z");
  // A pitfall with a recognised signature is promoted after a single lesson; "general/unknown"
  // below does not qualify.
  known.signature = "build/ts/missing-type";
  Lesson general = lesson(LessonKind::DevError, "build", "General pitfall", "2025-01-01T00:00:00Z");
  general.signature = "general/unknown";
  const Lesson single = failure("api", "Single", "2025-01-01T00:00:00Z");

  export_lesson_notes(root_.path(), {first, second, known, general, single}, false, kNow);
  EXPECT_EQ(read_file(user_notes() / "api" / user_note_name(second)), render_lesson_note(second));
  EXPECT_TRUE(fs::exists(user_notes() / "build" / user_note_name(known)));
  EXPECT_FALSE(fs::exists(user_notes() / "build" / user_note_name(general)));
  EXPECT_FALSE(fs::exists(user_notes() / "api" / user_note_name(single)));
}

TEST_F(ExportNotes, WithoutAHomeProjectNotesAreStillWritten) {
  // These override the HOME set by the fixture for the length of this test.
  ScopedEnv no_home("HOME", nullptr);
  ScopedEnv no_profile("USERPROFILE", nullptr);
  Lesson a = failure("api", "A", "2025-01-01T00:00:00Z");
  // Two requirements make the lesson due for promotion, so the export does reach the step that
  // needs a home.
  a.source_requirement = "x";
  Lesson b = a;
  b.source_requirement = "y";
  export_lesson_notes(root_.path(), {a, b}, false, kNow);
  EXPECT_TRUE(fs::exists(note_of(a)));
}

TEST_F(ExportNotes, AnExportedNoteIsFoundByTheKeywordIndex) {
  // A leftover signature must not make the build below take an old index for a current one.
  write_file(root_.path() / ".tolvar" / "kb-index" / "bm25.sig", "stale signature");
  Lesson l = failure("payments", "Webhook retries", "2025-01-01T00:00:00Z", {"stripe", "webhook"});
  // The rare word stands in this note alone, so a hit can only come from its body.
  l.body = "The flibbertigibbet handler dropped duplicate deliveries.";
  l.fix = "Make the handler idempotent on the event id.";
  export_lesson_notes(root_.path(), {l, failure("ui", "Unrelated", "2025-01-01T00:00:00Z")}, false, kNow);

  // The knowledge directory is not created in this test, so the build also has to cope with a
  // missing source.
  const knowledge::Bm25Index index = knowledge::build_bm25_index(root_.path(), {knowledge(), notes()});
  const auto hits = knowledge::score_query(index, "flibbertigibbet handler", 3);
  ASSERT_FALSE(hits.empty());
  const auto& meta = index.chunks.at(hits.front().chunk).meta;
  // The stored path is relative to the notes directory and starts with the domain.
  EXPECT_EQ(meta.path, "payments/" + project_note_name(l));
}

// The stored index answers to the notes' contents: exporting the same notes
// again leaves it standing, a changed note makes the next build see it.
TEST_F(ExportNotes, UnchangedNotesKeepTheStoredIndexAndAChangedOneIsSeen) {
  Lesson l = failure("payments", "Webhook retries", "2025-01-01T00:00:00Z", {"stripe", "webhook"});
  l.body = "The flibbertigibbet handler dropped duplicate deliveries.";
  export_lesson_notes(root_.path(), {l}, false, kNow);
  (void)knowledge::build_bm25_index(root_.path(), {knowledge(), notes()});
  const fs::path sig = root_.path() / ".tolvar" / "kb-index" / "bm25.sig";
  const fs::path bin = root_.path() / ".tolvar" / "kb-index" / "bm25.bin";
  ASSERT_TRUE(fs::exists(sig));
  const std::string stored_sig = read_file(sig);
  // Taken after the first build, so that a rewrite of the index file would show as a later time.
  const auto stored_at = fs::last_write_time(bin);

  export_lesson_notes(root_.path(), {l}, false, kNow);
  EXPECT_EQ(read_file(sig), stored_sig);
  (void)knowledge::build_bm25_index(root_.path(), {knowledge(), notes()});
  EXPECT_EQ(fs::last_write_time(bin), stored_at) << "an unchanged export must not rebuild the index";

  // The key and so the file name stay the same. Only the contents tell the index that something
  // changed.
  l.body = "The snollygoster handler dropped duplicate deliveries.";
  export_lesson_notes(root_.path(), {l}, false, kNow);
  const knowledge::Bm25Index index = knowledge::build_bm25_index(root_.path(), {knowledge(), notes()});
  EXPECT_FALSE(knowledge::score_query(index, "snollygoster", 3).empty());
  // The old text must be gone from the index, not merely joined by the new one.
  EXPECT_TRUE(knowledge::score_query(index, "flibbertigibbet", 3).empty());
  EXPECT_NE(read_file(sig), stored_sig);
}

// ---- the listing of learned notes -------------------------------------------

std::vector<std::string> listed(const fs::path& dir) {
  std::vector<fs::path> found;
  collect_files_recursive(dir, found);
  std::vector<std::string> out;
  // Relative paths with forward slashes let the tests compare plain text on any platform, and the
  // order in which files were collected is kept.
  for (const fs::path& p : found) out.push_back(p.lexically_relative(dir).generic_string());
  return out;
}

TEST(LearnedListing, MarkdownNotesDepthFirstWithoutRawCaseOrLinks) {
  TempDir dir;
  write_file(dir.path() / "a.md", "");
  // Files below a "_raw" directory are left out, while other subdirectories are entered.
  write_file(dir.path() / "_raw" / "x.md", "");
  write_file(dir.path() / "skills" / "b.md", "");
  // The extension is compared with its case, so ".MD" is no note. In the next file the leading dot
  // makes ".md" a whole name without an extension.
  write_file(dir.path() / "README.MD", "");
  write_file(dir.path() / ".md", "");
  write_file(dir.path() / "notes.txt", "");
  TempDir elsewhere;
  write_file(elsewhere.path() / "linked.md", "");
  // Neither a linked directory nor a linked file is followed, though both lead to a note.
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "link");
  fs::create_symlink(elsewhere.path() / "linked.md", dir.path() / "file-link.md");
  EXPECT_EQ(listed(dir.path()), (std::vector<std::string>{"a.md", "skills/b.md"}));
}

TEST(LearnedListing, TwelveLevelsDownAndNoFurther) {
  TempDir dir;
  fs::path deep = dir.path();
  // Thirteen nested directories, each with a note: the one in d12 is the deepest expected, and d13
  // must not appear.
  for (int level = 1; level <= 13; ++level) {
    deep /= "d" + std::to_string(level);
    write_file(deep / "note.md", "");
  }
  const auto found = listed(dir.path());
  EXPECT_NE(std::find(found.begin(), found.end(), "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/note.md"), found.end());
  EXPECT_NE(std::find(found.begin(), found.end(), "d1/note.md"), found.end());
  for (const std::string& path : found) EXPECT_EQ(path.find("d13"), std::string::npos) << path;

  std::vector<fs::path> none;
  // A missing directory leaves the list empty and does not throw.
  collect_files_recursive(dir.path() / "missing", none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace tolvar::agent::learning
