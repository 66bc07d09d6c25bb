#pragma once

#include <string>

namespace tolvar::app {

// The cheat-sheet that `examples` prints, lines ended by CR LF.
std::string examples_text();
// The walkthrough that `guide` prints, lines ended by CR LF.
std::string guide_text();

}  // namespace tolvar::app
