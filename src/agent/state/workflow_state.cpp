/*
 * Loads and saves the workflow state of a project as JSON, keeping earlier versions as files in a
 * history directory. A load has three outcomes: no file, an error with its path, or a state; the
 * optional-returning reader folds the first two together and logs the error. A save completes the
 * record from the previous file, copies that file into the history, and only then overwrites it.
 * The history listing gives the ids of those copies.
 */
#include "agent/state/workflow_state.hpp"

#include <algorithm>
#include <system_error>

#include "agent/state/fs_util.hpp"
#include "agent/state/log.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

// Entries of `dir` whose extension is exactly ".json" (".json" alone has none).
std::vector<fs::path> json_entries(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() == ".json") out.push_back(p);
  }
  return out;
}

// Copies the previous text as it stands without parsing it, so a file with broken JSON is kept
// too. With no previous file it returns before creating the history directory.
void snapshot_previous(const fs::path& root) {
  const auto previous = read_text_or_none(workflow_state_path(root));
  // A previous file that is not UTF-8 cannot be read as text: no snapshot.
  if (!previous) return;
  const fs::path dir = history_dir(root);
  std::error_code ec;
  fs::create_directories(dir, ec);
  try {
    write_atomic(dir / (timefmt::file_stamp(timefmt::Clock::now()) + ".json"), *previous);
  } catch (const std::exception&) {
    // A snapshot is a convenience; the save goes on without it.
  }
  std::vector<fs::path> entries = json_entries(dir);
  if (entries.size() <= kHistoryKeep) return;
  // Directory order is unspecified, so the sort decides which entries go: the lowest names are
  // removed first.
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  // With two entries more than kHistoryKeep, `i` takes 0 and 1 and the rest stay. Adding on the
  // left avoids an unsigned subtraction that could wrap. A failed removal is ignored, and the next
  // save that takes a snapshot tries again.
  for (std::size_t i = 0; i + kHistoryKeep < entries.size(); ++i) fs::remove(entries[i], ec);
}

}  // namespace

fs::path workflow_state_path(const fs::path& root) { return root / ".tolvar" / "workflow-state.json"; }

fs::path history_dir(const fs::path& root) { return root / ".tolvar" / "history"; }

WorkflowState deserialize_workflow_state(std::string_view text) { return json::read_document<WorkflowState>(text); }

std::string serialize_workflow_state(const WorkflowState& state) { return json::write_pretty(state); }

// Only JsonError becomes a parse error here; other exceptions pass through to the caller.
StateLoad load_workflow_state(const fs::path& root) {
  const fs::path path = workflow_state_path(root);
  TextRead read = read_text_file(path);
  switch (read.status) {
    case TextRead::Status::Missing:
      return std::monostate{};
    case TextRead::Status::Failed:
      return StateLoadError{path, "read error: " + read.error};
    case TextRead::Status::Ok:
      break;
  }
  try {
    return deserialize_workflow_state(read.text);
  } catch (const json::JsonError& e) {
    return StateLoadError{path, std::string("parse error: ") + e.what()};
  }
}

std::optional<WorkflowState> read_workflow_state(const fs::path& root) {
  StateLoad loaded = load_workflow_state(root);
  if (auto* state = std::get_if<WorkflowState>(&loaded)) return std::move(*state);
  if (const auto* err = std::get_if<StateLoadError>(&loaded))
    log_warning("tolvar_agent::state", "workflow-state.json is corrupt; treating as no run started",
                {{"path", err->path.string()}, {"error", err->error}});
  return std::nullopt;
}

void save_workflow_state(const fs::path& root, const WorkflowState& given) {
  // The run's tier is decided once, when it starts or is continued; the
  // records of its phases carry it on without each writer knowing it.
  WorkflowState state = given;
  // A mode set by the caller wins. Otherwise it is taken from the file on disk, so this read must
  // come before the write below; if that file is missing or unusable, the mode stays unset.
  if (!state.mode) {
    if (const std::optional<WorkflowState> previous = read_workflow_state(root)) state.mode = previous->mode;
  }
  // Must run before the write, while the file still holds the previous state.
  snapshot_previous(root);
  const fs::path dir = root / ".tolvar";
  std::error_code ec;
  fs::create_directories(dir, ec);
  // A directory that already exists sets no error, so this throws only when the directory cannot
  // be made.
  if (ec) throw Error(fmt::format("create {}: {}", dir.string(), ec.message()));
  write_atomic(workflow_state_path(root), serialize_workflow_state(state));
}

std::vector<std::string> list_history_snapshots(const fs::path& root) {
  std::vector<std::string> ids;
  for (const fs::path& p : json_entries(history_dir(root))) {
    std::string id = p.stem().native();
    // Names that are not valid UTF-8 are left out of the list, though they still count towards the
    // limit when old snapshots are removed.
    if (text::is_valid_utf8(id)) ids.push_back(std::move(id));
  }
  // Sorted and then reversed, the ids run from the highest name to the lowest.
  std::sort(ids.begin(), ids.end());
  std::reverse(ids.begin(), ids.end());
  return ids;
}

}  // namespace tolvar::agent::state
