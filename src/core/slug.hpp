#pragma once

#include <string>
#include <string_view>

namespace tolvar {

// Turns a configured slug or a directory name into one safe file-name
// component: no separators, no parent steps, never empty.
std::string sanitize_slug(std::string_view raw);

}  // namespace tolvar
