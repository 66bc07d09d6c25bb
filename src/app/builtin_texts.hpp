#pragma once

#include <string>

#include "i18n/lang.hpp"

namespace tolvar::app {

// The cheat-sheet that `examples` prints in `lang`, lines ended by CR LF.
std::string examples_text(i18n::Lang lang);
// The walkthrough that `guide` prints in `lang`, lines ended by CR LF.
std::string guide_text(i18n::Lang lang);

}  // namespace tolvar::app
