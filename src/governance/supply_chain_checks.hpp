/*
 * Declares two checks that judge a file's path and text and return a Decision by value.
 */
#pragma once

// Supply-chain checks (slots 43-44).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_malicious_domain(std::string_view path, std::string_view content);
Decision check_typosquat_package(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
