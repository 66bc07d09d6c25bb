/*
 * Pins the exact wording and verdicts that turn a step's declared evidence into notes, then the
 * first-pass signal lines and the plan progress text. The gap checks answer with CheckPass,
 * CheckSkip when there is nothing to judge by, or CheckGap carrying the text to show. Files are
 * real ones in scratch folders, while floor results, route probes, source listers and statistics
 * are handed in as values or callbacks, so no build or server has to run. Strings are compared
 * whole, so rewording a note means changing it here as well.
 */
#include "agent/plan/evidence_notes.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "plan_test_support.hpp"

namespace tolvar::agent::plan {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::make_step;
using testing::write_bytes;

// Returns the variant type, not a bare CheckGap, so that table rows and EXPECT_EQ compare like
// with like.
CheckOutcome gap(std::string note) { return CheckGap{std::move(note)}; }

// ran and passed are separate on purpose: floor_of(false, false) is a floor that has not run,
// which the checks treat differently from one that ran and failed.
FloorResult floor_of(bool ran, bool passed, std::vector<std::string> failures = {}) {
  return FloorResult{ran, passed, std::move(failures)};
}

// ---- describe_evidence -----------------------------------------------------------

TEST(DescribeEvidence, DeclaredEvidenceInOrder) {
  // Several contracts are joined with ", " in the order declared. An optional part that is left
  // out changes the wording: a TestPasses without a name speaks of the whole suite, and a route
  // without a status "responds OK".
  const struct {
    std::vector<EvidenceContract> evidence;
    std::string expected;
  } cases[] = {
      {{FileExists{"src/App.tsx"}, TestPasses{}}, "`src/App.tsx` exists, the test suite passes"},
      {{SourcePresent{}, BuildClean{}, ContractMatches{}},
       "real source files exist on disk, the build/test is clean, the frontend↔backend API contract holds"},
      {{FileContains{"docs/prd.md", "FR-"}}, "`docs/prd.md` contains \"FR-\""},
      {{TestPasses{"login works"}}, "test \"login works\" is present and passing"},
      {{RouteResponds{"GET", "/health", 200}}, "GET /health responds 200"},
      {{RouteResponds{"GET", "/health", std::nullopt}}, "GET /health responds OK"},
      {{Malformed{"file-exists without a path"}},
       "a required evidence contract is under-specified (file-exists without a path)"},
  };
  for (const auto& c : cases) {
    PlanStep step = make_step("s");
    step.acceptance = AcceptanceSpec::TurnSettled;  // ignored while evidence is declared
    step.evidence = c.evidence;
    EXPECT_EQ(describe_evidence(step), c.expected);
  }
}

TEST(DescribeEvidence, AcceptanceWhenNoEvidenceIsDeclared) {
  // With no evidence set on the step, the sentence comes from the acceptance value alone, so a new
  // AcceptanceSpec value needs a row here.
  const std::pair<AcceptanceSpec, std::string> cases[] = {
      {AcceptanceSpec::SourcePresent, "real source files exist on disk"},
      {AcceptanceSpec::BuildTest, "the project's build/test passes"},
      {AcceptanceSpec::Contract, "the frontend↔backend API contract holds"},
      {AcceptanceSpec::DesignTokensPresent, "the design-tokens.{json,css} design system exists on disk"},
      {AcceptanceSpec::ReviewClean, "the review team raises no blocking issue"},
      {AcceptanceSpec::TurnSettled, "the work turn completes"},
  };
  for (const auto& [acceptance, expected] : cases) {
    PlanStep step = make_step("s");
    step.acceptance = acceptance;
    EXPECT_EQ(describe_evidence(step), expected);
  }
}

// ---- build/test floor ------------------------------------------------------------

TEST(BuildFloorNotes, FollowTheFloor) {
  // A floor that did not run is skipped just like a missing one, even when it carries failure
  // texts. After a failed run the failures are joined with "; ", and with an empty list the
  // separator before them disappears too.
  const struct {
    std::optional<FloorResult> floor;
    CheckOutcome clean;
    std::optional<std::string> failure_line;
  } cases[] = {
      {std::nullopt, CheckSkip{}, std::nullopt},
      {floor_of(false, false, {"never ran"}), CheckSkip{}, std::nullopt},
      {floor_of(true, true), CheckPass{}, std::nullopt},
      {floor_of(true, false, {"build", "test"}), gap("declared build-clean but the build/test failed: build; test"),
       "verify build-test: FAILED — build; test"},
      {floor_of(true, false), gap("declared build-clean but the build/test failed"), "verify build-test: FAILED"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_clean_gap_note(c.floor), c.clean);
    // The failure line is built from a FloorResult, not from an optional, so the row without a
    // floor can only exercise the first function.
    if (c.floor) {
      EXPECT_EQ(build_test_failure_note(*c.floor), c.failure_line);
    }
  }
}

// ---- declared paths ---------------------------------------------------------------

// A project root inside a scratch folder, with a file beside the root that a
// declared path must never reach.
class DeclaredPaths : public ::testing::Test {
 protected:
  // The root is a subfolder of the scratch folder, so "../outside.txt" names a file that really
  // exists. Otherwise the escape tests could pass merely because the target is missing.
  void SetUp() override {
    root_ = scratch_.path() / "project";
    write_bytes(root_ / "src" / "App.tsx", "export const Title = 'FR-001 login';\n");
    // Contains "FR-" as well, so a contains check that followed a path out of the root would find
    // its text and fail the test.
    write_bytes(scratch_.path() / "outside.txt", "FR-001 secret\n");
  }
  const fs::path& root() const { return root_; }
  fs::path outside() const { return scratch_.path() / "outside.txt"; }

