/*
 * Searches source text line by line for constructs that are banned in a particular language, and
 * turns what it finds into a Decision. Each check first asks its own gate about the path and
 * content, and a refused file passes without being walked; a new needle therefore takes effect
 * only if the gate also admits files that hold it. Most checks then skip comment lines, blank the
 * line and look for plain substrings, while a few read the raw line because the text they need may
 * be quoted. Results are kept as line counts, labels or a flag local to the call, and compared
 * with a threshold that differs by rule. Nothing is parsed, so matches are textual.
 */
#include "governance/language_checks.hpp"

#include "governance/blanking.hpp"
#include "governance/rule_gates.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

// Number of non-comment lines whose blanked text satisfies `counts`.
template <class Pred>
std::size_t count_blanked_lines(std::string_view content, Needles comment_prefixes, Pred&& counts) {
  // Works on whole lines: a line raises the count by one at most, so `panic(a); panic(b)` on one
  // line gives 1. Thresholds and the numbers in messages are therefore lines, not calls.
  std::size_t n = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    // The comment test reads the raw line and comes first, so a comment line is neither blanked
    // nor shown to the predicate.
    if (is_comment_line(line, comment_prefixes)) return;
    if (counts(scratch.blank(line))) ++n;
  });
  return n;
}

// Returns an owning string. Used inside a `cat` call, the temporary lives until the end of that
// full expression, so its text is still there while the message is joined.
std::string count_text(std::size_t n) { return std::to_string(n); }

}  // namespace

Decision check_python_bare_except(std::string_view path, std::string_view content) {
  // A counted line starts with the clause; without it no line is walked.
  if (!gates::python_bare_except.admits(path, content)) return Decision::pass();
  std::size_t n = 0;
  for_each_line(content, [&](std::string_view line) {
    std::string_view t = trim_start(line);
    // `starts_with` guarantees at least seven characters, so `substr(6)` is in range and begins at
    // the colon. `except ValueError:` has a space where the colon would be and is not counted.
    if (t.starts_with("except:") && !contains(t.substr(6), " as ")) ++n;
  });
  if (n == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-014",
      cat({"Tolvar: bare except clause banned (QK-ARCH-014). `", path, "` has ", count_text(n),
           " bare `except:` — it catches EVERYTHING (including KeyboardInterrupt and SystemExit). Catch a specific "
           "exception: `except ValueError:` or at least `except Exception:`."}));
}

// Counts statements rather than names: `global a, b` adds one to the number in the message. A
// single statement is enough to fire.
Decision check_python_global(std::string_view path, std::string_view content) {
  if (!gates::python_global.admits(path, content)) return Decision::pass();
  std::size_t n = 0;
  for_each_line(content, [&](std::string_view line) {
    // The blank after the keyword keeps identifiers such as `global_state = 1` out of the count.
    if (trim_start(line).starts_with("global ")) ++n;
  });
  if (n == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-015",
      cat({"Tolvar: `global` keyword banned (QK-ARCH-015). `", path, "` uses `global` (", count_text(n), " time",
           plural(n),
           ") — global mutable state makes functions impure, untestable, and race-prone. Pass state explicitly as a "
           "parameter, or encapsulate it in a class."}));
}

// Tolerates up to two lines with a panicking call and fires from the third. Test code is left out
// in two ways: by path before the walk, and by test markers during it.
Decision check_rust_unwrap(std::string_view path, std::string_view content) {
  if (!gates::rust_unwrap.admits(path, content)) return Decision::pass();
  // `/tests/` needs a slash in front, so a relative path that begins with the directory, as in
  // `tests/api.rs`, is covered by the separate prefix test.
  if (contains(path, "/tests/") || path.starts_with("tests/") || path.ends_with("_test.rs") ||
      path.ends_with("build.rs") || contains(path, "test_"))
    return Decision::pass();
  std::size_t n = 0;
  // A `return` in the callback ends only the current line, so this flag is what carries the stop
  // over to the lines that follow.
  bool stopped = false;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (stopped) return;
    std::string_view t = trim_start(line);
    // From the first of these markers to the end of the file nothing is counted. The marker must
    // open the trimmed line, so one that follows other code on its line does not stop the count.
    if (starts_with_any(t, {"#[cfg(test)]", "mod tests", "#[test]", "#[tokio::test]"})) {
      stopped = true;
      return;
    }
    if (t.starts_with("//")) return;
    // The closing bracket in `.unwrap()` leaves `.unwrap_or(default)` uncounted, and the open
    // bracket in `.expect(` does the same for `.expect_err(`. A chain with two unwraps on one line
    // still adds only 1.
    if (contains_any(scratch.blank(line), {".unwrap()", ".expect("})) ++n;
  });
  if (n < 3) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-017",
      cat({"Tolvar: too many unwrap()/expect() in Rust (QK-ARCH-017). `", path, "` has ", count_text(n),
           " unwrap/expect calls — they panic on None/Err and crash the process in production. Use `?` for error "
           "propagation, `unwrap_or(default)` for fallbacks, or `match` for explicit handling."}));
}

