#include "agent/plan/kind_word.hpp"

#include "core/text.hpp"

namespace tolvar::agent::plan {

std::string kind_word(std::string_view text) {
  std::string out = text::to_lower_ascii(text::trim(text));
  for (char& c : out)
    if (c == ' ' || c == '_') c = '-';
  return out;
}

}  // namespace tolvar::agent::plan
