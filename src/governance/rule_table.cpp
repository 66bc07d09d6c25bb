/*
 * Binds each content check to the data the driver needs to decide whether to call it: a name, a
 * function pointer, a server-scope flag and the address of a gate. Nothing is scanned here; the
 * checks and gates come from the included headers, and this code only fixes their sequence. The
 * driver declared in rules.hpp walks the entries from slot 0 upwards, asks an entry's gate before
 * calling its check, and takes the first finding that the policy has not disabled. Adding a check
 * therefore means a new entry here, a matching kRuleCount, and a deliberate choice of slot.
 */
#include "governance/client_state_checks.hpp"
#include "governance/frontend_checks.hpp"
#include "governance/injection_checks.hpp"
#include "governance/language_checks.hpp"
#include "governance/metric_checks.hpp"
#include "governance/rule_gates.hpp"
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
  // Built once, on the first call, and C++ makes that initialisation safe when several threads
  // arrive together. The size comes from kRuleCount: one entry too many fails to compile, but one
  // too few compiles and leaves the last slot with an empty name and null check and gate pointers,
  // so change both together. The slot numbers are plain comments, to be renumbered by hand after
  // an insertion. Position matters: if slots 13 and 14 both fire on one text, check_ssrf is
  // reported and check_sql_injection is not, unless the policy disables the former's clause.
  static const std::array<RuleEntry, kRuleCount> table = {{
      {"check_hardcoded_secret", &check_hardcoded_secret, false, &kOpenGate},  // 0
      {"check_db_driver_in_frontend", &check_db_driver_in_frontend, false, &gates::db_driver_in_frontend},  // 1
      {"check_ts_any_type", &check_ts_any_type, false, &gates::ts_any_type},  // 2
      {"check_loose_array_type", &check_loose_array_type, false, &gates::loose_array_type},  // 3
      {"check_non_null_assertion", &check_non_null_assertion, false, &gates::non_null_assertion},  // 4
      {"check_debug_residue", &check_debug_residue, false, &gates::debug_residue},  // 5
      {"check_swallowed_catch", &check_swallowed_catch, false, &gates::swallowed_catch},  // 6
      {"check_api_error_response", &check_api_error_response, false, &kOpenGate},  // 7
      {"check_api_input_validation", &check_api_input_validation, false, &kOpenGate},  // 8
      {"check_error_boundary", &check_error_boundary, false, &kOpenGate},  // 9
      {"check_hardcoded_ui_string", &check_hardcoded_ui_string, false, &gates::hardcoded_ui_string},  // 10
      {"check_accessibility", &check_accessibility, false, &gates::accessibility},  // 11
      {"check_inline_style", &check_inline_style, false, &gates::inline_style},  // 12
      {"check_ssrf", &check_ssrf, false, &gates::ssrf},  // 13
      {"check_sql_injection", &check_sql_injection, false, &gates::sql_injection},  // 14
      {"check_xpath_injection", &check_xpath_injection, false, &gates::xpath_injection},  // 15
      {"check_xxe", &check_xxe, false, &gates::xxe},  // 16
      {"check_cors_wildcard", &check_cors_wildcard, false, &kOpenGate},  // 17
      {"check_session_cookie", &check_session_cookie, false, &gates::session_cookie},  // 18
      {"check_jwt_none_alg", &check_jwt_none_alg, false, &gates::jwt_none_alg},  // 19
      {"check_csp", &check_csp, true, &kOpenGate},  // 20
      {"check_https_redirect", &check_https_redirect, true, &kOpenGate},  // 21
      {"check_hsts", &check_hsts, true, &kOpenGate},  // 22
      {"check_security_headers", &check_security_headers, true, &gates::security_headers},  // 23
      {"check_route_auth_guard", &check_route_auth_guard, false, &kOpenGate},  // 24
      {"check_transaction_rollback", &check_transaction_rollback, false, &gates::transaction_rollback},  // 25
      {"check_unsafe_c_functions", &check_unsafe_c_functions, false, &gates::unsafe_c_functions},  // 26
      {"check_malloc_null", &check_malloc_null, false, &gates::malloc_null},  // 27
      {"check_rate_limiting", &check_rate_limiting, false, &kOpenGate},  // 28
      {"check_unstructured_logging", &check_unstructured_logging, true, &gates::unstructured_logging},  // 29
      {"check_magic_numbers", &check_magic_numbers, false, &gates::magic_numbers},  // 30
      {"check_todo_comments", &check_todo_comments, false, &gates::todo_comments},  // 31
      {"check_unused_variables", &check_unused_variables, false, &gates::unused_variables},  // 32
      {"check_deep_nesting", &check_deep_nesting, false, &gates::deep_nesting},  // 33
      {"check_python_bare_except", &check_python_bare_except, false, &gates::python_bare_except},  // 34
      {"check_python_global", &check_python_global, false, &gates::python_global},  // 35
      {"check_rust_unwrap", &check_rust_unwrap, false, &gates::rust_unwrap},  // 36
      {"check_go_panic", &check_go_panic, false, &gates::go_panic},  // 37
      {"check_java_system_exit", &check_java_system_exit, false, &gates::java_system_exit},  // 38
      {"check_swift_force_unwrap", &check_swift_force_unwrap, false, &gates::swift_force_unwrap},  // 39
      {"check_kotlin_non_null_assertion", &check_kotlin_non_null_assertion, false,
       &gates::kotlin_non_null_assertion},  // 40
      {"check_php_shell_exec", &check_php_shell_exec, false, &gates::php_shell_exec},  // 41
      {"check_ruby_dynamic_eval", &check_ruby_dynamic_eval, false, &gates::ruby_dynamic_eval},  // 42
      {"check_malicious_domain", &check_malicious_domain, false, &kOpenGate},  // 43
      {"check_typosquat_package", &check_typosquat_package, false, &kOpenGate},  // 44
      {"check_eval_usage", &check_eval_usage, false, &gates::eval_usage},  // 45
      {"check_broken_crypto", &check_broken_crypto, false, &gates::broken_crypto},  // 46
      {"check_template_injection", &check_template_injection, false, &gates::template_injection},  // 47
      {"check_command_injection", &check_command_injection, false, &gates::command_injection},  // 48
      {"check_unsafe_deserialization", &check_unsafe_deserialization, false, &gates::unsafe_deserialization},  // 49
      {"check_unreliable_sources", &check_unreliable_sources, false, &kOpenGate},  // 50
      {"check_hardcoded_config", &check_hardcoded_config, false, &gates::hardcoded_config},  // 51
      {"check_password_handling", &check_password_handling, false, &kOpenGate},  // 52
      {"check_upload_validation", &check_upload_validation, false, &kOpenGate},  // 53
      {"check_open_redirect", &check_open_redirect, false, &gates::open_redirect},  // 54
      {"check_sensitive_logging", &check_sensitive_logging, false, &gates::sensitive_logging},  // 55
      {"check_insecure_random", &check_insecure_random, true, &gates::insecure_random},  // 56
      {"check_redos", &check_redos, false, &gates::redos},  // 57
      {"check_path_traversal", &check_path_traversal, false, &gates::path_traversal},  // 58
      {"check_mass_assignment", &check_mass_assignment, false, &gates::mass_assignment},  // 59
      {"check_response_splitting", &check_response_splitting, false, &gates::response_splitting},  // 60
      {"check_error_leak", &check_error_leak, false, &gates::error_leak},  // 61
      {"check_clickjacking", &check_clickjacking, true, &kOpenGate},  // 62
      {"check_insecure_tls", &check_insecure_tls, false, &gates::insecure_tls},  // 63
      {"check_csrf", &check_csrf, true, &gates::csrf},  // 64
      {"check_graphql_n_plus_one", &check_graphql_n_plus_one, false, &kOpenGate},  // 65
      {"check_graphql_depth_limit", &check_graphql_depth_limit, false, &gates::graphql_depth_limit},  // 66
      {"check_graphql_introspection", &check_graphql_introspection, false, &gates::graphql_introspection},  // 67
      {"check_websocket_auth", &check_websocket_auth, false, &gates::websocket_auth},  // 68
      {"check_toctou", &check_toctou, false, &gates::toctou},  // 69
      {"check_file_permissions", &check_file_permissions, false, &gates::file_permissions},  // 70
      {"check_shared_mutable_state", &check_shared_mutable_state, false, &gates::shared_mutable_state},  // 71
      {"check_hard_delete", &check_hard_delete, false, &gates::hard_delete},  // 72
      {"check_client_bundle_secret", &check_client_bundle_secret, false, &kOpenGate},  // 73
      {"check_client_storage", &check_client_storage, false, &gates::client_storage},  // 74
      {"check_fetch_error_handling", &check_fetch_error_handling, false, &gates::fetch_error_handling},  // 75
      {"check_react_list_key", &check_react_list_key, false, &gates::react_list_key},  // 76
      {"check_inline_handlers", &check_inline_handlers, false, &gates::inline_handlers},  // 77
      {"check_effect_cleanup", &check_effect_cleanup, false, &gates::effect_cleanup},  // 78
      {"check_state_mutation", &check_state_mutation, false, &gates::state_mutation},  // 79
      {"check_referer_redirect", &check_referer_redirect, false, &gates::referer_redirect},  // 80
      {"check_dynamic_html", &check_dynamic_html, false, &gates::dynamic_html},  // 81
      {"check_prototype_pollution", &check_prototype_pollution, false, &gates::prototype_pollution},  // 82
      {"check_jsonp_callback", &check_jsonp_callback, false, &gates::jsonp_callback},  // 83
      {"check_wildcard_imports", &check_wildcard_imports, false, &gates::wildcard_imports},  // 84
      {"check_var_declarations", &check_var_declarations, false, &gates::var_declarations},  // 85
      {"check_loose_equality", &check_loose_equality, false, &gates::loose_equality},  // 86
      {"check_effect_deps", &check_effect_deps, false, &gates::effect_deps},  // 87
      {"check_document_cookie", &check_document_cookie, false, &gates::document_cookie},  // 88
      {"check_untyped_props", &check_untyped_props, false, &gates::untyped_props},  // 89
      {"check_window_open", &check_window_open, false, &gates::window_open},  // 90
      {"check_render_side_effect", &check_render_side_effect, false, &gates::render_side_effect},  // 91
      {"check_promise_catch", &check_promise_catch, false, &gates::promise_catch},  // 92
      {"check_mutable_default_export", &check_mutable_default_export, false, &gates::mutable_default_export},  // 93
      {"check_client_redirect", &check_client_redirect, false, &gates::client_redirect},  // 94
      {"check_date_parse", &check_date_parse, false, &gates::date_parse},  // 95
      {"check_number_parse", &check_number_parse, false, &gates::number_parse},  // 96
      {"check_json_parse", &check_json_parse, false, &gates::json_parse},  // 97
      {"check_post_message_origin", &check_post_message_origin, false, &gates::post_message_origin},  // 98
      {"check_for_in_array", &check_for_in_array, false, &gates::for_in_array},  // 99
      {"check_scala_null_return", &check_scala_null_return, false, &gates::scala_null_return},  // 100
      {"check_r_setwd", &check_r_setwd, false, &gates::r_setwd},  // 101
      {"check_lua_loadstring", &check_lua_loadstring, false, &gates::lua_loadstring},  // 102
      {"check_perl_regex_eval", &check_perl_regex_eval, false, &gates::perl_regex_eval},  // 103
      {"check_elixir_to_atom", &check_elixir_to_atom, false, &gates::elixir_to_atom},  // 104
      {"check_haskell_unsafe_perform_io", &check_haskell_unsafe_perform_io, false,
       &gates::haskell_unsafe_perform_io},  // 105
      {"check_clojure_eval", &check_clojure_eval, false, &gates::clojure_eval},  // 106
      {"check_ocaml_obj_magic", &check_ocaml_obj_magic, false, &gates::ocaml_obj_magic},  // 107
      {"check_fsharp_null", &check_fsharp_null, false, &gates::fsharp_null},  // 108
      {"check_dart_dynamic", &check_dart_dynamic, false, &gates::dart_dynamic},  // 109
      {"check_emoji", &check_emoji, false, &gates::emoji},  // 110
      {"check_hardcoded_colors", &check_hardcoded_colors, false, &gates::hardcoded_colors},  // 111
      {"check_ai_slop", &check_ai_slop, false, &gates::ai_slop},  // 112
  }};
  // Handed out by reference, so no call copies the 113 entries, and a caller may keep a pointer to
  // an entry because the static table lives until the program ends. The table is const, so threads
  // can read it at the same time without a lock. An entry stores its gate's address and not a
  // copy: the entries that name kOpenGate share one object, and a change to it reaches all of
  // them. The flag and the gate are separate conditions: check_hsts in slot 22 has the flag with
  // the shared gate, while check_csrf in slot 64 has the flag and a gate of its own.
  return table;
}

}  // namespace tolvar::governance
