// The run's recorded state, `.tolvar/workflow-state.json`, which a cloned
// repository may carry. The bytes are the file, read by the loader every
// command uses: it is missing, refused with a message, or a record; a record
// written in its stored form reads back to the same record and form.

#include <cstdlib>
#include <variant>

#include "agent/state/workflow_state.hpp"
#include "core/json/reader.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::agent::state;
  static const tolvar::test_support::TempDir project;
  const std::filesystem::path file = workflow_state_path(project.path());
  tolvar::test_support::write_file(file, tolvar::fuzz::as_text(data, size));

  const StateLoad loaded = load_workflow_state(project.path());
  if (std::holds_alternative<std::monostate>(loaded)) std::abort();  // the file is there
  if (const auto* refused = std::get_if<StateLoadError>(&loaded)) {
    if (refused->error.empty() || refused->path != file) std::abort();
    return 0;
  }
  const WorkflowState& state = std::get<WorkflowState>(loaded);
  const std::string stored = serialize_workflow_state(state);
  WorkflowState again;
  try {
    again = deserialize_workflow_state(stored);
  } catch (const tolvar::json::JsonError&) {
    std::abort();
  }
  if (again != state || serialize_workflow_state(again) != stored) std::abort();
  return 0;
}