// A single matching line fires. Files ending in `_test.go` or `main.go` pass whatever they
// contain, so `cmd/tool/main.go` is never walked.
Decision check_go_panic(std::string_view path, std::string_view content) {
  if (!gates::go_panic.admits(path, content) || path.ends_with("_test.go") || path.ends_with("main.go"))
    return Decision::pass();
  std::size_t n = count_blanked_lines(content, {"//"}, [](std::string_view b) { return contains(b, "panic("); });
  if (n == 0) return Decision::pass();
  return Decision::fire("QK-ARCH-018",
                        cat({"Tolvar: panic() in Go code (QK-ARCH-018). `", path, "` uses `panic()` (", count_text(n),
                             " time", plural(n),
                             ") — it crashes the goroutine. Production Go must return errors: `if err != nil { return "
                             "err }`."}));
}

Decision check_java_system_exit(std::string_view path, std::string_view content) {
  if (!gates::java_system_exit.admits(path, content)) return Decision::pass();
  // Lets a program's entry point exit once. The occurrences are counted in the raw text, comments
  // included, so a `main` file with one call passes here, while a second mention sends it on to
  // the line count below.
  if (contains(content, "public static void main") && count_occurrences(content, "System.exit", 2) <= 1)
    return Decision::pass();
  // Only zero or not zero matters here, as the message gives no number. Mentions that stand on
  // comment lines alone leave the count at 0 and the file passes.
  std::size_t n = count_blanked_lines(content, {"//"}, [](std::string_view b) { return contains(b, "System.exit"); });
  if (n == 0) return Decision::pass();
  return Decision::fire("QK-ARCH-020",
                        cat({"Tolvar: System.exit() in Java code (QK-ARCH-020). `", path,
                             "` calls System.exit() — it kills the JVM with no cleanup. Throw an exception or return "
                             "an error status instead; only `main` should call System.exit()."}));
}

// Fires from three counted lines on. A path holding `Test` or `test` in any position, directory
// names included, passes before the walk.
Decision check_swift_force_unwrap(std::string_view path, std::string_view content) {
  if (!gates::swift_force_unwrap.admits(path, content) || contains(path, "Test") || contains(path, "test"))
    return Decision::pass();
  std::size_t n = count_blanked_lines(content, {"//"}, [](std::string_view b) {
    // Must come before the needles: `if size()!=limit` holds `)!` and would otherwise count as a
    // force-unwrap. The whole line is dropped, even if it also holds a real one.
    if (contains(b, "!=")) return false;
    // Covers `load()!`, `user!.name`, a line ending in `value!`, and `value!;`. The empty test has
    // to precede `back()`, which is undefined on an empty view.
    return contains(b, ")!") || contains(b, "!.") || (!b.empty() && b.back() == '!') || contains(b, "!;");
  });
  if (n < 3) return Decision::pass();
  return Decision::fire("QK-ARCH-021",
                        cat({"Tolvar: force-unwrap in Swift (QK-ARCH-021). `", path, "` has ", count_text(n),
                             " force-unwrap (`!`) calls — they crash if the optional is nil. Use `if let`, `guard let`, "
                             "or `??` (nil-coalescing) instead."}));
}

Decision check_kotlin_non_null_assertion(std::string_view path, std::string_view content) {
  if (!gates::kotlin_non_null_assertion.admits(path, content) || contains(path, "Test") || contains(path, "test"))
    return Decision::pass();
  // One line counts once however many assertions it holds, and a line with `!!!` anywhere in it is
  // left out entirely. Three such lines are needed to fire.
  std::size_t n = count_blanked_lines(content, {"//"},
                                      [](std::string_view b) { return contains(b, "!!") && !contains(b, "!!!"); });
  if (n < 3) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-024",
      cat({"Tolvar: Kotlin `!!` non-null assertion (QK-ARCH-024). `", path, "` has ", count_text(n),
           " `!!` assertions — they throw NPE if the value is null. Use `?.` (safe call), `?:` (elvis operator for "
           "defaults), or `requireNotNull()` for explicit validation."}));
}

