/*
 * Declares checks that share one signature: a file's path and its text go in as string views, and
 * one Decision comes back by value. The views own nothing, so the caller must keep both texts
 * alive during the call.
 */
#pragma once

// Injection and cryptography checks (slots 45-52).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_eval_usage(std::string_view path, std::string_view content);
Decision check_broken_crypto(std::string_view path, std::string_view content);
Decision check_template_injection(std::string_view path, std::string_view content);
Decision check_command_injection(std::string_view path, std::string_view content);
Decision check_unsafe_deserialization(std::string_view path, std::string_view content);
Decision check_unreliable_sources(std::string_view path, std::string_view content);
Decision check_hardcoded_config(std::string_view path, std::string_view content);
Decision check_password_handling(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
