// The adoption record `.tolvar/adopt.json`, which a cloned repository may
// carry. The bytes are the file: the loader refuses them or gives a record;
// a record is saved again the way adopting saves it, and what is saved must
// load back to the same record, in the same stored form.

#include <cstdlib>

#include "agent/adopt/adopt_record.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::agent::adopt;
  static const tolvar::test_support::TempDir project;
  tolvar::test_support::write_file(project.path() / kAdoptRecordPath, tolvar::fuzz::as_text(data, size));

  const std::optional<AdoptReport> loaded = load_adopt_report(project.path());
  if (!loaded) return 0;
  const std::string stored = encode_adopt_report(*loaded);

  AdoptReport saving = *loaded;
  save_adopt_report(project.path(), saving);
  // A record that loaded must save: the only change is its own path, listed last.
  if (saving.notes != loaded->notes || saving.artifacts.empty() || saving.artifacts.back() != kAdoptRecordPath)
    std::abort();

  const std::optional<AdoptReport> again = load_adopt_report(project.path());
  if (!again || *again != *loaded || encode_adopt_report(*again) != stored) std::abort();
  return 0;
}
