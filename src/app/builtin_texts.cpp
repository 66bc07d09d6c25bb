#include "app/builtin_texts.hpp"

#include <string_view>

// The texts live in src/app/texts/ with plain line feeds and are linked in whole.
extern "C" const char tolvar_examples_text_begin[];
extern "C" const char tolvar_examples_text_end[];
extern "C" const char tolvar_guide_text_begin[];
extern "C" const char tolvar_guide_text_end[];

namespace tolvar::app {

namespace {

std::string with_crlf(const char* begin, const char* end) {
  const std::string_view text(begin, static_cast<std::size_t>(end - begin));
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::string examples_text() { return with_crlf(tolvar_examples_text_begin, tolvar_examples_text_end); }
std::string guide_text() { return with_crlf(tolvar_guide_text_begin, tolvar_guide_text_end); }

}  // namespace tolvar::app
