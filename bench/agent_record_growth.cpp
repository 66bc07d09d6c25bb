// Growth of the readers of what an adopted or cloned project carries in
// `.tolvar`: the adoption record, the lesson and pitfall stores with the
// surfaced-records files, the run's workflow state and the plan. Each shape
// is one adversarial file: one delimiter repeated, one long string, deep or
// unclosed nesting, many records. Readers that take a project root get the
// bytes written to their file first.

#include <benchmark/benchmark.h>

#include <vector>

#include "agent/adopt/adopt_record.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/plan/plan_file.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/json/reader.hpp"
#include "growth.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace adopt = tolvar::agent::adopt;
namespace learning = tolvar::agent::learning;
namespace plan = tolvar::agent::plan;
namespace state = tolvar::agent::state;
using tolvar::bench_growth::repeated;
using tolvar::test_support::TempDir;
using tolvar::test_support::write_file;
using tolvar::bench_growth::Shape;

// Made on first use and shared by all readers that take a project root; each of them writes its
// own file below it.
const TempDir& project() {
  static const TempDir folder;
  return folder;
}

// Stops inside the open notes array. A shape adds the elements and, unless it is meant to stay
// unclosed, the closing brackets.
const std::string kAdoptHead =
    R"({"mode":"brownfield","adopted_at":"2026-01-02T03:04:05Z","stack":"node","commands":[],)"
    R"("api_endpoints":0,"indexed_files":0,"indexed_chunks":0,"artifacts":[],"notes":[)";

void load_adopt(const std::string& bytes) {
  write_file(project().path() / adopt::kAdoptRecordPath, bytes);
  benchmark::DoNotOptimize(adopt::load_adopt_report(project().path()));
}

// One complete record with its newline, so repeating it gives a store of one JSON object per line,
// all with the same content.
const std::string kPitfallLine =
    R"({"kind":"dev_error","domain":"type","title":"T","body":"B","fix":"F","root_cause":"R","keywords":["k"],)"
    R"("source_requirement":"","first_seen":"2026-01-01T00:00:00Z","occurrences":2,)"
    R"("efficacy":{"injected":1,"occ_at_injection":1,"recurred_after_warning":false}})"
    "\n";

// The empty root is there to get a path that callers can join to project().path(). It has to be
// relative, since joining an absolute path would drop the project folder.
std::filesystem::path store_file(std::string_view store) {
  return learning::lesson_store_dir("") / store;
}

// The pitfall store as the report and the overlay read it: counted, sorted, shown.
void read_pitfalls(const std::string& bytes) {
  // Both calls below read this one file, so a shape's cost is their sum and the one that grows
  // faster shows through.
  write_file(project().path() / store_file(learning::kDevErrorsStore), bytes);
  benchmark::DoNotOptimize(learning::load_lessons_overview(project().path()));
  benchmark::DoNotOptimize(learning::render_pitfalls(project().path()));
}

void read_tuples(const std::string& bytes) {
  write_file(project().path() / store_file("surfaced.json"), bytes);
  // The 2 is the number of strings in a tuple and matches the ["a","b"] pairs that the shape
  // generates.
  benchmark::DoNotOptimize(learning::read_text_tuples(project().path() / store_file("surfaced.json"), 2));
}

// Unclosed nesting is not valid JSON, so a JsonError is an expected end here: what counts is the
// work done up to the refusal. Any other exception still escapes.
void read_state(const std::string& bytes) {
  try {
    benchmark::DoNotOptimize(state::deserialize_workflow_state(bytes));
  } catch (const tolvar::json::JsonError&) {
  }
}

// Stops inside the open requirement string. The shape goes on with escaped quotes, which do not
// end the string, and closes it with a real one.
const std::string kStateHead = R"({"phase":"design","last_transition_at":"t","spec_version":"v","requirement":")";

