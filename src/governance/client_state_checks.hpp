/*
 * Declares content checks that each judge one proposed file from its path and full text and answer
 * with a Decision. They share the CheckFn signature, which lets run_check_guarded call them
 * through a pointer and turn anything they throw into a pass. A check knows nothing of policy: the
 * driver drops findings under disabled clauses after the check has returned.
 */
#pragma once

// API, concurrency, data and client-state checks (slots 65-83).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

// Parameters and return type must stay exactly those of CheckFn here and below. Both arguments are
// borrowed views, while the Decision owns its strings and can outlive them.
Decision check_graphql_n_plus_one(std::string_view path, std::string_view content);
Decision check_graphql_depth_limit(std::string_view path, std::string_view content);
Decision check_graphql_introspection(std::string_view path, std::string_view content);
Decision check_websocket_auth(std::string_view path, std::string_view content);
Decision check_toctou(std::string_view path, std::string_view content);
Decision check_file_permissions(std::string_view path, std::string_view content);
Decision check_shared_mutable_state(std::string_view path, std::string_view content);
Decision check_hard_delete(std::string_view path, std::string_view content);
Decision check_client_bundle_secret(std::string_view path, std::string_view content);
Decision check_client_storage(std::string_view path, std::string_view content);
Decision check_fetch_error_handling(std::string_view path, std::string_view content);
Decision check_react_list_key(std::string_view path, std::string_view content);
Decision check_inline_handlers(std::string_view path, std::string_view content);
Decision check_effect_cleanup(std::string_view path, std::string_view content);
Decision check_state_mutation(std::string_view path, std::string_view content);
Decision check_referer_redirect(std::string_view path, std::string_view content);
Decision check_dynamic_html(std::string_view path, std::string_view content);
Decision check_prototype_pollution(std::string_view path, std::string_view content);
Decision check_jsonp_callback(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
