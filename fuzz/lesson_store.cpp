// A lesson store file (`.tolvar/learned/_raw/*.jsonl`, one lesson a line),
// which a cloned repository may carry, and the small surfaced-records files
// beside it. The bytes are the file. Every lesson read writes to one line
// that reads back to it; a store rewritten from the lessons read reads back
// to the same lessons; the text a lesson gives the base is UTF-8. The
// surfaced records are all of the asked width, or none at all.

#include <cstdlib>
#include <vector>

#include "agent/learning/lesson_lines.hpp"
#include "agent/learning/lessons.hpp"
#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace learning = tolvar::agent::learning;

void check_lesson_text(const learning::Lesson& lesson) {
  const std::string line = learning::lesson_line(lesson);
  if (line.find('\n') != std::string::npos) std::abort();
  const std::optional<learning::Lesson> again = learning::parse_lesson_line(line);
  if (!again || *again != lesson) std::abort();
  if (!tolvar::text::is_valid_utf8(learning::render_lesson_line(lesson))) std::abort();
  if (!tolvar::text::is_valid_utf8(learning::render_failed_fixes(lesson))) std::abort();
}

void check_tuples(const std::filesystem::path& file, std::size_t arity) {
  for (const std::vector<std::string>& tuple : learning::read_text_tuples(file, arity)) {
    if (tuple.size() != arity) std::abort();
    for (const std::string& part : tuple)
      if (!tolvar::text::is_valid_utf8(part)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tolvar::test_support::TempDir project;
  const std::filesystem::path dir = learning::lesson_store_dir(project.path()).lexically_relative(project.path());
  tolvar::test_support::write_file(project.path() / dir / learning::kQualityFailuresStore, tolvar::fuzz::as_text(data, size));

  const std::vector<learning::Lesson> lessons = learning::read_raw_lessons(project.path(), learning::kQualityFailuresStore);
  for (const learning::Lesson& lesson : lessons) check_lesson_text(lesson);
  learning::write_raw_lessons(project.path(), learning::kGateRevisionsStore, lessons);
  if (learning::read_raw_lessons(project.path(), learning::kGateRevisionsStore) != lessons) std::abort();

  const std::filesystem::path file = project.path() / dir / learning::kQualityFailuresStore;
  check_tuples(file, 2);
  check_tuples(file, 3);
  return 0;
}
