/*
 * Passes each key on to the i18n catalog and returns an owned string that the caller may keep.
 */
#include "agent/state/ui_text.hpp"

#include "i18n/catalog.hpp"

namespace tolvar::agent::state {

std::string ui_text(std::string_view key) { return std::string(i18n::t(key)); }

std::string ui_text_args(std::string_view key, std::initializer_list<std::string_view> args) {
  return i18n::t_args(key, args);
}

}  // namespace tolvar::agent::state
