#pragma once

// User-facing texts of this subsystem, looked up by catalog key in the
// current language (through the i18n catalogs).

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvar::agent::state {

// The text of `key`, or the empty text for an unknown key.
std::string ui_text(std::string_view key);

// As `ui_text`, with each "{}" filled from `args`, left to right.
std::string ui_text_args(std::string_view key, std::initializer_list<std::string_view> args);

}  // namespace tolvar::agent::state
