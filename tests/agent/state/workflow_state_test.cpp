/*
 * Checks the workflow state file in a project's `.tolvar` directory together with the history of
 * earlier versions beside it. Saving over an existing file first copies its bytes to a snapshot,
 * so the history lags one save behind the current record, and a rollback is just another save.
 * Reading comes in two forms: `load_workflow_state` tells a missing file from a damaged one, while
 * `read_workflow_state` gives nothing for a damaged one and logs a warning. Most cases build their
 * record with `sample` and tell saves apart by phase or note.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/state/log.hpp"
#include "agent/state/workflow_state.hpp"
#include "core/error.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Leaves `active_gate` and `base_session_id` unset, for tests to fill in. The timestamp is fixed,
// so the saved bytes can be compared exactly.
WorkflowState sample(std::string phase, std::string note = "n") {
  WorkflowState s;
  s.phase = std::move(phase);
  s.slug = "demo";
  s.requirement = "一个待办应用";
  s.last_transition_at = "2026-01-02T03:04:05Z";
  s.note = std::move(note);
  s.backend = "codex";
  s.spec_version = "TOLVAR_HOST_SPEC_V1";
  return s;
}

// Counts every regular file directly in the directory, snapshot or not, unlike
// `list_history_snapshots`.
std::size_t count_files(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

TEST(WorkflowState, FileLayoutIsExact) {
  ScratchDir dir;
  WorkflowState s = sample("docs_confirm");
  s.active_gate = "docs_confirm";
  s.note = "say \"hi\"\\";
  save_workflow_state(dir.path(), s);
  // The bytes are compared whole: an unset `base_session_id` is written as null instead of being
  // left out, the Chinese text stays unescaped, and no newline follows the last brace.
  EXPECT_EQ(read_file(dir.path() / ".tolvar/workflow-state.json"),
            "{\n"
            "  \"phase\": \"docs_confirm\",\n"
            "  \"active_gate\": \"docs_confirm\",\n"
            "  \"slug\": \"demo\",\n"
            "  \"requirement\": \"一个待办应用\",\n"
            "  \"last_transition_at\": \"2026-01-02T03:04:05Z\",\n"
            "  \"note\": \"say \\\"hi\\\"\\\\\",\n"
            "  \"backend\": \"codex\",\n"
            "  \"base_session_id\": null,\n"
            "  \"spec_version\": \"TOLVAR_HOST_SPEC_V1\"\n"
            "}");
  // The first save makes no snapshot and no history directory.
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar/history"));
  const auto back = read_workflow_state(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

TEST(WorkflowState, SecondSaveSnapshotsFirstBytes) {
  ScratchDir dir;
  save_workflow_state(dir.path(), sample("research"));
  // Must be read before the second save, which overwrites this file.
  const std::string first = read_file(dir.path() / ".tolvar/workflow-state.json");
  WorkflowState next = sample("docs");
  next.base_session_id = "thread-1";
  save_workflow_state(dir.path(), next);
  const auto ids = list_history_snapshots(dir.path());
  ASSERT_EQ(ids.size(), 1u);
  // An id is the snapshot's file name without `.json`, so the suffix has to be added back to open
  // it.
  EXPECT_EQ(read_file(dir.path() / ".tolvar/history" / (ids[0] + ".json")), first);
  const auto back = read_workflow_state(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->base_session_id, "thread-1");
}

TEST(WorkflowState, HistoryKeepsTheNewestFifty) {
  ScratchDir dir;
  const fs::path history = dir.path() / ".tolvar/history";
  // Both odd files are in place before the first save, so they are present whenever old snapshots
  // are pruned.
  write_file(history / "notes.txt", "kept");
  // Ends in `.json` but has nothing before it; a plain suffix check would list it as a snapshot
  // with an empty id.
  write_file(history / ".json", "no extension");
  // Save n snapshots the record of save n-1. After 51 saves there are 50 snapshots, holding saves
  // 1 to 50; the 52nd adds save 51 and pushes save 1 out.
  for (int i = 1; i <= 52; ++i) {
    save_workflow_state(dir.path(), sample("research", "save " + std::to_string(i)));
    if (i == 51) {
      // Still holds the first record (snapshotted by the second save).
      const auto ids = list_history_snapshots(dir.path());
      ASSERT_EQ(ids.size(), 50u);
      EXPECT_EQ(deserialize_workflow_state(read_file(history / (ids.back() + ".json"))).note, "save 1");
    }
  }
  const auto ids = list_history_snapshots(dir.path());
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(deserialize_workflow_state(read_file(history / (ids.front() + ".json"))).note, "save 51");
  EXPECT_EQ(deserialize_workflow_state(read_file(history / (ids.back() + ".json"))).note, "save 2");
  // Files that are not snapshots are neither counted, deleted nor listed.
  EXPECT_EQ(read_file(history / "notes.txt"), "kept");
  EXPECT_TRUE(fs::exists(history / ".json"));
  // 50 snapshots plus the two files that are not snapshots.
  EXPECT_EQ(count_files(history), 52u);
}

TEST(WorkflowState, RollbackRestoresASnapshotAndIsItselfUndoable) {
  ScratchDir dir;
  save_workflow_state(dir.path(), sample("research"));
  save_workflow_state(dir.path(), sample("docs"));
  save_workflow_state(dir.path(), sample("docs_confirm"));
  const auto ids = list_history_snapshots(dir.path());
  ASSERT_EQ(ids.size(), 2u);
  // Newest first: the record the current one replaced.
  const fs::path history = dir.path() / ".tolvar/history";
  EXPECT_EQ(deserialize_workflow_state(read_file(history / (ids[0] + ".json"))).phase, "docs");
  EXPECT_EQ(deserialize_workflow_state(read_file(history / (ids[1] + ".json"))).phase, "research");

  // Restoring goes through the ordinary save, so the current `docs_confirm` record is snapshotted
  // before it is replaced. That makes three snapshots and lets the rollback itself be undone.
  save_workflow_state(dir.path(), deserialize_workflow_state(read_file(history / (ids[1] + ".json"))));
  EXPECT_EQ(read_workflow_state(dir.path())->phase, "research");
  const auto after = list_history_snapshots(dir.path());
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(deserialize_workflow_state(read_file(history / (after[0] + ".json"))).phase, "docs_confirm");
}

TEST(WorkflowState, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // nullptr: reads
  };
  // Null is accepted for `base_session_id` but not for `note`, which may only be left out. A
  // repeated key is refused instead of letting the last one win.
  const Case cases[] = {
      {"minimal", R"({"phase":"docs","last_transition_at":"t","spec_version":"v"})", nullptr},
      {"extra key", R"({"phase":"docs","zzz":[1,{"a":2}],"last_transition_at":"t","spec_version":"v"})", nullptr},
      {"null session", R"({"phase":"docs","last_transition_at":"t","spec_version":"v","base_session_id":null})",
       nullptr},
      {"no spec_version", R"({"phase":"docs","last_transition_at":"t"})", "missing field `spec_version`"},
      {"duplicate", R"({"phase":"docs","phase":"spec","last_transition_at":"t","spec_version":"v"})",
       "duplicate field `phase`"},
      {"null note", R"({"phase":"docs","note":null,"last_transition_at":"t","spec_version":"v"})", "invalid type"},
      {"trailing", R"({"phase":"docs","last_transition_at":"t","spec_version":"v"} x)", "trailing characters"},
      {"empty", "", "EOF while parsing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The accepted texts all carry the same phase and no note, backend or session, so one set of
    // checks serves them and also shows what absent fields read as.
    if (!c.error) {
      const WorkflowState s = deserialize_workflow_state(c.text);
      EXPECT_EQ(s.phase, "docs");
      EXPECT_EQ(s.note, "");
      EXPECT_EQ(s.backend, "");
      EXPECT_EQ(s.base_session_id, std::nullopt);
      continue;
    }
    try {
      deserialize_workflow_state(c.text);
      // Reached only if nothing was thrown. It records the failure without leaving the test, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const json::JsonError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// `WorkflowState` has no place for a key it does not know, so reading tolerates the key and the
// next save writes the file without it.
TEST(WorkflowState, UnknownKeyIsGoneAfterTheNextSave) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvar/workflow-state.json",
             R"({"phase":"docs","colour":"red","last_transition_at":"t","spec_version":"v"})");
  auto s = read_workflow_state(dir.path());
  ASSERT_TRUE(s);
  save_workflow_state(dir.path(), *s);
  EXPECT_EQ(read_file(dir.path() / ".tolvar/workflow-state.json").find("colour"), std::string::npos);
}

TEST(WorkflowState, DamagedFileIsAnErrorForLoadAndNoneForRead) {
  ScratchDir dir;
  const fs::path file = dir.path() / ".tolvar/workflow-state.json";
  write_file(file, R"({"phase":"docs","note":null,"last_transition_at":"t","spec_version":"v"})");
  const StateLoad loaded = load_workflow_state(dir.path());
  // The load result has three outcomes: a state, a `StateLoadError`, or `std::monostate` when
  // there is no file.
  const auto* err = std::get_if<StateLoadError>(&loaded);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->path, file);
  EXPECT_TRUE(err->error.starts_with("parse error: invalid type: null")) << err->error;

  std::vector<std::string> warnings;
  // Flattens each warning to target, message and the names of its first two fields. Field values
  // are left out because the path changes with the scratch directory.
  const auto previous = set_warning_sink([&](std::string_view target, std::string_view message, const LogFields& f) {
    warnings.push_back(std::string(target) + "|" + std::string(message) + "|" + f.at(0).first + "|" + f.at(1).first);
  });
  EXPECT_FALSE(read_workflow_state(dir.path()));
  // Put back before the next assertion: a failing ASSERT returns at once and would leave a sink
  // installed that refers to the destroyed `warnings`.
  set_warning_sink(previous);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "tolvar_agent::state|workflow-state.json is corrupt; treating as no run started|path|error");

  // An empty file is damage, not the same as having no file.
  write_file(file, "");
  const StateLoad empty = load_workflow_state(dir.path());
  ASSERT_TRUE(std::holds_alternative<StateLoadError>(empty));
  EXPECT_TRUE(std::get<StateLoadError>(empty).error.starts_with("parse error: "));

  // These bytes are not valid UTF-8, which is reported as a read error, before any JSON parsing.
  write_file(file, "\xff\xfe");
  const StateLoad bad = load_workflow_state(dir.path());
  ASSERT_TRUE(std::holds_alternative<StateLoadError>(bad));
  EXPECT_TRUE(std::get<StateLoadError>(bad).error.starts_with("read error: "));

  fs::remove(file);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(load_workflow_state(dir.path())));
}

TEST(WorkflowState, DamagedFileIsStillSnapshotted) {
  ScratchDir dir;
  // The snapshot is a copy of the bytes, so a file that cannot be parsed is still preserved before
  // being overwritten.
  write_file(dir.path() / ".tolvar/workflow-state.json", "{not json");
  save_workflow_state(dir.path(), sample("research"));
  const auto ids = list_history_snapshots(dir.path());
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(read_file(dir.path() / ".tolvar/history" / (ids[0] + ".json")), "{not json");
}

TEST(WorkflowState, SaveFailsWhenTolvarIsAFile) {
  ScratchDir dir;
  write_file(dir.path() / ".tolvar", "in the way");
  EXPECT_THROW(save_workflow_state(dir.path(), sample("docs")), tolvar::Error);
  EXPECT_EQ(read_file(dir.path() / ".tolvar"), "in the way");
}


}  // namespace
}  // namespace tolvar::agent::state
