/*
 * Each check takes the path and text of a source file and returns either a pass or a fired rule
 * whose message quotes the path. The checks pass no results to each other, so they can be called
 * in any order.
 */
#pragma once

// Frontend structure and accessibility checks (slots 1-12).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_db_driver_in_frontend(std::string_view path, std::string_view content);
Decision check_ts_any_type(std::string_view path, std::string_view content);
Decision check_loose_array_type(std::string_view path, std::string_view content);
Decision check_non_null_assertion(std::string_view path, std::string_view content);
Decision check_debug_residue(std::string_view path, std::string_view content);
Decision check_swallowed_catch(std::string_view path, std::string_view content);
Decision check_api_error_response(std::string_view path, std::string_view content);
Decision check_api_input_validation(std::string_view path, std::string_view content);
// The exact file name decides first: `App.tsx` goes on to the text tests, while `MyApp.tsx` passes
// whatever it holds.
Decision check_error_boundary(std::string_view path, std::string_view content);
Decision check_hardcoded_ui_string(std::string_view path, std::string_view content);
Decision check_accessibility(std::string_view path, std::string_view content);
Decision check_inline_style(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
