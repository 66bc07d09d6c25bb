/*
 * Checks the rule table, the scan driver that runs it, the test for server-scope files and the
 * matcher for excluded paths, through their results alone. The driver tests feed a path, a text, a
 * policy and a gate flag to `scan_content_with_policy` and look at the one `Decision` that comes
 * back. Since that is the first finding in slot order, the expected clauses rest on the order
 * pinned by the table test. The path tests run one pattern against one path at a time, apart from
 * the policy that carries patterns into the driver.
 */
#include "governance/rules.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "governance/globs.hpp"

namespace tolvar::governance {
namespace {

// Opens the file in binary so that its line endings reach the checks unchanged. A file that can't
// be opened yields an empty string instead of an error, so a caller expecting no finding has to
// check for that first, or it would pass without testing anything.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVAR_FIXTURES_DIR) + "/governance/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pins each check to its slot. Moving or inserting a check changes which finding a text with
// several of them reports, and shifts the server-wide indices below, so both lists have to be
// updated together.
TEST(RuleTable, SlotsInOrder) {
  const std::vector<std::string_view> expected = {
      "check_hardcoded_secret", "check_db_driver_in_frontend", "check_ts_any_type", "check_loose_array_type",
      "check_non_null_assertion", "check_debug_residue", "check_swallowed_catch", "check_api_error_response",
      "check_api_input_validation", "check_error_boundary", "check_hardcoded_ui_string", "check_accessibility",
      "check_inline_style", "check_ssrf", "check_sql_injection", "check_xpath_injection", "check_xxe",
      "check_cors_wildcard", "check_session_cookie", "check_jwt_none_alg", "check_csp", "check_https_redirect",
      "check_hsts", "check_security_headers", "check_route_auth_guard", "check_transaction_rollback",
      "check_unsafe_c_functions", "check_malloc_null", "check_rate_limiting", "check_unstructured_logging",
      "check_magic_numbers", "check_todo_comments", "check_unused_variables", "check_deep_nesting",
      "check_python_bare_except", "check_python_global", "check_rust_unwrap", "check_go_panic",
      "check_java_system_exit", "check_swift_force_unwrap", "check_kotlin_non_null_assertion",
      "check_php_shell_exec", "check_ruby_dynamic_eval", "check_malicious_domain", "check_typosquat_package",
      "check_eval_usage", "check_broken_crypto", "check_template_injection", "check_command_injection",
      "check_unsafe_deserialization", "check_unreliable_sources", "check_hardcoded_config",
      "check_password_handling", "check_upload_validation", "check_open_redirect", "check_sensitive_logging",
      "check_insecure_random", "check_redos", "check_path_traversal", "check_mass_assignment",
      "check_response_splitting", "check_error_leak", "check_clickjacking", "check_insecure_tls", "check_csrf",
      "check_graphql_n_plus_one", "check_graphql_depth_limit", "check_graphql_introspection",
      "check_websocket_auth", "check_toctou", "check_file_permissions", "check_shared_mutable_state",
      "check_hard_delete", "check_client_bundle_secret", "check_client_storage", "check_fetch_error_handling",
      "check_react_list_key", "check_inline_handlers", "check_effect_cleanup", "check_state_mutation",
      "check_referer_redirect", "check_dynamic_html", "check_prototype_pollution", "check_jsonp_callback",
      "check_wildcard_imports", "check_var_declarations", "check_loose_equality", "check_effect_deps",
      "check_document_cookie", "check_untyped_props", "check_window_open", "check_render_side_effect",
      "check_promise_catch", "check_mutable_default_export", "check_client_redirect", "check_date_parse",
      "check_number_parse", "check_json_parse", "check_post_message_origin", "check_for_in_array",
      "check_scala_null_return", "check_r_setwd", "check_lua_loadstring", "check_perl_regex_eval",
      "check_elixir_to_atom", "check_haskell_unsafe_perform_io", "check_clojure_eval", "check_ocaml_obj_magic",
      "check_fsharp_null", "check_dart_dynamic", "check_emoji", "check_hardcoded_colors", "check_ai_slop"};
  const auto& table = rule_table();
  // Has to stop the test on a mismatch: the loop runs to the table's size and would read past the
  // end of `expected` if the table were longer.
  ASSERT_EQ(expected.size(), table.size());
  std::vector<std::size_t> server_wide;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, expected[i]) << "slot " << i;
    if (table[i].server_wide) server_wide.push_back(i);
  }
  // Slots count from zero: 20 is `check_csp`, 21 `check_https_redirect`, 56
  // `check_insecure_random` and 64 `check_csrf`.
  EXPECT_EQ(server_wide, (std::vector<std::size_t>{20, 21, 22, 23, 29, 56, 62, 64}));
}