// Steps that each depend on the one before.
std::string chained_plan(std::size_t size) {
  // The size is checked before each step, so the text may pass it by one step plus the closing
  // brackets. The head is already 10 bytes long, so a size of 10 or less gives an empty step list.
  std::string doc = R"({"steps":[)";
  for (std::size_t i = 0; doc.size() < size; ++i) {
    if (i > 0) doc += ',';
    doc += R"({"id":"s)" + std::to_string(i) + R"(","title":"t","seat":"backend-engineer","kind":"build","depends_on":[)";
    // Step 0 depends on nothing, step 1 on s0, step 2 on s1, so the dependency chain is as long as
    // the plan.
    if (i > 0) doc += "\"s" + std::to_string(i - 1) + '"';
    doc += R"(],"acceptance":"build-test","evidence":[{"kind":"file-exists","path":"a"}],"status":"pending"})";
  }
  return doc + "]}";
}

// Stops after a comma inside the first evidence object, so whatever a shape appends must begin
// with a key.
const std::string kEvidenceHead =
    R"({"steps":[{"id":"a","title":"t","seat":"qa-engineer","kind":"build","acceptance":"build-test","status":"done","evidence":[{"kind":"file-exists",)";

// An evidence field whose value is one object of distinct keys.
std::string evidence_of_one_wide_value(std::size_t size) {
  // The keys k0, k1, k2 and so on never repeat, unlike in the shape that repeats one key, so a
  // reader that compares each key with the earlier ones has the most to do.
  std::string doc = kEvidenceHead + R"("path":{)";
  for (std::size_t i = 0; doc.size() < size; ++i) doc += "\"k" + std::to_string(i) + "\":0,";
  // The z entry takes up the last comma and keeps the text valid JSON. The brackets then close the
  // path object, the evidence object and its array, the step, the step list and the document.
  return doc + R"("z":0}}]}]})";
}

// There is no catch here, unlike in read_state, so an exception from the parser would pass on to
// run_growth.
void read_plan(const std::string& bytes) { benchmark::DoNotOptimize(plan::parse_plan_text(bytes)); }

}  // namespace

// The program has its own main instead of the benchmark library's, and the result of run_growth
// becomes the exit status.
int main() {
  // Each entry is a label, a function that makes the input for a size, and the reader to run on
  // it. Where a separator is repeated, the tail adds one last element so that no comma is left
  // dangling; the unclosed shapes end in mid-structure on purpose.
  const std::vector<Shape> shapes = {
      {"adopt record, empty notes repeated", [](std::size_t n) { return kAdoptHead + repeated(R"("",)", n) + R"(""]})"; },
       load_adopt},
      {"adopt record, one long escaped note",
       [](std::size_t n) { return kAdoptHead + '"' + repeated(R"(\u00e9\n)", n) + R"("]})"; }, load_adopt},
      {"adopt record, unclosed nesting", [](std::size_t n) { return kAdoptHead + repeated("[", n); }, load_adopt},
      {"pitfall store, many pitfalls", [](std::size_t n) { return repeated(kPitfallLine, n); }, read_pitfalls},
      {"pitfall store, one unclosed line",
       [](std::size_t n) { return R"({"kind":"dev_error","title":")" + repeated("x", n); }, read_pitfalls},
      {"pitfall store, blank CRLF lines", [](std::size_t n) { return repeated(" \r\n", n); }, read_pitfalls},
      {"surfaced records, many pairs", [](std::size_t n) { return "[" + repeated(R"(["a","b"],)", n) + R"(["a","b"]])"; },
       read_tuples},
      {"workflow state, one long string", [](std::size_t n) { return kStateHead + repeated(R"(\"x)", n) + R"("})"; },
       read_state},
      {"workflow state, unclosed nesting", [](std::size_t n) { return R"({"note":)" + repeated("[", n); }, read_state},
      {"plan, chained steps", chained_plan, read_plan},
      {"plan evidence, one key repeated", [](std::size_t n) { return kEvidenceHead + repeated(R"("path":"a",)", n) + R"("x":0}]}]})"; },
       read_plan},
      {"plan evidence, one wide object", evidence_of_one_wide_value, read_plan},
      {"plan evidence, deep value", [](std::size_t n) { return kEvidenceHead + R"("detail":)" + repeated("[", n); },
       read_plan},
  };
  return tolvar::bench_growth::run_growth(shapes);
}
