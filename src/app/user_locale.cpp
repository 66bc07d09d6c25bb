/*
 * Reads the configured language, lets resolve_locale choose, and stores the choice process-wide
 * only in init_locale; resolve_user_locale merely reports it.
 */
#include "app/user_locale.hpp"

#include "agent/state/user_config.hpp"

namespace tolvar::app {

i18n::LocaleChoice resolve_user_locale() {
  const agent::state::UserConfig config = agent::state::load_user_config();
  return i18n::resolve_locale(config.lang ? std::optional<std::string_view>(*config.lang) : std::nullopt);
}

i18n::Lang init_locale() {
  const i18n::Lang lang = resolve_user_locale().lang;
  i18n::set_lang(lang);
  return lang;
}

}  // namespace tolvar::app
