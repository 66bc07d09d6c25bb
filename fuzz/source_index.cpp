// The keyword index an adopted project keeps over its own sources,
// `.tolvar/project-source-index/source.bin`, which a cloned repository may
// carry. The bytes are the file, read by the loader the runner uses; an index
// that loads is saved back as the adopt scan saves it, and must load again
// as the same index.

#include <cstdlib>

#include "agent/adopt/source_index.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::agent::adopt;
  static const tolvar::test_support::TempDir project;
  const std::filesystem::path file = source_index_path(project.path());
  tolvar::test_support::write_file(file, tolvar::fuzz::as_text(data, size));

  const std::optional<tolvar::knowledge::Bm25Index> loaded = load_source_index(project.path());
  if (!loaded) return 0;
  if (save_source_index(project.path(), *loaded)) std::abort();  // an index that loaded must save
  const std::optional<tolvar::knowledge::Bm25Index> again = load_source_index(project.path());
  if (!again || *again != *loaded) std::abort();
  return 0;
}
