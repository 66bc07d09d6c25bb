/*
 * These tests pin how a plan is stored in `.tolvar/plan.json`: the exact bytes written, what the
 * reader accepts, and what readers see while saves are running. Most go through `save_plan` and
 * `load_plan` on a fresh temporary folder. The reader's rules are tested on text alone through
 * `parse_plan_text`, with `render_plan` showing what a later save would keep. `golden_plan` and
 * the fixture `plan-golden.json` describe the same plan, so a change to either one, or to the
 * layout, must be made in both. The last two tests save from several threads and then from two
 * processes while another reader keeps loading.
 */
#include "agent/plan/plan_file.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "plan_test_support.hpp"

namespace tolvar::agent::plan {
namespace {

using testing::TempDir;
using testing::read_bytes;
using testing::write_bytes;

// The plan the golden file holds, built by hand.
Plan golden_plan() {
  // The three steps carry different seats, statuses and dependency lists, so the golden file shows
  // how each of those is spelled. `open_questions` stays unset, which puts an empty list in the
  // golden file next to the filled `risks`.
  Plan plan;
  PlanStep contract;
  contract.id = "contract";
  contract.title = "定义接口契约";
  contract.seat = Seat::Architect;
  contract.kind = StepKind::Build;
  contract.acceptance = AcceptanceSpec::Contract;
  contract.evidence = {FileContains{"output/todo-architecture.md", "API"}};
  contract.status = StepStatus::Done;

  PlanStep ui;
  ui.id = "ui";
  // One title holds a tab, quotes, a backslash, a slash and the control character 1. Each must
  // come out of the writer as the golden file spells it and be read back to the same character.
  ui.title = "Tab\there \"quoted\" back\\slash a/b \x01";
  ui.seat = Seat::FrontendEngineer;
  ui.kind = StepKind::Build;
  ui.depends_on = {"contract"};
  ui.acceptance = AcceptanceSpec::DesignTokensPresent;
  // Optional fields appear both ways: `TestPasses` without and with a name, `RouteResponds`
  // without and with a status. `Malformed` is here because it too must survive a save and a load
  // as an equal value, with its message intact.
  ui.evidence = {SourcePresent{},
                 BuildClean{},
                 ContractMatches{},
                 FileExists{"src/App.tsx"},
                 TestPasses{},
                 TestPasses{"login"},
                 RouteResponds{"GET", "/api/todos", std::nullopt},
                 RouteResponds{"POST", "/api/login", 201},
                 Malformed{"file-exists: missing a non-empty `path`"}};
  ui.status = StepStatus::Active;

  PlanStep review;
  review.id = "review";
  review.title = "Review";
  review.seat = Seat::QaEngineer;
  review.kind = StepKind::Review;
  // The order differs from plan order on purpose of the comparison: the list must come back as
  // written, not sorted by where the steps stand in the plan.
  review.depends_on = {"ui", "contract"};
  review.acceptance = AcceptanceSpec::ReviewClean;
  review.status = StepStatus::Blocked;

  plan.steps = {contract, ui, review};
  plan.risks = {"scope creep"};
  return plan;
}

TEST(PlanFile, SavesTheExactLayoutAndReadsItBack) {
  TempDir dir;
  const std::string golden = read_bytes(testing::fixture("plan-golden.json"));
  // `read_bytes` gives an empty string when the file cannot be opened, so this stops the test at a
  // missing fixture rather than at a confusing byte difference below.
  ASSERT_FALSE(golden.empty());

  // The folder is fresh, so the save has to create `.tolvar` itself. The returned path is that of
  // the final file, not of any temporary one.
  const std::filesystem::path written = save_plan(dir.path(), golden_plan());
  EXPECT_EQ(written, dir.path() / ".tolvar" / "plan.json");
  EXPECT_EQ(read_bytes(written), golden);

  const std::optional<Plan> loaded = load_plan(dir.path());
  ASSERT_TRUE(loaded.has_value());
  // Comparing whole values catches a field that the writer puts out but the reader drops, which
  // the byte comparison above cannot show.
  EXPECT_EQ(*loaded, golden_plan());
}

TEST(PlanFile, GoldenFileLoadsAndSavesByteForByte) {
  TempDir dir;
  const std::string golden = read_bytes(testing::fixture("plan-golden.json"));
  // The bytes are put in place without `save_plan`, so the load depends on the fixture alone.
  // `write_bytes` makes the `.tolvar` folder on the way.
  write_bytes(dir.path() / ".tolvar" / "plan.json", golden);
  const std::optional<Plan> loaded = load_plan(dir.path());
  ASSERT_TRUE(loaded.has_value());
  save_plan(dir.path(), *loaded);
  EXPECT_EQ(read_bytes(dir.path() / ".tolvar" / "plan.json"), golden);
  // A second save of the same plan gives the same bytes.
  save_plan(dir.path(), *loaded);
  EXPECT_EQ(read_bytes(dir.path() / ".tolvar" / "plan.json"), golden);
}

TEST(PlanFile, EmptyPlanCreatesTheFolderAndWritesEveryKey) {
  TempDir dir;
  save_plan(dir.path(), Plan{});
  // All three keys are written even when their lists are empty. The text is indented by two
  // spaces, keeps an empty list on one line and ends at the closing brace with no newline.
  EXPECT_EQ(read_bytes(dir.path() / ".tolvar" / "plan.json"),
            "{\n  \"steps\": [],\n  \"risks\": [],\n  \"open_questions\": []\n}");
}

TEST(PlanFile, FailedSaveIsReportedAndLeavesWhatWasThere) {
  TempDir dir;
  // The rename cannot replace a non-empty folder standing where the file goes.
  const std::filesystem::path blocker = dir.path() / ".tolvar" / "plan.json";
  // Writing `keep.txt` below `plan.json` creates `plan.json` as a folder, because `write_bytes`
  // makes the parent folders of its target.
  write_bytes(blocker / "keep.txt", "kept");
  EXPECT_THROW(save_plan(dir.path(), golden_plan()), Error);
  EXPECT_EQ(read_bytes(blocker / "keep.txt"), "kept");
  // The listing must hold only the blocking folder. A failed save that left a temporary file in
  // `.tolvar` would add a second name and fail here.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / ".tolvar"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"plan.json"});

  // `.tolvar` itself cannot be made when a file has its name.
  TempDir other;
  // The parent here is the temporary folder itself, so `.tolvar` becomes a regular file and the
  // save fails before it has a place to write.
  write_bytes(other.path() / ".tolvar", "not a folder");
  EXPECT_THROW(save_plan(other.path(), Plan{}), Error);
  EXPECT_EQ(read_bytes(other.path() / ".tolvar"), "not a folder");
}

// Having no plan is a normal state for the loader: each of the three stages must return an empty
// optional, not throw. The stages build on each other, from no folder, to an empty folder, to a
// folder standing under the file's name.
TEST(PlanFile, MissingFolderOrFileGivesNoPlan) {
  TempDir dir;
  EXPECT_FALSE(load_plan(dir.path()).has_value());
  std::filesystem::create_directories(dir.path() / ".tolvar");
  EXPECT_FALSE(load_plan(dir.path()).has_value());
  std::filesystem::create_directories(dir.path() / ".tolvar" / "plan.json");  // a folder, not a file
  EXPECT_FALSE(load_plan(dir.path()).has_value());
}

// A step with every required key; `extra` goes inside the step object.
std::string file_with_step(const std::string& extra, const std::string& status = "\"pending\"") {
  // Both arguments are pasted in as raw JSON. `status` must bring its own quotes, and `extra` must
  // start with a comma because it follows the status value: `,"id":"b"` gives a step whose `id`
  // occurs twice. The closing text ends the step, the list and the outer object.
  return R"({"steps":[{"id":"a","title":"A","seat":"frontend-engineer","kind":"build","acceptance":"source-present","status":)" +
         status + extra + "}]}";
}

// `entry` is raw JSON as well and need not be an object, which lets a case pass the bare string
// `"build-clean"` as an evidence entry.
std::string file_with_evidence(const std::string& entry) {
  return file_with_step(R"(,"evidence":[)" + entry + "]");
}

struct ReadCase {
  const char* name;
  std::string text;
  // True when `parse_plan_text` must return a plan. There is no partial result: one bad step or
  // evidence entry makes the whole text unreadable.
  bool readable;
};

TEST(PlanFile, ReaderAcceptsAndRefusesAsAWhole) {
  // Some rows mark fine borders. The broken UTF-8 byte sits under the unknown key `note`, so even
  // ignored values must be valid text. A repeated `path` is refused for `file-exists`, which uses
  // it, but accepted for `build-clean`, which does not. A route status may be null or left out,
  // yet `200.0` and `2e2` are refused although both equal 200 as numbers. Names must match
  // exactly: `Done`, `pm` and `design-tokens` are all refused.
  const std::vector<ReadCase> cases = {
      {"minimal step", file_with_step(""), true},
      {"invalid json", "{\"steps\": [", false},
      {"empty text", "", false},
      {"no steps key", R"({"risks":[]})", false},
      {"white space around", " \r\n\t" + file_with_step("") + " \n", true},
      {"text after object", file_with_step("") + " x", false},
      {"byte-order mark", "\xEF\xBB\xBF" + file_with_step(""), false},
      {"invalid utf-8 in a title", file_with_step(R"(,"note":"caf)" "\xC3" R"(")"), false},
      {"missing status", R"({"steps":[{"id":"a","title":"A","seat":"qa-engineer","kind":"build","acceptance":"contract"}]})", false},
      {"missing id", R"({"steps":[{"title":"A","seat":"qa-engineer","kind":"build","acceptance":"contract","status":"done"}]})", false},
      {"missing acceptance", R"({"steps":[{"id":"a","title":"A","seat":"qa-engineer","kind":"build","status":"done"}]})", false},
      {"one bad step among good ones",
       R"({"steps":[{"id":"a","title":"A","seat":"qa-engineer","kind":"build","acceptance":"contract","status":"done"},)"
       R"({"id":"b","title":"B","seat":"qa-engineer","kind":"build","acceptance":"contract"}]})",
       false},
      {"seat alias", R"({"steps":[{"id":"a","title":"A","seat":"pm","kind":"build","acceptance":"contract","status":"done"}]})", false},
      {"status in other case", file_with_step("", "\"Done\""), false},
      {"short acceptance name", R"({"steps":[{"id":"a","title":"A","seat":"architect","kind":"build","acceptance":"design-tokens","status":"done"}]})", false},
      {"duplicate id", file_with_step(R"(,"id":"b")"), false},
      {"unknown key kept out", file_with_step(R"(,"note":{"by":"hand","n":[1,2]})"), true},
      {"null risks", R"({"steps":[],"risks":null})", false},
      {"null depends_on", file_with_step(R"(,"depends_on":null)"), false},
      {"evidence kind last", file_with_evidence(R"({"path":"a.txt","kind":"file-exists"})"), true},
      {"evidence path an object, kind last", file_with_evidence(R"({"path":{"a":1,"b":[2]},"kind":"file-exists"})"), false},
      {"evidence path unclosed, kind last", file_with_evidence(R"({"path":{"a":1,"kind":"file-exists"})"), false},
      {"evidence kind source", file_with_evidence(R"({"kind":"source"})"), false},
      {"evidence kind contains", file_with_evidence(R"({"kind":"contains","path":"a","needle":"b"})"), false},
      {"evidence without kind", file_with_evidence(R"({"path":"a"})"), false},
      {"evidence kind twice", file_with_evidence(R"({"kind":"build-clean","kind":"build-clean"})"), false},
      {"evidence path twice", file_with_evidence(R"({"kind":"file-exists","path":"a","path":"b"})"), false},
      {"unused key twice in a field-less kind", file_with_evidence(R"({"kind":"build-clean","path":"a","path":"b"})"), true},
      {"file-exists without path", file_with_evidence(R"({"kind":"file-exists"})"), false},
      {"file-exists with null path", file_with_evidence(R"({"kind":"file-exists","path":null})"), false},
      {"route status null", file_with_evidence(R"({"kind":"route-responds","method":"GET","path":"/","status":null})"), true},
      {"route status out of range", file_with_evidence(R"({"kind":"route-responds","method":"GET","path":"/","status":70000})"), false},
      {"route status as string", file_with_evidence(R"({"kind":"route-responds","method":"GET","path":"/","status":"200"})"), false},
      {"route status with fraction", file_with_evidence(R"({"kind":"route-responds","method":"GET","path":"/","status":200.0})"), false},
      {"route status with exponent", file_with_evidence(R"({"kind":"route-responds","method":"GET","path":"/","status":2e2})"), false},
      {"route status negative", file_with_evidence(R"({"kind":"route-responds","method":"GET","path":"/","status":-1})"), false},
      {"route without method", file_with_evidence(R"({"kind":"route-responds","path":"/"})"), false},
      {"evidence as string", file_with_evidence(R"("build-clean")"), false},
  };
  for (const ReadCase& c : cases) {
    // A failed expectation does not end the loop, so one run reports every wrong row, each with
    // its name and full input.
    EXPECT_EQ(parse_plan_text(c.text).has_value(), c.readable) << c.name << ": " << c.text;
  }
}

// Fields held until the kind is known are read from their text as written:
// spaces around them and escapes inside change nothing.
TEST(PlanFile, EvidenceFieldsBeforeTheKindReadAsWritten) {
  const std::optional<Plan> plan = parse_plan_text(file_with_evidence(
      R"({"path" :  "src/a\u002etxt" , "needle":"x\"y","kind":"file-contains"})"));
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->steps.size(), 1u);
  ASSERT_EQ(plan->steps[0].evidence.size(), 1u);
  // `std::get_if` returns null when the variant holds another type, so the check below must stay
  // an `ASSERT` ahead of the two dereferences.
  const auto* contains = std::get_if<FileContains>(&plan->steps[0].evidence[0]);
  ASSERT_NE(contains, nullptr);
  EXPECT_EQ(contains->path, "src/a.txt");
  EXPECT_EQ(contains->needle, "x\"y");
}

TEST(PlanFile, DefaultsAndDroppedValuesAfterASave) {
  // The input mixes absent optional fields with two things the model has no place for: the step's
  // `note` key and a `path` on `build-clean`.
  const std::optional<Plan> plan = parse_plan_text(file_with_step(
      R"(,"note":"by hand","evidence":[{"kind":"test-passes"},{"kind":"route-responds","method":"GET","path":"/x"},)"
      R"({"kind":"build-clean","path":"ignored"}])"));
  ASSERT_TRUE(plan.has_value());
  ASSERT_EQ(plan->steps.size(), 1u);
  const PlanStep& step = plan->steps[0];
  EXPECT_TRUE(step.depends_on.empty());
  EXPECT_TRUE(plan->risks.empty());
  EXPECT_TRUE(plan->open_questions.empty());
  ASSERT_EQ(step.evidence.size(), 3u);
  // The expected values are wrapped in `EvidenceContract` so that both the type held and its
  // fields are compared. A missing `name` and a missing `status` read as empty optionals.
  EXPECT_EQ(step.evidence[0], EvidenceContract(TestPasses{}));
  EXPECT_EQ(step.evidence[1], EvidenceContract(RouteResponds{"GET", "/x", std::nullopt}));
  EXPECT_EQ(step.evidence[2], EvidenceContract(BuildClean{}));

  // Ignored input never reaches the `Plan`, so it is lost at the next save: a note added by hand
  // does not survive. Empty optionals are written as an explicit `null`, and `build-clean` is
  // written with its `kind` alone.
  const std::string saved = render_plan(*plan);
  EXPECT_EQ(saved.find("note"), std::string::npos);
  EXPECT_EQ(saved.find("ignored"), std::string::npos);
  EXPECT_NE(saved.find("\"kind\": \"test-passes\",\n          \"name\": null"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"path\": \"/x\",\n          \"status\": null"), std::string::npos) << saved;
  EXPECT_NE(saved.find("{\n          \"kind\": \"build-clean\"\n        }"), std::string::npos) << saved;
}

TEST(PlanFile, StepWithoutEvidenceKeyLoadsOldPlans) {
  const std::optional<Plan> plan = parse_plan_text(file_with_step(""));
  ASSERT_TRUE(plan.has_value());
  // A missing `evidence` key means an empty list, unlike a missing `id`, `status` or `acceptance`,
  // which makes the text unreadable.
  EXPECT_TRUE(plan->steps[0].evidence.empty());
}

// Saves from many threads at once: every save is whole, and the file always
// holds one of the saved plans.
TEST(PlanFile, ConcurrentSavesInOneProcessNeverTear) {
  TempDir dir;
  std::vector<Plan> plans;
  // Step ids carry the plan's number, from `p0-0` to `p3-199`, so a file stitched together from
  // two saves equals none of the four plans.
  for (int p = 0; p < 4; ++p) {
    Plan plan;
    for (int i = 0; i < 200; ++i) plan.steps.push_back(testing::make_step("p" + std::to_string(p) + "-" + std::to_string(i)));
    plans.push_back(std::move(plan));
  }
  // The first plan must be on disk before the reader starts, because the reader counts a missing
  // plan as bad.
  save_plan(dir.path(), plans[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const std::optional<Plan> loaded = load_plan(dir.path());
      // Both a failed load and a plan matching none of the four count, so a save may expose
      // neither a gap nor a half-written file. The threads only read `plans`, which therefore
      // needs no lock.
      if (!loaded || std::find(plans.begin(), plans.end(), *loaded) == plans.end()) ++bad;
    }
  });
  std::vector<std::thread> writers;
  for (int p = 0; p < 4; ++p)
    writers.emplace_back([&, p] {
      // `p` is captured by value because the loop variable changes while the threads run. Together
      // the writers make 100 saves to the same path.
      for (int n = 0; n < 25; ++n) save_plan(dir.path(), plans[p]);
    });
  // The writers are joined before `stop` is set, so the reader stays active through all saves. It
  // is joined in turn before `bad` is checked.
  for (std::thread& t : writers) t.join();
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  // Nothing is left beside the plan.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / ".tolvar"))
    names.push_back(entry.path().filename().string());
  // Every temporary file must have been renamed or removed by now, including when several saves
  // overlapped.
  EXPECT_EQ(names, std::vector<std::string>{"plan.json"});
}

