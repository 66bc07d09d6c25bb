/*
 * Defines one constant gate per check, built at compile time from a list of file extensions and a
 * list of words. The gate keeps views of those arrays, so they need static storage. Its
 * constructor turns the extensions into a bit mask, which the driver can compare with the file's
 * bit. A gate passes a file when both lists do, and an empty list passes everything. Passing means
 * no more than that the check must run: words are found as plain substrings, so a gate may admit
 * too much but must not miss text its check would report.
 */
#pragma once

// The gates of the rule table's checks (rule_gate.hpp): each is the opening
// test of its check, which asks it by name, and the driver asks it before
// calling the check. Words sought in the lowered text are lower case; words
// sought in the text as written keep the case the check compares.

#include <string_view>

#include "governance/rule_gate.hpp"

namespace tolvar::governance::gates {

// The second word contains the first, so "apolloserver" alone already admits whatever "new
// apolloserver" would.
inline constexpr std::string_view kGraphqlDepthLimitWords[] = {
    "apolloserver", "new apolloserver", "graphqlhttp", "graphql-server", "makeexecutableschema", "graphqlmiddleware"};
// With no types listed, files of every extension reach the word test. `inline` makes the gate one
// object across the program, which matters because an earlier admission is recognised by the
// gate's address.
inline constexpr RuleGate graphql_depth_limit{Words{}, kGraphqlDepthLimitWords, GateText::lowered};

// A narrower list than the one for the depth limit: a file that has just "makeexecutableschema"
// opens that gate and not this one.
inline constexpr std::string_view kGraphqlIntrospectionWords[] = {"apolloserver", "graphqlhttp"};
inline constexpr RuleGate graphql_introspection{Words{}, kGraphqlIntrospectionWords, GateText::lowered};

// These two types have bits 0 and 1 in kGatedTypes, so the mask is 3. A tsx file has bit 2, value
// 4, and 3 & 4 is 0, so it is turned away.
inline constexpr std::string_view kWebsocketAuthExts[] = {"ts", "js"};
inline constexpr std::string_view kWebsocketAuthWords[] = {
    "websocketserver", "new ws(", "socket.io", "io.on(", ".on('connection')", ".on(\"connection\")", "wss.on("};
inline constexpr RuleGate websocket_auth{kWebsocketAuthExts, kWebsocketAuthWords, GateText::lowered};

inline constexpr std::string_view kToctouExts[] = {"ts", "js", "py", "rb", "go", "rs"};
// "exists" is part of the two longer names after it, so it decides for all three; "access(" is the
// one that adds further files.
inline constexpr std::string_view kToctouWords[] = {"exists", "pathexists", "os.path.exists", "access("};
inline constexpr RuleGate toctou{kToctouExts, kToctouWords, GateText::lowered};

inline constexpr std::string_view kFilePermissionsExts[] = {"c", "cpp", "ts", "js", "py", "rb", "go", "rs"};
// Short words make this gate wide: "key" is also found in "keyboard" and "token" in "tokenizer".
// Telling those apart is left to the check.
inline constexpr std::string_view kFilePermissionsWords[] = {
    "secret", "key", "password", "token", "config", "credential", "private"};
inline constexpr RuleGate file_permissions{kFilePermissionsExts, kFilePermissionsWords, GateText::lowered};

inline constexpr std::string_view kSharedMutableStateExts[] = {"ts", "js", "go", "rs", "py"};
// "async" also covers "asyncio". The words come from several languages but are not tied to a file
// type, so "spawn" admits a Python file as well as a Rust one.
inline constexpr std::string_view kSharedMutableStateWords[] = {
    "async", "await", "promise", "go func", "goroutine", "spawn", "thread::", "tokio::", "asyncio"};
inline constexpr RuleGate shared_mutable_state{kSharedMutableStateExts, kSharedMutableStateWords, GateText::lowered};

inline constexpr std::string_view kHardDeleteExts[] = {"java", "ts", "js", "py", "rb", "go"};
// Without words the type decides alone, and the choice of text view has no effect. It starts to
// matter once a word is added, which must then be lower case.
inline constexpr RuleGate hard_delete{kHardDeleteExts, Words{}, GateText::lowered};

inline constexpr std::string_view kClientStorageExts[] = {"jsx", "tsx", "vue", "svelte", "html"};
// Calls are listed for writing only, so getItem does not open the gate. The bracket forms do so
// for reads and writes alike, since the word ends before the difference shows.
inline constexpr std::string_view kClientStorageWords[] = {
    "localstorage.setitem", "sessionstorage.setitem", "localstorage[", "sessionstorage["};
inline constexpr RuleGate client_storage{kClientStorageExts, kClientStorageWords, GateText::lowered};

inline constexpr std::string_view kFetchErrorHandlingExts[] = {"tsx", "jsx", "ts", "js"};
// The "await " is part of each word, so a fetch whose promise is handled with .then() does not
// pass on that account.
inline constexpr std::string_view kFetchErrorHandlingWords[] = {
    "await fetch(", "await axios.get(", "await axios.post(", "await axios.put(", "await axios.delete(",
    "await axios.patch("};
inline constexpr RuleGate fetch_error_handling{kFetchErrorHandlingExts, kFetchErrorHandlingWords, GateText::lowered};

inline constexpr std::string_view kReactListKeyExts[] = {"tsx", "jsx"};
// Both spacings are listed because the search is literal: ".map(" is not found in "items.map (".
inline constexpr std::string_view kReactListKeyWords[] = {".map(", ".map ("};
inline constexpr RuleGate react_list_key{kReactListKeyExts, kReactListKeyWords, GateText::content};

inline constexpr std::string_view kInlineHandlersExts[] = {"tsx", "jsx"};
// Matches the start of an arrow function without parameters, as in onClick={() => save()}. A
// handler written ={(e) => ...} does not hold this text.
inline constexpr std::string_view kInlineHandlersWords[] = {"={()"};
inline constexpr RuleGate inline_handlers{kInlineHandlersExts, kInlineHandlersWords, GateText::content};

inline constexpr std::string_view kEffectCleanupExts[] = {"tsx", "jsx"};
// Lower case, because the text is lowered before the search; useEffect( in the source is sought as
// "useeffect(".
inline constexpr std::string_view kEffectCleanupWords[] = {"useeffect(", "useeffect ("};
inline constexpr RuleGate effect_cleanup{kEffectCleanupExts, kEffectCleanupWords, GateText::lowered};

inline constexpr std::string_view kStateMutationExts[] = {"tsx", "jsx"};
// "usestate" finds the hook and "setstate" the class method, with or without a parenthesis after
// it.
inline constexpr std::string_view kStateMutationWords[] = {"usestate", "setstate"};
inline constexpr RuleGate state_mutation{kStateMutationExts, kStateMutationWords, GateText::lowered};

inline constexpr std::string_view kRefererRedirectExts[] = {"java", "ts", "js", "py", "rb", "go"};
// Both spellings are needed, as neither contains the other: the HTTP header has one r in the
// middle, the DOM property two.
inline constexpr std::string_view kRefererRedirectWords[] = {"referer", "referrer"};
inline constexpr RuleGate referer_redirect{kRefererRedirectExts, kRefererRedirectWords, GateText::lowered};

inline constexpr std::string_view kDynamicHtmlExts[] = {"js", "ts", "html", "tsx", "jsx", "vue"};
// "innerhtml" is also the tail of "dangerouslysetinnerhtml", so the first word adds no files;
// "v-html" does.
inline constexpr std::string_view kDynamicHtmlWords[] = {"dangerouslysetinnerhtml", "v-html", "innerhtml"};
inline constexpr RuleGate dynamic_html{kDynamicHtmlExts, kDynamicHtmlWords, GateText::lowered};

inline constexpr std::string_view kPrototypePollutionExts[] = {"ts", "js"};
// Every ts and js file goes to the check, which has to find out for itself whether there is
// anything to judge.
inline constexpr RuleGate prototype_pollution{kPrototypePollutionExts, Words{}, GateText::lowered};

inline constexpr std::string_view kJsonpCallbackExts[] = {"ts", "js", "py", "rb", "go"};
// "jsonp" is contained in every other word here except "callback(", so these two decide the
// result.
inline constexpr std::string_view kJsonpCallbackWords[] = {
    "res.jsonp(", ".jsonp(", "callback(", "jsonpcallback", "jsonp"};
inline constexpr RuleGate jsonp_callback{kJsonpCallbackExts, kJsonpCallbackWords, GateText::lowered};

// In the words below, the quote before pg ties it to the start of a string, so "jpg" in an image
// name does not open the gate.
inline constexpr std::string_view kDbDriverInFrontendExts[] = {"jsx", "tsx", "vue", "html", "astro", "svelte"};
// Every driver the check names holds one of these.
inline constexpr std::string_view kDbDriverInFrontendWords[] = {"\"pg", "'pg", "mongo", "mysql", "redis", "createconnection"};
inline constexpr RuleGate db_driver_in_frontend{kDbDriverInFrontendExts, kDbDriverInFrontendWords, GateText::lowered};

inline constexpr std::string_view kTsAnyTypeExts[] = {"ts", "tsx"};
// Sought as a bare substring, so "company" and "many" also admit a file. The case is kept, which
// leaves "Any" out.
inline constexpr std::string_view kTsAnyTypeWords[] = {"any"};
inline constexpr RuleGate ts_any_type{kTsAnyTypeExts, kTsAnyTypeWords, GateText::content};

inline constexpr std::string_view kLooseArrayTypeExts[] = {"ts", "tsx"};
// Literal type spellings: "Array<any>" is found, and "Array< any >" is not, because spaces count.
inline constexpr std::string_view kLooseArrayTypeWords[] = {"Array<any>", "Array<object>", "object[]", "{}[]"};
inline constexpr RuleGate loose_array_type{kLooseArrayTypeExts, kLooseArrayTypeWords, GateText::content};

inline constexpr std::string_view kNonNullAssertionExts[] = {"ts", "tsx"};
// Finds an assertion followed by a member access, as in user!.name. The operator != does not
// match, since its exclamation mark is followed by an equals sign.
inline constexpr std::string_view kNonNullAssertionWords[] = {"!."};
inline constexpr RuleGate non_null_assertion{kNonNullAssertionExts, kNonNullAssertionWords, GateText::content};

inline constexpr std::string_view kDebugResidueExts[] = {
    "js", "ts", "py", "rb", "go", "rs", "kt", "jsx", "tsx", "php", "vue", "java", "swift", "svelte"};
// The two print words include the opening quote, so print("x") and print(f"{x}") admit a file
// while print(x) does not.
inline constexpr std::string_view kDebugResidueWords[] = {
    "console.log", "console.debug", "console.trace", "debugger", "print(\"", "print(f\""};
inline constexpr RuleGate debug_residue{kDebugResidueExts, kDebugResidueWords, GateText::content};

inline constexpr std::string_view kSwallowedCatchExts[] = {"js", "ts", "jsx", "tsx"};
// Also found in a promise's .catch( and in comments, so the check has to tell a catch block from
// those.
inline constexpr std::string_view kSwallowedCatchWords[] = {"catch"};
inline constexpr RuleGate swallowed_catch{kSwallowedCatchExts, kSwallowedCatchWords, GateText::content};

inline constexpr std::string_view kHardcodedUiStringExts[] = {"jsx", "tsx", "vue", "svelte"};
// Visible text has no fixed word to look for, so the file type is the whole test.
inline constexpr RuleGate hardcoded_ui_string{kHardcodedUiStringExts, Words{}, GateText::lowered};

inline constexpr std::string_view kAccessibilityExts[] = {"html", "jsx", "tsx", "vue"};
inline constexpr RuleGate accessibility{kAccessibilityExts, Words{}, GateText::lowered};

inline constexpr std::string_view kInlineStyleExts[] = {"html", "jsx", "tsx", "vue"};
// The first form is a JSX style object, the second an HTML attribute with double quotes.
inline constexpr std::string_view kInlineStyleWords[] = {"style={{", "style=\""};
inline constexpr RuleGate inline_style{kInlineStyleExts, kInlineStyleWords, GateText::content};

inline constexpr std::string_view kEvalUsageExts[] = {"js", "ts", "jsx", "tsx"};
// The capital F matters: "Function(" finds the constructor, while the keyword in "function(" is
// passed over. This works because the text is searched as written. The timer words need a double
// quote right after the parenthesis, so a call that passes a function does not match them.
inline constexpr std::string_view kEvalUsageWords[] = {"eval(", "Function(", "setTimeout(\"", "setInterval(\""};
inline constexpr RuleGate eval_usage{kEvalUsageExts, kEvalUsageWords, GateText::content};

inline constexpr std::string_view kBrokenCryptoExts[] = {
    "ts", "js", "py", "rb", "go", "kt", "cs", "rs", "jsx", "tsx", "php", "java"};
// The longest list so far without words: files of twelve types go to the check whatever they
// contain.
inline constexpr RuleGate broken_crypto{kBrokenCryptoExts, Words{}, GateText::lowered};

inline constexpr std::string_view kTemplateInjectionExts[] = {"js", "ts", "jsx", "tsx", "py"};
inline constexpr RuleGate template_injection{kTemplateInjectionExts, Words{}, GateText::lowered};

inline constexpr std::string_view kCommandInjectionExts[] = {"java", "js", "ts", "jsx", "tsx", "py", "kt"};
// The check gets each file of these types in full; add words here only if every case it reports
// contains one of them.
inline constexpr RuleGate command_injection{kCommandInjectionExts, Words{}, GateText::lowered};

inline constexpr std::string_view kHardcodedConfigExts[] = {"java", "ts", "js", "py", "rb", "go", "rs"};
inline constexpr RuleGate hardcoded_config{kHardcodedConfigExts, Words{}, GateText::lowered};

inline constexpr std::string_view kPythonBareExceptExts[] = {"py"};
// The colon follows directly, so "except ValueError:" does not match and a bare "except:" does.
inline constexpr std::string_view kPythonBareExceptWords[] = {"except:"};
inline constexpr RuleGate python_bare_except{kPythonBareExceptExts, kPythonBareExceptWords, GateText::content};

inline constexpr std::string_view kPythonGlobalExts[] = {"py"};
// The space at the end keeps globals() out and lets the statement "global counter" in.
inline constexpr std::string_view kPythonGlobalWords[] = {"global "};
inline constexpr RuleGate python_global{kPythonGlobalExts, kPythonGlobalWords, GateText::content};

// A single type gives a mask with one bit: "rs" is at position 8, so the mask is 256.
inline constexpr std::string_view kRustUnwrapExts[] = {"rs"};
// A counted line holds the call outside a literal, so the text holds it too
// (a blanked literal becomes spaces, and these words hold none); the same
// holds for the Go, Java and C line counts below.
inline constexpr std::string_view kRustUnwrapWords[] = {".unwrap()", ".expect("};
// In the first word the closing parenthesis keeps unwrap_or( out. The second stays open because
// expect takes a message, and expect_err( does not match it.
inline constexpr RuleGate rust_unwrap{kRustUnwrapExts, kRustUnwrapWords, GateText::content};

inline constexpr std::string_view kJavaSystemExitExts[] = {"java"};
// Has no parenthesis, so "System.exit (1)" is admitted as well.
inline constexpr std::string_view kJavaSystemExitWords[] = {"System.exit"};
inline constexpr RuleGate java_system_exit{kJavaSystemExitExts, kJavaSystemExitWords, GateText::content};

inline constexpr std::string_view kPhpShellExecExts[] = {"php"};
// The mask is the bit for php alone, so templates with another extension are not read, even when
// they hold PHP code.
inline constexpr RuleGate php_shell_exec{kPhpShellExecExts, Words{}, GateText::lowered};

inline constexpr std::string_view kRubyDynamicEvalExts[] = {"rb"};
// Depends on the extension alone; a Ruby script without one has no bit and is turned away.
inline constexpr RuleGate ruby_dynamic_eval{kRubyDynamicEvalExts, Words{}, GateText::lowered};

inline constexpr std::string_view kScalaNullReturnExts[] = {"scala"};
inline constexpr RuleGate scala_null_return{kScalaNullReturnExts, Words{}, GateText::lowered};

inline constexpr std::string_view kRSetwdExts[] = {"r"};
// A one-letter extension is compared as a whole, so "r" does not admit rb or rs files.
inline constexpr RuleGate r_setwd{kRSetwdExts, Words{}, GateText::lowered};

inline constexpr std::string_view kLuaLoadstringExts[] = {"lua"};
inline constexpr RuleGate lua_loadstring{kLuaLoadstringExts, Words{}, GateText::lowered};

inline constexpr std::string_view kPerlRegexEvalExts[] = {"pl", "pm"};
// Covers scripts and modules, which use different extensions; each extension has its own bit in
// the mask.
inline constexpr RuleGate perl_regex_eval{kPerlRegexEvalExts, Words{}, GateText::lowered};

inline constexpr std::string_view kElixirToAtomExts[] = {"ex", "exs"};
inline constexpr RuleGate elixir_to_atom{kElixirToAtomExts, Words{}, GateText::lowered};

inline constexpr std::string_view kHaskellUnsafePerformIoExts[] = {"hs", "lhs"};
inline constexpr RuleGate haskell_unsafe_perform_io{kHaskellUnsafePerformIoExts, Words{}, GateText::lowered};

inline constexpr std::string_view kClojureEvalExts[] = {"clj", "cljs", "cljc"};
// All three extensions have to be listed, because "clj" does not stand for the longer ones that
// begin with it.
inline constexpr RuleGate clojure_eval{kClojureEvalExts, Words{}, GateText::lowered};

inline constexpr std::string_view kOcamlObjMagicExts[] = {"ml", "mli"};
inline constexpr RuleGate ocaml_obj_magic{kOcamlObjMagicExts, Words{}, GateText::lowered};

inline constexpr std::string_view kFsharpNullExts[] = {"fs", "fsx"};
inline constexpr RuleGate fsharp_null{kFsharpNullExts, Words{}, GateText::lowered};

inline constexpr std::string_view kDeepNestingExts[] = {"c", "h", "ts", "js", "kt", "rs", "go", "cpp", "java"};
// Nesting can occur in any text, so no word could rule a file out beforehand.
inline constexpr RuleGate deep_nesting{kDeepNestingExts, Words{}, GateText::lowered};

inline constexpr std::string_view kSqlInjectionExts[] = {"ts", "js", "py", "rb"};
// The space after "select", "update" and "where" keeps names such as "selected" and "updatedAt"
// from matching. Lowering the text lets SELECT and select match alike.
inline constexpr std::string_view kSqlInjectionWords[] = {"select ", "insert into", "update ", "delete from", "where "};
inline constexpr RuleGate sql_injection{kSqlInjectionExts, kSqlInjectionWords, GateText::lowered};

inline constexpr std::string_view kXpathInjectionExts[] = {"java", "ts", "js", "py", "kt"};
// The last three are openings of path expressions, which admit a query string even if "xpath" is
// nowhere in the file.
inline constexpr std::string_view kXpathInjectionWords[] = {"xpath", "//user[", "//node[", "//item["};
inline constexpr RuleGate xpath_injection{kXpathInjectionExts, kXpathInjectionWords, GateText::lowered};

inline constexpr std::string_view kXxeExts[] = {"java", "php", "ts", "js", "py", "rb"};
// "xml" also covers "lxml" and names such as XMLReader once they are lowered, so it does most of
// the work.
inline constexpr std::string_view kXxeWords[] = {"xml", "domparser", "sax", "lxml", "documentbuilder"};
inline constexpr RuleGate xxe{kXxeExts, kXxeWords, GateText::lowered};

inline constexpr std::string_view kSessionCookieExts[] = {"java", "ts", "js", "py", "rb", "go"};
// Mixes the header name with the calls that set a cookie; the lowered text makes Set-Cookie match
// the first word.
inline constexpr std::string_view kSessionCookieWords[] = {"set-cookie", "res.cookie(", "set_cookie(", "cookies.set("};
inline constexpr RuleGate session_cookie{kSessionCookieExts, kSessionCookieWords, GateText::lowered};

inline constexpr std::string_view kJwtNoneAlgExts[] = {"java", "ts", "js", "py", "rb", "go"};
// "jwt" includes "jwt.", but "jsonwebtoken" does not contain it and has to be listed.
inline constexpr std::string_view kJwtNoneAlgWords[] = {"jwt", "jsonwebtoken", "jwt."};
inline constexpr RuleGate jwt_none_alg{kJwtNoneAlgExts, kJwtNoneAlgWords, GateText::lowered};

inline constexpr std::string_view kTransactionRollbackExts[] = {"java", "ts", "js", "py", "rb", "go", "rs"};
// Without words, files that hold no transaction reach the check too, and it must pass them itself.
inline constexpr RuleGate transaction_rollback{kTransactionRollbackExts, Words{}, GateText::lowered};

inline constexpr std::string_view kUnsafeCFunctionsExts[] = {"c", "h", "cc", "cpp", "hpp"};
// "gets(" is also the end of "fgets(", so a file using just the bounded call is admitted.
// "snprintf(" does not contain "sprintf(", so it is not.
inline constexpr std::string_view kUnsafeCFunctionsWords[] = {"strcpy(", "strcat(", "gets(", "sprintf(", "scanf(\"%s"};
inline constexpr RuleGate unsafe_c_functions{kUnsafeCFunctionsExts, kUnsafeCFunctionsWords, GateText::content};

inline constexpr std::string_view kMallocNullExts[] = {"c", "h", "cc", "cpp", "hpp"};
// None of the three contains another, so each is needed. Wrappers such as xmalloc( match as well.
inline constexpr std::string_view kMallocNullWords[] = {"malloc(", "calloc(", "realloc("};
inline constexpr RuleGate malloc_null{kMallocNullExts, kMallocNullWords, GateText::content};

inline constexpr std::string_view kWildcardImportsExts[] = {"tsx", "jsx", "ts", "js"};
// Covers "import * as x from". The space after the star is part of the word, so "import *as x"
// does not match.
inline constexpr std::string_view kWildcardImportsWords[] = {"import * "};
inline constexpr RuleGate wildcard_imports{kWildcardImportsExts, kWildcardImportsWords, GateText::content};

inline constexpr std::string_view kEffectDepsExts[] = {"tsx", "jsx"};
// Searched as written, unlike the words of effect_cleanup, so the exact camel case is needed here.
inline constexpr std::string_view kEffectDepsWords[] = {"useEffect(", "useMemo(", "useCallback("};
inline constexpr RuleGate effect_deps{kEffectDepsExts, kEffectDepsWords, GateText::content};

inline constexpr std::string_view kDocumentCookieExts[] = {"svelte", "html", "tsx", "jsx", "vue"};
inline constexpr std::string_view kDocumentCookieWords[] = {"document.cookie"};
inline constexpr RuleGate document_cookie{kDocumentCookieExts, kDocumentCookieWords, GateText::lowered};

inline constexpr std::string_view kUntypedPropsExts[] = {"jsx"};
// Matches inside longer names too, such as defaultProps after lowering.
inline constexpr std::string_view kUntypedPropsWords[] = {"props"};
inline constexpr RuleGate untyped_props{kUntypedPropsExts, kUntypedPropsWords, GateText::lowered};

inline constexpr std::string_view kWindowOpenExts[] = {"js", "ts", "tsx", "jsx", "vue", "html", "svelte"};
// The parenthesis limits this to calls; passing window.open around as a value does not open the
// gate.
inline constexpr std::string_view kWindowOpenWords[] = {"window.open("};
inline constexpr RuleGate window_open{kWindowOpenExts, kWindowOpenWords, GateText::lowered};

inline constexpr std::string_view kRenderSideEffectExts[] = {"tsx", "jsx"};
// "await axios" has no dot after it, so it takes in axios.get( and a direct axios( call alike,
// which is wider than the words of fetch_error_handling.
inline constexpr std::string_view kRenderSideEffectWords[] = {"await fetch(", "await axios", "await api.", "await db."};
inline constexpr RuleGate render_side_effect{kRenderSideEffectExts, kRenderSideEffectWords, GateText::lowered};

inline constexpr std::string_view kPromiseCatchExts[] = {"tsx", "jsx", "ts", "js"};
// Found anywhere in a chain, including one that ends in .catch(; whether the rejection is handled
// is for the check to see.
inline constexpr std::string_view kPromiseCatchWords[] = {".then("};
inline constexpr RuleGate promise_catch{kPromiseCatchExts, kPromiseCatchWords, GateText::lowered};

inline constexpr std::string_view kMutableDefaultExportExts[] = {"ts", "js"};
// The brace is needed in both spellings: "export default App" exports a name and is passed over.
inline constexpr std::string_view kMutableDefaultExportWords[] = {"export default {", "export default{"};
inline constexpr RuleGate mutable_default_export{
    kMutableDefaultExportExts, kMutableDefaultExportWords, GateText::lowered};

inline constexpr std::string_view kClientRedirectExts[] = {"js", "ts", "tsx", "jsx", "vue", "html", "svelte"};
// "location.href =" is contained in the longer window form and also catches
// document.location.href. A comparison such as "window.location == x" passes too, since it starts
// with the same characters.
inline constexpr std::string_view kClientRedirectWords[] = {
    "window.location =", "window.location.href =", "window.location.assign(", "window.location.replace(",
    "location.href ="};
inline constexpr RuleGate client_redirect{kClientRedirectExts, kClientRedirectWords, GateText::lowered};

inline constexpr std::string_view kDateParseExts[] = {"tsx", "jsx", "ts", "js"};
// Also admits "new Date()" without an argument, which parses nothing; the check has to separate
// the two.
inline constexpr std::string_view kDateParseWords[] = {"new date("};
inline constexpr RuleGate date_parse{kDateParseExts, kDateParseWords, GateText::lowered};

inline constexpr std::string_view kNumberParseExts[] = {"tsx", "jsx", "ts", "js"};
// Number.parseInt( is found as well, because the word may start in the middle of an expression.
inline constexpr std::string_view kNumberParseWords[] = {"parseint(", "parsefloat("};
inline constexpr RuleGate number_parse{kNumberParseExts, kNumberParseWords, GateText::lowered};

inline constexpr std::string_view kJsonParseExts[] = {"tsx", "jsx", "ts", "js"};
inline constexpr std::string_view kJsonParseWords[] = {"json.parse("};
inline constexpr RuleGate json_parse{kJsonParseExts, kJsonParseWords, GateText::lowered};

inline constexpr std::string_view kPostMessageOriginExts[] = {"js", "ts", "tsx", "jsx", "vue", "html", "svelte"};
// Files that do not use messages at all still reach this check, as no word is asked for.
inline constexpr RuleGate post_message_origin{kPostMessageOriginExts, Words{}, GateText::lowered};

inline constexpr std::string_view kForInArrayExts[] = {"tsx", "jsx", "ts", "js"};
inline constexpr RuleGate for_in_array{kForInArrayExts, Words{}, GateText::lowered};

inline constexpr std::string_view kOpenRedirectExts[] = {"ts", "js", "py", "rb", "go", "java"};
// "redirect(" covers res.redirect( with its parenthesis; the longer names without one also match
// where the function is only referred to.
inline constexpr std::string_view kOpenRedirectWords[] = {
    "redirect(", "location:", "res.redirect", "response.redirect", "header(\"location"};
inline constexpr RuleGate open_redirect{kOpenRedirectExts, kOpenRedirectWords, GateText::lowered};

inline constexpr std::string_view kSensitiveLoggingExts[] = {"ts", "js", "py", "rb", "go", "rs", "java"};
inline constexpr RuleGate sensitive_logging{kSensitiveLoggingExts, Words{}, GateText::lowered};

inline constexpr std::string_view kInsecureRandomExts[] = {"ts", "js", "py", "rb", "go", "rs", "java"};
// Prefixes are used on purpose of coverage: "rand.int" finds Go's rand.Intn( after lowering, and
// "math.random" includes the form with parentheses.
inline constexpr std::string_view kInsecureRandomWords[] = {
    "math.random", "math.random()", "random.random", "random.randint", "random.choice", "rand.int", "math/rand",
    "java.util.random"};
inline constexpr RuleGate insecure_random{kInsecureRandomExts, kInsecureRandomWords, GateText::lowered};

inline constexpr std::string_view kRedosExts[] = {"ts", "js", "py", "rb", "go", "rs", "java"};
inline constexpr RuleGate redos{kRedosExts, Words{}, GateText::lowered};

inline constexpr std::string_view kPathTraversalExts[] = {"ts", "js", "py", "rb", "go", "rs", "java"};
// "open(" is the widest word here and also matches fopen( and window.open(. "fs.readfile" has no
// parenthesis, so it takes in fs.readFileSync(, which "readfile(" would miss.
inline constexpr std::string_view kPathTraversalWords[] = {
    "readfile(", "read_file(", "fs.readfile", "fs.writefile", "createreadstream", "path.join(", "path.resolve(",
    "os.path.join", "open(", "fopen(", "file_path(", "filepath.join"};
inline constexpr RuleGate path_traversal{kPathTraversalExts, kPathTraversalWords, GateText::lowered};

inline constexpr std::string_view kMassAssignmentExts[] = {"ts", "js", "py", "rb", "go", "java"};
// The words run from the call into its argument, so create(data) is passed over and
// create(req.body) is not. "create(req.body" already covers the user.create form; the spread forms
// are separate because a brace stands between.
inline constexpr std::string_view kMassAssignmentWords[] = {
    "create(req.body", "update(req.body", "save(req.body", "create(request.json", "update(request.json",
    "insert(req.body", "create(req.data", "update(req.data", ".create({...req.body})", ".update({...req.body})",
    "user.create(req.body", "user.update(req.body"};
inline constexpr RuleGate mass_assignment{kMassAssignmentExts, kMassAssignmentWords, GateText::lowered};

inline constexpr std::string_view kResponseSplittingExts[] = {"ts", "js", "py", "rb", "go", "java"};
// "res.set" is a prefix that covers both res.set( and res.setHeader(. The last two words differ in
// the kind of quote, as the search does not treat quotes alike.
inline constexpr std::string_view kResponseSplittingWords[] = {
    "setheader(", "set_header(", "location:", "res.set", "addheader(", "response.set_header", "header(\"location",
    "header('location"};
inline constexpr RuleGate response_splitting{kResponseSplittingExts, kResponseSplittingWords, GateText::lowered};

inline constexpr std::string_view kErrorLeakExts[] = {"ts", "js", "py", "rb", "go", "java"};
// An open word list means the check reads every file of these six types, including those without
// error handling.
inline constexpr RuleGate error_leak{kErrorLeakExts, Words{}, GateText::lowered};

inline constexpr std::string_view kInsecureTlsExts[] = {"ts", "js", "py", "rb", "go", "rs", "java"};
inline constexpr RuleGate insecure_tls{kInsecureTlsExts, Words{}, GateText::lowered};

inline constexpr std::string_view kMagicNumbersExts[] = {"ts", "js", "py"};
// Strict comparisons count as well, since "===" contains "==". A file that compares only with < or
// > is turned away.
inline constexpr std::string_view kMagicNumbersWords[] = {"=="};
inline constexpr RuleGate magic_numbers{kMagicNumbersExts, kMagicNumbersWords, GateText::content};

inline constexpr std::string_view kTodoCommentsWords[] = {"todo", "fixme", "hack:", "xxx:"};
inline constexpr RuleGate todo_comments{Words{}, kTodoCommentsWords, GateText::lowered};

inline constexpr std::string_view kUnusedVariablesExts[] = {"ts", "js"};
inline constexpr RuleGate unused_variables{kUnusedVariablesExts, Words{}, GateText::lowered};

// Shared by the next two gates, so adding a type here changes what both checks read. The mask is 1
// + 2 + 4 + 8 = 15.
inline constexpr std::string_view kScriptExts[] = {"tsx", "jsx", "ts", "js"};
inline constexpr std::string_view kVarDeclarationsWords[] = {"var"};
inline constexpr RuleGate var_declarations{kScriptExts, kVarDeclarationsWords, GateText::content};

// The strict operators contain these, so a file that uses only === and !== is still admitted and
// the check must distinguish them.
inline constexpr std::string_view kLooseEqualityWords[] = {"==", "!="};
inline constexpr RuleGate loose_equality{kScriptExts, kLooseEqualityWords, GateText::content};

inline constexpr std::string_view kSsrfExts[] = {"ts", "js", "py", "rb", "go", "rs"};
// Searched with case kept: Go's http.Get is found, and a JavaScript http.get is not by that word.
inline constexpr std::string_view kSsrfWords[] = {"fetch(",        "axios",    "requests.get",
                                                  "requests.post", "http.Get", "reqwest"};
inline constexpr RuleGate ssrf{kSsrfExts, kSsrfWords, GateText::content};

// Used here and by csrf further down; a type added for one of them applies to the other.
inline constexpr std::string_view kNodeServerExts[] = {"ts", "js"};
inline constexpr std::string_view kSecurityHeadersWords[] = {"app.listen", "createServer", "app.use("};
inline constexpr RuleGate security_headers{kNodeServerExts, kSecurityHeadersWords, GateText::content};

// The calls a counted line holds; `print(` counts in Python files only, which
// the check decides itself.
inline constexpr std::string_view kUnstructuredLoggingExts[] = {"ts", "js", "py", "rb", "go", "rs"};
// The gate does not look at the file type together with the word, so a ts file holding just
// "print(" is admitted and left to the check.
inline constexpr std::string_view kUnstructuredLoggingWords[] = {"console.log", "console.info", "print("};
inline constexpr RuleGate unstructured_logging{kUnstructuredLoggingExts, kUnstructuredLoggingWords, GateText::content};

// The exported handlers are named after HTTP methods in capitals, so the search keeps the case.
// GET is not among the words, so a file with only read handlers does not pass by them.
inline constexpr std::string_view kCsrfWords[] = {"app.post(", "app.put(", "app.delete(", "export async function POST",
                                                  "export async function PUT", "export async function DELETE"};
inline constexpr RuleGate csrf{kNodeServerExts, kCsrfWords, GateText::content};

// Each extension stands by itself: htm and html are separate entries, and so are js, mjs and cjs.
inline constexpr std::string_view kEmojiExts[] = {"ts",  "js",   "py",  "kt",   "go",   "rs",   "rb",   "cs",  "md",
                                                  "tsx", "jsx",  "mjs", "cjs",  "vue",  "htm",  "css",  "php", "mdx",
                                                  "html", "scss", "sass", "less", "java", "astro", "swift", "svelte"};
inline constexpr RuleGate emoji{kEmojiExts, Words{}, GateText::lowered};

inline constexpr std::string_view kHardcodedColorsExts[] = {"ts",  "js",   "tsx",  "jsx",   "vue",
                                                            "css", "scss", "sass", "astro", "svelte"};
inline constexpr RuleGate hardcoded_colors{kHardcodedColorsExts, Words{}, GateText::lowered};

// The same types as for hardcoded_colors, less the three stylesheet ones.
inline constexpr std::string_view kAiSlopExts[] = {"ts", "js", "tsx", "jsx", "vue", "astro", "svelte"};
inline constexpr RuleGate ai_slop{kAiSlopExts, Words{}, GateText::lowered};

inline constexpr std::string_view kGoExts[] = {"go"};
// Matches any name ending in "panic" before the parenthesis, so the check still has to look at the
// call itself.
inline constexpr std::string_view kGoPanicWords[] = {"panic("};
inline constexpr RuleGate go_panic{kGoExts, kGoPanicWords, GateText::content};

inline constexpr std::string_view kSwiftExts[] = {"swift"};
inline constexpr RuleGate swift_force_unwrap{kSwiftExts, Words{}, GateText::lowered};

inline constexpr std::string_view kKotlinExts[] = {"kt"};
// Has no word, so a Kotlin file without a single exclamation mark also goes to the check.
inline constexpr RuleGate kotlin_non_null_assertion{kKotlinExts, Words{}, GateText::lowered};

inline constexpr std::string_view kDartExts[] = {"dart"};
// "dart" is the last entry of kGatedTypes, at position 47; the static_assert there keeps positions
// below 64, so the bit fits the mask.
inline constexpr RuleGate dart_dynamic{kDartExts, Words{}, GateText::lowered};

inline constexpr std::string_view kUnsafeDeserializationExts[] = {"py", "rb", "php"};
// Three types with bits 4, 5 and 13 give the mask 16 + 32 + 8192 = 8240, and the file type alone
// decides.
inline constexpr RuleGate unsafe_deserialization{kUnsafeDeserializationExts, Words{}, GateText::lowered};

}  // namespace tolvar::governance::gates