// Gathers the names of the functions found instead of a count, so that the message can list them;
// one label is enough to fire.
Decision check_php_shell_exec(std::string_view path, std::string_view content) {
  if (!gates::php_shell_exec.admits(path, content)) return Decision::pass();
  LabelList labels;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"//", "#"})) return;
    const std::string_view b = scratch.blank(line);
    // An escaping helper clears only the line it stands on. With `$a = escapeshellarg($x);` on one
    // line and `exec($a);` on the next, the second line is still labelled.
    if (contains_any(b, {"escapeshellarg", "escapeshellcmd"})) return;
    // Needles match as substrings, so a line with `shell_exec(` also matches `exec(` and yields
    // both labels. They point to string literals, which outlive the callback.
    for (std::string_view needle : {"exec(", "shell_exec(", "system(", "passthru(", "popen(", "proc_open("})
      if (contains(b, needle)) labels.add(needle);
  });
  if (labels.empty()) return Decision::pass();
  return Decision::fire("QK-ARCH-023",
                        cat({"Tolvar: PHP shell-exec function (QK-ARCH-023). `", path, "` uses ", labels.join(" / "),
                             " — if the argument is user-influenced it's a command-injection vector. Wrap input with "
                             "`escapeshellarg()` or avoid shell calls; use a library that does the operation "
                             "natively."}));
}

Decision check_ruby_dynamic_eval(std::string_view path, std::string_view content) {
  if (!gates::ruby_dynamic_eval.admits(path, content)) return Decision::pass();
  LabelList labels;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"#"})) return;
    const std::string_view b = scratch.blank(line);
    // Being a plain substring, this also matches longer names with the same ending, such as
    // `instance_eval(`.
    if (contains(b, "eval(")) labels.add("eval()");
    // Aims at calls whose method name is not a literal: `obj.send(name)` is labelled,
    // `obj.send(:save)` and `obj.send("save")` are not. The two quote tests read the raw line
    // instead of the blanked one. The dot in the needle keeps `.public_send(` out.
    if (contains(b, ".send(") && !contains(b, ".send(:") && !contains(line, ".send('") && !contains(line, ".send(\""))
      labels.add(".send(variable)");
  });
  if (labels.empty()) return Decision::pass();
  return Decision::fire("QK-ARCH-025",
                        cat({"Tolvar: Ruby eval/send with dynamic input (QK-ARCH-025). `", path, "` uses ",
                             labels.join(" / "),
                             " — they execute arbitrary code/methods. Avoid `eval` entirely; for `send`, restrict to a "
                             "known allowlist of method names, never pass user input directly."}));
}

Decision check_scala_null_return(std::string_view path, std::string_view content) {
  if (!gates::scala_null_return.admits(path, content)) return Decision::pass();
  // The two counts are independent, and a line such as `return null` raises both.
  std::size_t nulls = 0, returns = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {"//"})) return;
    const std::string_view b = scratch.blank(line);
    // `nullable` or `notNull` anywhere on the line drops it from this count, but not from the
    // count of returns.
    if (contains(b, "null") && !contains(b, "nullable") && !contains(b, "notNull")) ++nulls;
    // The blank after the word avoids `returned`; a bare `return` closing its line has no such
    // blank and needs the second test.
    if (contains(b, "return ") || trim_end(b).ends_with("return")) ++returns;
  });
  // Either limit alone fires: two null lines with no return do, while one null line with two
  // return lines passes.
  if (nulls < 2 && returns < 3) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-031",
      cat({"Tolvar: null/return in Scala (QK-ARCH-031). `", path, "` uses `null` (", count_text(nulls),
           "x) and/or `return` (", count_text(returns),
           "x) — Scala has `Option`/`Either` for absence and is expression-based. Use `None`/`Some(x)` instead of "
           "null, and remove explicit `return` (the last expression is the return value)."}));
}

