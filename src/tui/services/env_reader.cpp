/*
 * Wraps the environment lookup in a callable without state.
 */
#include "tui/services/env_reader.hpp"

#include "core/env.hpp"

namespace tolvar::tui {

EnvReader process_env() {
  return [](const char* name) { return env::get(name); };
}

}  // namespace tolvar::tui
