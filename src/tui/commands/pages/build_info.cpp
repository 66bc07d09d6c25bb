#include "tui/commands/pages/build_info.hpp"

#include "core/version.hpp"

// The build defines these for this file alone (src/tui/CMakeLists.txt), so a
// new revision recompiles one file.
#ifndef TOLVAR_SOURCE_REVISION
#define TOLVAR_SOURCE_REVISION "unreleased"
#endif
#ifndef TOLVAR_PROJECT_HOME
#error "TOLVAR_PROJECT_HOME is set by the build"
#endif

#ifdef TOLVAR_PROJECT_VERSION
// The version the program reports and the project's version are one.
static_assert(tolvar::kVersion == std::string_view(TOLVAR_PROJECT_VERSION),
              "core/version.hpp and the project version in CMakeLists.txt differ");
#endif

namespace tolvar::tui::pages {

std::string_view source_revision() { return TOLVAR_SOURCE_REVISION; }
std::string_view project_home() { return TOLVAR_PROJECT_HOME; }

}  // namespace tolvar::tui::pages