TEST(Driver, CleanComponentHasNoFinding) {
  const std::string content = fixture("clean_component.tsx");
  ASSERT_FALSE(content.empty());
  // With the gate off, the server-wide checks run on this component too, so it must give them
  // nothing to report either.
  for (bool gate : {false, true}) {
    const Decision d = scan_content_with_policy("src/components/UserList.tsx", content, {}, gate);
    EXPECT_FALSE(d.fired) << d.clause << ": " << d.message;
  }
}

// Peels the findings off one by one: each disabled clause uncovers the next finding in slot order.
// Assigning `disabled_clauses` replaces the list, so each step repeats the clauses of the step
// before.
TEST(Driver, FirstFindingInSlotOrderAndDisabledClausesSkipped) {
  const std::string content = fixture("several_findings.tsx");
  const std::string path = "src/components/Profile.tsx";
  GovernancePolicy policy;
  EXPECT_EQ(scan_content_with_policy(path, content, policy, false).clause, "QK-SEC-004");
  // Lower case on purpose: clauses are compared without regard to case.
  policy.disabled_clauses = {"qk-sec-004"};
  EXPECT_EQ(scan_content_with_policy(path, content, policy, false).clause, "QK-ARCH-001");
  policy.disabled_clauses = {"qk-sec-004", "QK-ARCH-001", "QK-ARCH-999"};
  EXPECT_EQ(scan_content_with_policy(path, content, policy, false).clause, "QK-ARCH-004");
  // An excluded path passes as a whole, whatever findings are left in its text.
  policy.excluded_paths = {"src/components/**"};
  EXPECT_FALSE(scan_content_with_policy(path, content, policy, false).fired);
}

TEST(Driver, DisablingASharedClauseSilencesEveryCheckUsingIt) {
  // QK-SEC-018 is used by both the crypto and the password checks.
  const std::string content = "h = hashlib.md5(data)\nif password == \"x\":\n    ok()\n";
  GovernancePolicy policy;
  // Only one finding is ever returned, so this shows the first of the two checks; the second comes
  // to light only if disabling fails to cover it.
  EXPECT_EQ(scan_content_with_policy("auth.py", content, policy, false).clause, "QK-SEC-018");
  policy.disabled_clauses = {"QK-SEC-018"};
  EXPECT_FALSE(scan_content_with_policy("auth.py", content, policy, false).fired);
}

// With the gate on, server-wide checks run only for files that `is_server_scope_file` accepts. The
// same line therefore fires in `token.ts` with the gate off and passes with it on.
TEST(Driver, ServerScopeGate) {
  const std::string weak_rng = "export const token = Math.random().toString(36)\n";
  EXPECT_EQ(scan_content_with_policy("src/utils/token.ts", weak_rng, {}, false).clause, "QK-ARCH-043");
  EXPECT_FALSE(scan_content_with_policy("src/utils/token.ts", weak_rng, {}, true).fired);
  // server.ts is judged by the server-wide checks; the HTTPS-redirect one comes first.
  EXPECT_EQ(scan_content_with_policy("server.ts", weak_rng, {}, true).clause, "QK-ARCH-016");
  // The mention of `APP.LISTEN` is enough to bring the file into scope, though it is in a comment
  // and in upper case. The gate only lets checks run: the HTTPS-redirect check, earlier in the
  // order, still finds nothing under this path.
  EXPECT_EQ(scan_content_with_policy("src/utils/token.ts", "// see APP.LISTEN\n" + weak_rng, {}, true).clause,
            "QK-ARCH-043");
}

// Either the name or the content is enough. Names are compared with their case, so `Server.ts`
// fails on its name alone, while content is compared without it, so `Express()` counts.
TEST(ServerScope, ByNameOrContent) {
  EXPECT_FALSE(is_server_scope_file("src/utils/date.ts", "export const x = 1"));
  // The contents are empty here, so the name alone decides; the backslash path shows that both
  // separators end a directory.
  for (const char* path : {"server.ts", "src/middleware.ts", "next.config.mjs", "deploy\\nginx.conf", "server.cjs"})
    EXPECT_TRUE(is_server_scope_file(path, "")) << path;
  EXPECT_FALSE(is_server_scope_file("Server.ts", ""));
  EXPECT_TRUE(is_server_scope_file("Server.ts", "const app = Express()"));
  EXPECT_TRUE(is_server_scope_file("a.py", "from fastapi import FastAPI"));
  EXPECT_FALSE(is_server_scope_file("server.py", ""));
}

