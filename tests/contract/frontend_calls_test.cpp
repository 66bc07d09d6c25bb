/*
 * Pins down how frontend source text becomes a list of HTTP calls, from one string up to a whole
 * repository. The table tests feed text to extract_calls_from_source and compare the complete
 * list, so order and repeats count as much as content. Smaller tests cover the path rewriting and
 * the repeat check, and the tree tests write files into a temporary directory and let
 * extract_frontend_calls walk it. A randomised test compares the extraction with two regular
 * expressions kept here as the reference. The last test installs real npm packages and is skipped
 * when npm or its registry can't be reached.
 */
#include "contract/frontend_calls.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "contract/backend_routes.hpp"
#include "contract/fixture_repos.hpp"
#include "contract/source_walk.hpp"
#include "contract/strip_comments.hpp"
#include "core/regex.hpp"
#include "support/temp_dir.hpp"
#include "support/watchdog.hpp"

namespace tolvar::contract {
namespace {

namespace fs = std::filesystem;
namespace fx = test_support::fixtures;
using test_support::TempDir;
using test_support::write_file;

// The defaults fit the single-source tests, which pass "f" as the file name. FrontendCall is
// filled by position, so its fields must stay in the order file, path, method_known, method.
FrontendCall call(HttpMethod method, std::string path, std::string file = "f", bool method_known = true) {
  return FrontendCall{std::move(file), std::move(path), method_known, method};
}

// A call whose method the source doesn't reveal: method_known is false, yet the stored method is
// still Get, so an expected entry has to carry both.
FrontendCall bare(std::string path, std::string file = "f") {
  return call(HttpMethod::Get, std::move(path), std::move(file), false);
}

// The name becomes part of the test's name through the generator below, so it must be unique and
// hold only letters, digits and underscores.
struct CallSourceCase {
  std::string name;
  std::string text;
  std::vector<FrontendCall> expected;  // file "f"
};

// GoogleTest finds this by argument-dependent lookup and prints the short name for a failing case
// in place of the raw bytes of the struct.
void PrintTo(const CallSourceCase& c, std::ostream* out) { *out << c.name; }

class CallsFromSource : public ::testing::TestWithParam<CallSourceCase> {};

TEST_P(CallsFromSource, GivesTheCallsTheFileMakes) {
  EXPECT_EQ(extract_calls_from_source("f", GetParam().text), GetParam().expected);
}

// Expected calls are grouped by call form, not by position in the text. In axios_forms the text
// order is /x, /y, /w, /v, but the two dotted calls come first, giving /x, /w, /y, /v. A path with
// whitespace never matches, so the template with "${ id }" yields nothing. In the last row the
// apostrophe in Don't opens a string that swallows the first //, so /hidden is listed; by the
// second // four quotes have paired up, and it hides /gone.
const std::vector<CallSourceCase> kCallSourceCases = {
    {"awaited_fetch", "const r = await fetch('/api/todos');", {call(HttpMethod::Get, "/api/todos")}},
    {"glued_names_are_no_calls",
     "prefetch('/api/todos'); refetch('/api/todos'); window.fetch('/a'); $fetch('/b'); myrequest('/c');",
     {}},
    {"fetch_method_option_any_case",
     "fetch('/a', { method: 'post' }); fetch(\"/b\", {method:\"PaTcH\"}); fetch(`/c`, { method : `delete` });",
     {call(HttpMethod::Post, "/a"), call(HttpMethod::Patch, "/b"), call(HttpMethod::Delete, "/c")}},
    {"fetch_method_after_a_parenthesis_is_not_seen",
     "fetch('/api/a', { body: JSON.stringify(x), method: 'POST' });",
     {call(HttpMethod::Get, "/api/a")}},
    {"fetch_method_across_lines",
     "fetch('/api/todos', {\n  headers: { 'Content-Type': 'application/json' },\n  method: 'PUT',\n});",
     {call(HttpMethod::Put, "/api/todos")}},
    {"fetch_unknown_method_word_is_get", "fetch('/a', { method: 'FETCH' });", {call(HttpMethod::Get, "/a")}},
    {"query_and_fragment_cut", "fetch('/api/items?page=2'); axios.get('/api/x?y=1');",
     {call(HttpMethod::Get, "/api/items"), call(HttpMethod::Get, "/api/x")}},
    {"template_parts_become_param",
     "fetch(`/api/users/${id}/posts`); fetch(`/api/users/${ id }`); axios.get(`/u/user-${a}-${b}`);",
     {call(HttpMethod::Get, "/api/users/:param/posts"), call(HttpMethod::Get, "/u/user-:param-:param")}},
    {"not_a_path",
     "fetch('https://example.com/api'); fetch('/a#b'); fetch('/a b'); fetch('api/x'); fetch(url); fetch('/');",
     {}},
    {"quotes_need_not_pair", "fetch('/mixed\");", {call(HttpMethod::Get, "/mixed")}},
    {"comments_hide_calls_strings_do_not",
     "// fetch('/a')\n/* axios.get('/b') */\n<!-- useSWR('/c') -->\nconst s = \"fetch('/in-string')\";",
     {call(HttpMethod::Get, "/in-string")}},
    {"axios_forms",
     "axios.get('/x'); axios('/y', { method: 'delete' }); axios.GET('/z'); axios . post ( '/w' ); axios('/v');",
     {call(HttpMethod::Get, "/x"), call(HttpMethod::Post, "/w"), call(HttpMethod::Delete, "/y"),
      call(HttpMethod::Get, "/v")}},
    {"method_clients",
     "ky.get('/a'); http.put('/b'); ky.options('/c'); ky.head('/d'); this.http.delete('/e');",
     {call(HttpMethod::Get, "/a"), call(HttpMethod::Put, "/b"), call(HttpMethod::Delete, "/e")}},
    {"hooks",
     "useSWRInfinite('/x'); useQuery('/q'); useFetch('/f'); useSWR('/s'); useMutation('/m'); "
     "myuseMutation('/n'); data.useSWR('/no');",
     {call(HttpMethod::Get, "/x"), call(HttpMethod::Get, "/q"), call(HttpMethod::Get, "/f"), call(HttpMethod::Get, "/s"),
      call(HttpMethod::Post, "/m"), call(HttpMethod::Post, "/n")}},
    {"wrapped_clients",
     "api.get('/x'); this.api.get('/y'); httpClient.post('/a'); client.patch('/b'); service.delete('/c'); "
     "myapi.get('/d'); api.options('/e');",
     {call(HttpMethod::Get, "/x"), call(HttpMethod::Post, "/a"), call(HttpMethod::Patch, "/b"),
      call(HttpMethod::Delete, "/c")}},
    {"no_lead_guard_without_lead_group", "this.http.get('/x'); myaxios.post('/y');",
     {call(HttpMethod::Post, "/y"), call(HttpMethod::Get, "/x")}},
    {"bare_requests", "request('/x'); fetcher('/y'); obj.request('/z');", {bare("/x"), bare("/y")}},
    {"bare_and_fetch_both_listed_per_file", "request('/x'); fetch('/x');",
     {call(HttpMethod::Get, "/x"), bare("/x")}},
    {"repeats_listed_once", "fetch('/a'); fetch('/a'); useSWR('/a'); fetch('/a', { method: 'POST' });",
     {call(HttpMethod::Get, "/a"), call(HttpMethod::Post, "/a")}},
    {"lone_apostrophe_keeps_comment_markers",
     "<p>Don't</p>\n// fetch('/hidden')\n<p>it's</p>\n// fetch('/gone')\n",
     {call(HttpMethod::Get, "/hidden")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CallsFromSource, ::testing::ValuesIn(kCallSourceCases),
                         [](const ::testing::TestParamInfo<CallSourceCase>& info) { return info.param.name; });

// Text from "${" to the next "}" turns into :param, and an unclosed "${" takes the rest of the
// piece: x${a}y${b becomes x:paramy:param. Both the dollar sign and the brace are needed, so $id
// and {id} stay as they are. A second closing brace right after the first vanishes as well.
TEST(RewriteTemplateSegment, EachTemplatePartBecomesParam) {
  struct Case {
    std::string piece;
    std::string rewritten;
  };
  const std::vector<Case> cases = {
      {"${id}", ":param"},          {"user-${id}", "user-:param"}, {"${a}-${b}", ":param-:param"},
      {"${a}${b}", ":param:param"}, {"x${a}y", "x:paramy"},        {"${id", ":param"},
      {"a${b", "a:param"},          {"plain", "plain"},            {"", ""},
      {"$id", "$id"},               {"{id}", "{id}"},              {"${a}}", ":param"},
      {"x${a}y${b", "x:paramy:param"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_template_segment(c.piece), c.rewritten) << c.piece;
}

TEST(PushFrontendCall, NormalisesThePathAndSkipsRepeats) {
  FrontendCallList list;
  // The query is cut and ${id} is rewritten before the entry is stored, so the template inside
  // ?sort=${s} leaves no trace in the path.
  push_frontend_call("a.ts", list, HttpMethod::Get, true, "/api/users/${id}/posts?sort=${s}");
  // Normalises to the same path as the first push. The file isn't part of the comparison, so this
  // is a repeat and a.ts stays the recorded file.
  push_frontend_call("b.ts", list, HttpMethod::Get, true, "/api/users/${other}/posts");
  // An unknown method makes a separate entry in this list, even though Get and the path are the
  // same. The walk over a whole tree is stricter and drops such an entry.
  push_frontend_call("a.ts", list, HttpMethod::Get, false, "/api/users/${id}/posts");
  push_frontend_call("a.ts", list, HttpMethod::Post, true, "/api/users/:param/posts#top");
  // The doubled slash and the trailing slash survive: normalising touches template parts, queries
  // and fragments, not slashes.
  push_frontend_call("a.ts", list, HttpMethod::Get, true, "//double/${x}/");
  push_frontend_call("a.ts", list, HttpMethod::Get, true, "/literal/:param?x");
  EXPECT_EQ(list.calls(),
            (std::vector{call(HttpMethod::Get, "/api/users/:param/posts", "a.ts"),
                         call(HttpMethod::Get, "/api/users/:param/posts", "a.ts", false),
                         call(HttpMethod::Post, "/api/users/:param/posts", "a.ts"),
                         call(HttpMethod::Get, "//double/:param/", "a.ts"), call(HttpMethod::Get, "/literal/:param", "a.ts")}));
}

// Files are taken in name order and the first call for a method and path wins, so that order
// decides which file is recorded for a shared call.
TEST(ExtractFrontendCalls, KeepsTheFirstOfEachMethodAndPath) {
  TempDir tmp;
  // A single-source extraction would list both the bare request to /x and the fetch of /x. Across
  // the tree the bare one counts as GET /x again and is dropped.
  write_file(tmp.path() / "a.ts", "request('/x'); fetch('/x'); fetch('/shared');");
  // GET /shared already belongs to a.ts, so only the POST is new here. A bare request survives
  // when nothing else supplies its method and path.
  write_file(tmp.path() / "b.js", "axios.get('/shared'); axios.post('/shared'); request('/only-bare');");
  write_file(tmp.path() / "c.vue", "<template><!-- fetch('/hidden') --></template><script>fetch('/vue')</script>");
  write_file(tmp.path() / "d.astro", "---\nconst r = await fetch('/astro');\n---\n");
  write_file(tmp.path() / "e.svelte", "<script>useSWR('/svelte')</script>");
  // The extension match is case-sensitive, so .TSX isn't scanned.
  write_file(tmp.path() / "f.TSX", "fetch('/upper-case-extension')");
  write_file(tmp.path() / "g.py", "fetch('/python')");
  // This file and the one in dist have a scanned extension; it is their directory that keeps them
  // out.
  write_file(tmp.path() / "node_modules" / "lib" / "index.js", "fetch('/dependency')");
  write_file(tmp.path() / "dist" / "assets" / "index.js", "fetch('/built')");
  EXPECT_EQ(extract_frontend_calls(tmp.path()),
            (std::vector{call(HttpMethod::Get, "/x", "a.ts"), call(HttpMethod::Get, "/shared", "a.ts"),
                         call(HttpMethod::Post, "/shared", "b.js"), bare("/only-bare", "b.js"),
                         call(HttpMethod::Get, "/vue", "c.vue"), call(HttpMethod::Get, "/astro", "d.astro"),
                         call(HttpMethod::Get, "/svelte", "e.svelte")}));
}

TEST(ExtractFrontendCalls, ADependencyFreePageCountsItsInlineAndModuleScripts) {
  TempDir tmp;
  // Only script contents count in an HTML page: the fetch in the paragraph is prose, and the
  // apostrophe in Don't must not upset the scan of the scripts after it. The upper-case closing
  // tag still ends the first script. The src attribute yields no call itself; app.mjs is listed
  // because the walk finds it as a file.
  write_file(tmp.path() / "public/index.html",
             "<!doctype html><title>Notes</title><p>Don't fetch('/prose') — it's text.</p>\n"
             "<script type=\"module\">\nconst list = await fetch('/api/notes');\n"
             "await fetch(`/api/notes/${id}`, { method: 'DELETE' });\n</SCRIPT>\n"
             "<script src=\"app.mjs\"></script>\n");
  write_file(tmp.path() / "public/app.mjs", "export const add = (n) => fetch('/api/notes', { method: 'POST', body: n });\n");
  // File names are relative to the root, and app.mjs sorts before index.html. GET and POST on
  // /api/notes differ in method, so both stay.
  EXPECT_EQ(extract_frontend_calls(tmp.path()),
            (std::vector{call(HttpMethod::Post, "/api/notes", "public/app.mjs"),
                         call(HttpMethod::Get, "/api/notes", "public/index.html"),
                         call(HttpMethod::Delete, "/api/notes/:param", "public/index.html")}));
}

TEST(ExtractFrontendCalls, EmptyOrMissingRootGivesNothing) {
  TempDir tmp;
  EXPECT_TRUE(extract_frontend_calls(tmp.path()).empty());
  // A root that doesn't exist is treated like an empty one: the result is an empty list, not an
  // exception.
  EXPECT_TRUE(extract_frontend_calls(tmp.path() / "missing").empty());
}

TEST(ExtractFrontendCalls, MinifiedFileFullOfUnclosedCallsFinishes) {
  // With no ")" in the text, looking for a method option separately from each call would run to
  // the end every time, so the work would grow with the square of the size. The watchdog is a
  // named local created first, so it lives through the whole test body.
  const test_support::Watchdog watchdog;
  // Each appended piece has 22 characters and two calls. The loop ends at MAX_SOURCE_FILE_BYTES -
  // 19 at most, and the 14 characters of the closing option bring that to MAX_SOURCE_FILE_BYTES -
  // 5, still below the limit.
  std::string unclosed;
  while (unclosed.size() < MAX_SOURCE_FILE_BYTES - 40) unclosed += "fetch('/x',axios('/y',";
  EXPECT_EQ(extract_calls_from_source("f", unclosed),
            (std::vector{call(HttpMethod::Get, "/x"), call(HttpMethod::Get, "/y")}));
  // One option at the very end, before the only ")": every call takes it.
  EXPECT_EQ(extract_calls_from_source("f", unclosed + "method:'post')"),
            (std::vector{call(HttpMethod::Post, "/x"), call(HttpMethod::Post, "/y")}));
}

// The fetch and axios-direct patterns as one expression each: the reference
// the extraction must agree with on every text.
const Regex& whole_fetch_pattern() {
  // Group 1 takes one identifier character, $ or dot right before fetch, so prefetch( matches with
  // lead "e" and can be rejected afterwards. Group 2, the path, must reach a quote before any # or
  // whitespace. The option part may be absent and can't cross a ")", so { body: JSON.stringify(x),
  // method: 'POST' } leaves group 3 empty. Only the method word ignores case, the key doesn't. As
  // a local static the expression is built once.
  static const Regex re(
      R"re((?P<lead>[A-Za-z0-9_$.]?)fetch\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`](?:[^)]*?method\s*:\s*['"`](?P<method>(?i:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS))['"`])?)re",
      "reference fetch pattern");
  return re;
}

const Regex& whole_axios_direct_pattern() {
  // There is no lead group here, so the path is group 1 and the method group 2, and a name that
  // merely ends in axios matches too.
  static const Regex re(
      R"re(axios\s*\(\s*['"`](?P<path>/[^'"`\#\s]+)['"`](?:[^)]*?method\s*:\s*['"`](?P<method>(?i:GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS))['"`])?)re",
      "reference axios-direct pattern");
  return re;
}

// The calls the whole patterns give for `text`, fetch's first.
std::vector<FrontendCall> reference_calls(std::string_view text) {
  // Matching runs on this stripped copy, so groups must be read from it and not from text, where
  // the same offsets can point elsewhere.
  const std::string stripped = strip_comments(text, SourceKind::Script);
  FrontendCallList list;
  // Group numbers are passed in because the two patterns differ. A lead of 0 means the pattern has
  // no such group, since number 0 stands for the whole match.
  const auto collect = [&](const Regex& re, std::size_t lead, std::size_t path, std::size_t method) {
    re.for_each(stripped, [&](const Regex::Match& m) {
      if (lead != 0 && !m.group(stripped, lead).empty()) return true;
      // When the group gives no method, value_or makes it Get. method_known stays true, because a
      // call without the option does send a GET.
      const auto parsed = parse_http_method(m.group(stripped, method));
      push_frontend_call("f", list, parsed.value_or(HttpMethod::Get), true, m.group(stripped, path));
      return true;
    });
  };
  // Fetch has to be collected before axios: the comparison includes order, so swapping these lines
  // would fail on texts that hold both forms.
  collect(whole_fetch_pattern(), 1, 2, 3);
  collect(whole_axios_direct_pattern(), 0, 1, 2);
  return std::move(list).take();
}

TEST(ExtractCallsFromSource, MethodOptionsAgreeWithTheWholePatterns) {
  // Whole calls and fragments are mixed so that valid, broken and nested calls arise by chance. A
  // ")" ends the search for an option, 'nope' is no method word, and the single quote and /e can
  // join up into a path.
  const std::vector<std::string> tokens = {
      "fetch(", "axios(", "'/a'", "\"/b\"", "`/c`", "'/d?x'", "method: 'post'", "method:\"Put\"", "method : `GET`",
      "method:'nope'", ")", "(", ",", " ", "\n", "x", "prefetch(", "{", "}", "method", ":", "'", "/e",
  };
  // The fixed seed repeats the same texts on every run with one standard library. The
  // distributions may differ between libraries, so the text printed by the assertion, not the
  // round, identifies a failure.
  std::mt19937 random(20240611);
  // Both bounds are inclusive, hence size() - 1.
  std::uniform_int_distribution<std::size_t> pick(0, tokens.size() - 1);
  std::uniform_int_distribution<int> length(1, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += tokens[pick(random)];
    std::vector<FrontendCall> calls = extract_calls_from_source("f", text);
    // Only the two option patterns can match these texts.
    ASSERT_EQ(calls, reference_calls(text)) << text;
  }
}

struct CallRepoCase {
  std::string name;
  // A function pointer, so a fixture's files are produced inside the running test and not while
  // the table is initialised. The lambda in the empty row captures nothing and therefore converts
  // to it.
  fx::Files (*files)();
  std::vector<FrontendCall> expected;
};

void PrintTo(const CallRepoCase& c, std::ostream* out) { *out << c.name; }

class FrontendCallsOfRepository : public ::testing::TestWithParam<CallRepoCase> {};

TEST_P(FrontendCallsOfRepository, EqualTheCallsTheFrontendMakes) {
  TempDir tmp;
  const fs::path root = tmp.path() / "repo";
  fx::make_git_repo(root, GetParam().files());
  EXPECT_EQ(extract_frontend_calls(root), GetParam().expected);
}

// Files come in byte order of their paths, so App.tsx precedes api.ts, upper case sorting first. A
// repository without frontend calls must give an empty list.
const std::vector<CallRepoCase> kCallRepoCases = {
    {"express_vite_react",
     fx::express_vite_react,
     {call(HttpMethod::Get, "/api/users/me", "web/src/App.tsx"), call(HttpMethod::Patch, "/api/profile", "web/src/App.tsx"),
      call(HttpMethod::Get, "/api/todos", "web/src/api.ts"), call(HttpMethod::Post, "/api/todos", "web/src/api.ts"),
      call(HttpMethod::Put, "/api/todos/:param", "web/src/api.ts"),
      call(HttpMethod::Delete, "/api/todos/:param", "web/src/api.ts")}},
    {"nextjs_app",
     fx::nextjs_app,
     {call(HttpMethod::Post, "/api/posts/:param/publish", "app/page.tsx"), call(HttpMethod::Get, "/api/posts", "app/page.tsx"),
      call(HttpMethod::Post, "/api/likes", "app/page.tsx"), call(HttpMethod::Get, "/api/posts/:param", "lib/posts.ts"),
      call(HttpMethod::Delete, "/api/posts/:param/comments/:param", "lib/posts.ts"), bare("/api/feed", "lib/posts.ts")}},
    {"split_backend_frontend",
     fx::split_backend_frontend,
     {call(HttpMethod::Get, "/api/products", "frontend/src/api/products.js"),
      call(HttpMethod::Post, "/api/products", "frontend/src/api/products.js"),
      call(HttpMethod::Patch, "/api/products/:param", "frontend/src/api/products.js"),
      call(HttpMethod::Post, "/api/cart", "frontend/src/components/Cart.vue"),
      call(HttpMethod::Post, "/api/checkout", "frontend/src/routes/Checkout.svelte")}},
    {"deno", fx::deno_app, {}},
    {"fastapi_has_no_frontend", fx::fastapi_app, {}},
    {"empty", [] { return fx::Files{}; }, {}},
};

INSTANTIATE_TEST_SUITE_P(Frameworks, FrontendCallsOfRepository, ::testing::ValuesIn(kCallRepoCases),
                         [](const ::testing::TestParamInfo<CallRepoCase>& info) { return info.param.name; });

// A genuine dependency tree from the registry: hundreds of script files,
// none of which may be listed or count.
TEST(ExtractFrontendCalls, InstalledNodeModulesAreNeverWalked) {
  TempDir tmp;
  const fs::path home = tmp.path() / "home";
  fs::create_directories(home);
  // Home and cache point into the temporary directory, so npm works apart from the user's own
  // home. The same overrides go to each npm command below.
  const fx::EnvOverrides npm_env = {{"HOME", home.string()},
                                    {"npm_config_cache", (tmp.path() / "npm-cache").string()},
                                    {"npm_config_update_notifier", "false"},
                                    {"npm_config_fund", "false"},
                                    {"npm_config_audit", "false"}};
  if (fx::run_program({"npm", "--version"}, tmp.path(), npm_env).exit_code != 0) GTEST_SKIP() << "npm is not installed";
  // GTEST_SKIP returns from the test, so an offline machine reports a skip and not a failure. The
  // outer timeout bounds the wait.
  if (fx::run_program({"timeout", "20", "npm", "ping"}, tmp.path(), npm_env).exit_code != 0) {
    GTEST_SKIP() << "the npm registry is unreachable (npm ping failed within 20 s)";
  }
  const fs::path root = tmp.path() / "repo";
  fx::make_git_repo(root, fx::express_vite_react());
  // The baseline has to be taken before the install, since the equality checks below mean
  // something only against a tree without node_modules.
  const auto calls_before = extract_frontend_calls(root);
  const auto routes_before = extract_backend_routes(root);

  // --no-save and --no-package-lock keep npm from rewriting the manifest or adding a lock file, so
  // a changed result would point to node_modules. --ignore-scripts keeps package scripts from
  // running.
  const auto install = fx::run_program({"timeout", "240", "npm", "install", "--no-save", "--ignore-scripts",
                                        "--no-package-lock", "express@4", "axios@1", "vite@5"},
                                       root, npm_env);
  if (install.exit_code != 0) GTEST_SKIP() << "npm install failed: " << install.output;

  // The dependency tree is large enough that walking it would show.
  std::vector<fs::path> dependency_files;
  // Here node_modules is the starting directory itself, and its files must be found; otherwise the
  // checks below could pass with nothing there to skip.
  collect_backend_files(root / "node_modules", dependency_files, 0);
  EXPECT_GT(dependency_files.size(), 100u);

  EXPECT_EQ(extract_frontend_calls(root), calls_before);
  EXPECT_EQ(extract_backend_routes(root), routes_before);
  // Equal results would also come out if dependencies were walked but held no new calls or routes,
  // so the file lists are checked as well.
  std::vector<fs::path> listed;
  collect_frontend_files(root, listed, 0);
  collect_backend_files(root, listed, 0);
  for (const fs::path& file : listed) EXPECT_EQ(file.string().find("node_modules"), std::string::npos) << file;
}

}  // namespace
}  // namespace tolvar::contract
