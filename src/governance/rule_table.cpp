#include "governance/client_state_checks.hpp"
#include "governance/frontend_checks.hpp"
#include "governance/injection_checks.hpp"
#include "governance/language_checks.hpp"
#include "governance/metric_checks.hpp"
#include "governance/rules.hpp"
#include "governance/secrets.hpp"
#include "governance/server_checks.hpp"
#include "governance/style_checks.hpp"
#include "governance/supply_chain_checks.hpp"
#include "governance/transport_checks.hpp"
#include "governance/visual_checks.hpp"

namespace tolvar::governance {

// The order decides which finding is reported when several checks would fire.
const std::array<RuleEntry, kRuleCount>& rule_table() {
  static const std::array<RuleEntry, kRuleCount> table = {{
      {"check_hardcoded_secret", &check_hardcoded_secret, false},  // 0
      {"check_db_driver_in_frontend", &check_db_driver_in_frontend, false},  // 1
      {"check_ts_any_type", &check_ts_any_type, false},  // 2
      {"check_loose_array_type", &check_loose_array_type, false},  // 3
      {"check_non_null_assertion", &check_non_null_assertion, false},  // 4
      {"check_debug_residue", &check_debug_residue, false},  // 5
      {"check_swallowed_catch", &check_swallowed_catch, false},  // 6
      {"check_api_error_response", &check_api_error_response, false},  // 7
      {"check_api_input_validation", &check_api_input_validation, false},  // 8
      {"check_error_boundary", &check_error_boundary, false},  // 9
      {"check_hardcoded_ui_string", &check_hardcoded_ui_string, false},  // 10
      {"check_accessibility", &check_accessibility, false},  // 11
      {"check_inline_style", &check_inline_style, false},  // 12
      {"check_ssrf", &check_ssrf, false},  // 13
      {"check_sql_injection", &check_sql_injection, false},  // 14
      {"check_xpath_injection", &check_xpath_injection, false},  // 15
      {"check_xxe", &check_xxe, false},  // 16
      {"check_cors_wildcard", &check_cors_wildcard, false},  // 17
      {"check_session_cookie", &check_session_cookie, false},  // 18
      {"check_jwt_none_alg", &check_jwt_none_alg, false},  // 19
      {"check_csp", &check_csp, true},  // 20
      {"check_https_redirect", &check_https_redirect, true},  // 21
      {"check_hsts", &check_hsts, true},  // 22
      {"check_security_headers", &check_security_headers, true},  // 23
      {"check_route_auth_guard", &check_route_auth_guard, false},  // 24
      {"check_transaction_rollback", &check_transaction_rollback, false},  // 25
      {"check_unsafe_c_functions", &check_unsafe_c_functions, false},  // 26
      {"check_malloc_null", &check_malloc_null, false},  // 27
      {"check_rate_limiting", &check_rate_limiting, false},  // 28
      {"check_unstructured_logging", &check_unstructured_logging, true},  // 29
      {"check_magic_numbers", &check_magic_numbers, false},  // 30
      {"check_todo_comments", &check_todo_comments, false},  // 31
      {"check_unused_variables", &check_unused_variables, false},  // 32
      {"check_deep_nesting", &check_deep_nesting, false},  // 33
      {"check_python_bare_except", &check_python_bare_except, false},  // 34
      {"check_python_global", &check_python_global, false},  // 35
      {"check_rust_unwrap", &check_rust_unwrap, false},  // 36
      {"check_go_panic", &check_go_panic, false},  // 37
      {"check_java_system_exit", &check_java_system_exit, false},  // 38
      {"check_swift_force_unwrap", &check_swift_force_unwrap, false},  // 39
      {"check_kotlin_non_null_assertion", &check_kotlin_non_null_assertion, false},  // 40
      {"check_php_shell_exec", &check_php_shell_exec, false},  // 41
      {"check_ruby_dynamic_eval", &check_ruby_dynamic_eval, false},  // 42
      {"check_malicious_domain", &check_malicious_domain, false},  // 43
      {"check_typosquat_package", &check_typosquat_package, false},  // 44
      {"check_eval_usage", &check_eval_usage, false},  // 45
      {"check_broken_crypto", &check_broken_crypto, false},  // 46
      {"check_template_injection", &check_template_injection, false},  // 47
      {"check_command_injection", &check_command_injection, false},  // 48
      {"check_unsafe_deserialization", &check_unsafe_deserialization, false},  // 49
      {"check_unreliable_sources", &check_unreliable_sources, false},  // 50
      {"check_hardcoded_config", &check_hardcoded_config, false},  // 51
      {"check_password_handling", &check_password_handling, false},  // 52
      {"check_upload_validation", &check_upload_validation, false},  // 53
      {"check_open_redirect", &check_open_redirect, false},  // 54
      {"check_sensitive_logging", &check_sensitive_logging, false},  // 55
      {"check_insecure_random", &check_insecure_random, true},  // 56
      {"check_redos", &check_redos, false},  // 57
      {"check_path_traversal", &check_path_traversal, false},  // 58
      {"check_mass_assignment", &check_mass_assignment, false},  // 59
      {"check_response_splitting", &check_response_splitting, false},  // 60
      {"check_error_leak", &check_error_leak, false},  // 61
      {"check_clickjacking", &check_clickjacking, true},  // 62
      {"check_insecure_tls", &check_insecure_tls, false},  // 63
      {"check_csrf", &check_csrf, true},  // 64
      {"check_graphql_n_plus_one", &check_graphql_n_plus_one, false},  // 65
      {"check_graphql_depth_limit", &check_graphql_depth_limit, false},  // 66
      {"check_graphql_introspection", &check_graphql_introspection, false},  // 67
      {"check_websocket_auth", &check_websocket_auth, false},  // 68
      {"check_toctou", &check_toctou, false},  // 69
      {"check_file_permissions", &check_file_permissions, false},  // 70
      {"check_shared_mutable_state", &check_shared_mutable_state, false},  // 71
      {"check_hard_delete", &check_hard_delete, false},  // 72
      {"check_client_bundle_secret", &check_client_bundle_secret, false},  // 73
      {"check_client_storage", &check_client_storage, false},  // 74
      {"check_fetch_error_handling", &check_fetch_error_handling, false},  // 75
      {"check_react_list_key", &check_react_list_key, false},  // 76
      {"check_inline_handlers", &check_inline_handlers, false},  // 77
      {"check_effect_cleanup", &check_effect_cleanup, false},  // 78
      {"check_state_mutation", &check_state_mutation, false},  // 79
      {"check_referer_redirect", &check_referer_redirect, false},  // 80
      {"check_dynamic_html", &check_dynamic_html, false},  // 81
      {"check_prototype_pollution", &check_prototype_pollution, false},  // 82
      {"check_jsonp_callback", &check_jsonp_callback, false},  // 83
      {"check_wildcard_imports", &check_wildcard_imports, false},  // 84
      {"check_var_declarations", &check_var_declarations, false},  // 85
      {"check_loose_equality", &check_loose_equality, false},  // 86
      {"check_effect_deps", &check_effect_deps, false},  // 87
      {"check_document_cookie", &check_document_cookie, false},  // 88
      {"check_untyped_props", &check_untyped_props, false},  // 89
      {"check_window_open", &check_window_open, false},  // 90
      {"check_render_side_effect", &check_render_side_effect, false},  // 91
      {"check_promise_catch", &check_promise_catch, false},  // 92
      {"check_mutable_default_export", &check_mutable_default_export, false},  // 93
      {"check_client_redirect", &check_client_redirect, false},  // 94
      {"check_date_parse", &check_date_parse, false},  // 95
      {"check_number_parse", &check_number_parse, false},  // 96
      {"check_json_parse", &check_json_parse, false},  // 97
      {"check_post_message_origin", &check_post_message_origin, false},  // 98
      {"check_for_in_array", &check_for_in_array, false},  // 99
      {"check_scala_null_return", &check_scala_null_return, false},  // 100
      {"check_r_setwd", &check_r_setwd, false},  // 101
      {"check_lua_loadstring", &check_lua_loadstring, false},  // 102
      {"check_perl_regex_eval", &check_perl_regex_eval, false},  // 103
      {"check_elixir_to_atom", &check_elixir_to_atom, false},  // 104
      {"check_haskell_unsafe_perform_io", &check_haskell_unsafe_perform_io, false},  // 105
      {"check_clojure_eval", &check_clojure_eval, false},  // 106
      {"check_ocaml_obj_magic", &check_ocaml_obj_magic, false},  // 107
      {"check_fsharp_null", &check_fsharp_null, false},  // 108
      {"check_dart_dynamic", &check_dart_dynamic, false},  // 109
      {"check_emoji", &check_emoji, false},  // 110
      {"check_hardcoded_colors", &check_hardcoded_colors, false},  // 111
      {"check_ai_slop", &check_ai_slop, false},  // 112
  }};
  return table;
}

}  // namespace tolvar::governance
