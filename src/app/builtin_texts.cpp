#include "app/builtin_texts.hpp"

#include <string_view>

// The texts live in src/app/texts/ with plain line feeds, one file per
// language, and are linked in whole.
extern "C" const char tolvar_examples_text_begin[];
extern "C" const char tolvar_examples_text_end[];
extern "C" const char tolvar_examples_zh_cn_text_begin[];
extern "C" const char tolvar_examples_zh_cn_text_end[];
extern "C" const char tolvar_examples_zh_tw_text_begin[];
extern "C" const char tolvar_examples_zh_tw_text_end[];
extern "C" const char tolvar_guide_text_begin[];
extern "C" const char tolvar_guide_text_end[];
extern "C" const char tolvar_guide_zh_cn_text_begin[];
extern "C" const char tolvar_guide_zh_cn_text_end[];
extern "C" const char tolvar_guide_zh_tw_text_begin[];
extern "C" const char tolvar_guide_zh_tw_text_end[];

namespace tolvar::app {

namespace {

// The stored texts may carry CR LF line ends; a terminal program prints LF
// only, so a pipe into grep or a pager sees clean lines.
std::string with_lf(const char* begin, const char* end) {
  const std::string_view text(begin, static_cast<std::size_t>(end - begin));
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

std::string examples_text(i18n::Lang lang) {
  switch (lang) {
    case i18n::Lang::ZhCn:
      return with_lf(tolvar_examples_zh_cn_text_begin, tolvar_examples_zh_cn_text_end);
    case i18n::Lang::ZhTw:
      return with_lf(tolvar_examples_zh_tw_text_begin, tolvar_examples_zh_tw_text_end);
    case i18n::Lang::En:
      break;
  }
  return with_lf(tolvar_examples_text_begin, tolvar_examples_text_end);
}

std::string guide_text(i18n::Lang lang) {
  switch (lang) {
    case i18n::Lang::ZhCn:
      return with_lf(tolvar_guide_zh_cn_text_begin, tolvar_guide_zh_cn_text_end);
    case i18n::Lang::ZhTw:
      return with_lf(tolvar_guide_zh_tw_text_begin, tolvar_guide_zh_tw_text_end);
    case i18n::Lang::En:
      break;
  }
  return with_lf(tolvar_guide_text_begin, tolvar_guide_text_end);
}

}  // namespace tolvar::app
