/*
 * Twelve checks share one signature: each takes a path and a content as borrowed views and returns
 * its verdict as a Decision by value. Because the types agree, one table of function pointers can
 * hold them all. The views own nothing, so the caller has to keep both buffers alive until a call
 * returns.
 */
#pragma once

// Request, response and transport checks (slots 53-64).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_upload_validation(std::string_view path, std::string_view content);
Decision check_open_redirect(std::string_view path, std::string_view content);
Decision check_sensitive_logging(std::string_view path, std::string_view content);
Decision check_insecure_random(std::string_view path, std::string_view content);
Decision check_redos(std::string_view path, std::string_view content);
Decision check_path_traversal(std::string_view path, std::string_view content);
Decision check_mass_assignment(std::string_view path, std::string_view content);
Decision check_response_splitting(std::string_view path, std::string_view content);
Decision check_error_leak(std::string_view path, std::string_view content);
Decision check_clickjacking(std::string_view path, std::string_view content);
Decision check_insecure_tls(std::string_view path, std::string_view content);
Decision check_csrf(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