// Two processes saving different plans: the last rename wins, and a reader
// never sees a mix of the two.
TEST(PlanFile, SavesFromTwoProcessesNeverTear) {
  TempDir dir;
  std::vector<Plan> plans(2);
  // The ids run from `a0` to `a299` in one plan and from `b0` to `b299` in the other, so a mix
  // matches neither.
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 300; ++i) plans[p].steps.push_back(testing::make_step(std::string(1, 'a' + p) + std::to_string(i)));
  save_plan(dir.path(), plans[0]);

  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child works on its own copy of the test's state. It catches everything, so no exception
    // can unwind into the test runner, and leaves through `_exit`, which runs no destructors or
    // exit handlers. Cleaning up `dir` thus stays with the parent, and the child's result travels
    // only in its exit status.
    if (pid == 0) {
      int status = 0;
      try {
        for (int n = 0; n < 40; ++n) save_plan(dir.path(), plans[p]);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  int bad = 0;
  // -1 marks a child that has not been collected yet. Real exit statuses are never negative, so
  // the two cannot be confused.
  std::vector<int> exit_status(children.size(), -1);
  std::size_t finished = 0;
  while (finished < children.size()) {
    const std::optional<Plan> loaded = load_plan(dir.path());
    // The parent is the reader here and loads once per round while it waits, so every load falls
    // between the first fork and the collection of the last child.
    if (!loaded || (*loaded != plans[0] && *loaded != plans[1])) ++bad;
    for (std::size_t c = 0; c < children.size(); ++c) {
      int st = 0;
      // With `WNOHANG`, `waitpid` returns 0 at once while the child still runs, which keeps the
      // loop loading. The -1 check comes first so that a collected child is not waited for again.
      if (exit_status[c] == -1 && ::waitpid(children[c], &st, WNOHANG) == children[c]) {
        // A child ended by a signal has no exit status. It is recorded as 128, which makes the
        // comparison with zeros below fail.
        exit_status[c] = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
        ++finished;
      }
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(exit_status, std::vector<int>(children.size(), 0));
  const std::optional<Plan> last = load_plan(dir.path());
  ASSERT_TRUE(last.has_value());
  // Which process renames last is up to the scheduler, so either plan is right, but it must be a
  // complete one.
  EXPECT_TRUE(*last == plans[0] || *last == plans[1]);
}

}  // namespace
}  // namespace tolvar::agent::plan
