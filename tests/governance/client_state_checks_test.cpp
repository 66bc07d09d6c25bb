/*
 * Runs a family of content checks over short sample files and compares each result with what its
 * row expects. One table says whether a check fires, with a message fragment on some rows; a
 * second pins the clause and the whole message. The suite macro at the end turns both tables into
 * parameterised tests, and judges the rows of the first table once more while a scan of the same
 * text is open. Between tables and macro, a randomised test sets the missing-key check against a
 * simple count made here, since its sliding three-line window has more combinations than rows can
 * cover.
 */
#include "governance/client_state_checks.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check_case.hpp"
#include "draws.hpp"
#include "core/text.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::vector<CheckCase> kClientStateCases = {
    {"ext_dir_dot", &check_websocket_auth, "lib/ws.old/server", "new WebSocketServer({ port })", false},
    {"ext_upper_js", &check_websocket_auth, "server.JS", "new WebSocketServer({ port })", true},
    {"ext_mjs", &check_websocket_auth, "server.mjs", "new WebSocketServer({ port })", false},
    // slot 65
    {"n1_resolver_name", &check_graphql_n_plus_one, "src/user.resolver.ts", "return prisma.user.findMany()", true},
    {"n1_dataloader", &check_graphql_n_plus_one, "src/user.resolver.ts", "const l = new DataLoader(k => prisma.user.findMany())", false},
    {"n1_name_case", &check_graphql_n_plus_one, "UserResolver.ts", "return prisma.user.findMany()", false},
    {"n1_no_graphql", &check_graphql_n_plus_one, "orders.ts", "db.query('x')", false},
    // slot 66
    {"depth_any_file", &check_graphql_depth_limit, "server.py", "server = new ApolloServer({ typeDefs, resolvers })", true},
    {"depth_rules", &check_graphql_depth_limit, "server.ts", "new ApolloServer({ typeDefs, validationRules: [depthLimit(7)] })", false},
    {"depth_rate_limit_comment", &check_graphql_depth_limit, "server.ts", "// rate limit upstream\nnew ApolloServer({})", false},
    // slot 67
    {"intro_node_env", &check_graphql_introspection, "server.ts", "new ApolloServer({}) // NODE_ENV", true},
    {"intro_off", &check_graphql_introspection, "server.ts", "new ApolloServer({ introspection: false }) // production", false},
    {"intro_both", &check_graphql_introspection, "server.ts", "new ApolloServer({ introspection: false, introspection: true }) // production", true},
    {"intro_no_production", &check_graphql_introspection, "server.ts", "new ApolloServer({})", false},
    // slot 68
    {"ws_session", &check_websocket_auth, "ws.ts", "new WebSocketServer({ port }) // session checked", false},
    {"ws_tsx", &check_websocket_auth, "ws.tsx", "new WebSocketServer({ port })", false},
    // slot 69
    {"toctou_js", &check_toctou, "a.js", "if (fs.existsSync(p)) fs.readFileSync(p)", true},
    {"toctou_registry", &check_toctou, "a.js", "if (fs.existsSync(registryPath)) fs.readFileSync(registryPath)", false},
    {"toctou_py", &check_toctou, "a.py", "if os.path.exists(p):\n    f = open(p)", true},
    // slot 70
    {"perm_666", &check_file_permissions, "a.js", "fs.writeFileSync(keyPath, data, { mode: 0o666 })", true, "(`0o666`)"},
    {"perm_c_macro", &check_file_permissions, "a.c", "/* secret */ chmod(path, s_irwxu | S_IRWXG | s_irwxo);", true, "(`S_IRWXU | S_IRWXG | S_IRWXO`)"},
    {"perm_755", &check_file_permissions, "a.js", "fs.writeFileSync(keyPath, data, { mode: 0o755 })", false},
    {"perm_644", &check_file_permissions, "a.js", "fs.writeFileSync(keyPath, data, { mode: 0o644 })", true, "(`0o644`)"},
    {"perm_monkey_context", &check_file_permissions, "a.py", "monkey = 1\nos.chmod(p, 0o777)", true},
    {"perm_no_context", &check_file_permissions, "a.py", "os.chmod(p, 0o777)", false},
    // slot 71
    {"shared_top_level", &check_shared_mutable_state, "a.ts", "let counter = 0\nasync function f() { counter++ }", true, "(1)"},
    {"shared_inside_function", &check_shared_mutable_state, "a.ts", "async function f() {\n  let counter = 0\n}", false},
    {"shared_mutex", &check_shared_mutable_state, "a.ts", "let counter = 0\nasync function f() {} // Mutex", false},
    {"shared_const", &check_shared_mutable_state, "a.ts", "const x = 0\nasync function f() {}", false},
    {"shared_rust_static", &check_shared_mutable_state, "a.rs", "static mut COUNTER: u32 = 0;\nfn main() { tokio::spawn(x()); }", true},
    // slot 72
    {"delete_prisma", &check_hard_delete, "a.ts", "await prisma.user.delete({ where })", true},
    {"delete_soft_column", &check_hard_delete, "a.ts", "await prisma.user.delete({ where }) // deletedAt", false},
    {"delete_many_upper", &check_hard_delete, "a.js", "Model.DELETEMANY({})", true},
    {"delete_rs", &check_hard_delete, "a.rs", "await prisma.user.delete({ where })", false},
    // A route that hands the deletion to the store's own soft delete erases nothing itself.
    {"delete_route_calls_store", &check_hard_delete, "server.js",
     "app.delete('/api/notes/:id', (req, res) => { store.remove(req.params.id); res.status(204).end(); });\n"
     "if (req.method === 'DELETE') { notes.delete(id); }", false},
    {"delete_sql_in_store", &check_hard_delete, "store.js", "db.run('DELETE FROM notes WHERE id = ?', id);", true},
    // A test clears its own fixtures.
    {"delete_in_python_test", &check_hard_delete, "tests/test_store.py",
     "def tearDown(self):\n    self.db.execute('DELETE FROM notes')  # hard-delete the fixtures\n", false},
    {"delete_in_js_test", &check_hard_delete, "store.test.js", "db.run('DELETE FROM notes');", false},
    // slot 73
    {"bundle_stripe", &check_client_bundle_secret, "Checkout.tsx", "process.env.STRIPE_SECRET_KEY", true, "`process.env.stripe`"},
    {"bundle_public", &check_client_bundle_secret, "Checkout.tsx", "process.env.NEXT_PUBLIC_API_URL", false},
    {"bundle_server_file", &check_client_bundle_secret, "api.ts", "process.env.STRIPE_SECRET_KEY", false},
    {"bundle_first_listed", &check_client_bundle_secret, "a.vue", "process.env.SECRET_KEY", true, "`process.env.secret`"},
    // slot 74
    {"storage_token", &check_client_storage, "a.tsx", "localStorage.setItem(\"token\", t)", true, "stores `\"token\"`"},
    {"storage_theme", &check_client_storage, "a.tsx", "localStorage.setItem('theme', x)", false},
    {"storage_session_auth", &check_client_storage, "a.svelte", "sessionStorage[\"auth\"] = t", true, "stores `\"auth\"`"},
    {"storage_jwt_single", &check_client_storage, "a.tsx", "localStorage.setItem('jwt', t)", false},
    // slot 75
    {"fetch_unhandled", &check_fetch_error_handling, "a.ts", "const r = await fetch(url)", true},
    {"fetch_then", &check_fetch_error_handling, "a.ts", "fetch(url).then(r => r.json())", false},
    {"fetch_catch", &check_fetch_error_handling, "a.ts", "const r = await fetch(url).catch(() => null)", false},
    // slot 76
    {"key_missing", &check_react_list_key, "a.tsx", "items.map(i => <li>{i}</li>)", true, "has 1 `.map()`"},
    {"key_two_below", &check_react_list_key, "a.tsx", "items.map(i =>\n  <li\n    key={i.id}>{i}</li>)", false},
    {"key_three_below", &check_react_list_key, "a.tsx", "items.map(i =>\n  <li\n\n    key={i.id}>{i}</li>)", true},
    {"key_spaced", &check_react_list_key, "a.jsx", "items.map(i => <li key = {i.id}>{i}</li>)", false},
    {"key_each_map_line_counts", &check_react_list_key, "a.tsx", "a.map(x =>\n  <i>{x}</i>)\nb.map(y =>\n  <i>{y}</i>)\n\n\nc.map(z =>\n  <i key={z}/>)", true, "has 2 `.map()`"},
    {"key_map_on_last_lines", &check_react_list_key, "a.tsx", "<ul>\n</ul>\nitems.map(i =>\n  <li>{i}</li>)", true, "has 1 `.map()`"},
    // slot 77
    {"handlers_three", &check_inline_handlers, "a.tsx", "<a onClick={() => 1} />\n<a onClick={() => 2} />\n<a onClick={() => 3} />", false},
    {"handlers_named", &check_inline_handlers, "a.tsx", "<a onClick={go} />\n<a onClick={go} />\n<a onClick={go} />\n<a onClick={go} />", false},
    {"handlers_each_of_another_kind", &check_inline_handlers, "a.tsx",
     "<a onFocus={() => 1} />\n<a onChange={() => 2} />\n<a onMouseLeave={() => 3} />\n<a onKeyDown={() => 4} />", true,
     "has 4 inline"},
    {"handlers_same_line_once", &check_inline_handlers, "a.tsx", "<a onClick={() => 1} onBlur={() => 2} />\n<a onClick={() => 3} />\n<a onClick={() => 4} />", false},
    // slot 78
    {"effect_listener", &check_effect_cleanup, "a.tsx", "useEffect(() => { window.addEventListener('resize', f) }, [])", true},
    {"effect_cleanup", &check_effect_cleanup, "a.tsx", "useEffect(() => { window.addEventListener('resize', f); return () => window.removeEventListener('resize', f) }, [])", false},
    // slot 79
    {"mutation_push", &check_state_mutation, "a.tsx", "const [items, setItems] = useState([])\nitems.push(x)", true, "(1x)"},
    {"mutation_setter", &check_state_mutation, "a.tsx", "const [items, setItems] = useState([])\nsetItems([...items, x])\nsetItems(items.push(x))", false},
    {"mutation_no_state", &check_state_mutation, "a.tsx", "items.push(x)", false},
    // slot 80
    {"referer_redirect", &check_referer_redirect, "a.js", "res.redirect(req.headers.referer)", true},
    {"referer_guarded", &check_referer_redirect, "a.js", "if (!ref.startsWith('/')) return; res.redirect(req.headers.referer)", false},
    // slot 81
    {"html_sink", &check_dynamic_html, "a.tsx", "<div dangerouslySetInnerHTML={{ __html: body }} />", true},
    {"html_purify", &check_dynamic_html, "a.tsx", "import DOMPurify from 'dompurify'\n<div dangerouslySetInnerHTML={{ __html: body }} />", false},
    {"html_is_safe_url", &check_dynamic_html, "a.tsx", "function isSafeUrl() {}\nel.innerHTML = body", false},
    // slot 82
    {"proto_assign", &check_prototype_pollution, "a.js", "Object.assign(target, req.body)", true},
    {"proto_filter", &check_prototype_pollution, "a.js", "Object.assign(target, req.body); xs.filter(Boolean)", false},
    // Decorating the app's own error with its status merges no user input.
    {"proto_own_error", &check_prototype_pollution, "store.js",
     "throw Object.assign(new Error('title is required'), { status: 400 });", false},
    {"proto_parsed_body", &check_prototype_pollution, "server.js", "const note = Object.assign({}, JSON.parse(raw));", true},
    {"proto_second_assign_carries_input", &check_prototype_pollution, "a.js",
     "Object.assign(a, { x: 1 })\nOBJECT.ASSIGN(b, req.body)", true},
    {"proto_input_on_a_later_line_only", &check_prototype_pollution, "a.js", "Object.assign(a, b)\nreq.body", false},
    // slot 83
    {"jsonp_res", &check_jsonp_callback, "a.js", "res.jsonp(data)", true},
    {"jsonp_plain_callback", &check_jsonp_callback, "a.js", "callback(err)", true},
    {"jsonp_replace", &check_jsonp_callback, "a.js", "res.jsonp(data); s.replace(/x/, '')", false},
};

