/*
 * Declares sixteen free functions with one shared signature: each takes a file's path and its text
 * and returns a Decision by value. Because the signatures are identical, a caller can keep the
 * functions in one table and run them in a loop.
 */
#pragma once

// JavaScript and React style checks (slots 84-99).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

// Both parameters are views that own no memory, so the caller must keep the path and content
// buffers alive until the call returns. The same holds for the other checks below.
Decision check_wildcard_imports(std::string_view path, std::string_view content);
Decision check_var_declarations(std::string_view path, std::string_view content);
Decision check_loose_equality(std::string_view path, std::string_view content);
Decision check_effect_deps(std::string_view path, std::string_view content);
Decision check_document_cookie(std::string_view path, std::string_view content);
Decision check_untyped_props(std::string_view path, std::string_view content);
Decision check_window_open(std::string_view path, std::string_view content);
Decision check_render_side_effect(std::string_view path, std::string_view content);
Decision check_promise_catch(std::string_view path, std::string_view content);
Decision check_mutable_default_export(std::string_view path, std::string_view content);
Decision check_client_redirect(std::string_view path, std::string_view content);
Decision check_date_parse(std::string_view path, std::string_view content);
Decision check_number_parse(std::string_view path, std::string_view content);
Decision check_json_parse(std::string_view path, std::string_view content);
Decision check_post_message_origin(std::string_view path, std::string_view content);
Decision check_for_in_array(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
