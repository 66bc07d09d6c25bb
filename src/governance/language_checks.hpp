/*
 * Declares one check per banned construct, all with the same shape: path and full text of a file
 * in, one Decision out, which either passes or carries a rule id and a message. The checks keep no
 * state between calls in their own bodies, and both views need to stay valid only during the call.
 */
#pragma once

// Language-specific ban checks (slots 34-42 and 100-109).

#include <string_view>

#include "governance/decision.hpp"

namespace tolvar::governance {

Decision check_python_bare_except(std::string_view path, std::string_view content);
Decision check_python_global(std::string_view path, std::string_view content);
// Passes below three counted lines, as do the Swift, Kotlin and Dart checks.
Decision check_rust_unwrap(std::string_view path, std::string_view content);
Decision check_go_panic(std::string_view path, std::string_view content);
Decision check_java_system_exit(std::string_view path, std::string_view content);
Decision check_swift_force_unwrap(std::string_view path, std::string_view content);
Decision check_kotlin_non_null_assertion(std::string_view path, std::string_view content);
Decision check_php_shell_exec(std::string_view path, std::string_view content);
Decision check_ruby_dynamic_eval(std::string_view path, std::string_view content);
// Fires on two `null` lines or three `return` lines, whichever limit is reached.
Decision check_scala_null_return(std::string_view path, std::string_view content);
Decision check_r_setwd(std::string_view path, std::string_view content);
Decision check_lua_loadstring(std::string_view path, std::string_view content);
Decision check_perl_regex_eval(std::string_view path, std::string_view content);
Decision check_elixir_to_atom(std::string_view path, std::string_view content);
Decision check_haskell_unsafe_perform_io(std::string_view path, std::string_view content);
Decision check_clojure_eval(std::string_view path, std::string_view content);
Decision check_ocaml_obj_magic(std::string_view path, std::string_view content);
Decision check_fsharp_null(std::string_view path, std::string_view content);
Decision check_dart_dynamic(std::string_view path, std::string_view content);

}  // namespace tolvar::governance
