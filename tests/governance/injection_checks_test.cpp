#include "governance/injection_checks.hpp"

#include <vector>

#include "check_case.hpp"

namespace tolvar::governance {
namespace {

using testing::CheckCase;
using testing::ExactCase;

const std::vector<CheckCase> kInjectionCases = {
    // slot 45
    {"eval_substring", &check_eval_usage, "a.js", "const v = retrieval(x)", true, "uses eval() —"},
    {"eval_comment_lines", &check_eval_usage, "a.js", "  // eval(x)\n * eval(x)", false},
    {"eval_mjs", &check_eval_usage, "a.mjs", "eval(x)", false},
    {"eval_function_body", &check_eval_usage, "a.ts", "const f = new Function(\"return 1\")", true, "Function(\"...\")"},
    {"eval_once", &check_eval_usage, "a.ts", "eval(a)\neval(b)\neval(c)", true, "uses eval() — a code"},
    // slot 46
    {"crypto_md5", &check_broken_crypto, "a.py", "digest = hashlib.md5(data)", true},
    {"crypto_comment", &check_broken_crypto, "a.py", "# hashlib.md5(data)", false},
    {"crypto_sha256", &check_broken_crypto, "a.py", "h = sha256(data)", false},
    {"crypto_upper", &check_broken_crypto, "a.py", "h = HASHLIB.MD5(data)", true},
    {"crypto_node_sha1", &check_broken_crypto, "a.ts", "crypto.createHash('sha1')", true},
    {"crypto_java_des", &check_broken_crypto, "A.java", "Cipher.getInstance(\"DES/ECB/PKCS5Padding\")", true},
    {"crypto_word_inside", &check_broken_crypto, "a.go", "const describe = 1", false},
    // Only the lines holding one of the pattern's words are read: each such
    // line in turn, a word twice in a line, line ends as every check cuts them.
    {"crypto_after_a_commented_use", &check_broken_crypto, "a.py", "# hashlib.md5(x)\ndigest = hashlib.md5(data)\n", true},
    {"crypto_words_on_other_lines", &check_broken_crypto, "a.py", "describe = des\nmodes = 'des'\nh = sha256(d)\n", false},
    {"crypto_word_twice_then_a_use", &check_broken_crypto, "a.go", "x := des + des // des\ny := md5(data)", true},
    {"crypto_crlf_lines", &check_broken_crypto, "a.py", "x = 1\r\nh = hashlib.sha1(d)\r\n", true},
    {"crypto_use_past_a_commented_word", &check_broken_crypto, "a.py", "  # des\nh = md5(d)\n", true},
    // A line that holds none of the words but a letter the pattern takes for one.
    {"crypto_long_s_only", &check_broken_crypto, "a.py", "x = 1\nh = \xC5\xBFha1(d)\n", true},
    // Each cipher's name as the pattern spells it, as the only word of its text.
    {"crypto_des_cbc", &check_broken_crypto, "a.js", "const c = 'DES-CBC'", true},
    {"crypto_des_ecb", &check_broken_crypto, "a.py", "mode = \"des-ecb\"", true},
    {"crypto_3des", &check_broken_crypto, "a.go", "algo := \"3DES\"", true},
    {"crypto_desede", &check_broken_crypto, "A.java", "String a = \"DESede\";", true},
    {"crypto_des_provider", &check_broken_crypto, "a.cs", "var p = new DESCryptoServiceProvider();", true},
    {"crypto_java_triple_des", &check_broken_crypto, "A.java", "Cipher.getInstance(\"TripleDES\")", true},
    {"crypto_des_long_s", &check_broken_crypto, "a.js", "const c = 'de\xC5\xBF-cbc'", true},
    {"crypto_des_inside_words", &check_broken_crypto, "a.js", "describe('des', () => des3des_x)", false},
    // slot 47
    {"ssti_no_input", &check_template_injection, "a.py", "render_template_string(html)", false},
    {"ssti_request_concat", &check_template_injection, "a.py", "return render_template_string(request.args.get('t') + '!')", true},
    {"ssti_user_input", &check_template_injection, "a.py", "t = Template(user_input)", true},
    {"ssti_compile", &check_template_injection, "a.js", "const t = Handlebars.compile(`<p>${req.query.x}</p>`)", true},
    // slot 48
    {"cmd_shell_true", &check_command_injection, "a.py", "subprocess.run(cmd, shell=True)", true},
    {"cmd_exec_file", &check_command_injection, "a.js", "execFile('git', ['clone', url])", false},
    {"cmd_os_system_plain", &check_command_injection, "a.py", "os.system(cmd)", false},
    {"cmd_os_system_concat", &check_command_injection, "a.py", "os.system('ls ' + d)", true},
    {"cmd_template_exec", &check_command_injection, "a.ts", "execSync(`git clone ${url}`)", true},
    // slot 49
    {"yaml_exempt_same_line", &check_unsafe_deserialization, "a.py", "data = yaml.load(f)  # not safe_load", false},
    {"yaml_load", &check_unsafe_deserialization, "a.py", "data = yaml.load(f)", true, "yaml.load() (use yaml.safe_load)"},
    {"yaml_rb_rows", &check_unsafe_deserialization, "a.rb", "data = yaml.load(f)", false},
    {"marshal", &check_unsafe_deserialization, "a.rb", "obj = Marshal.load(bytes)", true, "Marshal.load —"},
    {"unserialize", &check_unsafe_deserialization, "a.php", "$o = unserialize($s);", true},
    // slot 50
    {"sources_capital", &check_unreliable_sources, "notes/Research.md", "could not find anything", false},
    {"sources_dir_only", &check_unreliable_sources, "research/notes.md", "could not find anything", false},
    {"sources_wiki_with_docs", &check_unreliable_sources, "market-research.md", "Wikipedia says x; see https://docs.python.org", false},
    {"sources_wiki_only", &check_unreliable_sources, "market-research.md", "Wikipedia says x", true, "cites Wikipedia"},
    {"sources_blog_with_link", &check_unreliable_sources, "competitor-notes.md", "blog one, blog two, blog three http://x", false},
    {"sources_blog_no_link", &check_unreliable_sources, "competitor-notes.md", "blog one, blog two, blog three", true, "zero URLs"},
    {"sources_all_three", &check_unreliable_sources, "research.md", "wikipedia. could not find. blog blog blog", true,
     "source; contains 'couldn't find' cop-out — research should cite what exists, not give up; references"},
    // slot 51
    {"config_database_url", &check_hardcoded_config, "a.py", "DATABASE_URL = \"postgres://x\"", true, "hardcodes database_url as"},
    {"config_inside_identifier", &check_hardcoded_config, "a.py", "my_db_url = \"x\"", false},
    {"config_no_literal", &check_hardcoded_config, "a.py", "port = 3000", false},
    {"config_env", &check_hardcoded_config, "a.py", "PORT = os.getenv(\"PORT\", \"3000\")", false},
    {"config_two_keys", &check_hardcoded_config, "a.ts", "const cfg = { host: 'db', port: '5432' }", true, ", "},
    // slot 52
    {"password_eq", &check_password_handling, "a.py", "if password == \"x\": ok()", true, "password compared with =="},
    {"password_compare_word", &check_password_handling, "a.py", "if password == \"x\" and compare(): ok()", false},
    {"password_no_space", &check_password_handling, "a.py", "if password==\"x\": ok()", false},
    {"password_insert", &check_password_handling, "a.ts", "db.run('INSERT INTO users (email, password) VALUES (?, ?)')", true, "without a hashing function"},
    {"password_hashed", &check_password_handling, "a.ts", "const h = await bcrypt.hash(password, 10); db.insert(h)", false},
};

const std::vector<ExactCase> kInjectionExact = {
    {"crypto", &check_broken_crypto, "a.py", "digest = hashlib.md5(data)\n", "QK-SEC-018",
     R"m(Tolvar: broken crypto primitive (QK-SEC-018). `a.py` uses a collision-broken hash (MD5/SHA-1) or a broken cipher (DES/3DES/RC4). These offer no real security. Use SHA-256/SHA-3 for integrity, AES-GCM for encryption, and bcrypt/scrypt/Argon2 for password hashing — never a raw hash for passwords.)m"},
    {"ssti", &check_template_injection, "a.py", "return render_template_string(request.args.get('t') + '!')\n", "QK-SEC-007",
     R"m(Tolvar: server-side template injection (QK-SEC-007). `a.py` builds a template's SOURCE from user input (e.g. `render_template_string(... + user)` / `Template(user_input).render()`). The engine executes injected template syntax — a classic RCE. Render a STATIC template and pass user data only as the render CONTEXT: `render_template('page.html', name=user_name)`.)m"},
    {"command", &check_command_injection, "a.py", "os.system('ls ' + d)\n", "QK-ARCH-023",
     R"m(Tolvar: OS command injection (QK-ARCH-023). `a.py` builds a shell command from interpolated / concatenated input (or uses `shell=True`). An attacker can inject `; rm -rf /`. Pass an argument ARRAY to a non-shell exec — `execFile('git', ['clone', url])` (Node), `subprocess.run(['git','clone',url])` with `shell=False` (Python) — and never string-build the command line.)m"},
    {"deserialization", &check_unsafe_deserialization, "a.py", "data = yaml.load(f)\n", "QK-SEC-008",
     R"m(Tolvar: unsafe deserialization banned (QK-SEC-008). `a.py` uses yaml.load() (use yaml.safe_load) — it can execute arbitrary code from untrusted data (RCE). Use the safe variant: `yaml.safe_load`, `json.loads`, or `Marshal.restore` with a verified schema.)m"},
    {"sources", &check_unreliable_sources, "notes/market-research.md", "We could not find data.\n", "QK-SEC-017",
     R"m(Tolvar: unreliable research sources (QK-SEC-017). `notes/market-research.md` — contains 'couldn't find' cop-out — research should cite what exists, not give up. Research output must cite authoritative primary sources (official docs, peer-reviewed papers, reputable publications with URLs). Re-run the research with WebSearch and cite concrete URLs.)m"},
    {"config", &check_hardcoded_config, "settings.py", "DATABASE_URL = \"postgres://db/app\"\n", "QK-ARCH-030",
     R"m(Tolvar: hardcoded configuration (QK-ARCH-030). `settings.py` hardcodes database_url as a string literal instead of reading from an environment variable. Production config must be externalized: `const port = process.env.PORT || 3000`. Move values to `.env` (gitignored) and read via `dotenv`.)m"},
    {"password", &check_password_handling, "auth.py", "if password == \"hunter2\":\n    ok()\n", "QK-SEC-018",
     R"m(Tolvar: insecure password handling (QK-SEC-018). `auth.py` — password compared with == (use bcrypt.compare). Passwords must be hashed with bcrypt/argon2 before storage, and verified with `bcrypt.compare(input, hash)`, never `==`. Plaintext storage or comparison is a credential-breach vector.)m"},
    {"eval", &check_eval_usage, "src/run.js", "setTimeout(\"tick()\", 10)", "QK-SEC-007",
     R"m(Tolvar: eval/Function constructor banned (QK-SEC-007). `src/run.js` uses setTimeout("...") — a code-injection vector. If the argument is ever user-influenced it's an XSS/RCE hole. Parse data with `JSON.parse`, or use a safe sandboxed evaluator. String-arg `setTimeout("...")` is eval-equivalent and also banned.)m"},
};

TOLVAR_CHECK_SUITES(Injection, kInjectionCases, kInjectionExact);

}  // namespace
}  // namespace tolvar::governance
