/*
 * Declares seventeen checks that share one signature: each takes a path and a content and hands
 * back one Decision by value, so a caller can hold them in a single table of function pointers and
 * run them in a loop. Both arguments are views, so the caller must keep the two buffers alive for
 * the length of a call. No type or shared object is declared beside them, and the signatures
 * impose no order of calls.
 */
#pragma once

// Server security and hardening checks (slots 13-29).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_ssrf(std::string_view path, std::string_view content);
Decision check_sql_injection(std::string_view path, std::string_view content);
Decision check_xpath_injection(std::string_view path, std::string_view content);
Decision check_xxe(std::string_view path, std::string_view content);
Decision check_cors_wildcard(std::string_view path, std::string_view content);
Decision check_session_cookie(std::string_view path, std::string_view content);
Decision check_jwt_none_alg(std::string_view path, std::string_view content);
Decision check_csp(std::string_view path, std::string_view content);
Decision check_https_redirect(std::string_view path, std::string_view content);
Decision check_hsts(std::string_view path, std::string_view content);
Decision check_security_headers(std::string_view path, std::string_view content);
Decision check_route_auth_guard(std::string_view path, std::string_view content);
Decision check_transaction_rollback(std::string_view path, std::string_view content);
Decision check_unsafe_c_functions(std::string_view path, std::string_view content);
Decision check_malloc_null(std::string_view path, std::string_view content);
Decision check_rate_limiting(std::string_view path, std::string_view content);
Decision check_unstructured_logging(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
