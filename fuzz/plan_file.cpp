// The plan file `.tolvar/plan.json`, which a cloned repository may carry.
// The bytes are the file, read by the loader a resumed run uses; a plan that
// loads is saved back the way a run saves it and must load again as the same
// plan, whose stored form is the same text.

#include <cstdlib>

#include "agent/plan/plan_file.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::agent::plan;
  static const tolvar::test_support::TempDir project;
  const std::filesystem::path file = plan_file_path(project.path());
  tolvar::test_support::write_file(file, tolvar::fuzz::as_text(data, size));

  const std::optional<Plan> loaded = load_plan(project.path());
  if (!loaded) return 0;
  const std::string stored = render_plan(*loaded);
  if (save_plan(project.path(), *loaded) != file) std::abort();
  const std::optional<Plan> again = load_plan(project.path());
  if (!again || *again != *loaded || render_plan(*again) != stored) std::abort();
  return 0;
}
