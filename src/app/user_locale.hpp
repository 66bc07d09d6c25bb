#pragma once

// The language of a command's catalog texts: the user's configured `lang`
// when it names one we know, else the locale environment, else Simplified
// Chinese. Resolved once and stored as the process-wide language.

#include "i18n/lang.hpp"

namespace tolvar::app {

i18n::Lang init_locale();

}  // namespace tolvar::app
