/*
 * Puts a yes/no question on one stream and reads a single answer line from another; the reading is
 * kept apart from the judging, and no line means no.
 */
#include "app/confirm.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/text.hpp"

namespace tolvar::app {

bool is_yes_answer(std::string_view line) {
  if (!text::is_valid_utf8(line)) return false;
  const std::string answer = text::to_lower_ascii(text::trim(line));
  return answer == "y" || answer == "yes";
}

bool confirm_yes_no(std::string_view question, std::FILE* in, std::FILE* out) {
  std::fprintf(out, "%.*s [y/N] ", static_cast<int>(question.size()), question.data());
  std::fflush(out);  // a flush error changes nothing: the answer is read all the same

  char* buffer = nullptr;
  std::size_t capacity = 0;
  ssize_t length = -1;
  flockfile(in);
  // Resetting errno and the stream's error flag lets an interrupted read be retried, and keeps a
  // stale EINTR from making end of input loop forever.
  do {
    errno = 0;
    clearerr(in);
    length = getline(&buffer, &capacity, in);
  } while (length < 0 && errno == EINTR);
  funlockfile(in);
  bool yes = false;
  if (length >= 0) yes = is_yes_answer(std::string_view(buffer, static_cast<std::size_t>(length)));
  // getline may allocate even when it fails, so both outcomes free the buffer.
  std::free(buffer);
  return yes;
}

bool confirm_yes_no(std::string_view question) { return confirm_yes_no(question, stdin, stdout); }

}  // namespace tolvar::app
