// Regression guard for the content checks: every check of the rule table, the
// driver under three settings, the write floor, the secret detector and the
// shared text views are run over a fixed corpus and a deterministic generator
// of source texts, and each result is compared with a golden record made from
// the checks as they were when this guard was written. Any change of which
// check fires, of its clause or of its message shows up here.
//
// The golden file records past results; it does not define the right ones: a mismatch means a check's
// result changed. Rewrite it (DISABLED_WriteGolden with TOLVAR_GOLDEN_OUT set)
// only when a result is meant to change, never to silence a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "golden_corpus.hpp"
#include "governance/blanking.hpp"
#include "governance/rules.hpp"
#include "governance/secrets.hpp"
#include "governance/sensitive_paths.hpp"
#include "governance/tokenizer.hpp"

namespace tolvar::governance {
namespace {

// The names appended to this prefix are joined directly, so the trailing slash has to stay.
// TOLVAR_FIXTURES_DIR must come from the build as a string. Both the sample components and the
// golden record are read from here.
const std::string kFixtures = std::string(TOLVAR_FIXTURES_DIR) + "/governance/";

// Opened in binary mode because the exact bytes matter: the content goes into each record's
// digest, and a translated line end would change it. An unreadable file throws, which gtest
// reports as a failure of the running test, while an empty file gives an empty string.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- Corpus file -----------------------------------------------------------

using golden::Corpus;
using golden::load_corpus;

// ---- Deterministic generator -----------------------------------------------

// splitmix64: the same sequence on every platform and library.
class Rng {
 public:
  // Any seed is usable, zero included, because next() adds its constant before it mixes the bits.
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // The state moves by a fixed odd step and wraps modulo 2^64, which is well defined for unsigned
  // integers. The shifts and multiplications work on a copy, so the mixing never feeds back into
  // the state.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives a value from 0 to n - 1 and uses up exactly one draw. n must not be 0, since the
  // remainder would then be undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Uses one draw whatever the percentage, even for 0 (never true) or 100 (always true). Changing
  // a percentage therefore leaves this draw in place, though the branch it selects may consume a
  // different number of later ones.
  bool chance(unsigned percent) { return below(100) < percent; }
  // The vector must not be empty, because its size is the divisor in below(). The result refers
  // into the vector, so a caller that passes a temporary list has to copy the element within the
  // same statement, as secret_sample does by storing it in a std::string.
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  // The whole position in the sequence. Adding, removing or moving a single draw anywhere in the
  // generator shifts whatever is generated after it, and the golden file no longer fits.
  std::uint64_t state_;
};

// Order and length are part of the golden data. Besides random picks, golden_inputs walks the list
// in steps of 7 and 11; neither shares a factor with its 87 entries, so each walk visits every
// path before it repeats one. The list mixes in awkward names on purpose of coverage: an empty
// path, no extension, a trailing dot, backslashes and upper-case extensions.
const std::vector<std::string> kPaths = {
    "src/x.ts", "src/components/App.tsx", "src/app/api/users/route.ts", "server.js", "server.ts", "middleware.ts",
    "next.config.mjs", "nginx.conf", "a.py", "test_a.py", "src/a.test.ts", "a.spec.js", ".env", ".env.local",
    "config.yaml", "config.yml", "settings.json", "package.json", "Makefile", "Dockerfile", "main.go", "svc.go",
    "svc_test.go", "lib.rs", "build.rs", "tests/it.rs", "App.java", "Main.kt", "View.swift", "index.php", "app.rb",
    "a.c", "a.h", "a.cpp", "A.scala", "a.r", "a.lua", "a.pl", "a.ex", "a.hs", "a.clj", "a.ml", "a.fs", "a.dart",
    "styles.css", "a.scss", "index.html", "page.vue", "Comp.svelte", "page.astro", "README.md",
    "docs/research-notes.md", "competitor.txt", "src/tokens/colors.ts", "src/theme/x.tsx", "App.jsx", "layout.tsx",
    "user.resolver.ts", "schema.graphql", "a.mjs", "a.cjs", "id_rsa", "key.pem", "deploy.sh", "src\\win\\a.ts",
    "A.TS", "noext", "", "pnpm-lock.yaml", "src/fixtures/keys.ts", "a.min.js", "Server.ts", "src/.git/x.ts",
    ".tolvar/rules.toml", "main.tsx", "index.jsx", "_app.tsx", "src/api/upload.py", "handler.rb", "a.kts",
    "src/lib/db.js", "app/page.tsx", "infra/main.tf", "a.ini", "a.properties", "x.test.py", "src/a.tsx."};

// Takes one draw per character, so the length also decides how far the generator advances. The
// alphabet may be empty only when n is 0.
std::string random_alnum(Rng& rng, std::size_t n, std::string_view alphabet) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(alphabet[rng.below(alphabet.size())]);
  return out;
}

constexpr std::string_view kAlnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Credential-shaped values are put together at run time so this file never
// holds a complete one.
std::string secret_sample(Rng& rng) {
  // Adjacent literals are joined by the compiler into one element, so the split entries still
  // equal the joined forms that case 0 compares against.
  const std::vector<std::string> prefixes = {"sk-", "sk-proj-", "sk_live_", "pk_test_", "stripe_", "github_pat_",
                                             "ghp_", "gho_", "glpat-", "xoxb-", "AI" "za", "SG.", "npm_", "AK" "IA",
                                             "AS" "IA"};
  // Values 0 to 10 have their own case and 11 falls to the default, which yields a password
  // comparison instead of a credential, a near miss for the checks.
  switch (rng.below(12)) {
    case 0: {
      const std::string p = rng.pick(prefixes);
      // The body is 12 to 41 characters long. The two key id prefixes get upper-case letters and
      // digits, the others the full alphanumeric set.
      std::string body = random_alnum(rng, 12 + rng.below(30), p == "AKIA" || p == "ASIA" ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" : kAlnum);
      if (p == "SG.") body += "." + random_alnum(rng, 20, kAlnum);
      return std::string(rng.chance(50) ? "\"" : "'") + p + body + "\"";
    }
    case 1: {
      const std::string type = rng.pick(std::vector<std::string>{"", "RSA ", "EC ", "DSA ", "OPENSSH ", "PGP ",
                                                                  "ENCRYPTED "});
      std::string block = "-----BEGIN " + type + "PRIVATE KEY-----\n" + random_alnum(rng, 64, kAlnum) + "\n";
      // About three in ten blocks are left without their END line, so the checks also meet a key
      // block that is never closed.
      if (rng.chance(70)) block += "-----END " + type + "PRIVATE KEY-----\n";
      return block;
    }
    case 2: {
      const std::string header = random_alnum(rng, 12 + rng.below(20), kAlnum);
      const std::string payload = random_alnum(rng, 12 + rng.below(20), kAlnum);
      // The length runs from 0 to 39, so the token can end right after its second dot with an
      // empty signature.
      const std::string signature = random_alnum(rng, rng.below(40), kAlnum);
      return "ey" "J" + header + ".ey" "J" + payload + "." + signature;
    }
    case 3: {
      const std::string name = rng.pick(std::vector<std::string>{
          "apiKey", "api_key", "API-KEY", "secretKey", "access_token", "authToken", "refresh_token", "clientSecret",
          "private_key", "password", "DB_PASSWORD", "passwd", "pwd", "secret", "token", "auth", "x-api-key",
          "mypassword", "oauth"});
      // About one value in five is a placeholder, a URL, a variable reference or plain words
      // instead of random characters. These sit under the same key names as the random values, so
      // the record also captures how the detector separates the two.
      const std::string value = rng.chance(20) ? rng.pick(std::vector<std::string>{
                                                     "changeme-later-123", "your_api_key_here", "${TOKEN_VALUE}",
                                                     "xxxxxxxxxxxxxxxx", "https://auth.internal/x", "test1234567890",
                                                     "feature-flag-name", "<put-the-key-here>"})
                                               : random_alnum(rng, 12 + rng.below(30), kAlnum);
      // The quote is drawn in a statement of its own because the operands of + may be evaluated in
      // any order. Two draws within the expression below could come out swapped under another
      // compiler, and the generated text would differ there.
      const std::string q = rng.chance(50) ? "\"" : "'";
      return name + (rng.chance(50) ? " = " : ": ") + q + value + q;
    }
    case 4: {
      const std::string needle = rng.pick(std::vector<std::string>{
          "API_KEY=", "apikey=", "api_key: ", "SECRET_KEY=", "secret=", "access_token=", "AccessToken=", "auth_token=",
          "private_key="});
      return needle + random_alnum(rng, 10 + rng.below(30), kAlnum);
    }
    case 5: {
      const std::string scheme = rng.pick(std::vector<std::string>{"postgres://", "postgresql://", "mongodb://",
                                                                    "mongodb+srv://", "mysql://", "redis://",
                                                                    "amqp://"});
      // Either the literal word or 2 to 13 random characters, so very short passwords in a
      // connection string are covered as well.
      const std::string password = rng.chance(20) ? "password" : random_alnum(rng, 2 + rng.below(12), kAlnum);
      const std::string tail = rng.chance(50) ? ":5432/app" : "";
      return scheme + "admin:" + password + "@db.internal" + tail;
    }
    case 6:
      return "aws_secret_access_key = " + random_alnum(rng, 40, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnop0123456789/+");
    // This case and the next three make long opaque strings that are not marked by a key name:
    // mixed alphanumerics, 32 hex digits as in an MD5 digest, an integrity hash, and a UUID.
    case 7:
      return "\"" + random_alnum(rng, 20 + rng.below(30), kAlnum) + "\"";
    case 8:
      return "'" + random_alnum(rng, 32, "0123456789abcdef") + "'";
    case 9:
      return "\"sha512-" + random_alnum(rng, 40, kAlnum) + "\"";
    case 10: {
      std::string uuid = "\"";
      // The group lengths are those of a UUID. Only the last group has 12 digits, so testing for
      // 12 is enough to leave out the hyphen after it.
      for (std::size_t n : {8, 4, 4, 4, 12}) uuid += random_alnum(rng, n, "0123456789abcdef") + (n == 12 ? "" : "-");
      return uuid + "\"";
    }
    default:
      return "password == input.password";
  }
}

// Realistic lines of several languages, each near some check's needles.
const std::vector<std::string> kSnippets = {
    "import { useState, useEffect } from \"react\";",
    "import * as utils from './utils';",
    "import pg from 'pg';",
    "const db = require(\"mongoose\");",
    "export async function POST(request) {",
    "export async function GET(req) {",
    "  const body = await request.json();",
    "  return NextResponse.json({ ok: true });",
    "  return NextResponse.json({ error: err.message }, { status: 500 });",
    "app.listen(3000, () => console.log('up'));",
    "app.use(helmet());",
    "app.post('/users', (req, res) => { User.create(req.body); res.json(req.body) });",
    "const server = http.createServer(handler);",
    "res.setHeader('Location', req.query.next);",
    "res.redirect(req.query.next);",
    "res.cookie('sid', token, { httpOnly: true, secure: true });",
    "jwt.verify(token, \"secret-value\", { algorithms: ['none'] });",
    "const r = await fetch(`${base}/api/${id}`);",
    "db.query(\"SELECT * FROM users WHERE id = \" + id);",
    "cursor.execute(f\"DELETE FROM t WHERE id = {i}\")",
    "el.innerHTML = userInput;",
    "<div dangerouslySetInnerHTML={{ __html: html }} />",
    "eval(code);",
    "setTimeout(\"tick()\", 100);",
    "const h = crypto.createHash('md5');",
    "hashlib.sha1(data)",
    "exec(`ls ${dir}`);",
    "subprocess.run(cmd, shell=True)",
    "os.system(\"rm \" + path)",
    "template(userTemplate + req.body.name)",
    "yaml.load(stream)",
    "data = pickle.loads(blob)",
    "obj = Marshal.load(str)",
    "$x = unserialize($_GET['d']);",
    "console.log(user.password);",
    "console.debug('state', state);",
    "debugger;",
    "print(\"debug\", token)",
    "logger.info({ event: 'login', userId: id });",
    "const token = Math.random().toString(36);",
    "if (x == 42) { return 7; }",
    "if (status === 404 || code === 1234 || n == 99 || y !== 77) {}",
    "let count = 0;",
    "var legacy = 1;",
    "// TODO: fix this",
    "# FIXME later",
    "/* HACK: temporary */",
    "} catch (e) {}",
    "} catch (err) { console.error(err); }",
    "try { JSON.parse(raw); } catch { return null; }",
    "const d = new Date(input);",
    "const n = parseInt(value);",
    "const f = parseFloat(value);",
    "window.postMessage(data, '*');",
    "window.addEventListener('message', (e) => handle(e.data));",
    "window.location.href = url;",
    "window.open(url);",
    "document.cookie = 'a=b';",
    "localStorage.setItem(\"token\", jwt);",
    "const secret = process.env.SECRET_KEY;",
    "for (const k in items) {}",
    "{items.map((item) => <li>{item.name}</li>)}",
    "<button onClick={() => setOpen(true)}></button>",
    "<img src=\"a.png\">",
    "<p style={{ color: 'red' }}>Hi</p>",
    "<h1>Welcome to Acme</h1>",
    "background: linear-gradient(90deg, #7c3aed, #ec4899);",
    "color: #1a2b3c; border-color: Crimson;",
    "fill: rgba(0, 0, 0, 0.5); stroke: hsl(10 20% 30%);",
    "const c = oklch(0.7 0.1 200);",
    "Lorem ipsum dolor sit amet",
    "contact: test@test.com, see https://example.com",
    "useEffect(() => { const id = setInterval(tick, 1000); }, []);",
    "useEffect(() => { load(user, data); }, [])",
    "items.push(x); setItems(items);",
    "fs.existsSync(p) && fs.readFileSync(p)",
    "fs.writeFileSync(keyPath, key, { mode: 0o666 });",
    "os.chmod(path, 0777)",
    "db.collection('users').deleteMany({});",
    "DELETE FROM sessions WHERE expired = 1",
    "const server = new ApolloServer({ typeDefs, resolvers, introspection: true });",
    "const wss = new WebSocketServer({ port: 8080 });",
    "prisma.user.findMany({ where: { id } })",
    "Object.assign(target, req.body);",
    "res.jsonp(data);",
    "const re = /(a+)+$/;",
    "fs.readFile(path.join(base, req.params.file));",
    "rejectUnauthorized: false",
    "Access-Control-Allow-Origin: *",
    "cors({ origin: \"*\" })",
    "<!DOCTYPE foo [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>",
    "xpath.evaluate(\"//user[@name='\" + name + \"']\", doc)",
    "strcpy(buf, src); gets(line); sprintf(out, \"%s\", s);",
    "char *p = malloc(n);",
    "let value = result.unwrap(); let v2 = x.expect(\"msg\");",
    "panic(\"boom\")",
    "System.exit(1);",
    "let name = user!.name!",
    "val n = x!!.length",
    "shell_exec($cmd);",
    "eval(params[:code]); obj.send(params[:m])",
    "val x: String = null; return x",
    "setwd(\"/home/me/data\")",
    "f = loadstring(s)",
    "s/(\\w+)/uc($1)/e;",
    "String.to_atom(name)",
    "x = unsafePerformIO readIORef",
    "(eval (read-string s))",
    "let y = Obj.magic x",
    "let s : string = null",
    "dynamic value = getValue();",
    "except:",
    "global counter",
    "\"dependencies\": { \"reactt\": \"1.0.0\", \"expresss\": \"4.0.0\" }",
    "download from https://mediafire.com/file/x",
    "See https://en.wikipedia.org/wiki/X, could not find more.",
    "BEGIN TRANSACTION; UPDATE accounts SET x = 1; COMMIT;",
    "db.transaction(async (tx) => { await tx.insert(a); });",
    "const apollo = graphqlHTTP({ schema, graphiql: true });",
    "app.get('/user/:id', async (req, res) => { const u = await db.find(req.params.id); res.json(u); });",
    "const DATABASE_URL = \"postgres://localhost/app\";",
    "host: 'db.internal', port: 5432",
    "const user = { password: req.body.password }; db.insert(user);",
    "if (password == stored) login();",
    "upload.single('file')",
    "res.status(500).json({ error: err.stack })",
    "fetch('/api').then(r => r.json()).then(setData)",
    "export default { routes, config };",
    "const Page = (props) => <div>{props.title}</div>;",
    "await fetch('/api/data'); const x = await axios.get(u);",
    "validate(input); if (!input) return;",
    "@PreAuthorize(\"hasRole('ADMIN')\")",
    "req.session.user = user;",
    "setTimeout(() => {}, 10)",
    "\"use client\";",
    "#include <stdio.h>",
    "fn main() { let x = vec![1]; }",
    "func main() { defer wg.Done() }",
    "public static void main(String[] args) {",
    "SELECT name FROM users WHERE id = ?",
    "X-Frame-Options: DENY",
    "Content-Security-Policy: default-src 'self'",
    "Strict-Transport-Security: max-age=31536000",
    "const alpha = load();\nconst beta = load();\nlet gamma = 3;\nconst DELTA = 4;\nconst _eps = 5;\n",
    "<a onClick={() => a()} onChange={() => b()}>\n<b onSubmit={() => c()} onBlur={() => d()}>\n",
    "const cfg = JSON.parse(raw);",
    "Sources: Wikipedia, a blog, another blog, a third blog.",
};

// Lines for the language-specific checks, chosen more often when the path
// has the language's extension.
std::vector<std::string> language_snippets(std::string_view path) {
  // The last dot of the whole path counts and the comparison is case-sensitive. "src/a.test.ts"
  // gives "ts", "A.TS" gives "TS", and both "noext" and "src/a.tsx." give an empty extension; none
  // of these has a list below.
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "rs") return {"let v = x.unwrap();", "let w = y.expect(\"no\");", "// z.unwrap()", "#[cfg(test)]",
                           "mod tests {", "let s = \".unwrap()\";", "tokio::spawn(async move {});"};
  if (ext == "go") return {"panic(err)", "// panic(x)", "s := \"panic(\"", "go func() {}()", "var mu sync.Mutex"};
  if (ext == "java") return {"System.exit(1);", "public static void main(String[] a) {", "// System.exit(2)",
                             "MessageDigest.getInstance(\"MD5\")", "Runtime.getRuntime().exec(cmd + arg);"};
  if (ext == "swift") return {"let a = b!", "x!.y", "foo()!;", "if a != b {", "let s = \"x!\""};
  if (ext == "kt" || ext == "kts") return {"val n = a!!.b", "x!!", "\"!!!\"", "// a!!", "println(x!!)"};
  if (ext == "php") return {"exec($c);", "shell_exec($x)", "system(escapeshellarg($a));", "# exec(", "popen($p, 'r');"};
  if (ext == "rb") return {"eval(code)", "obj.send(name)", "obj.send(:ok)", "obj.send('x')", "# eval(x)"};
  if (ext == "scala") return {"val x = null", "return y", "  return", "// null", "nullable(x)"};
  if (ext == "r") return {"setwd(\"/data\")", "setwd('~/x')", "setwd(\"C:/d\")", "# setwd(\"/x\")", "setwd(dir)"};
  if (ext == "lua") return {"loadstring(s)()", "-- loadstring(x)", "local s = \"loadstring(\""};
  if (ext == "pl") return {"s/a/b/e;", "s{a}{b}e; # /e", "# s/x/y/e", "$x =~ s/(\\d)/$1*2/e;"};
  if (ext == "ex" || ext == "exs") return {"String.to_atom(x)", "to_atom(y)", "# String.to_atom(z)"};
  if (ext == "hs") return {"unsafePerformIO x", "-- unsafePerformIO", "y = unsafePerformIO $ readIORef r"};
  if (ext == "clj") return {"(eval form)", "(read-string s)", "(clojure.edn/read-string s)", "; (eval x)", "(eval)"};
  if (ext == "ml") return {"Obj.magic x", "(* Obj.magic *)", "let y = Obj.magic z"};
  if (ext == "fs") return {"let x = null", "if y = null then", "[<AllowNullLiteral>] null", "// null"};
  if (ext == "dart") return {"dynamic x;", "List<dynamic> l;", "f(dynamic, a)", "Map<String, dynamic>", "// dynamic"};
  if (ext == "py") return {"except:", "except: pass as e", "global state", "print(f\"{x}\")", "yaml.load(f)",
                           "random.random()", "os.popen(cmd)"};
  if (ext == "c" || ext == "h" || ext == "cpp") return {"strcpy(a, b);", "fgets(l, n, f);", "gets(l);", "p = malloc(8);",
                                                        "if (p == NULL) return;", "scanf(\"%s\", b);", "// strcat(a,b)"};
  if (ext == "css" || ext == "scss") return {"color: red;", "background-color: Navy;", "fill: #abc;", "a { color: #fff }",
                                             "border: lab(50% 10 10);", "stroke: var(--x);"};
  if (ext == "html" || ext == "vue" || ext == "svelte" || ext == "astro")
    return {"<img src=\"a.png\">", "<button></button>", "<button aria-label=\"x\"></button>", "<html>",
            "<p style=\"color:red\">x</p>", "v-html=\"raw\"", "<meta http-equiv=\"X-Frame-Options\">"};
  // An empty list is a normal result. generate_text then gives the share reserved for these lines
  // to corpus words.
  return {};
}

// Pieces that are not words: punctuation, layout, non-ASCII and broken bytes.
const std::vector<std::string> kGlue = {
    " ", " ", " ", "  ", "\t", "\n", "\n", "\n", "\r\n", "\n\n", ";", ",", ".", "(", ")", "{", "}", "{", "}", "[", "]",
    "<", ">", "=", " = ", "==", "===", "!=", "!==", "+", " + ", "\"", "'", "`", "\\", "\\\"", "//", "/*", "*/", "#",
    "--", ";;", "(*", "*", "!", "!.", "?.", "=>", ":", "::", "$", "${", "%s", "@", "<!--", "-->",
    "\xE4\xB8\xAD\xE6\x96\x87",  // CJK
    "\xF0\x9F\x98\x80",          // emoji
    "\xE2\x9C\x85",              // check-mark emoji
    "\xE2\x9C\x93",              // typographic check mark
    "\xE2\x98\x85",              // black star
    "\xE2\x84\xAA",              // Kelvin sign
    "\xC5\xBF",                  // long s
    "\xC2\xA0",                  // no-break space
    "\xE2\x80\xA8",              // line separator
    "\xE3\x80\x80",              // ideographic space
    "\xFF", "\xC3", "\xE2\x82", "\xED\xA0\x80",  // invalid UTF-8
    "\xC3\xA9",                  // é
};

// Of the 20 modes, 0 to 12 return the word as it is, 13 to 15 upper-case it, 16 and 17 raise just
// the first letter, and 18 and 19 choose a case for each letter. With mode 16, "useEffect" becomes
// "UseEffect": the rest of the word keeps its case.
std::string vary_case(Rng& rng, std::string word) {
  const std::size_t mode = rng.below(20);
  if (mode < 13) return word;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char& c = word[i];
    // The random choice is drawn in modes 18 and 19 alone, once for each byte, including bytes
    // that are not letters and stay unchanged.
    const bool upper = mode < 16 || (mode < 18 ? i == 0 : rng.chance(50));
    // Plain ASCII ranges are used in place of toupper, so the result does not depend on the locale
    // and the bytes of multi-byte characters are left intact.
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && mode >= 18 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

// Builds names such as "user", "userToken" or "userToken57", which give the texts ordinary code
// between the pieces that are near a check.
std::string filler_identifier(Rng& rng) {
  static const std::vector<std::string> parts = {"value", "count", "index", "label", "items", "total", "render",
                                                 "state", "props", "user", "order", "price", "name", "title", "data",
                                                 "list", "result", "error", "status", "config", "client", "server",
                                                 "request", "response", "token", "cache", "query", "filter", "any"};
  std::string id = rng.pick(parts);
  if (rng.chance(40)) {
    std::string second = rng.pick(parts);
    // Works because every entry of parts is non-empty and starts with a lower-case ASCII letter. A
    // new entry has to keep to that.
    second[0] = static_cast<char>(second[0] - 'a' + 'A');
    id += second;
  }
  if (rng.chance(15)) id += std::to_string(rng.below(1000));
  return id;
}

// One generated text of about `target` bytes for a file at `path`.
std::string generate_text(Rng& rng, const Corpus& corpus, std::string_view path, std::size_t target) {
  // Fetched once for each text, since the path does not change while the text grows.
  const std::vector<std::string> focused = language_snippets(path);
  std::string out;
  // The size is checked between pieces, so the text may run past the target by part of its last
  // piece. Nothing is cut, which keeps snippets and multi-byte characters whole. A target of 0
  // gives an empty text.
  while (out.size() < target) {
    // One roll picks the kind of piece, and the limits below are cumulative: 22 to 39 is a snippet
    // (18 percent), 40 to 61 is glue (22 percent). Moving one limit changes the shares of both
    // neighbours.
    const std::size_t kind = rng.below(100);
    if (!focused.empty() && kind < 12) {
      out += rng.pick(focused);
      // Mostly ends the line, but sometimes lets the next piece follow on the same one, so
      // line-based checks also see these snippets with other text after them.
      out += rng.chance(85) ? "\n" : " ";
    } else if (kind < 22) {
      out += vary_case(rng, rng.pick(corpus.words));
    } else if (kind < 40) {
      out += rng.pick(kSnippets);
      if (rng.chance(80)) out += "\n";
    } else if (kind < 62) {
      out += rng.pick(kGlue);
    } else if (kind < 80) {
      out += filler_identifier(rng);
    } else if (kind < 84) {
      // The roll is used again to choose the range: 80 and 81 give a number below 100, 82 and 83
      // one below 100000. Small and large literals both appear without a further draw.
      out += std::to_string(rng.below(kind < 82 ? 100 : 100000));
    } else if (kind < 87) {
      out += secret_sample(rng);
    } else if (kind < 90) {
      out += rng.pick(corpus.texts);
    } else if (kind < 92) {
      // A row is a pair of path and content. Just the content is taken, so it lands under whatever
      // path this text is generated for.
      out += rng.pick(corpus.rows).second;
    } else if (kind < 95) {
      const std::size_t width = rng.below(12);
      // A new line with 0 to 11 characters of indentation, all spaces or all tabs. The kind of
      // indentation is drawn even when the width is 0.
      out += "\n" + std::string(width, rng.chance(50) ? ' ' : '\t');
    } else if (kind < 97) {
      out += "// " + vary_case(rng, rng.pick(corpus.words)) + "\n";
    } else {
      // The opening quote varies while the closing one is always double, so about half of these
      // pieces open with a single quote that the piece itself does not close. Following text can
      // then fall inside a literal.
      out += rng.chance(50) ? "\"" : "'";
      out += vary_case(rng, rng.pick(corpus.words)) + "\"";
    }
  }
  return out;
}

// A text repeated into a large one, so whole-text passes meet long inputs.
std::string repeated(const std::string& unit, std::size_t target) {
  std::string out;
  // Without this return an empty unit would never reach the target and the loop below would not
  // end. Otherwise whole copies are added until the target is met: a unit of 700 bytes with a
  // target of 20000 gives 29 copies, 20300 bytes.
  if (unit.empty()) return out;
  while (out.size() < target) out += unit;
  return out;
}

// The path is just the name handed to the checks and is not opened. The content may hold any
// bytes, including invalid UTF-8.
struct Input {
  std::string path;
  std::string content;
};

// The order of the list is a contract with the golden file, whose line i belongs to input i.
// Fixtures come first, then case rows, corpus texts, generated texts and long repeated texts. An
// input added anywhere means the file has to be written again.
std::vector<Input> golden_inputs() {
  const Corpus corpus = load_corpus();
  std::vector<Input> inputs;
  // Each fixture is run under four paths, so the record shows how the results for the same content
  // depend on the file's name.
  for (const char* name : {"clean_component.tsx", "several_findings.tsx"}) {
    const std::string text = read_whole(kFixtures + name);
    for (const char* path : {"src/components/UserList.tsx", "src/components/Profile.jsx", "server.ts", "a.vue"})
      inputs.push_back({path, text});
  }
  // Every case row as written and under one more path.
  for (std::size_t i = 0; i < corpus.rows.size(); ++i) {
    const auto& [path, content] = corpus.rows[i];
    inputs.push_back({path, content});
    // The second path comes from the row's position and not from the generator: row 1 gets entry
    // 7, "nginx.conf", and row 13 gets 91 % 87 = 4, "server.ts".
    inputs.push_back({kPaths[(i * 7) % kPaths.size()], content});
  }
  for (std::size_t i = 0; i < corpus.texts.size(); ++i) {
    inputs.push_back({kPaths[(i * 11 + 3) % kPaths.size()], corpus.texts[i]});
  }
  // One generator with a fixed seed feeds both loops below, so the long texts depend on the draws
  // made for the earlier 1200. The corpus matters too: picks are taken modulo the list sizes, so a
  // new word, text or row also changes generated inputs.
  Rng rng(20261216);
  for (std::size_t i = 0; i < 1200; ++i) {
    // About 60 percent of the targets are 40 to 639 bytes, 32 percent 600 to 3099, 6 percent 3000
    // to 11999 and 2 percent 17000 to 46999. Small texts dominate, which limits the run time and
    // makes a mismatch easier to trace.
    const std::size_t size_class = rng.below(100);
    const std::size_t target = size_class < 60   ? 40 + rng.below(600)
                               : size_class < 92 ? 600 + rng.below(2500)
                               : size_class < 98 ? 3000 + rng.below(9000)
                                                 : 17000 + rng.below(30000);
    // Drawn before the content because generate_text chooses its language lines by the path's
    // extension.
    const std::string path = rng.pick(kPaths);
    std::string content = generate_text(rng, corpus, path, target);
    inputs.push_back({path, std::move(content)});
  }
  // Long texts: realistic units repeated past the sizes where search strategies switch.
  for (std::size_t i = 0; i < 24; ++i) {
    const std::string path = rng.pick(kPaths);
    const std::string unit = generate_text(rng, corpus, path, 300 + rng.below(900));
    // Long texts aim for 20000 to 79999 bytes. repeated() takes no draws, so this size does not
    // affect the next round's path or unit.
    const std::size_t target = 20000 + rng.below(60000);
    inputs.push_back({path, repeated(unit, target)});
  }
  return inputs;
}

// ---- Record of one input ---------------------------------------------------

std::uint64_t fnv1a(std::string_view text, std::uint64_t h = 0xCBF29CE484222325ULL) {
  // Reading the bytes as unsigned keeps values from 0x80 up from being sign-extended before the
  // XOR. Passing an earlier result as h continues that hash, so fnv1a(b, fnv1a(a)) equals the hash
  // of a followed by b.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  return h;
}

// Keeps the lowest digits * 4 bits and pads with zeros: hex(0x1AF, 8) gives "000001af". The
// records ask for 8 digits, so they hold the lower half of each 64-bit hash.
std::string hex(std::uint64_t v, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) out[static_cast<std::size_t>(i)] = kDigits[v & 0xF];
  return out;
}

// A decision as "-" (pass) or clause and a digest of clause and message; "!"
// marks a pass that carries a message or a clause, or a finding without clause.
std::string decision_field(const Decision& d, bool with_clause) {
  if (!d.fired) return d.message.empty() && d.clause.empty() ? "-" : "!";
  if (d.clause.empty()) return "!";
  // The message itself is not stored, so a changed wording shows up as a different digest. The
  // clause is hashed in as well, which lets callers drop the readable prefix and still notice a
  // changed clause.
  const std::string digest = hex(fnv1a(d.message, fnv1a(d.clause)), 8);
  return with_clause ? d.clause + ":" + digest : digest;
}

// Gives the driver's third setting something to act on. The clause ids are spelled in both cases,
// so the record also captures how case is treated, and the path patterns are close to entries of
// kPaths. An edit here can change the s2 fields.
GovernancePolicy sample_policy() {
  GovernancePolicy policy;
  policy.disabled_clauses = {"qk-sec-003", "QK-ARCH-002", "QK-CODE-002", "qk-arch-001", "QK-SEC-004"};
  policy.excluded_paths = {"**/*.md", "src/fixtures/**"};
  return policy;
}

std::string secret_values_digest(std::string_view content) {
  std::vector<SecretSpan> spans = find_secret_values(content);
  // Sorting by begin and then end makes the digest independent of the order in which the spans are
  // found. Only a change in the spans themselves counts.
  std::sort(spans.begin(), spans.end(),
            [](const SecretSpan& a, const SecretSpan& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
  std::string flat;
  // The separators keep different spans from running together: 1-23 and 12-3 would otherwise both
  // read 123. Spans 30 to 42 and 5 to 20 become "5-20,30-42,".
  for (const auto& s : spans) flat += std::to_string(s.begin) + "-" + std::to_string(s.end) + ",";
  return hex(fnv1a(flat), 8);
}

// The field, or "=" when it repeats `previous`.
std::string same_or(const std::string& field, const std::string& previous) { return field == previous ? "=" : field; }

// Everything the guard compares for one input, as one line.
std::string record(std::size_t index, const Input& in) {
  static const GovernancePolicy policy = sample_policy();
  // The index and this digest identify the input, apart from any result. The test compares that
  // part first to tell a changed input from a changed check.
  std::string line = std::to_string(index) + " " + hex(fnv1a(in.path, fnv1a(in.content)), 8);
  const std::string s0 = decision_field(scan_content_with_policy(in.path, in.content, {}, false), true);
  line += " s0=" + s0;
  // Because "=" is relative to s0, a change in s0 alone also turns an unchanged s1 from "=" into
  // its full form. When both change in the same way, s1 stays "=" and the difference is listed
  // under s0 alone.
  line += " s1=" + same_or(decision_field(scan_content_with_policy(in.path, in.content, {}, true), true), s0);
  line += " s2=" + same_or(decision_field(scan_content_with_policy(in.path, in.content, policy, false), true), s0);
  line += " fl=" + decision_field(pre_write_floor_decision(in.path, in.content), true);
  line += " ds=" + decision_field(detect_secrets(in.path, in.content), false);
  line += std::string(" ss=") + (is_server_scope_file(in.path, in.content) ? "1" : "0");
  line += " sv=" + secret_values_digest(in.content);
  // The code text and the blanked text, in one digest.
  line += " tv=" + hex(fnv1a(blank_string_literals(in.content), fnv1a(code_text(in.content))), 8);
  line += " ch=";
  const auto& table = rule_table();
  bool first = true;
  // A check is named by its position in the table, so inserting or reordering checks changes these
  // fields even when each check still behaves the same.
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    const std::string field = decision_field(run_check_guarded(table[slot].check, in.path, in.content), false);
    // Passing checks are left out to keep the line short, while the "!" of a malformed decision is
    // kept. When no check fires the field is just "ch=".
    if (field == "-") continue;
    line += (first ? "" : ",") + std::to_string(slot) + ":" + field;
    first = false;
  }
  return line;
}

// The field named `key` ("s0=", ...) of a record line, for a readable report.
std::string_view field_of(std::string_view line, std::string_view key) {
  // The leading space ties the match to the start of a field. In "7 0a1b2c3d s0=- s1==" the key
  // "s1=" yields "=". A missing key gives an empty view, and the result points into line, which
  // must outlive it.
  const std::size_t at = line.find(std::string(" ") + std::string(key));
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + 1 + key.size();
  // A field ends at the next space, so field values must not contain one. The last field has no
  // space after it and runs to the end of the line.
  const std::size_t end = line.find(' ', start);
  return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::string describe_mismatch(const Input& in, std::string_view expected, std::string_view actual) {
  std::string out = "path `" + in.path + "`, content of " + std::to_string(in.content.size()) + " bytes:";
  // These keys have to match the ones record() writes. A field added there but not here would
  // still fail the test, yet the report would not say which field differs.
  for (std::string_view key : {"s0=", "s1=", "s2=", "fl=", "ds=", "ss=", "sv=", "tv=", "ch="}) {
    const std::string_view e = field_of(expected, key);
    const std::string_view a = field_of(actual, key);
    if (e != a) out += "\n  " + std::string(key) + " expected " + std::string(e) + "\n     got      " + std::string(a);
  }
  // The golden line holds digests, so the expected message cannot be shown. The driver is run
  // again to print the current clause and message, for the setting of s0 only; a difference in
  // another field may have nothing to do with it.
  const Decision d = scan_content_with_policy(in.path, in.content, {}, false);
  if (d.fired) out += "\n  scan now reports " + d.clause + ": " + d.message;
  return out;
}

// Drops empty lines and the header lines that start with '#'. Record lines begin with their index,
// so none is lost. The file is read as binary and split at '\n', so a copy with CRLF line ends
// would keep the '\r' and match no record.
std::vector<std::string> golden_lines() {
  std::istringstream in(read_whole(kFixtures + "rule_table_golden.txt"));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line.front() != '#') lines.push_back(line);
  return lines;
}

TEST(RuleTableGolden, EveryCheckAndTheDriverKeepTheirResults) {
  const std::vector<Input> inputs = golden_inputs();
  const std::vector<std::string> expected = golden_lines();
  // Stops the test here, because the loop below pairs the two lists by index and would read past
  // the end of a shorter golden file.
  ASSERT_EQ(expected.size(), inputs.size()) << "the corpus or the generator changed since the golden file was made";
  std::size_t reported = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string actual = record(i, inputs[i]);
    if (actual == expected[i]) continue;
    // Takes the part before the first result, that is the index and the input digest. A line
    // without " s0=" is compared as a whole.
    const auto identity = [](std::string_view line) { return line.substr(0, line.find(" s0=")); };
    if (identity(actual) != identity(expected[i])) {
      ADD_FAILURE() << "input " << i << " is not the one the golden file was made from (the generator changed)";
    } else {
      ADD_FAILURE() << "input " << i << ": " << describe_mismatch(inputs[i], expected[i], actual);
    }
    // Twenty mismatches are enough to see a pattern. A single changed check can affect a great
    // many inputs, and each report runs the driver once more.
    if (++reported == 20) break;
  }
}

// Writes the golden file to $TOLVAR_GOLDEN_OUT. Run by hand only:
//   tolvar_governance_tests --gtest_also_run_disabled_tests --gtest_filter='*WriteGolden'
TEST(RuleTableGolden, DISABLED_WriteGolden) {
  const char* out_path = std::getenv("TOLVAR_GOLDEN_OUT");
  // Returns before anything is generated or opened, so running the disabled tests without the
  // variable fails and writes no file.
  ASSERT_NE(out_path, nullptr) << "set TOLVAR_GOLDEN_OUT to the file to write";
  const std::vector<Input> inputs = golden_inputs();
  // Binary mode keeps '\n' as a single byte on every platform, which is what golden_lines expects.
  // An existing file at that path is replaced.
  std::ofstream out(out_path, std::ios::binary);
  // Each header line has to start with '#', or golden_lines would count it as a record and the
  // size check would fail.
  out << "# Results of the content checks over the inputs of rule_table_golden_test.cpp, one line per input:\n"
         "# index, digest of path and content, the driver without gate (s0), with gate (s1), under a policy (s2),\n"
         "# the write floor (fl), the secret detector (ds), server scope (ss), secret value spans (sv), code text\n"
         "# and blanked literals (tv) and every fired check as slot:digest (ch). A digest covers clause and message;\n"
         "# \"=\" repeats s0.\n";
  // Uses the same record() as the comparing test, so the written and the expected format cannot
  // drift apart.
  for (std::size_t i = 0; i < inputs.size(); ++i) out << record(i, inputs[i]) << '\n';
  // Also catches a path that could not be opened: the stream is then already in a failed state and
  // the writes above had no effect.
  ASSERT_TRUE(out.good());
}

}  // namespace
}  // namespace tolvar::governance