 private:
  TempDir scratch_;
  fs::path root_;
};

// Paths are judged by where they end up: a link, a ".." detour or an absolute path is accepted as
// long as its target lies inside the root. A folder counts as existing, and spaces around the path
// are ignored.
TEST_F(DeclaredPaths, FileExistsInsideTheRoot) {
  fs::create_symlink(root() / "src" / "App.tsx", root() / "link-inside");
  const std::string inside[] = {"src/App.tsx", "  src  ", "src/", "src/../src/App.tsx", "link-inside",
                                (root() / "src" / "App.tsx").string()};
  for (const std::string& path : inside)
    EXPECT_EQ(file_exists_gap_note(root(), path), CheckOutcome{CheckPass{}}) << path;
}

// The note repeats the declared text with its spaces, although the lookup trims them. A blank path
// is a gap; it must not resolve to the root folder itself, which does exist.
TEST_F(DeclaredPaths, FileExistsGapQuotesThePathAsDeclared) {
  EXPECT_EQ(file_exists_gap_note(root(), " missing.ts "),
            gap("declared file-exists ` missing.ts ` but that path is absent on disk"));
  EXPECT_EQ(file_exists_gap_note(root(), "   "), gap("declared file-exists `   ` but that path is absent on disk"));
  EXPECT_EQ(file_exists_gap_note(root(), ""), gap("declared file-exists `` but that path is absent on disk"));
}

TEST_F(DeclaredPaths, PathsLeavingTheRootAreAbsent) {
  // Two links leave the root, one to a file and one to a folder, so resolving only the last path
  // component would not be enough. The third stays inside the root but points at nothing.
  fs::create_symlink(outside(), root() / "link-out");
  fs::create_directory_symlink(outside().parent_path(), root() / "dir-out");
  fs::create_symlink(root() / "nowhere", root() / "dangling");
  // The explicit length keeps the embedded NUL in the string; built from the plain literal, it
  // would end at "src", which is a valid path inside the root.
  const std::string escapes[] = {"../outside.txt",   "src/../../outside.txt", "/etc/passwd", outside().string(),
                                 "link-out",         "dir-out/outside.txt",   "dangling",
                                 std::string("src\0/../../outside.txt", 23)};
  for (const std::string& path : escapes) {
    EXPECT_TRUE(std::holds_alternative<CheckGap>(file_exists_gap_note(root(), path))) << path;
    // A path that escapes gets the same note as a missing file, so the text does not reveal
    // whether something exists outside the root.
    EXPECT_EQ(file_contains_gap_note(root(), path, "FR-"),
              gap("declared `" + path + "` contains \"FR-\" but the file is absent/unreadable"))
        << path;
  }
}

TEST_F(DeclaredPaths, FileContainsComparesAsciiWithoutCase) {
  EXPECT_EQ(file_contains_gap_note(root(), "src/App.tsx", "fr-001 LOGIN"), CheckOutcome{CheckPass{}});
  // An empty needle passes for a readable file, because there is nothing the file could lack.
  EXPECT_EQ(file_contains_gap_note(root(), "src/App.tsx", ""), CheckOutcome{CheckPass{}});
  EXPECT_EQ(file_contains_gap_note(root(), "src/App.tsx", "logout"),
            gap("declared `src/App.tsx` contains \"logout\" but the file does not contain it"));
  // Only ASCII letters fold: "É" and "é" stay different.
  write_bytes(root() / "notes.md", "Café\n");
  EXPECT_EQ(file_contains_gap_note(root(), "notes.md", "CAFé"), CheckOutcome{CheckPass{}});
  EXPECT_TRUE(std::holds_alternative<CheckGap>(file_contains_gap_note(root(), "notes.md", "CAFÉ")));
}

TEST_F(DeclaredPaths, FileContainsUnreadableFiles) {
  // The lone byte 0xE9 is not valid UTF-8, so the file counts as unreadable even though "FR-"
  // stands before that byte.
  write_bytes(root() / "latin1.txt", std::string("FR-001 caf\xe9\n"));
  // Opening a pipe for reading blocks until a writer appears, so the check has to look at the file
  // type before it opens the path. If it did not, this test would hang instead of failing.
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  // The last path shows a difference between the two checks: here a leading space is not trimmed
  // and the file is not found, while file_exists_gap_note accepts "  src  ".
  for (const std::string path : {"latin1.txt", "missing.md", "src", "pipe", " src/App.tsx"})
    EXPECT_EQ(file_contains_gap_note(root(), path, "FR-"),
              gap("declared `" + path + "` contains \"FR-\" but the file is absent/unreadable"))
        << path;
}

// ---- named tests ------------------------------------------------------------------

class TestPassesNote : public ::testing::Test {
 protected:
  // The name "login works" stands in a.ts and c.ts, but a.ts cannot be decoded. A match therefore
  // proves that the search went on past the bad file and the missing one to the end of the list.
  void SetUp() override {
    write_bytes(root() / "a.ts", std::string("it('login works' \xff)\n"));  // not UTF-8: passed over
    // A describe block counts as a test of that name, which the "cart" row relies on.
    write_bytes(root() / "b.ts", "describe('cart', () => {});\n");
    write_bytes(root() / "c.ts", "test('login works', () => {});\n");
  }
  const fs::path& root() const { return dir_.path(); }
  // The returned callback captures this, so it must not outlive the fixture. It counts its calls,
  // checks that it receives the root, and lists gone.ts, which is not created, to cover a file
  // that disappears between listing and reading.
  SourceLister lister() {
    return [this](const fs::path& at) {
      ++listed_;
      EXPECT_EQ(at, root());
      return std::vector<fs::path>{at / "a.ts", at / "gone.ts", at / "b.ts", at / "c.ts"};
    };
  }
  // Stays 0 when a verdict was reached without listing any sources.
  int listed_ = 0;

