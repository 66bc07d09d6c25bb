/*
 * Runs the per-language governance checks over two tables of small source snippets and compares
 * what each check decides with the row's expectation. A row carries a pointer to its check, so one
 * table can drive checks for many languages. The check gets a file path and a text, and both
 * matter: the path settles whether the language applies and whether the file is exempt, the text
 * whether the pattern occurs often enough. The first table pins the edges between firing and
 * staying quiet, the second the rule id and full message of a firing check. Both are handed to a
 * shared suite macro at the end, which is the only place they are used.
 */
#include "governance/language_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::vector<CheckCase> kLanguageCases = {
    {"ext_upper_py", &check_python_global, "app.PY", "global x", true},
    {"ext_pyw", &check_python_global, "script.pyw", "global x", false},
    {"ext_none", &check_python_global, "main", "global x", false},
    // slot 34
    {"except_noqa", &check_python_bare_except, "a.py", "    except:  # noqa", true, "has 1 bare"},
    {"except_as_comment", &check_python_bare_except, "a.py", "except: # treat x as y", false},
    {"except_space_colon", &check_python_bare_except, "a.py", "except :", false},
    {"except_typed", &check_python_bare_except, "a.py", "except (A, B):\nexcept Exception:", false},
    // slot 35
    {"global_one", &check_python_global, "a.py", "  global counter", true, "(1 time)"},
    {"global_word", &check_python_global, "a.py", "globals()", false},
    // slot 36
    {"unwrap_three", &check_rust_unwrap, "src/lib.rs", "a.unwrap();\nb.unwrap();\nc.unwrap();", true, "has 3 unwrap"},
    {"unwrap_after_cfg_test", &check_rust_unwrap, "src/lib.rs", "#[cfg(test)]\na.unwrap();\nb.unwrap();\nc.unwrap();", false},
    {"unwrap_tests_dir", &check_rust_unwrap, "src/tests/common.rs", "a.unwrap();\nb.unwrap();\nc.unwrap();", false},
    {"unwrap_top_tests", &check_rust_unwrap, "tests/it.rs", "a.unwrap();\nb.unwrap();\nc.unwrap();", false},
    {"unwrap_build_rs", &check_rust_unwrap, "build.rs", "a.unwrap();\nb.unwrap();\nc.unwrap();", false},
    {"unwrap_test_suffix", &check_rust_unwrap, "src/my_test.rs", "a.unwrap();\nb.unwrap();\nc.unwrap();", false},
    {"unwrap_or_not_counted", &check_rust_unwrap, "src/lib.rs", "a.unwrap_or(0);\nb.unwrap_or(0);\nc.unwrap_or(0);", false},
    {"unwrap_in_string", &check_rust_unwrap, "src/lib.rs", "a.unwrap();\nb.unwrap();\nlet s = \".unwrap()\";", false},
    {"unwrap_lifetime_quote", &check_rust_unwrap, "src/lib.rs", "a.unwrap();\nb.unwrap();\nfn f<'a>(x: &'a str) -> &'a str { x.unwrap() }", false},
    // slot 37
    {"panic_main_go", &check_go_panic, "cmd/app/main.go", "panic(err)", false},
    {"panic_domain_go", &check_go_panic, "internal/domain.go", "panic(err)", false},
    {"panic_comment", &check_go_panic, "internal/x.go", "// panic(err)", false},
    {"panic_one", &check_go_panic, "internal/x.go", "panic(err)", true, "(1 time)"},
    // slot 38
    {"exit_main_once", &check_java_system_exit, "App.java", "public static void main(String[] a) { System.exit(1); }", false},
    {"exit_main_twice", &check_java_system_exit, "App.java", "public static void main(String[] a) {\n System.exit(1);\n System.exit(2);\n}", true},
    {"exit_no_main", &check_java_system_exit, "Svc.java", "System.exit(1);", true},
    // slot 39
    {"swift_three", &check_swift_force_unwrap, "Sources/A.swift", "let a = b!\nlet c = d!.e\nf()!", true},
    {"swift_not_equal", &check_swift_force_unwrap, "Sources/A.swift", "if a != b!\nlet c = d!\nlet e = f!", false},
    {"swift_trailing_space", &check_swift_force_unwrap, "Sources/A.swift", "let a = b! \nlet c = d! \nlet e = f! ", false},
    {"swift_tests_path", &check_swift_force_unwrap, "Tests/FooTests.swift", "let a = b!\nlet c = d!\nlet e = f!", false},
    // slot 40
    {"kotlin_in_string", &check_kotlin_non_null_assertion, "A.kt", "val a = x!!\nval b = y!!\nval s = \"!!\"", false},
    {"kotlin_triple", &check_kotlin_non_null_assertion, "A.kt", "val a = x!!\nval b = y!!\nval c = z!!!", false},
    {"kotlin_kts", &check_kotlin_non_null_assertion, "build.gradle.kts", "val a = x!!\nval b = y!!\nval c = z!!", false},
    // slot 41
    {"php_shell_exec_both", &check_php_shell_exec, "a.php", "shell_exec($cmd);", true, "shell_exec("},
    {"php_escaped", &check_php_shell_exec, "a.php", "exec(escapeshellarg($x));", false},
    {"php_comment", &check_php_shell_exec, "a.php", "# system($cmd);", false},
    // slot 42
    {"ruby_send_symbol", &check_ruby_dynamic_eval, "a.rb", "obj.send(:name)\nobj.send('name')\nobj.send(\"name\")", false},
    {"ruby_send_variable", &check_ruby_dynamic_eval, "a.rb", "obj.send(meth)", true, ".send(variable)"},
    {"ruby_instance_eval", &check_ruby_dynamic_eval, "a.rb", "instance_eval(code)", true, "eval()"},
    // slot 100
    {"scala_one_null_two_returns", &check_scala_null_return, "A.scala", "val a = null\nreturn x\nreturn y", false},
    {"scala_nullable", &check_scala_null_return, "A.scala", "@nullable val a = null\n@nullable val b = null", false},
    {"scala_three_returns", &check_scala_null_return, "A.scala", "return a\nreturn b\n  return", true, "(0x) and/or `return` (3x)"},
    // slot 101
    {"r_home", &check_r_setwd, "a.R", "setwd('/home/u')", true},
    {"r_drive", &check_r_setwd, "a.r", "setwd(\"C:/data\")", true},
    {"r_relative", &check_r_setwd, "a.R", "setwd('data')\nsetwd(here())", false},
    // slot 102
    {"lua_comment", &check_lua_loadstring, "a.lua", "-- loadstring(x)", false},
    // slot 103
    {"perl_g_flag", &check_perl_regex_eval, "a.pl", "$x =~ s/a/b/g;", false},
    {"perl_comment", &check_perl_regex_eval, "a.pm", "# s/a/b/e", false},
    {"perl_etc_path", &check_perl_regex_eval, "a.pl", "$p =~ s/x/y/; open(F, '/etc/hosts');", true},
    // slot 104
    {"elixir_existing", &check_elixir_to_atom, "a.exs", "String.to_existing_atom(x)", false},
    // slot 105
    {"haskell_string", &check_haskell_unsafe_perform_io, "A.hs", "msg = \"unsafePerformIO\"", false},
    // slot 106
    {"clojure_edn", &check_clojure_eval, "a.cljs", "(clojure.edn/read-string s) (read-string s)", false},
    {"clojure_read", &check_clojure_eval, "a.cljc", "(read-string s)", true, "(read/read-string)"},
    // slot 107
    {"ocaml_comment", &check_ocaml_obj_magic, "a.ml", "(* Obj.magic *)", false},
    // slot 108
    {"fsharp_one", &check_fsharp_null, "a.fsx", "let a = null", false},
    {"fsharp_allow", &check_fsharp_null, "a.fs", "[<AllowNullLiteral>] let a = null\nlet b = null", false},
    // slot 109
    {"dart_latest_dir", &check_dart_dynamic, "lib/latest/x.dart", "dynamic x;\ndynamic y;\ndynamic z;", false},
    {"dart_two", &check_dart_dynamic, "lib/x.dart", "dynamic x;\ndynamic y;", false},
};

