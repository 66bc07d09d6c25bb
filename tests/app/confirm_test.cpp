// The yes/no question: only a clear yes confirms.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/confirm.hpp"

namespace tolvar::app {
namespace {

TEST(Confirm, AnswersThatConfirm) {
  for (const char* answer : {"y", "Y", "yes", "YES", "  yes \n", "y\r\n", "Yes\n"}) {
    EXPECT_TRUE(is_yes_answer(answer)) << answer;
  }
  // Near misses count as no: a prefix (`ye`), a longer word (`yeah`), a second word after a valid
  // one (`y y`), a blank line, and a lone byte that is not valid UTF-8.
  for (const char* answer : {"ye", "yeah", "ok", "1", "是", "", "\n", "y y", "no", "\xff"}) {
    EXPECT_FALSE(is_yes_answer(answer)) << answer;
  }
}

struct Asked {
  bool yes;
  std::string shown;
};

Asked ask(const std::string& question, const std::string& input) {
  std::string in_copy = input;
  // A zero-length fmemopen may fail, depending on the C library, so empty input is read from
  // /dev/null, which is at its end from the start.
  std::FILE* in = in_copy.empty() ? std::fopen("/dev/null", "r") : fmemopen(in_copy.data(), in_copy.size(), "r");
  char* out_buffer = nullptr;
  std::size_t out_size = 0;
  std::FILE* out = open_memstream(&out_buffer, &out_size);
  const bool yes = confirm_yes_no(question, in, out);
  std::fclose(in);
  // The memory stream settles its buffer and size when it is flushed or closed, so the close comes
  // before the copy. The buffer is then the caller's to free.
  std::fclose(out);
  Asked asked{yes, std::string(out_buffer, out_size)};
  std::free(out_buffer);
  return asked;
}

TEST(Confirm, AsksOnOneLineAndReadsOneLine) {
  const Asked asked = ask("Deploy now?", "yes\nno\n");
  EXPECT_TRUE(asked.yes);
  EXPECT_EQ(asked.shown, "Deploy now? [y/N] ");
  EXPECT_TRUE(ask("Go?", "y").yes);  // end of input after the answer
  // The blank first line is already the answer, so the yes on the second line does not count.
  EXPECT_FALSE(ask("Go?", "\nyes\n").yes);
}

TEST(Confirm, EndOfInputAnswersNo) { EXPECT_FALSE(ask("Remove everything?", "").yes); }

TEST(Confirm, QuestionOverSeveralLinesGetsTheSuffixAfterItsLastLine) {
  EXPECT_EQ(ask("This will push.\nContinue?", "n\n").shown, "This will push.\nContinue? [y/N] ");
}

}  // namespace
}  // namespace tolvar::app