// One absolute path settles the result, so a flag replaces the count. The raw line is searched
// because the argument's quotes and first characters decide the case.
Decision check_r_setwd(std::string_view path, std::string_view content) {
  if (!gates::r_setwd.admits(path, content)) return Decision::pass();
  bool found = false;
  for_each_line(content, [&](std::string_view line) {
    if (found || is_comment_line(line, {"#", "//"})) return;
    std::size_t at = line.find("setwd(");
    if (at == std::string_view::npos) return;
    // Six is the length of `setwd(`, so the argument starts right behind the bracket; at the end
    // of a line this gives an empty view, not an error.
    std::string_view arg = line.substr(at + 6);
    std::size_t next = arg.find("setwd(");
    // Cuts the text before a second call, so only the first call on a line is judged.
    if (next != std::string_view::npos) arg = arg.substr(0, next);
    while (!arg.empty() && (arg.front() == ' ' || arg.front() == '"' || arg.front() == '\'')) arg.remove_prefix(1);
    // Reached when the line ends behind the bracket, or holds only blanks and quotes there.
    // Without it `front()` below would read an empty view.
    if (arg.empty()) return;
    // With blanks and quotes stripped, `"/srv/data")` starts with `/` and `"C:/data")` has a colon
    // at index 1, so both are found. `"data")` and a variable such as `dir)` are not. The size
    // test guards index 1.
    if (arg.front() == '~' || arg.front() == '/' || (arg.size() >= 2 && arg[1] == ':')) found = true;
  });
  if (!found) return Decision::pass();
  return Decision::fire("QK-ARCH-032",
                        cat({"Tolvar: hardcoded path in R setwd() (QK-ARCH-032). `", path,
                             "` calls `setwd()` with an absolute path — the script won't run on any other machine. "
                             "Use `here::here()` for project-relative paths, or pass the data directory as a "
                             "parameter."}));
}

Decision check_lua_loadstring(std::string_view path, std::string_view content) {
  if (!gates::lua_loadstring.admits(path, content)) return Decision::pass();
  // Any count above zero fires, and the message leaves the number out.
  if (count_blanked_lines(content, {"--"}, [](std::string_view b) { return contains(b, "loadstring("); }) == 0)
    return Decision::pass();
  return Decision::fire("QK-ARCH-033",
                        cat({"Tolvar: loadstring() in Lua (QK-ARCH-033). `", path,
                             "` uses `loadstring()` — it compiles and executes arbitrary strings as code (RCE if "
                             "user-influenced). Use `load()` with a restricted environment, or parse structured data "
                             "instead."}));
}

Decision check_perl_regex_eval(std::string_view path, std::string_view content) {
  if (!gates::perl_regex_eval.admits(path, content)) return Decision::pass();
  bool found = false;
  for_each_line(content, [&](std::string_view line) {
    if (found || is_comment_line(line, {"#"})) return;
    // Plain substring tests on the raw line, with no check of their order. `$x =~ s/(\d+)/$1*2/e`
    // holds both `s/` and `/e`, so it is found.
    if ((contains(line, "s/") || contains(line, "s{")) && contains(line, "/e")) found = true;
  });
  if (!found) return Decision::pass();
  return Decision::fire("QK-ARCH-034",
                        cat({"Tolvar: Perl regex with /e flag (QK-ARCH-034). `", path,
                             "` uses `s/.../.../e` — the `/e` flag executes the replacement as Perl code (RCE if "
                             "user-influenced). Use a plain substitution `/s/.../.../` or `eval` in a controlled "
                             "block."}));
}

Decision check_elixir_to_atom(std::string_view path, std::string_view content) {
  if (!gates::elixir_to_atom.admits(path, content)) return Decision::pass();
  // The second needle has no bracket and so catches a captured function, as in
  // `&String.to_atom/1`. `String.to_existing_atom(` contains neither needle.
  if (count_blanked_lines(content, {"#"}, [](std::string_view b) {
        return contains(b, "to_atom(") || contains(b, "String.to_atom");
      }) == 0)
    return Decision::pass();
  return Decision::fire("QK-ARCH-035",
                        cat({"Tolvar: String.to_atom in Elixir (QK-ARCH-035). `", path,
                             "` converts strings to atoms — atoms are never garbage-collected, so user input can "
                             "exhaust the atom table and crash the VM (DoS). Use `String.to_existing_atom` (safe — "
                             "raises on unknown atoms) or keep data as strings."}));
}

Decision check_haskell_unsafe_perform_io(std::string_view path, std::string_view content) {
  if (!gates::haskell_unsafe_perform_io.admits(path, content)) return Decision::pass();
  // An import line that names the function counts as well, so a file with one import and one use
  // reports 2.
  std::size_t n =
      count_blanked_lines(content, {"--"}, [](std::string_view b) { return contains(b, "unsafePerformIO"); });
  if (n == 0) return Decision::pass();
  return Decision::fire("QK-ARCH-036",
                        cat({"Tolvar: unsafePerformIO in Haskell (QK-ARCH-036). `", path,
                             "` uses `unsafePerformIO` (", count_text(n),
                             "x) — it breaks referential transparency and introduces non-determinism. Keep side "
                             "effects in the IO monad: `main :: IO ()` and thread the IO through your function "
                             "signatures."}));
}