Decision throwing_check(std::string_view, std::string_view) { throw std::runtime_error("broken check"); }
Decision firing_check(std::string_view, std::string_view) { return Decision::fire("QK-CODE-001", "Tolvar: x"); }

// An exception from a check becomes an empty pass, so one failing check doesn't end the scan. The
// last line makes sure that the guard still hands a real finding through.
TEST(Driver, GuardTurnsAFailingCheckIntoAPass) {
  const Decision d = run_check_guarded(&throwing_check, "a.ts", "x");
  EXPECT_FALSE(d.fired);
  EXPECT_TRUE(d.message.empty());
  EXPECT_TRUE(d.clause.empty());
  EXPECT_TRUE(run_check_guarded(&firing_check, "a.ts", "x").fired);
}

TEST(Driver, EmptyInputsPass) {
  EXPECT_FALSE(scan_content_with_policy("", "", {}, true).fired);
  EXPECT_FALSE(scan_content_with_policy("Makefile", "", {}, false).fired);
}

struct GlobCase {
  std::string path;
  std::string pattern;
  bool excluded;
};
// Lets GoogleTest print a failing case as its pattern and path. It has to stay in the namespace of
// `GlobCase` to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const GlobCase& c) { return os << c.pattern << " vs " << c.path; }
class Exclusion : public ::testing::TestWithParam<GlobCase> {};
TEST_P(Exclusion, Matches) {
  EXPECT_EQ(is_path_excluded(GetParam().path, {GetParam().pattern}), GetParam().excluded);
}
INSTANTIATE_TEST_SUITE_P(
    Globs, Exclusion,
    ::testing::Values(GlobCase{"src\\legacy\\a.ts", "src/legacy/**", true}, GlobCase{"src/legacy", "src/legacy/**", true},
                      GlobCase{"src/a.ts", "*.ts", false}, GlobCase{"a.ts", "*.ts", true},
                      GlobCase{"a.ts", "**/*.ts", true}, GlobCase{"src/a.ts", "**/*.ts", true},
                      GlobCase{"src", "src/**", true}, GlobCase{"src/a.ts", "SRC/**", false},
                      GlobCase{"src/catalog", "log", true}, GlobCase{"build.log", "log", true},
                      GlobCase{"config.env", ".env", true}, GlobCase{"./src/a.ts", "src/**", false},
                      GlobCase{"/home/u/p/src/a.ts", "src/**", false}, GlobCase{"./src/a.ts", "a.ts", true},
                      GlobCase{"src/x/a.test.ts", "**/*.test.ts", true}, GlobCase{"a.test.ts", "**/*.test.ts", true},
                      GlobCase{"anything/at/all", "**", true}, GlobCase{"src/a.ts", "", true},
                      GlobCase{"src/a/b/c/d.ts", "src/**/c/*.ts", true}, GlobCase{"src/a/b/c/d.ts", "src/**/x/*.ts", false},
                      GlobCase{"src/ab.ts", "src/a*b.ts", true}, GlobCase{"src/a/b.ts", "src/a*b.ts", false},
                      GlobCase{"src/é/x.ts", "src/?/x.ts", false}, GlobCase{"src/é/x.ts", "src/*/x.ts", true},
                      GlobCase{"a/b/", "a/b/", true}, GlobCase{"a/b", "a/b/", false}));

// No time is measured, so a matcher that tries every split between the `**` parts would show up
// only as a run that hangs. The path has 200 `d` directories: the first pattern needs an `x` that
// isn't there, the second can place its three `d` parts in very many ways.
TEST(Exclusion, ManyDoubleStarsStayFast) {
  std::string path;
  for (int i = 0; i < 200; ++i) path += "d/";
  path += "f.ts";
  EXPECT_FALSE(is_path_excluded(path, {"**/x/**/y/**/z/**/w/**/*.js"}));
  EXPECT_TRUE(is_path_excluded(path, {"**/d/**/d/**/d/**/*.ts"}));
}

}  // namespace
}  // namespace tolvar::governance