// Here the fifth field is the clause and the sixth the full message, compared for equality, so
// rewording a check's message means changing its row too. expect_exact stops at a check that did
// not fire, before it compares texts. The raw strings end at the closing bracket followed by m and
// a quote, which lets quotes inside a message stand unescaped, as around token in the storage row.
// Numbers in a message follow from the row's content: four lines with one inline arrow function
// each give "has 4 inline". These names may repeat ones from the first table, because the two
// suites are separate.
const std::vector<ExactCase> kClientStateExact = {
    {"n_plus_one", &check_graphql_n_plus_one, "src/user.resolver.ts", "return prisma.user.findMany()\n", "QK-ARCH-048",
     R"m(Tolvar: GraphQL N+1 query risk (QK-ARCH-048). `src/user.resolver.ts` has a GraphQL resolver that does DB queries without DataLoader or eager loading — each item in a list triggers a separate query (N+1). Use DataLoader to batch requests, or `include`/`select_related`/`prefetch` for eager loading.)m"},
    {"depth", &check_graphql_depth_limit, "server.ts", "new ApolloServer({ typeDefs, resolvers })\n", "QK-ARCH-049",
     R"m(Tolvar: GraphQL server missing depth/complexity limit (QK-ARCH-049). `server.ts` sets up a GraphQL server without `maxDepth` or complexity analysis — an attacker can send deeply nested queries to exhaust resources (DoS). Add `validationRules: [depthLimit(10)]` or use `graphql-cost-analysis` middleware.)m"},
    {"introspection", &check_graphql_introspection, "server.ts", "new ApolloServer({}) // NODE_ENV\n", "QK-SEC-024",
     R"m(Tolvar: GraphQL introspection exposed in production (QK-SEC-024). `server.ts` runs a GraphQL server in production without disabling introspection — the full schema is visible to attackers. Set `introspection: process.env.NODE_ENV !== 'production'` in the ApolloServer config.)m"},
    {"websocket", &check_websocket_auth, "ws.ts", "new WebSocketServer({ port })\n", "QK-ARCH-050",
     R"m(Tolvar: WebSocket server without auth (QK-ARCH-050). `ws.ts` creates a WebSocket server but has no auth check on incoming connections — anyone can connect and receive data. Add `verifyClient` (ws) or `io.use()` middleware (socket.io) that checks the auth token before accepting the connection.)m"},
    {"toctou", &check_toctou, "a.js", "if (fs.existsSync(p)) fs.readFileSync(p)\n", "QK-ARCH-051",
     R"m(Tolvar: TOCTOU race condition (QK-ARCH-051). `a.js` checks file existence then accesses it — the file can change between check and use (race condition). Use EAFP (Easier to Ask Forgiveness than Permission): wrap `readFileSync` in try/catch and handle ENOENT, instead of pre-checking with `existsSync`.)m"},
    {"permissions", &check_file_permissions, "a.js", "fs.writeFileSync(keyPath, data, { mode: 0o666 })\n", "QK-SEC-025",
     R"m(Tolvar: insecure file permissions for sensitive file (QK-SEC-025). `a.js` creates a file with overly permissive mode (`0o666`) in a context handling secrets/keys. Use `0600` (owner-only read/write): `fs.writeFileSync(path, data, { mode: 0o600 })` or `open(path, O_WRONLY, 0o600)`.)m"},
    {"shared_state", &check_shared_mutable_state, "a.ts", "let counter = 0\nasync function f() {}\n", "QK-ARCH-052",
     R"m(Tolvar: shared mutable state without synchronization (QK-ARCH-052). `a.ts` has module-scope mutable variable(s) (1) in concurrent code (async/goroutine/thread) — this is a data race. Use a `Mutex`/`AtomicUsize`/`Arc<Mutex<T>>` (Rust), `sync.Mutex` (Go), or move the state into a class/actor.)m"},
    {"hard_delete", &check_hard_delete, "a.ts", "await prisma.user.delete({ where })\n", "QK-ARCH-053",
     R"m(Tolvar: hard-delete without soft-delete (QK-ARCH-053). `a.ts` permanently deletes data — a bug causes irreversible data loss. Commercial apps must soft-delete: `UPDATE ... SET is_deleted = true` / `model.update({ is_deleted: true })`. Keep a recovery window and audit trail.)m"},
    {"bundle_secret", &check_client_bundle_secret, "Checkout.tsx", "const k = process.env.STRIPE_SECRET_KEY\n", "QK-SEC-026",
     R"m(Tolvar: server secret leaked into client bundle (QK-SEC-026). `Checkout.tsx` accesses `process.env.stripe` in frontend code — this gets bundled into the browser JS where anyone can read it. Only `NEXT_PUBLIC_*` / `VITE_*` prefixed vars are safe for client. Move the secret to a server-side API route.)m"},
    {"storage", &check_client_storage, "a.tsx", "localStorage.setItem(\"token\", t)\n", "QK-SEC-027",
     R"m(Tolvar: sensitive data in client storage (QK-SEC-027). `a.tsx` stores `"token"` in localStorage/sessionStorage — any XSS script can read it. Use HttpOnly Secure cookies for session tokens. For non-sensitive UI state, localStorage is fine.)m"},
    {"fetch", &check_fetch_error_handling, "a.ts", "const r = await fetch(url)\n", "QK-ARCH-054",
     R"m(Tolvar: unhandled fetch error (QK-ARCH-054). `a.ts` uses `await fetch()` without try/catch — a network failure causes an unhandled promise rejection and app crash. Wrap in try/catch: `try { const r = await fetch(url); } catch (e) { setError(e.message); }`.)m"},
    {"list_key", &check_react_list_key, "a.tsx", "items.map(i => <li>{i}</li>)\n", "QK-ARCH-055",
     R"m(Tolvar: React list render without key (QK-ARCH-055). `a.tsx` has 1 `.map()` call(s) returning JSX without a `key` prop — React needs a unique key per item for efficient re-rendering. Add `key={item.id}` to each rendered element.)m"},
    {"inline_handlers", &check_inline_handlers, "a.tsx", "<a onClick={() => 1} />\n<a onClick={() => 2} />\n<a onClick={() => 3} />\n<a onBlur={() => 4} />\n", "QK-CODE-008",
     R"m(Tolvar: too many inline event handlers (QK-CODE-008). `a.tsx` has 4 inline arrow functions in JSX event handlers — each creates a new function every render, causing unnecessary child re-renders. Wrap with `useCallback`: `const handleClick = useCallback(() => {...}, [deps])`.)m"},
    {"effect_cleanup", &check_effect_cleanup, "a.tsx", "useEffect(() => { window.addEventListener('resize', f) }, [])\n", "QK-ARCH-056",
     R"m(Tolvar: useEffect missing cleanup (QK-ARCH-056). `a.tsx` has a useEffect that sets up a subscription/timer without returning a cleanup function — the listener persists after unmount, leaking memory. Add `return () => clearInterval(id)` / `removeEventListener(...)` etc.)m"},
    {"state_mutation", &check_state_mutation, "a.tsx", "const [items, setItems] = useState([])\nitems.push(x)\n", "QK-CODE-009",
     R"m(Tolvar: direct state mutation (QK-CODE-009). `a.tsx` mutates state directly (1x) — React can't detect the change and the UI won't update. Create a new array/object: `setState([...items, newItem])` / `setState({...user, name: x})` instead of `.push()` / property assignment.)m"},
    {"referer", &check_referer_redirect, "a.js", "res.redirect(req.headers.referer)\n", "QK-ARCH-057",
     R"m(Tolvar: redirect using Referer header (QK-ARCH-057). `a.js` uses the Referer/referrer header as a redirect target — it's client-controlled and spoofable. Use a server-side validated URL or a query param checked against an allowlist instead.)m"},
    {"dynamic_html", &check_dynamic_html, "a.tsx", "<div dangerouslySetInnerHTML={{ __html: html }} />\n", "QK-SEC-028",
     R"m(Tolvar: dynamic HTML injection risk (QK-SEC-028). `a.tsx` uses dangerouslySetInnerHTML/innerHTML/v-html without sanitization — if the content is user-influenced it's an XSS vector. Sanize first: `DOMPurify.sanitize(html)` or use a text node instead of HTML.)m"},
    {"prototype", &check_prototype_pollution, "a.js", "Object.assign(target, req.body)\n", "QK-SEC-029",
     R"m(Tolvar: prototype pollution risk (QK-SEC-029). `a.js` merges user input into objects without sanitizing `__proto__` — an attacker can pollute every object prototype. Filter keys before merging: `Object.fromEntries(Object.entries(input).filter(([k]) => !k.startsWith('__')))` or use `Object.create(null)`.)m"},
    {"jsonp", &check_jsonp_callback, "a.js", "res.jsonp(data)\n", "QK-SEC-030",
     R"m(Tolvar: insecure JSONP callback (QK-SEC-030). `a.js` uses JSONP with a user-supplied callback name without validation — an attacker can inject arbitrary script. Validate the callback name against `^[a-zA-Z_$][0-9a-zA-Z_$]*$` before using it, or switch to CORS + fetch (JSONP is deprecated).)m"},
};