 private:
  TempDir dir_;
};

TEST_F(TestPassesNote, NamedTests) {
  const std::string not_present = "declared test \"{}\" passes but no test by that name is present in the codebase";
  // A name found in the sources passes when the floor is absent or has not run, but a failed floor
  // overrides it. Outer spaces are trimmed. Case matters here, unlike in file_contains_gap_note,
  // so "Login Works" is not found.
  const struct {
    std::optional<std::string> name;
    std::optional<FloorResult> floor;
    CheckOutcome expected;
  } cases[] = {
      {"login works", std::nullopt, CheckPass{}},
      {" login works ", floor_of(false, false), CheckPass{}},
      {"login works", floor_of(true, true), CheckPass{}},
      {"login works", floor_of(true, false), gap("declared test \"login works\" passes but the test floor is failing")},
      {"cart", floor_of(true, true), CheckPass{}},
      {"Login Works", floor_of(true, true),
       gap("declared test \"Login Works\" passes but no test by that name is present in the codebase")},
      {"checkout", std::nullopt,
       gap("declared test \"checkout\" passes but no test by that name is present in the codebase")},
  };
  // Printing *c.name requires a name in every row; cases without one belong in
  // UnnamedTestsFollowTheFloor.
  for (const auto& c : cases) EXPECT_EQ(test_passes_gap_note(root(), c.name, c.floor, lister()), c.expected) << *c.name;
}

// Two characters after trimming are too few to search for, while "cart" with four is searched.
// Such a name passes even though "zz" stands in none of the files, but a failed floor still makes
// a gap.
TEST_F(TestPassesNote, ShortNamesAreNotSearched) {
  EXPECT_EQ(test_passes_gap_note(root(), " ok ", floor_of(true, true), lister()), CheckOutcome{CheckPass{}});
  EXPECT_EQ(test_passes_gap_note(root(), "zz", std::nullopt, lister()), CheckOutcome{CheckPass{}});
  EXPECT_EQ(test_passes_gap_note(root(), "zz", floor_of(true, false), lister()),
            gap("declared test \"zz\" passes but the test floor is failing"));
  EXPECT_EQ(listed_, 0);
}

// Without a name the floor is the only evidence, so a missing or unfinished run gives a skip,
// where a named test could still pass on its presence in the sources.
TEST_F(TestPassesNote, UnnamedTestsFollowTheFloor) {
  EXPECT_EQ(test_passes_gap_note(root(), std::nullopt, std::nullopt, lister()), CheckOutcome{CheckSkip{}});
  EXPECT_EQ(test_passes_gap_note(root(), std::nullopt, floor_of(false, false), lister()), CheckOutcome{CheckSkip{}});
  EXPECT_EQ(test_passes_gap_note(root(), std::nullopt, floor_of(true, true), lister()), CheckOutcome{CheckPass{}});
  EXPECT_EQ(test_passes_gap_note(root(), std::nullopt, floor_of(true, false), lister()),
            gap("declared the test suite passes but the test floor is failing"));
  EXPECT_EQ(listed_, 0);
}

// ---- routes -----------------------------------------------------------------------

TEST(RoutePath, NormalForm) {
  // Outer spaces and trailing slashes go, and a leading slash is added if there is none. Slashes
  // at the front are not merged, so "//x" stays as it is, and an empty path becomes "/".
  const std::pair<std::string, std::string> cases[] = {
      {"api/users/", "/api/users"}, {"/api/users", "/api/users"}, {"  /api/users//  ", "/api/users"},
      {"", "/"},                    {"/", "/"},                   {"//x", "//x"},
      {"   ", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_route_path(in), out) << in;
}

TEST(RouteRespondsNote, AgainstTheRuntimeProof) {
  // "api/users" has no leading slash here, yet the declared "/api/users/" must match it, so both
  // sides have to be normalized. "/broken" is listed twice with different results to show which
  // probe is used.
  const RuntimeProofView proof{true, {{"/health", true, 200}, {"api/users", true, 200}, {"/broken", false, 500},
                                      {"/broken", true, 200}}};
  // A declared status is compared exactly, so 500 passes for "/broken" although that probe failed;
  // without a status the same probe is a gap. A proof whose first field is false is skipped before
  // its routes are looked at, so "/nope" gives no gap.
  const struct {
    std::optional<RuntimeProofView> proof;
    std::string method;
    std::string path;
    std::optional<std::uint16_t> status;
    CheckOutcome expected;
  } cases[] = {
      {std::nullopt, "GET", "/health", 200, CheckSkip{}},
      {RuntimeProofView{false, proof.routes}, "GET", "/nope", 200, CheckSkip{}},
      {proof, "GET", "/api/users/", std::nullopt, CheckPass{}},
      {proof, "POST", "/api/users", 200, CheckPass{}},  // the method is not compared
      {proof, "POST", "/api/users/", 201, gap("declared POST /api/users/ responds 201 but it returned status 200")},
      {proof, "GET", "/broken", std::nullopt, gap("declared GET /broken responds OK but it returned status 500")},
      {proof, "GET", "/broken", 500, CheckPass{}},  // the first probe of a path decides
      {proof, "GET", "/missing", 200,
       gap("declared GET /missing responds but that route was not among the probed routes")},
      {RuntimeProofView{true, {}}, "GET", "/health", std::nullopt,
       gap("declared GET /health responds but that route was not among the probed routes")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(route_responds_gap_note(c.proof, c.method, c.path, c.status), c.expected) << c.method << c.path;
}

// ---- first-pass signal -----------------------------------------------------------

// Counters kept in memory with the store's rule: a rate once a key has more
// than four attempts.
struct MemoryStats {
  std::map<std::string, std::pair<int, int>> counts;  // key -> attempts, first passes
  // Keys in the order they were recorded; reading a rate adds nothing here.
  std::vector<std::string> order;
  // Both callbacks hold a pointer to this object, so it must stay alive and in place while they
  // are in use. They ignore the path argument, which keeps the counts independent of the scratch
  // folder.
  FirstPassStats stats() {
    return FirstPassStats{
        [this](const fs::path&, std::string_view key, bool first) {
          auto& [attempts, firsts] = counts[std::string(key)];
          ++attempts;
          if (first) ++firsts;
          order.emplace_back(key);
        },
        [this](const fs::path&, std::string_view key) -> std::optional<double> {
          const auto& [attempts, firsts] = counts[std::string(key)];
          // Also keeps the division below away from zero, since looking up an unknown key creates
          // an entry with 0 attempts.
          if (attempts <= 4) return std::nullopt;
          return static_cast<double>(firsts) / attempts;
        }};
  }
};

// Picks out the text of Log events and drops other kinds, so a test that must rule out all events
// has to look at the raw vector instead.
std::vector<std::string> lines(const std::vector<events::EngineEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (const auto* log = std::get_if<events::Log>(&e)) out.push_back(log->text);
  return out;
}

TEST(FirstPassSignal, RecordsSeatThenClassAndShowsRatesFromFiveAttempts) {
  TempDir dir;
  MemoryStats memory;
  std::vector<events::EngineEvent> seen;
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
  memory.counts["class:build"] = {7, 3};  // the class has history; the seat is new
  // The class moves from 3/7 to 4/8, 4/9, 5/10 and 6/11, which gives a line per call. The seat
  // ends at 3 first passes in 4 attempts, one attempt short of having a rate.
  for (bool first : {true, false, true, true}) first_pass_signal_line(dir.path(), sink, "build", Seat::QaEngineer, first, memory.stats());
  EXPECT_EQ(memory.order, (std::vector<std::string>{"seat:qa-engineer", "class:build", "seat:qa-engineer", "class:build",
                                                    "seat:qa-engineer", "class:build", "seat:qa-engineer", "class:build"}));
  const std::vector<std::string> got = lines(seen);
  ASSERT_EQ(got.size(), 4u);  // the seat has only 4 attempts: no seat line yet
  EXPECT_EQ(got[0], "signal · first-pass acceptance class:build: 50% (advisory; the floor still governs)");  // 4/8
  EXPECT_EQ(got[3], "signal · first-pass acceptance class:build: 55% (advisory; the floor still governs)");  // 6/11

  // Emptied so that index 0 is the first line of the next call. That is now the seat's line, since
  // the seat is handled before the class: 3 of 5 is 60%.
  seen.clear();
  first_pass_signal_line(dir.path(), sink, "build", Seat::QaEngineer, false, memory.stats());  // seat: 5 attempts, 3 first
  EXPECT_EQ(lines(seen).at(0), "signal · first-pass acceptance seat:qa-engineer: 60% (advisory; the floor still governs)");
}

TEST(FirstPassSignal, RatesRoundHalfToEven) {
  TempDir dir;
  // With 8 attempts the odd counts fall exactly on a half: 5/8 is 62.5 and shows 62, while 3/8 is
  // 37.5 and shows 38. Rounding halves up would give 63 and also turn 12 into 13.
  const std::pair<int, std::string> cases[] = {{5, "62%"}, {1, "12%"}, {3, "38%"}, {7, "88%"}, {8, "100%"}, {0, "0%"}};
  for (const auto& [firsts, shown] : cases) {
    MemoryStats memory;
    // Starts one attempt short, because the call below adds the eighth, and one first pass short
    // when that call reports one. For 5 the seed is 4 of 7, which becomes 5 of 8.
    memory.counts["seat:architect"] = {7, firsts - (firsts > 0 ? 1 : 0)};
    std::vector<events::EngineEvent> seen;
    const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
    // The class has no seeded history, so the seat's line is the only one expected.
    first_pass_signal_line(dir.path(), sink, "chat", Seat::Architect, firsts > 0, memory.stats());  // 8 attempts
    ASSERT_EQ(lines(seen).size(), 1u);
    EXPECT_EQ(lines(seen)[0], "signal · first-pass acceptance seat:architect: " + shown +
                                  " (advisory; the floor still governs)");
  }
}

TEST(FirstPassSignal, AFailingStoreGivesNoLine) {
  TempDir dir;
  std::vector<events::EngineEvent> seen;
  const events::EventSink sink([&](events::EngineEvent e) { seen.push_back(std::move(e)); });
  int rate_calls = 0;
  // Recording fails for the seat key only. The error must stay inside the call, and the class must
  // still be recorded and reported.
  const FirstPassStats broken{[](const fs::path&, std::string_view key, bool) {
                                if (key.starts_with("seat:")) throw std::runtime_error("stats file locked");
                              },
                              [&](const fs::path&, std::string_view) -> std::optional<double> {
                                ++rate_calls;
                                return 1.0;
                              }};
  first_pass_signal_line(dir.path(), sink, "debug", Seat::DevopsEngineer, true, broken);
  EXPECT_EQ(lines(seen), (std::vector<std::string>{
                             "signal · first-pass acceptance class:debug: 100% (advisory; the floor still governs)"}));
  // One call, for the class: after a failed recording the seat's rate is not read, even though
  // this callback would have returned one.
  EXPECT_EQ(rate_calls, 1);
  // A FirstPassStats without callbacks must neither throw nor emit; the count stays at the one
  // event from the call before.
  first_pass_signal_line(dir.path(), sink, "debug", Seat::DevopsEngineer, true, FirstPassStats{});
  EXPECT_EQ(seen.size(), 1u);
}

// ---- plan progress ----------------------------------------------------------------

std::vector<PlanStep> steps_with(std::vector<std::pair<std::string, StepStatus>> shape) {
  std::vector<PlanStep> out;
  for (auto& [id, status] : shape) {
    PlanStep step = make_step(id);
    // The title differs from the id, so the expected texts show that steps are looked up by id but
    // listed by title.
    step.title = "Step " + id;
    step.status = status;
    out.push_back(std::move(step));
  }
  return out;
}

TEST(PlanProgress, ListsTheNextTwoUnfinishedStepsAfterTheCurrentOne) {
  using S = StepStatus;
  // Seen from B, the list takes C, passes over D because it is done, takes E and stops at two, so
  // F is left out. A and D make the 2 of 6.
  const auto steps = steps_with({{"A", S::Done}, {"B", S::Active}, {"C", S::Pending}, {"D", S::Done},
                                 {"E", S::Pending}, {"F", S::Pending}});
  EXPECT_EQ(plan_progress_recitation(steps, "B"),
            "## Plan progress (keep the whole plan in view)\n"
            "2 of 6 plan steps complete; still ahead after this step: Step C; Step E.");
  const std::string final_tail = "this is the final step — finishing it completes the plan.";
  EXPECT_EQ(plan_progress_recitation(steps, "F"),
            "## Plan progress (keep the whole plan in view)\n2 of 6 plan steps complete; " + final_tail);
  // An id that matches no step gives the same text as the last step, not an error.
  EXPECT_EQ(plan_progress_recitation(steps, "nope"),
            "## Plan progress (keep the whole plan in view)\n2 of 6 plan steps complete; " + final_tail);
  // A blocked step is neither counted as complete nor listed as ahead, so the text after A already
  // speaks of the final step; the 1 of 3 is C.
  const auto blocked_after = steps_with({{"A", S::Active}, {"B", S::Blocked}, {"C", S::Done}});
  EXPECT_EQ(plan_progress_recitation(blocked_after, "A"),
            "## Plan progress (keep the whole plan in view)\n1 of 3 plan steps complete; " + final_tail);
}

// With fewer than two steps there is no plan to keep in view, so even the heading is left out.
TEST(PlanProgress, EmptyBelowTwoSteps) {
  EXPECT_EQ(plan_progress_recitation({}, "A"), "");
  EXPECT_EQ(plan_progress_recitation(steps_with({{"A", StepStatus::Active}}), "A"), "");
}

TEST(PlanProgress, LongTitlesAreCutByCharacters) {
  auto steps = steps_with({{"A", StepStatus::Active}, {"B", StepStatus::Pending}, {"C", StepStatus::Pending}});
  std::string sixty_cjk;
  // Each of these characters takes three bytes in UTF-8, 180 in all, so a limit counted in bytes
  // would cut this title and fail the test.
  for (int i = 0; i < 60; ++i) sixty_cjk += "页";
  steps[1].title = sixty_cjk;             // exactly 60 characters: kept
  steps[2].title = std::string(61, 'x');  // 61: first 59 and "…"
  // The cut title is 60 characters long with its "…", the same as the longest title that is kept
  // whole. The full stop after it ends the sentence and is not part of the title.
  EXPECT_EQ(plan_progress_recitation(steps, "A"), "## Plan progress (keep the whole plan in view)\n"
                                                  "0 of 3 plan steps complete; still ahead after this step: " +
                                                      sixty_cjk + "; " + std::string(59, 'x') + "….");
}

}  // namespace
}  // namespace tolvar::agent::plan
