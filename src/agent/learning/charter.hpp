#pragma once

// The team charter (called the constitution in its keys and command): the
// default document rendered from the catalog texts of one UI language, and
// the test whether a charter file is that untouched default.

#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::agent::learning {

// The default charter of `lang`: title, introduction, three sections of
// articles (with the governance rule id an article is enforced by), footer.
std::string render_constitution(i18n::Lang lang);

// True when `text` is byte for byte the trimmed default charter of `lang`.
// The caller trims `text`.
bool is_default_constitution(std::string_view text, i18n::Lang lang);

}  // namespace tolvar::agent::learning
