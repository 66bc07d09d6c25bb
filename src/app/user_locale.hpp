#pragma once

// The language of the process's catalog texts: the user's configured `lang`
// when it names one we know, else the locale environment, else English.
// Decided once at start-up, before any command or help text is produced;
// only the terminal UI's language picker and `/lang` change it afterwards.

#include "i18n/lang.hpp"
#include "i18n/locale.hpp"

namespace tolvar::app {

// What the user's configuration and the environment decide, without storing it.
i18n::LocaleChoice resolve_user_locale();

// Resolves as above and stores the result as the process-wide language.
i18n::Lang init_locale();

}  // namespace tolvar::app