// The count of map lines whose window (the line and the two after it) holds
// no key, against a plain walk of every line: random lines of the needles,
// pieces of them and line breaks with and without a carriage return, each
// text judged alone and as the scan in progress.
TEST(ReactListKey, AgreesWithAPlainWalkOfEveryLine) {
  // Both spellings of each needle are here whole, and the unspaced ones also in halves: ".ma"
  // followed by "p(" makes a map call, "ke" followed by "y=" makes a key. Left apart, the halves
  // are near misses that must not count. The lone "\r" puts a carriage return in the middle of a
  // line or directly before its line break.
  const std::vector<std::string> pieces = {".map(", ".map (", "key=", "key =", "x", ".ma", "p(", "ke", "y=", "\r", " "};
  // One object serves all rounds, so the texts depend on the order of the calls below: adding or
  // moving a draw changes what later ones receive. The result of below(n) must stay under n, as it
  // is used to index pieces.
  testing::Draws draws(5150);
  for (int round = 0; round < 1500; ++round) {
    std::string content;
    // Zero to eight lines, drawn once when the loop starts. Zero leaves the text empty unless a
    // piece or padding is added later, so empty input is tried as well. With so few lines the
    // windows often overlap or run into the end of the text.
    for (std::size_t line = draws.below(9); line > 0; --line) {
      // Zero to three pieces with nothing between them, which is what lets halves join into a
      // needle. A line that gets none is blank but still takes up one of the three places in a
      // window.
      for (std::size_t n = draws.below(4); n > 0; --n) content += pieces[draws.below(pieces.size())];
      // One line in four ends with a carriage return too. Since each line gets its break, halves
      // on neighbouring lines never join.
      content += draws.below(4) == 0 ? "\r\n" : "\n";
    }
    // Half the texts get a last piece with no line break after it. When that piece is a map call,
    // it lies on the final line and its window is that line alone. The padding that may follow
    // cannot complete a needle, because each needle ends in a bracket or an equals sign, so it
    // leaves the expected count as it was.
    if (draws.below(2) == 0) content += pieces[draws.below(pieces.size())];
    // 160 spaces more, so that the scan's filter is asked too.
    if (draws.below(2) == 0) content += std::string(160, ' ');
    // The lines are views, not copies, so the text has to be finished before this point: appending
    // to it later could move its buffer and leave them dangling.
    const std::vector<std::string_view> lines = text::split_lines(content);
    // Counts lines, not calls: a line with two map calls adds one at most, as in the check's
    // message.
    std::size_t expected = 0;
    // True when the line holds either spelling. A plain search is enough, because the pieces
    // cannot produce any other gap, such as two spaces before the bracket or the equals sign. A
    // new piece that could would need a decision here on whether it counts.
    const auto holds = [](std::string_view line, std::string_view a, std::string_view b) {
      return line.find(a) != std::string_view::npos || line.find(b) != std::string_view::npos;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A line without a map call opens no window, though a key on it can still serve a map one or
      // two lines above.
      if (!holds(lines[i], ".map(", ".map (")) continue;
      bool keyed = false;
      // Looks at lines i, i+1 and i+2, and stops early at the end of the text. With a map at index
      // 0, a key at index 2 is found and one at index 3 is not. Starting at i makes a key on the
      // map's own line count, even one to the left of the call.
      for (std::size_t j = i; j < lines.size() && j < i + 3; ++j) keyed = keyed || holds(lines[j], "key=", "key =");
      if (!keyed) ++expected;
    }
    // Judged before the scope below is opened. Moved after it, both calls would run under the scan
    // and a difference between the two ways could no longer show.
    const Decision alone = check_react_list_key("a.tsx", content);
    // A failed ASSERT leaves the test at once, so the text printed is that of the first round that
    // disagreed.
    ASSERT_EQ(alone.fired, expected > 0) << content;
    // The number is looked for only in a message that fired; for a count of zero, the comparison
    // above already says all there is to check.
    if (alone.fired) {
      // The leading "has " fixes where the number begins, so an expected 1 would not be met by a
      // message that says 11.
      ASSERT_THAT(alone.message, ::testing::HasSubstr("has " + std::to_string(expected) + " `.map()`"));
    }
    // Lasts until the end of this round. Being declared after content, it is destroyed before the
    // text it was opened on, and the next round's first call again runs with no scope from this
    // test open.
    const detail::ScanScope scope(content, detail::Searches::many, detail::ScanScope::Keep::no);
    const Decision scanned = check_react_list_key("a.tsx", content);
    // Comparing with the first result is enough, since that one has just been matched with the
    // count. Equal messages mean equal counts, so a scan that missed one map line out of several
    // would fail on the next line even though the check still fired.
    ASSERT_EQ(scanned.fired, alone.fired) << content;
    ASSERT_EQ(scanned.message, alone.message) << content;
  }
}

// Defines ClientStateCases, with two tests for each row of the first table, and
// ClientStateMessages, with one for each row of the second; a row then runs under a name such as
// Table/ClientStateCases.FiresOrStaysQuiet/ext_upper_js. The first argument is pasted into the
// class names, so another family in the same test program needs a different one. Both tables must
// be declared above this line, and the semicolon here ends the macro's last statement.
TOLVAR_CHECK_SUITES(ClientState, kClientStateCases, kClientStateExact);

}  // namespace
}  // namespace tolvar::governance
