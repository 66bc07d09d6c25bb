/*
 * Expands a template in one pass, copying literal bytes and appending slot values.
 */
#include "agent/phases/template_fill.hpp"

namespace tolvar::agent::phases {

std::string fill_template(std::string_view tpl, std::initializer_list<SlotValue> values) {
  std::string out;
  out.reserve(tpl.size() + 256);
  for (std::size_t i = 0; i < tpl.size(); ++i) {
    // A marker in the last position has no letter after it and is copied as it is.
    if (tpl[i] != '\x01' || i + 1 >= tpl.size()) {
      out.push_back(tpl[i]);
      continue;
    }
    const char slot = tpl[++i];
    for (const auto& [letter, value] : values) {
      if (letter == slot) {
        out.append(value);
        break;
      }
    }
  }
  return out;
}

}  // namespace tolvar::agent::phases
