#include "governance/client_state_checks.hpp"

#include <cstdint>
#include <optional>

#include "governance/rule_gates.hpp"
#include "governance/scan_text.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance {
using namespace detail;

namespace {

constexpr std::string_view kFrontendExt[] = {"jsx", "tsx", "vue", "svelte", "html"};
constexpr std::string_view kMutatingCalls[] = {
    ".push(", ".pop(", ".splice(", ".shift(", ".unshift(", ".sort(", ".reverse("};
constexpr std::string_view kMutableDeclarations[] = {"let ", "var ", "static mut "};
constexpr std::string_view kInitialisers[] = {"= 0", "= 1", "= []", "= {}", "= new ", "= \"", "= Some"};

}  // namespace

Decision check_graphql_n_plus_one(std::string_view path, std::string_view content) {
  const std::string_view name = file_name_of(path);
  if (!contains(name, "resolver") && !contains(name, "schema") &&
      !contains_any(content, {"@Resolver", "graphql", "GraphQL"}))
    return Decision::pass();
  const SharedText c = lowered(content);
  if (!contains_any(c, {"prisma.", "db.query", "db.find", "findmany", "findone", "findunique", "collection.find",
                        "model.findby"}) ||
      contains_any(c, {"dataloader", "data_loader", "batchload", "batch(", "include:", "include(", "select_related",
                       "prefetch"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-048",
      cat({"Tolvar: GraphQL N+1 query risk (QK-ARCH-048). `", path,
           "` has a GraphQL resolver that does DB queries without DataLoader or eager loading — each item in a list "
           "triggers a separate query (N+1). Use DataLoader to batch requests, or `include`/`select_related`/"
           "`prefetch` for eager loading."}));
}

Decision check_graphql_depth_limit(std::string_view path, std::string_view content) {
  if (!gates::graphql_depth_limit.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (contains_any(c, {"maxdepth", "depthlimit", "depth_limit", "costanalysis", "cost_analysis", "validationrules",
                       "maxcomplexity", "max_complexity", "rate limit", "ratelimit"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-049",
      cat({"Tolvar: GraphQL server missing depth/complexity limit (QK-ARCH-049). `", path,
           "` sets up a GraphQL server without `maxDepth` or complexity analysis — an attacker can send deeply nested "
           "queries to exhaust resources (DoS). Add `validationRules: [depthLimit(10)]` or use "
           "`graphql-cost-analysis` middleware."}));
}

Decision check_graphql_introspection(std::string_view path, std::string_view content) {
  if (!gates::graphql_introspection.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (!contains_any(c, {"production", "node_env", "process.env.node_env"})) return Decision::pass();
  const bool on = contains_any(c, {"introspection: true", "introspection:true"});
  const bool off = contains_any(c, {"introspection: false", "introspection:false"});
  if (!on && off) return Decision::pass();
  return Decision::fire(
      "QK-SEC-024",
      cat({"Tolvar: GraphQL introspection exposed in production (QK-SEC-024). `", path,
           "` runs a GraphQL server in production without disabling introspection — the full schema is visible to "
           "attackers. Set `introspection: process.env.NODE_ENV !== 'production'` in the ApolloServer config."}));
}

Decision check_websocket_auth(std::string_view path, std::string_view content) {
  if (!gates::websocket_auth.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (contains_any(c, {"verifyclient", "verify_client", "use(require", "io.use(", "socket.handshake", "socket.request",
                       "authtoken", "auth_token", "authorization", "cookie", "session", "verifytoken", "jwt.verify"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-050",
      cat({"Tolvar: WebSocket server without auth (QK-ARCH-050). `", path,
           "` creates a WebSocket server but has no auth check on incoming connections — anyone can connect and "
           "receive data. Add `verifyClient` (ws) or `io.use()` middleware (socket.io) that checks the auth token "
           "before accepting the connection."}));
}

Decision check_toctou(std::string_view path, std::string_view content) {
  if (!gates::toctou.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (!contains_any(c, {"readfile", "read_file", "open(", "fopen", "createreadstream", "os.open"}) ||
      contains_any(c, {"try", "catch", "except", "defer", "fs.promises"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-051",
      cat({"Tolvar: TOCTOU race condition (QK-ARCH-051). `", path,
           "` checks file existence then accesses it — the file can change between check and use (race condition). "
           "Use EAFP (Easier to Ask Forgiveness than Permission): wrap `readFileSync` in try/catch and handle ENOENT, "
           "instead of pre-checking with `existsSync`."}));
}

Decision check_file_permissions(std::string_view path, std::string_view content) {
  if (!gates::file_permissions.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  static constexpr std::string_view kModes[] = {
      "0o666",        "0o777",        "0o644",           "0666",           "0777",
      "chmod 666",    "chmod 777",    "chmod 644",       "create(\"\", 0666)", "create(\"\", 0777)",
      "mode: 0o666",  "mode: 0o777",  "S_IRWXU | S_IRWXG | S_IRWXO", "S_IRWXU|S_IRWXG|S_IRWXO"};
  for (auto mode : kModes) {
    if (!contains(c, lower(mode))) continue;
    return Decision::fire(
        "QK-SEC-025",
        cat({"Tolvar: insecure file permissions for sensitive file (QK-SEC-025). `", path,
             "` creates a file with overly permissive mode (`", mode,
             "`) in a context handling secrets/keys. Use `0600` (owner-only read/write): `fs.writeFileSync(path, "
             "data, { mode: 0o600 })` or `open(path, O_WRONLY, 0o600)`."}));
  }
  return Decision::pass();
}

Decision check_shared_mutable_state(std::string_view path, std::string_view content) {
  if (!gates::shared_mutable_state.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (contains_any(c, {"mutex", "atomic", "rwlock", "sync.", "lock()"}))
    return Decision::pass();
  // A counted line holds a declaration keyword and an initialiser.
  if (!contains_any(content, kMutableDeclarations) || !contains_any(content, kInitialisers)) return Decision::pass();
  std::int64_t depth = 0;
  std::size_t count = 0;
  for_each_line(content, [&](std::string_view line) {
    for (char ch : line) {
      if (ch == '{') ++depth;
      else if (ch == '}') --depth;
    }
    if (depth > 0) return;
    std::string_view t = trim_start(line);
    if (starts_with_any(t, kMutableDeclarations) && contains_any(t, kInitialisers))
      ++count;
  });
  if (count == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-052",
      cat({"Tolvar: shared mutable state without synchronization (QK-ARCH-052). `", path,
           "` has module-scope mutable variable(s) (", std::to_string(count),
           ") in concurrent code (async/goroutine/thread) — this is a data race. Use a `Mutex`/`AtomicUsize`/"
           "`Arc<Mutex<T>>` (Rust), `sync.Mutex` (Go), or move the state into a class/actor."}));
}

Decision check_hard_delete(std::string_view path, std::string_view content) {
  if (!gates::hard_delete.admits(path, content)) return Decision::pass();
  // A test deletes its own fixtures; that is no data the app loses.
  if (is_test_source_path(path)) return Decision::pass();
  const SharedText c = lowered(content);
  // Deletions in a data store, not any call named delete or remove: a route
  // declared with `app.delete(`, a `Map.delete(` or a handler that calls the
  // store's own soft delete (`store.remove(id)`) erases no record itself.
  if (!contains_any(c, {"delete from", "destroy(", "deleteone(", "deletemany(", "dropcollection", "delete_many(",
                        "session.delete(", ".delete()", ".delete({", "findbyidanddelete(", "findoneanddelete(",
                        "deletebyid("}) ||
      contains_any(c, {"is_deleted", "isdeleted", "deleted_at", "deletedat", "soft_delete", "softdelete",
                       "active = false", "status = 'deleted'", "archived"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-053",
      cat({"Tolvar: hard-delete without soft-delete (QK-ARCH-053). `", path,
           "` permanently deletes data — a bug causes irreversible data loss. Commercial apps must soft-delete: "
           "`UPDATE ... SET is_deleted = true` / `model.update({ is_deleted: true })`. Keep a recovery window and "
           "audit trail."}));
}

Decision check_client_bundle_secret(std::string_view path, std::string_view content) {
  if (!has_extension(path, kFrontendExt)) return Decision::pass();
  // Every needle begins so; the write floor calls this check on its own, and
  // most texts are ruled out without a lower-cased copy.
  if (!contains_folded(content, "process.env.")) return Decision::pass();
  const ScanScope scan(content, Searches::few);
  const SharedText c = lowered(content);
  std::string_view name = first_contained(
      c, {"process.env.secret", "process.env.database_url", "process.env.db_url", "process.env.private_key",
          "process.env.api_key", "process.env.jwt_secret", "process.env.stripe", "process.env.aws_secret",
          "process.env.password", "process.env.token", "process.env.redis"});
  if (name.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-026",
      cat({"Tolvar: server secret leaked into client bundle (QK-SEC-026). `", path, "` accesses `", name,
           "` in frontend code — this gets bundled into the browser JS where anyone can read it. Only `NEXT_PUBLIC_*` "
           "/ `VITE_*` prefixed vars are safe for client. Move the secret to a server-side API route."}));
}

Decision check_client_storage(std::string_view path, std::string_view content) {
  if (!gates::client_storage.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  std::string_view key = first_contained(
      c, {"\"token\"", "'token'", "\"access_token\"", "'access_token'", "\"refresh_token\"", "\"password\"",
          "\"secret\"", "\"api_key\"", "\"apikey\"", "\"private_key\"", "\"jwt\"", "\"sessionid\"", "\"session_id\"",
          "\"auth\"", "\"credential\""});
  if (key.empty()) return Decision::pass();
  return Decision::fire(
      "QK-SEC-027",
      cat({"Tolvar: sensitive data in client storage (QK-SEC-027). `", path, "` stores `", key,
           "` in localStorage/sessionStorage — any XSS script can read it. Use HttpOnly Secure cookies for session "
           "tokens. For non-sensitive UI state, localStorage is fine."}));
}

Decision check_fetch_error_handling(std::string_view path, std::string_view content) {
  if (!gates::fetch_error_handling.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (contains_any(c, {"try", "catch", ".catch(", ".catch ("}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-054",
      cat({"Tolvar: unhandled fetch error (QK-ARCH-054). `", path,
           "` uses `await fetch()` without try/catch — a network failure causes an unhandled promise rejection and "
           "app crash. Wrap in try/catch: `try { const r = await fetch(url); } catch (e) { setError(e.message); }`."}));
}

Decision check_react_list_key(std::string_view path, std::string_view content) {
  if (!gates::react_list_key.admits(path, content)) return Decision::pass();
  // A map line counts when none of the three lines from it on (its window)
  // holds a key. No needle holds a line break, so the window's bytes as
  // written (line breaks included) hold a key exactly when one of its lines
  // does; only the lines that map are visited, each window searched from the
  // next key at or after its start.
  constexpr std::string_view kMaps[] = {".map(", ".map ("};
  constexpr std::string_view kKeys[] = {"key=", "key ="};
  LinesHolding maps(content, content, kMaps);
  std::size_t next_key = 0;  // the first key at or after the last window's start, once searched
  bool key_searched = false;
  std::size_t count = 0;
  std::string_view line;
  std::string_view same_line;
  while (maps.next(line, same_line)) {
    const auto start = static_cast<std::size_t>(line.data() - content.data());
    std::size_t window_end = start;
    for (int lines = 0; lines < 3 && window_end < content.size(); ++lines) {
      const std::size_t newline = content.find('\n', window_end);
      window_end = newline == std::string_view::npos ? content.size() : newline + 1;
    }
    if (!key_searched || (next_key != std::string_view::npos && next_key < start)) {
      next_key = std::string_view::npos;
      for (std::string_view key : kKeys) next_key = std::min(next_key, find(content, key, start));
      key_searched = true;
    }
    if (next_key == std::string_view::npos || next_key >= window_end) ++count;
  }
  if (count == 0) return Decision::pass();
  return Decision::fire(
      "QK-ARCH-055",
      cat({"Tolvar: React list render without key (QK-ARCH-055). `", path, "` has ", std::to_string(count),
           " `.map()` call(s) returning JSX without a `key` prop — React needs a unique key per item for efficient "
           "re-rendering. Add `key={item.id}` to each rendered element."}));
}

Decision check_inline_handlers(std::string_view path, std::string_view content) {
  // Every handler needle ends in "={()".
  if (!gates::inline_handlers.admits(path, content)) return Decision::pass();
  // Each line is searched only for the handlers the whole text holds.
  const std::vector<std::string_view> handlers =
      needles_within(content, {"onClick={()", "onChange={()", "onSubmit={()", "onKeyPress={()", "onKeyDown={()",
                               "onMouseEnter={()", "onMouseLeave={()", "onFocus={()", "onBlur={()"});
  if (handlers.empty()) return Decision::pass();
  std::size_t count = 0;
  for_each_line(content, [&](std::string_view line) {
    if (contains_any(line, handlers)) ++count;
  });
  if (count < 4) return Decision::pass();
  return Decision::fire(
      "QK-CODE-008",
      cat({"Tolvar: too many inline event handlers (QK-CODE-008). `", path, "` has ", std::to_string(count),
           " inline arrow functions in JSX event handlers — each creates a new function every render, causing "
           "unnecessary child re-renders. Wrap with `useCallback`: `const handleClick = useCallback(() => {...}, "
           "[deps])`."}));
}

Decision check_effect_cleanup(std::string_view path, std::string_view content) {
  if (!gates::effect_cleanup.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (!contains_any(c, {"addeventlistener", "setinterval", "settimeout", "new websocket", "new eventsource",
                        "subscribe(", "addeventlistener("}) ||
      contains_any(c, {"return () =>", "return () =>{", "return function", "return() =>"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-056",
      cat({"Tolvar: useEffect missing cleanup (QK-ARCH-056). `", path,
           "` has a useEffect that sets up a subscription/timer without returning a cleanup function — the listener "
           "persists after unmount, leaking memory. Add `return () => clearInterval(id)` / `removeEventListener(...)` "
           "etc."}));
}

Decision check_state_mutation(std::string_view path, std::string_view content) {
  if (!gates::state_mutation.admits(path, content)) return Decision::pass();
  if (!contains_any(content, kMutatingCalls)) return Decision::pass();
  std::size_t count = 0;
  LineScratch scratch;
  for_each_line(content, [&](std::string_view line) {
    if (!contains_any(line, kMutatingCalls)) return;
    if (contains_any(scratch.lower(line), {"setstate(", "setitems(", "setdata(", "setuser(", "setlist(", "setvalue(",
                                   "setcount(", "setform("}))
      return;
    ++count;
  });
  if (count == 0) return Decision::pass();
  return Decision::fire(
      "QK-CODE-009",
      cat({"Tolvar: direct state mutation (QK-CODE-009). `", path, "` mutates state directly (", std::to_string(count),
           "x) — React can't detect the change and the UI won't update. Create a new array/object: "
           "`setState([...items, newItem])` / `setState({...user, name: x})` instead of `.push()` / property "
           "assignment."}));
}

Decision check_referer_redirect(std::string_view path, std::string_view content) {
  if (!gates::referer_redirect.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (!contains_any(c, {"redirect(", "location:"}) ||
      contains_any(c, {"allowlist", "whitelist", "validate", "startswith"}))
    return Decision::pass();
  return Decision::fire(
      "QK-ARCH-057",
      cat({"Tolvar: redirect using Referer header (QK-ARCH-057). `", path,
           "` uses the Referer/referrer header as a redirect target — it's client-controlled and spoofable. Use a "
           "server-side validated URL or a query param checked against an allowlist instead."}));
}

Decision check_dynamic_html(std::string_view path, std::string_view content) {
  if (!gates::dynamic_html.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (contains_any(c, {"dompurify", "sanitize", "escapehtml", "escape(", "xss", "issafe"}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-028",
      cat({"Tolvar: dynamic HTML injection risk (QK-SEC-028). `", path,
           "` uses dangerouslySetInnerHTML/innerHTML/v-html without sanitization — if the content is user-influenced "
           "it's an XSS vector. Sanize first: `DOMPurify.sanitize(html)` or use a text node instead of HTML."}));
}

namespace {

// Whether an `Object.assign(` of the lowered text copies what a request
// carries: a source argument, up to the end of its line, that names the
// request, its body, query or parameters, or parsed JSON. Copying the app's
// own literals (`Object.assign(new Error(msg), { status: 400 })`) is not.
bool assigns_user_input(std::string_view lowered_text) {
  constexpr std::string_view kAssign = "object.assign(";
  for (std::size_t at = find(lowered_text, kAssign); at != std::string_view::npos;
       at = find(lowered_text, kAssign, at + 1)) {
    std::string_view rest = lowered_text.substr(at + kAssign.size());
    rest = rest.substr(0, rest.find('\n'));
    if (contains_any(rest, {"req.", "request.", "body", "query", "params", "input", "payload", "json.parse"}))
      return true;
  }
  return false;
}

}  // namespace

Decision check_prototype_pollution(std::string_view path, std::string_view content) {
  if (!gates::prototype_pollution.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  const bool merges = contains_any(c, {"lodash.merge", "lodash.set", "_.merge(", "_.set(", "deepmerge(",
                                       "{...req.body", "{...req.query"}) ||
                      assigns_user_input(c);
  if (!merges || contains_any(c, {"sanitize", "__proto__", "hasownproperty", "object.create(null", "map(", "filter("}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-029",
      cat({"Tolvar: prototype pollution risk (QK-SEC-029). `", path,
           "` merges user input into objects without sanitizing `__proto__` — an attacker can pollute every object "
           "prototype. Filter keys before merging: `Object.fromEntries(Object.entries(input).filter(([k]) => "
           "!k.startsWith('__')))` or use `Object.create(null)`."}));
}

Decision check_jsonp_callback(std::string_view path, std::string_view content) {
  if (!gates::jsonp_callback.admits(path, content)) return Decision::pass();
  const SharedText c = lowered(content);
  if (contains_any(c, {"replace(", "regex", "match(", "isvalid", "sanitize", "allowlist", "whitelist"}))
    return Decision::pass();
  return Decision::fire(
      "QK-SEC-030",
      cat({"Tolvar: insecure JSONP callback (QK-SEC-030). `", path,
           "` uses JSONP with a user-supplied callback name without validation — an attacker can inject arbitrary "
           "script. Validate the callback name against `^[a-zA-Z_$][0-9a-zA-Z_$]*$` before using it, or switch to "
           "CORS + fetch (JSONP is deprecated)."}));
}

}  // namespace tolvar::governance