// A row gives the rule id and the whole message, which repeats that id and the path, so a change
// to either must be made in both places. Counts are part of the text: two global lines give "(2
// times)" while one panic gives "(1 time)", and two unwrap() plus one expect() give 3. For Kotlin,
// Lua, Elixir, Haskell, OCaml, F# and Dart these are the only rows that expect a finding; without
// them a check that never fires would pass. The raw strings end only at the parenthesis followed
// by m and a quote, so quotes and backticks need no escaping.
const std::vector<ExactCase> kLanguageExact = {
    {"bare_except", &check_python_bare_except, "a.py", "try:\n  x()\nexcept:\n  pass\n", "QK-ARCH-014",
     R"m(Tolvar: bare except clause banned (QK-ARCH-014). `a.py` has 1 bare `except:` — it catches EVERYTHING (including KeyboardInterrupt and SystemExit). Catch a specific exception: `except ValueError:` or at least `except Exception:`.)m"},
    {"global", &check_python_global, "a.py", "def f():\n  global x\n  global y\n", "QK-ARCH-015",
     R"m(Tolvar: `global` keyword banned (QK-ARCH-015). `a.py` uses `global` (2 times) — global mutable state makes functions impure, untestable, and race-prone. Pass state explicitly as a parameter, or encapsulate it in a class.)m"},
    {"unwrap", &check_rust_unwrap, "src/lib.rs", "a.unwrap();\nb.unwrap();\nc.expect(\"x\");\n", "QK-ARCH-017",
     R"m(Tolvar: too many unwrap()/expect() in Rust (QK-ARCH-017). `src/lib.rs` has 3 unwrap/expect calls — they panic on None/Err and crash the process in production. Use `?` for error propagation, `unwrap_or(default)` for fallbacks, or `match` for explicit handling.)m"},
    {"panic", &check_go_panic, "internal/x.go", "panic(\"boom\")\n", "QK-ARCH-018",
     R"m(Tolvar: panic() in Go code (QK-ARCH-018). `internal/x.go` uses `panic()` (1 time) — it crashes the goroutine. Production Go must return errors: `if err != nil { return err }`.)m"},
    {"system_exit", &check_java_system_exit, "A.java", "System.exit(1);\n", "QK-ARCH-020",
     R"m(Tolvar: System.exit() in Java code (QK-ARCH-020). `A.java` calls System.exit() — it kills the JVM with no cleanup. Throw an exception or return an error status instead; only `main` should call System.exit().)m"},
    {"swift", &check_swift_force_unwrap, "Sources/A.swift", "let a = b!\nlet c = d!\nlet e = f!\n", "QK-ARCH-021",
     R"m(Tolvar: force-unwrap in Swift (QK-ARCH-021). `Sources/A.swift` has 3 force-unwrap (`!`) calls — they crash if the optional is nil. Use `if let`, `guard let`, or `??` (nil-coalescing) instead.)m"},
    {"kotlin", &check_kotlin_non_null_assertion, "src/A.kt", "val n = x!!.length\nval m = y!!.size\nval o = z!!\n", "QK-ARCH-024",
     R"m(Tolvar: Kotlin `!!` non-null assertion (QK-ARCH-024). `src/A.kt` has 3 `!!` assertions — they throw NPE if the value is null. Use `?.` (safe call), `?:` (elvis operator for defaults), or `requireNotNull()` for explicit validation.)m"},
    {"php", &check_php_shell_exec, "a.php", "system($cmd);\n", "QK-ARCH-023",
     R"m(Tolvar: PHP shell-exec function (QK-ARCH-023). `a.php` uses system( — if the argument is user-influenced it's a command-injection vector. Wrap input with `escapeshellarg()` or avoid shell calls; use a library that does the operation natively.)m"},
    {"ruby", &check_ruby_dynamic_eval, "a.rb", "obj.send(meth)\n", "QK-ARCH-025",
     R"m(Tolvar: Ruby eval/send with dynamic input (QK-ARCH-025). `a.rb` uses .send(variable) — they execute arbitrary code/methods. Avoid `eval` entirely; for `send`, restrict to a known allowlist of method names, never pass user input directly.)m"},
    {"scala", &check_scala_null_return, "A.scala", "val a = null\nval b = null\n", "QK-ARCH-031",
     R"m(Tolvar: null/return in Scala (QK-ARCH-031). `A.scala` uses `null` (2x) and/or `return` (0x) — Scala has `Option`/`Either` for absence and is expression-based. Use `None`/`Some(x)` instead of null, and remove explicit `return` (the last expression is the return value).)m"},
    {"r_setwd", &check_r_setwd, "a.R", "setwd('~/data')\n", "QK-ARCH-032",
     R"m(Tolvar: hardcoded path in R setwd() (QK-ARCH-032). `a.R` calls `setwd()` with an absolute path — the script won't run on any other machine. Use `here::here()` for project-relative paths, or pass the data directory as a parameter.)m"},
    {"lua", &check_lua_loadstring, "a.lua", "local f = loadstring(code)\n", "QK-ARCH-033",
     R"m(Tolvar: loadstring() in Lua (QK-ARCH-033). `a.lua` uses `loadstring()` — it compiles and executes arbitrary strings as code (RCE if user-influenced). Use `load()` with a restricted environment, or parse structured data instead.)m"},
    {"perl", &check_perl_regex_eval, "a.pl", "$x =~ s/a/b/e;\n", "QK-ARCH-034",
     R"m(Tolvar: Perl regex with /e flag (QK-ARCH-034). `a.pl` uses `s/.../.../e` — the `/e` flag executes the replacement as Perl code (RCE if user-influenced). Use a plain substitution `/s/.../.../` or `eval` in a controlled block.)m"},
    {"elixir", &check_elixir_to_atom, "a.ex", "String.to_atom(name)\n", "QK-ARCH-035",
     R"m(Tolvar: String.to_atom in Elixir (QK-ARCH-035). `a.ex` converts strings to atoms — atoms are never garbage-collected, so user input can exhaust the atom table and crash the VM (DoS). Use `String.to_existing_atom` (safe — raises on unknown atoms) or keep data as strings.)m"},
    {"haskell", &check_haskell_unsafe_perform_io, "A.hs", "x = unsafePerformIO getLine\n", "QK-ARCH-036",
     R"m(Tolvar: unsafePerformIO in Haskell (QK-ARCH-036). `A.hs` uses `unsafePerformIO` (1x) — it breaks referential transparency and introduces non-determinism. Keep side effects in the IO monad: `main :: IO ()` and thread the IO through your function signatures.)m"},
    {"clojure", &check_clojure_eval, "a.clj", "(eval form)\n", "QK-ARCH-037",
     R"m(Tolvar: eval/read in Clojure (QK-ARCH-037). `a.clj` uses (eval ...) — they execute arbitrary code/data. If the input is user-supplied it's a code-injection vector. Use `clojure.edn/read-string` for safe data parsing (no code eval).)m"},
    {"ocaml", &check_ocaml_obj_magic, "a.ml", "let x = Obj.magic y\n", "QK-ARCH-038",
     R"m(Tolvar: Obj.magic in OCaml (QK-ARCH-038). `a.ml` uses `Obj.magic` (1x) — it casts any value to any type with no runtime check, causing undefined behavior on mismatch. Use proper type conversions, GADTs, or polymorphic records instead.)m"},
    {"fsharp", &check_fsharp_null, "a.fs", "let a = null\nlet b = null\n", "QK-ARCH-039",
     R"m(Tolvar: null in F# (QK-ARCH-039). `a.fs` uses `null` (2x) — F# has `Option` for absence. `null` causes NullReferenceException and breaks null-safety. Use `None`/`Some(x)` instead. For .NET interop, annotate with `[<AllowNullLiteral>]`.)m"},
    {"dart", &check_dart_dynamic, "lib/a.dart", "dynamic x;\nList<dynamic> y;\nMap<String, dynamic> z;\n", "QK-ARCH-040",
     R"m(Tolvar: dynamic type in Dart (QK-ARCH-040). `lib/a.dart` uses `dynamic` (3x) — it disables all type checking, turning compile errors into runtime crashes. Use `Object?` (any typed value) or a concrete type: `Map<String, Object?>`, `List<User>`, etc.)m"},
};

// Has to stay below both tables, since it names them and a name must be declared before use.
// Objects at namespace scope in one source file are also initialised in the order they are
// defined, so the vectors are already filled when anything defined from here on reads them during
// start-up. The first argument is a bare word, not a string, and tells this pair of tables apart
// from the Metric pair that goes through the same macro. A new row in either table needs no change
// here, but a third table would not be picked up by itself.
TOLVAR_CHECK_SUITES(Language, kLanguageCases, kLanguageExact);

}  // namespace
}  // namespace tolvar::governance
