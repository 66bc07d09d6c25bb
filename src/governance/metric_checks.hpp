/*
 * Four checks share one signature, so one function pointer type fits them all; each returns its
 * Decision by value.
 */
#pragma once

// Code-metric checks (slots 30-33).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

// The bytes behind both views must outlive the call.
Decision check_magic_numbers(std::string_view path, std::string_view content);
Decision check_todo_comments(std::string_view path, std::string_view content);
Decision check_unused_variables(std::string_view path, std::string_view content);
Decision check_deep_nesting(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