Decision check_clojure_eval(std::string_view path, std::string_view content) {
  if (!gates::clojure_eval.admits(path, content)) return Decision::pass();
  LabelList labels;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (is_comment_line(line, {";"})) return;
    const std::string_view b = scratch.blank(line);
    // The character after `eval` is part of the needle, which keeps `(evaluate x)` from matching.
    if (contains(b, "(eval ") || contains(b, "(eval)")) labels.add("(eval ...)");
    // The bracket must stand directly before the name: `(edn/read-string s)` does not match, nor
    // does `(read-line)`. A line that mentions `clojure.edn` anywhere gets no label from this
    // test.
    if ((contains(b, "(read ") || contains(b, "(read-string ")) && !contains(b, "clojure.edn"))
      labels.add("(read/read-string)");
  });
  if (labels.empty()) return Decision::pass();
  return Decision::fire("QK-ARCH-037",
                        cat({"Tolvar: eval/read in Clojure (QK-ARCH-037). `", path, "` uses ", labels.join(" / "),
                             " — they execute arbitrary code/data. If the input is user-supplied it's a code-injection "
                             "vector. Use `clojure.edn/read-string` for safe data parsing (no code eval)."}));
}

Decision check_ocaml_obj_magic(std::string_view path, std::string_view content) {
  if (!gates::ocaml_obj_magic.admits(path, content)) return Decision::pass();
  // Both `(*` and `//` are passed as comment prefixes. One remaining line is enough to fire, and
  // the count goes into the message.
  std::size_t n = count_blanked_lines(content, {"(*", "//"}, [](std::string_view b) { return contains(b, "Obj.magic"); });
  if (n == 0) return Decision::pass();
  return Decision::fire("QK-ARCH-038",
                        cat({"Tolvar: Obj.magic in OCaml (QK-ARCH-038). `", path, "` uses `Obj.magic` (", count_text(n),
                             "x) — it casts any value to any type with no runtime check, causing undefined behavior on "
                             "mismatch. Use proper type conversions, GADTs, or polymorphic records instead."}));
}

Decision check_fsharp_null(std::string_view path, std::string_view content) {
  if (!gates::fsharp_null.admits(path, content)) return Decision::pass();
  // The leading blank is part of the needle: `x = null` counts, `(null)` does not. One such line
  // is tolerated and the second fires.
  std::size_t n = count_blanked_lines(content, {"//", "(*"}, [](std::string_view b) {
    return contains(b, " null") && !contains(b, "AllowNullLiteral");
  });
  if (n < 2) return Decision::pass();
  return Decision::fire("QK-ARCH-039",
                        cat({"Tolvar: null in F# (QK-ARCH-039). `", path, "` uses `null` (", count_text(n),
                             "x) — F# has `Option` for absence. `null` causes NullReferenceException and breaks "
                             "null-safety. Use `None`/`Some(x)` instead. For .NET interop, annotate with "
                             "`[<AllowNullLiteral>]`."}));
}

Decision check_dart_dynamic(std::string_view path, std::string_view content) {
  if (!gates::dart_dynamic.admits(path, content) || contains(path, "_test.dart") || contains(path, "test/"))
    return Decision::pass();
  // The character next to the word tells the type from longer names such as `dynamicCall`.
  // `Map<dynamic, dynamic> m` matches twice but adds 1, and the trimmed ending covers a type left
  // at the end of its line. Three lines are needed to fire.
  std::size_t n = count_blanked_lines(content, {"//"}, [](std::string_view b) {
    return contains_any(b, {"dynamic ", "dynamic>", "dynamic,", "dynamic)", ": dynamic"}) ||
           trim_end(b).ends_with("dynamic");
  });
  if (n < 3) return Decision::pass();
  return Decision::fire("QK-ARCH-040",
                        cat({"Tolvar: dynamic type in Dart (QK-ARCH-040). `", path, "` uses `dynamic` (", count_text(n),
                             "x) — it disables all type checking, turning compile errors into runtime crashes. Use "
                             "`Object?` (any typed value) or a concrete type: `Map<String, Object?>`, `List<User>`, "
                             "etc."}));
}

}  // namespace tolvar::governance
