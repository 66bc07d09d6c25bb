#include "app/user_locale.hpp"

#include "agent/state/user_config.hpp"
#include "i18n/locale.hpp"

namespace tolvar::app {

i18n::Lang init_locale() {
  const agent::state::UserConfig config = agent::state::load_user_config();
  return i18n::apply_locale(config.lang ? std::optional<std::string_view>(*config.lang) : std::nullopt);
}

}  // namespace tolvar::app
