// The dev-error knowledge base and the pitfall store: classification,
// signatures, capture, outcome feedback and the whole learning cycle of one
// recurring error on real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "agent/learning/dev_error_kb.hpp"
#include "agent/learning/dev_errors.hpp"
#include "agent/learning/lessons.hpp"
#include "agent/learning/pitfalls.hpp"
#include "agent/learning/recurring_block.hpp"
#include "agent/learning/reflections.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::learning {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// These two texts are compared byte for byte, and the remedy also turns up in a new record's fix,
// in failed_fixes and in the recurring block. A changed wording in the knowledge base therefore
// has to be mirrored here, or several tests break at once.
constexpr std::string_view kModuleCause = "目标模块未安装,或导入路径(大小写/相对层级/别名)不正确。";
constexpr std::string_view kModuleRemedy =
    "确认依赖已在 package.json / Cargo.toml / requirements 中并完成安装(npm/pnpm install、cargo add、pip install);核对导入路径的大小写与相对层级;TS 项目检查 tsconfig 的 paths 别名是否配置。";

// One row of the classification table. The key is what the classifier returns, and the signature
// is that key after normalize_signature. They can differ: './src/components/Header' has a key
// ending in src-components-header but a signature ending in header, so the same component reached
// by another layout path counts as the same error.
struct ClassCase {
  std::string text;
  std::string key;
  std::string signature;
  std::string title;
  std::vector<std::string> keywords;
};

// Several rows fit more than one family, so they pin the order in which families are tried. "No
// module named 'pytest'" has to become a missing test tool and not a missing module, and "vite
// build" followed by TS2322 has to become a type mismatch and not a failed build. Keywords are
// compared as a vector, so their order counts too: the key's own parts come first, then words of
// the text without repeats.
TEST(DevErrorKb, ClassifiesEachFamilyInCascadeOrder) {
  const std::vector<ClassCase> cases{
      {"无法加载文件 npm.ps1，因为在此系统上禁止运行脚本。", "windows/powershell-execution-policy", "windows/powershell-execution-policy",
       "PowerShell 执行策略拦截了 .ps1 shim(环境闸门,原样重试永远失败)",
       {"windows", "powershell-execution-policy", "npm", "ps1"}},
      {"ModuleNotFoundError: No module named 'pytest'", "dependency/test-deps-missing", "dependency/test-deps-missing",
       "测试/lint 工具未安装(是漏装依赖,不是测试失败)",
       {"dependency", "test-deps-missing", "modulenotfounderror", "module", "named", "pytest"}},
      {"Error: Cannot find module 'react-router-dom'", "dependency/module-not-found/react-router-dom", "dependency/module-not-found/react-router-dom",
       "缺少模块 / 导入无法解析: react-router-dom",
       {"dependency", "module-not-found", "react-router-dom", "error", "cannot", "find", "module", "react", "router", "dom"}},
      {"ModuleNotFoundError: No module named 'app'", "dependency/module-not-found/app", "dependency/module-not-found/app",
       "缺少模块 / 导入无法解析: app",
       {"dependency", "module-not-found", "app", "modulenotfounderror", "module", "named"}},
      {"Can't resolve 'left-pad'", "dependency/module-not-found/left-pad", "dependency/module-not-found/left-pad",
       "缺少模块 / 导入无法解析: left-pad",
       {"dependency", "module-not-found", "left-pad", "can", "resolve", "left", "pad"}},
      {"npm ERR! Cannot find module 'x'", "dependency/module-not-found/x", "dependency/module-not-found/x",
       "缺少模块 / 导入无法解析: x",
       {"dependency", "module-not-found", "npm", "err", "cannot", "find", "module"}},
      {"Module not found: Can't resolve './src/components/Header'", "dependency/module-not-found/src-components-header", "dependency/module-not-found/header",
       "缺少模块 / 导入无法解析: src-components-header",
       {"dependency", "module-not-found", "src-components-header", "module", "not", "found", "can", "resolve", "src", "components", "header"}},
      {"Error: Cannot find module '模块'", "dependency/module-not-found", "dependency/module-not-found",
       "缺少模块 / 导入无法解析",
       {"dependency", "module-not-found", "error", "cannot", "find", "module"}},
      {"npm ERR! ERESOLVE unable to resolve dependency tree", "dependency/package-manager", "dependency/package-manager",
       "依赖解析冲突 (package manager)",
       {"dependency", "package-manager", "npm", "err", "eresolve", "unable", "resolve", "tree"}},
      {"Error: EACCES: permission denied, open '/usr/lib/x'", "runtime/permission", "runtime/permission",
       "权限不足 (permission denied)",
       {"runtime", "permission", "error", "eacces", "denied", "open", "usr", "lib"}},
      {"TypeError: foo is not a function", "runtime/undefined-access", "runtime/undefined-access",
       "访问了 undefined / null / 未定义符号",
       {"runtime", "undefined-access", "typeerror", "foo", "not", "function"}},
      {"thread 'main' panicked at src/main.rs:10:5", "runtime/panic", "runtime/panic",
       "Rust panic (unwrap / 越界)",
       {"runtime", "panic", "thread", "main", "panicked", "src"}},
      {"Error: listen EADDRINUSE: address already in use :::3000", "runtime/port-in-use", "runtime/port-in-use",
       "端口被占用 (EADDRINUSE)",
       {"runtime", "port-in-use", "error", "listen", "eaddrinuse", "address", "already", "use", "3000"}},
      {"Access to fetch has been blocked by CORS policy", "network/cors", "network/cors",
       "跨域被拦截 (CORS)",
       {"network", "cors", "access", "fetch", "has", "been", "blocked", "policy"}},
      {"TypeError: Failed to fetch", "network/connection-refused", "network/connection-refused",
       "请求失败 / 连接被拒",
       {"network", "connection-refused", "typeerror", "failed", "fetch"}},
      {"GET /api/users 404 (Not Found)", "api/http-error", "api/http-error",
       "接口返回错误状态码",
       {"api", "http-error", "get", "users", "404", "not", "found"}},
      {"Error: environment variable DATABASE_URL is not set", "config/env-missing", "config/env-missing",
       "缺少环境变量",
       {"config", "env-missing", "error", "environment", "variable", "database", "url", "not", "set"}},
      {"SyntaxError: Unexpected token '<'", "build/syntax", "build/syntax",
       "语法错误 (syntax error)",
       {"build", "syntax", "syntaxerror", "unexpected", "token"}},
      {"AssertionError: expected 1 to equal 2", "test/assertion", "test/assertion",
       "测试断言失败",
       {"test", "assertion", "assertionerror", "expected", "equal"}},
      {"error TS2322: Type 'string' is not assignable to type 'number'", "type/type-mismatch", "type/type-mismatch",
       "类型不匹配 (type error)",
       {"type", "type-mismatch", "error", "ts2322", "string", "not", "assignable", "number"}},
      {"vite build\nerror TS2322: Type 'string' is not assignable to type 'number'", "type/type-mismatch", "type/type-mismatch",
       "类型不匹配 (type error)",
       {"type", "type-mismatch", "error", "ts2322", "string", "not", "assignable", "number"}},
      {"Failed to compile.", "build/build-failed", "build/build-failed",
       "构建失败 (build failed)",
       {"build", "build-failed", "failed", "compile"}},
      {"Segmentation fault at 0x1f in /usr/lib/libc.so.6 line 42", "general/error/segmentation-fault-at-in-line", "general/error/segmentation-fault-at-in-line",
       "开发错误: Segmentation fault at 0x1f in /usr/lib/libc.so.6 line 42",
       {"general", "error", "segmentation-fault-at-in-line", "segmentation", "fault", "0x1f", "usr", "lib", "libc", "line"}},
      {"   \n\t", "general/error/", "general/error",
       "开发错误",
       {"general", "error"}},
  };
  for (const ClassCase& c : cases) {
    const ErrorDiagnosis d = classify_dev_error(c.text);
    EXPECT_EQ(d.key, c.key) << c.text;
    EXPECT_EQ(normalize_signature(d.key), c.signature) << c.text;
    EXPECT_EQ(d.title, c.title) << c.text;
    EXPECT_EQ(d.keywords, c.keywords) << c.text;
    // Only keys under general/ are fallbacks, so the expected flag is derived from the key and
    // needs no column of its own.
    EXPECT_EQ(d.known, !c.key.starts_with("general/")) << c.text;
    // The category is the part before the first slash, so "dependency/module-not-found/x" gives
    // "dependency".
    EXPECT_EQ(d.category, c.key.substr(0, c.key.find('/'))) << c.text;
  }
}

// The cause and remedy belong to the family and do not vary with the module name, which only
// enters the key and title.
TEST(DevErrorKb, CausesAndRemediesOfAFamilyAndOfTheFallback) {
  const ErrorDiagnosis module = classify_dev_error("Error: Cannot find module 'x'");
  EXPECT_EQ(module.cause, kModuleCause);
  EXPECT_EQ(module.remedy, kModuleRemedy);
  // Empty text still gets a complete diagnosis with cause and remedy, so callers need no special
  // case for it.
  const ErrorDiagnosis general = classify_dev_error("");
  EXPECT_EQ(general.cause, "未归入已知家族的错误——需按报错文本具体定位。");
  EXPECT_EQ(general.remedy,
            "读完整错误栈,从第一条根因错误开始修;构造最小可复现用例;查官方文档确认 API 的正确用法与版本签名。");
  const ErrorDiagnosis missing_tool = classify_dev_error("bash: ruff: command not found");
  EXPECT_EQ(missing_tool.key, "dependency/test-deps-missing");
  EXPECT_TRUE(missing_tool.remedy.starts_with("先一步到位安装依赖(含 dev/test extras)再跑测试"));
  // The detector has to give the same diagnosis as the full classifier, field for field, because
  // the whole object is compared.
  EXPECT_EQ(detect_missing_test_tool("bash: ruff: command not found", "bash: ruff: command not found"),
            std::optional(missing_tool));
  // The wording is that of a missing module, but requests is not a test or lint tool, so the
  // detector yields nothing and leaves the text to other families.
  EXPECT_FALSE(detect_missing_test_tool("no module named 'requests'", "x")) << "a module that is no tool";
}

// A trigger word alone does not decide. "0 missing" is a clean count while "missing semicolon" is
// an error, and matching has to cope with upper case as in "FAILED" and with the cross that test
// runners print.
TEST(DevErrorKb, ErrorLines) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"found 0 vulnerabilities", false},
      {"up to date, 0 missing", false},
      {"error: nothing to commit", true},
      {"No such file or directory", true},
      {"Tests: 3 FAILED", true},
      {"missing semicolon", true},
      {"everything fine", false},
      {"✕ renders the header", true},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(is_error_line(line), expected) << line;
}

// Normalising acts on the last part of a three-part key. Pieces that are numbers or versions go,
// so port-3000-in-8080 becomes port-in, and layout words go when something else remains, so
// src-app-utils becomes utils while a lone app stays. If nothing is left, as with 123-456, the
// whole part is dropped. The four-part key a/b/x/y-z passes through unchanged.
TEST(DevErrorKb, Signatures) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"dependency/module-not-found/src-components-header", "dependency/module-not-found/header"},
      {"runtime/port-in-use", "runtime/port-in-use"},
      {"general/error/", "general/error"},
      {"dependency/module-not-found/app", "dependency/module-not-found/app"},
      {"a/b/port-3000-in-8080", "a/b/port-in"},
      {"a/b/react-v18", "a/b/react"},
      {"a/b/lib-vv2-v3", "a/b/lib"},
      {"a/b/123-456", "a/b"},
      {"a/b/v2", "a/b"},
      {"a/b/src-app-utils", "a/b/utils"},
      {"a/b/x/y-z", "a/b/x/y-z"},
      {"general/error/abc-def…", "general/error/abc-def…"},
      {"single", "single"},
  };
  for (const auto& [key, signature] : cases) {
    EXPECT_EQ(normalize_signature(key), signature) << key;
    // Signatures are written to the store and may be normalised again later, so a second pass must
    // not change them. Otherwise a stored pitfall would stop matching its own error.
    EXPECT_EQ(normalize_signature(signature), signature) << "a signature maps to itself: " << signature;
  }
}

TEST(DevErrorKb, SlugsTitlesAndLongFallbacks) {
  EXPECT_EQ(error_slug("React-Router DOM"), "react-router-dom");
  // A letter outside ASCII is dropped, not transliterated.
  EXPECT_EQ(error_slug("Übung"), "bung");
  EXPECT_EQ(error_slug("--a__b--"), "a-b");
  // The limit is 60 characters with the ellipsis included: 70 letters become 59 and the mark.
  EXPECT_EQ(error_slug(std::string(70, 'q')), std::string(59, 'q') + "…");
  // Blank detail adds no colon, so a title never ends in an empty suffix.
  EXPECT_EQ(title_with_detail("基", "  "), "基");
  // Detail has its own limit of 80 characters, again counting the ellipsis: 79 letters and the
  // mark.
  EXPECT_EQ(title_with_detail("基", std::string(90, 'd')), "基: " + std::string(79, 'd') + "…");
  const ErrorDiagnosis long_general =
      classify_dev_error("Something odd happened while walking through the enormous warehouse today");
  // The fallback slug is cut shorter than error_slug does by itself: 47 characters and the
  // ellipsis, which can end in the middle of a word. The next check shows that normalising leaves
  // such a cut slug alone.
  EXPECT_EQ(long_general.key, "general/error/something-odd-happened-while-walking-through-th…");
  EXPECT_EQ(normalize_signature(long_general.key), long_general.key);
}

// ---- the pitfall store ------------------------------------------------------------

class PitfallStore : public ::testing::Test {
 protected:
  // Each call reads the file again, so assertions see what was really written and not an object
  // kept in memory. A copy taken earlier in a test does not follow later changes.
  std::vector<Lesson> stored() const { return read_raw_lessons(dir_.path(), kDevErrorsStore); }
  const fs::path& root() const { return dir_.path(); }
  fs::path store_path() const { return lesson_store_dir(root()) / "dev-errors.jsonl"; }

  // GoogleTest builds a new fixture object for each test, so no test sees pitfalls stored by
  // another.
  TempDir dir_;
};

// The sample error and the signature it must produce. The name left-pad holds no version, number
// or layout word, so its key and its signature are the same string.
constexpr std::string_view kLeftPad = "Error: Cannot find module 'left-pad'";
constexpr std::string_view kLeftPadSignature = "dependency/module-not-found/left-pad";

TEST_F(PitfallStore, NewPitfallRecord) {
  // The dependency names in this manifest become the context of the new pitfall, which is why
  // react is expected below.
  write_file(root() / "package.json", R"({"dependencies":{"react":"1"}})");
  // A fixed time makes first_seen predictable; without it the record would carry the current time.
  const timefmt::Clock::time_point when = *timefmt::parse_utc_timestamp("2024-03-04T05:06:07Z");
  // Of the three inputs only the padded one is an error line, so one record is made. The body
  // checked below shows the error without its surrounding blanks and newline.
  EXPECT_EQ(capture_dev_errors(root(), {"  " + std::string(kLeftPad) + "\n", "found 0 vulnerabilities", ""}, "shop",
                               "做一个商城", CaptureOptions{when, {}}),
            1U);
  const auto lessons = stored();
  ASSERT_EQ(lessons.size(), 1U);
  const Lesson& p = lessons[0];
  EXPECT_EQ(p.kind, LessonKind::DevError);
  EXPECT_EQ(p.domain, "dependency");
  EXPECT_EQ(p.title, "踩坑 [dependency/module-not-found/left-pad]: 缺少模块 / 导入无法解析: left-pad");
  EXPECT_EQ(p.body,
            "During the shop run, this error was hit:\n\nError: Cannot find module 'left-pad'\n\n"
            "Signature: dependency/module-not-found/left-pad\n\nRequirement: 做一个商城");
  EXPECT_EQ(p.fix, kModuleRemedy);
  EXPECT_EQ(p.root_cause, kModuleCause);
  EXPECT_EQ(p.source_requirement, "做一个商城");
  EXPECT_EQ(p.first_seen, "2024-03-04T05:06:07Z");
  EXPECT_EQ(p.signature, kLeftPadSignature);
  EXPECT_EQ(p.occurrences, 1U);
  EXPECT_EQ(p.context, std::vector<std::string>{"react"});
  EXPECT_FALSE(p.efficacy);
  // A new pitfall starts in the middle of the trust range, and later feedback moves it from there.
  EXPECT_EQ(p.trust, 0.5F);
  // The diagnosis keywords first, then the words and CJK pieces of title, error and requirement.
  ASSERT_EQ(p.keywords.size(), 20U);
  // Only the first nine are compared as a list, since they come from the diagnosis. The size
  // assertion before this stops the test if there are too few, which keeps the iterator range
  // valid.
  EXPECT_EQ(std::vector<std::string>(p.keywords.begin(), p.keywords.begin() + 9),
            (std::vector<std::string>{"dependency", "module-not-found", "left-pad", "error", "cannot", "find",
                                      "module", "left", "pad"}));
  EXPECT_EQ(p.keywords[9], "缺少模块") << "the title's first word follows";
}

TEST_F(PitfallStore, NoErrorLineWritesNothing) {
  // Input without any error line must leave no trace on disk, not even an empty store file.
  EXPECT_EQ(capture_dev_errors(root(), {"found 0 vulnerabilities", "  ", "all good"}, "s", "r"), 0U);
  EXPECT_FALSE(fs::exists(store_path()));
  record_dev_errors(root(), {"found 0 vulnerabilities"}, true);
  EXPECT_EQ(record_dev_errors_from_items(root(), {"up to date"}), 0U);
  // An empty signature list is a no-op as well. The check that follows is stricter than the
  // earlier one: the whole store directory must be absent after all four calls.
  mark_pitfalls_injected(root(), {}, false);
  EXPECT_FALSE(fs::exists(lesson_store_dir(root())));
}

// One error through its whole life: captured twice, shown, back again after
// the warning, a post-mortem strategy, shown with it, fixed for good.
TEST_F(PitfallStore, LearningCycleOnRealFiles) {
  const std::string error(kLeftPad);
  // The return value counts new pitfalls, not sightings. The same error twice in one batch gives
  // one record with two occurrences and a result of 1.
  EXPECT_EQ(capture_dev_errors(root(), {error, error}, "shop", "req"), 1U);
  ASSERT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].occurrences, 2U);
  // Judged by how the counts move in this test, the first is the total, the second the proven
  // fixes, the third those that came back after a warning and the fourth the rest. One pitfall
  // moves from {1,0,0,1} to {1,0,1,0} and ends at {1,1,0,0}.
  EXPECT_EQ(read_dev_errors(root()), (PitfallCounts{1, 0, 0, 1}));
  EXPECT_FALSE(pending_reflections(root(), error)) << "not yet shown, so nothing to reflect on";

  // Marking creates the efficacy record and notes the current count, here 2, as the baseline.
  // Being shown does not change the status counts.
  mark_pitfalls_injected(root(), {std::string(kLeftPadSignature)}, false);
  ASSERT_TRUE(stored()[0].efficacy);
  EXPECT_EQ(stored()[0].efficacy->injected, 1U);
  EXPECT_EQ(stored()[0].efficacy->occ_at_injection, 2U);
  EXPECT_EQ(read_dev_errors(root()), (PitfallCounts{1, 0, 0, 1}));

  // The pitfall exists already, so nothing new is counted. Occurrences rise to 3, above the 2
  // noted when it was shown, and that marks the warning as failed. The fix that was shown moves
  // into failed_fixes.
  EXPECT_EQ(capture_dev_errors(root(), {error}, "shop", "req"), 0U);
  Lesson p = stored()[0];
  EXPECT_EQ(p.occurrences, 3U);
  EXPECT_TRUE(p.efficacy->recurred_after_warning);
  EXPECT_EQ(p.efficacy->failed_fixes, std::vector<std::string>{std::string(kModuleRemedy)});
  EXPECT_EQ(read_dev_errors(root()), (PitfallCounts{1, 0, 1, 0}));

  // A reflection is due only now, because the error came back after it had been shown. The same
  // call gave nothing before the warning.
  const auto pending = pending_reflections(root(), error);
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->signature, kLeftPadSignature);
  // The post-mortem prompt has to list the failed fix, so that the new strategy can differ from
  // it.
  EXPECT_NE(build_postmortem_prompt(*pending).user.find("- " + std::string(kModuleRemedy)), std::string::npos);

  // The strategy is trimmed and then kept in two places: on the pitfall itself and as a snapshot
  // in a separate file for that signature.
  EXPECT_TRUE(record_reflection(root(), pending->signature, "  Vendor the helper instead of installing it. \n"));
  EXPECT_EQ(stored()[0].efficacy->next_strategy, "Vendor the helper instead of installing it.");
  const auto snapshots = read_reflections(root(), kLeftPadSignature);
  ASSERT_EQ(snapshots.size(), 1U);
  EXPECT_EQ(snapshots[0].strategy, "Vendor the helper instead of installing it.");
  EXPECT_EQ(snapshots[0].occurrences, 3U);
  // The file name is the signature with its slashes turned into hyphens, so it stays one path
  // component.
  EXPECT_TRUE(fs::is_regular_file(root() / ".tolvar/reflections/dependency-module-not-found-left-pad.jsonl"));
  // Writing down a strategy proves nothing yet, so the pitfall still counts as recurred.
  EXPECT_EQ(read_dev_errors(root()), (PitfallCounts{1, 0, 1, 0}));

  // Building the block also changes the store: it marks the pitfall as shown. The record must be
  // read again afterwards, and calling this twice would count two injections.
  EXPECT_EQ(build_recurring_errors_block(root(), error),
            "\n\n## 历史踩坑（同类错误你之前遇到过）\n- 已累计 3 次；签名 `dependency/module-not-found/left-pad`\n"
            "  根因：" + std::string(kModuleCause) + "\n  上次修法：" + std::string(kModuleRemedy) +
                "\n  [!] 上次已警示但仍复发——之前的修法不够彻底。改用这个不同的高层做法：\n"
                "    Vendor the helper instead of installing it.\n"
                "  已试过但无效的修法（不要再重复，请换思路）：\n    - " + std::string(kModuleRemedy) + "\n");
  p = stored()[0];
  EXPECT_FALSE(p.efficacy->recurred_after_warning) << "the exact signature was shown again";
  EXPECT_EQ(p.efficacy->injected, 2U);
  // The baseline moves up to the present count of 3, so only a further occurrence would count as a
  // new failure of the warning.
  EXPECT_EQ(p.efficacy->occ_at_injection, 3U);

  // A successful outcome adds one helpful vote and raises trust from 0.5 to 0.55.
  record_dev_errors(root(), {error}, true);
  EXPECT_EQ(stored()[0].efficacy->helpful, 1U);
  EXPECT_EQ(stored()[0].trust, 0.55F);
  // The item feedback returns the number of pitfalls it settled and sets proven_fix. It leaves the
  // injection baseline at 3, because nothing was shown here.
  EXPECT_EQ(record_dev_errors_from_items(root(), {error}), 1U);
  p = stored()[0];
  EXPECT_TRUE(p.efficacy->proven_fix);
  EXPECT_FALSE(p.efficacy->recurred_after_warning);
  EXPECT_EQ(p.efficacy->occ_at_injection, 3U);
  EXPECT_EQ(read_dev_errors(root()), (PitfallCounts{1, 1, 0, 0}));
  EXPECT_EQ(p.efficacy->next_strategy, "Vendor the helper instead of installing it.") << "the strategy stays";
}

// Starts from a proven pitfall with a full history, to show that one recurrence overturns the
// proof and that both lists stay bounded.
TEST_F(PitfallStore, RecurrenceKeepsTheThreeLatestFailedFixesAndBoundsTheContext) {
  Lesson p = make_lesson(LessonKind::DevError);
  p.signature = std::string(kLeftPadSignature);
  p.fix = "  fix four ";
  p.occurrences = 2;
  // The initialiser is positional: times shown, count at the last showing, recurred, proven,
  // failed fixes, next strategy, helpful and harmful votes. The two occurrences equal the baseline
  // of 2, so a single further capture counts as a recurrence.
  p.efficacy = PitfallEfficacy{1, 2, false, true, {"fix one", "fix two", "fix three"}, "", 0, 0};
  for (int i = 0; i < 23; ++i) p.context.push_back(fmt::format("term{}", i));
  write_raw_lessons(root(), kDevErrorsStore, {p});
  // The 23 stored terms leave one free place. Alpha takes it, beta finds no room, and term0 is
  // already there and must not be added twice.
  write_file(root() / "package.json", R"({"dependencies":{"alpha":"1","beta":"1","term0":"1"}})");
  EXPECT_EQ(capture_dev_errors(root(), {std::string(kLeftPad)}, "s", "r"), 0U);
  const Lesson after = stored()[0];
  EXPECT_EQ(after.occurrences, 3U);
  EXPECT_TRUE(after.efficacy->recurred_after_warning);
  EXPECT_FALSE(after.efficacy->proven_fix);
  // The current fix is trimmed and appended, and the oldest entry, "fix one", falls out to keep
  // three.
  EXPECT_EQ(after.efficacy->failed_fixes, (std::vector<std::string>{"fix two", "fix three", "fix four"}));
  ASSERT_EQ(after.context.size(), kMaxPitfallContext);
  EXPECT_EQ(after.context.back(), "alpha");
}

// A pitfall that was never shown has no warning that could have failed. Only the counter moves,
// and no efficacy record may appear.
TEST_F(PitfallStore, RecurrenceWithoutAWarningOnlyCounts) {
  Lesson p = make_lesson(LessonKind::DevError);
  p.signature = std::string(kLeftPadSignature);
  p.occurrences = 2;
  write_raw_lessons(root(), kDevErrorsStore, {p});
  capture_dev_errors(root(), {std::string(kLeftPad)}, "s", "r");
  EXPECT_EQ(stored()[0].occurrences, 3U);
  EXPECT_FALSE(stored()[0].efficacy);
}

// The stored signature predates the layout-word rule. Capture still recognises it, since
// src-left-pad normalises to left-pad, so it adds an occurrence instead of a second record. The
// two feedback calls do not match it.
TEST_F(PitfallStore, OlderSignaturesAreMatchedByCaptureOnly) {
  Lesson old = make_lesson(LessonKind::DevError);
  old.signature = "dependency/module-not-found/src-left-pad";
  old.trust = 0.5F;
  write_raw_lessons(root(), kDevErrorsStore, {old});
  EXPECT_EQ(capture_dev_errors(root(), {std::string(kLeftPad)}, "s", "r"), 0U);
  EXPECT_EQ(stored().size(), 1U);
  EXPECT_EQ(stored()[0].occurrences, 2U);
  record_dev_errors(root(), {std::string(kLeftPad)}, false);
  // Had the failure been applied, trust would have dropped to 0.4.
  EXPECT_EQ(stored()[0].trust, 0.5F);
  EXPECT_EQ(record_dev_errors_from_items(root(), {std::string(kLeftPad)}), 0U);
}

TEST(TrustFeedback, MovesTrustInItsRangeAndCountsVotes) {
  struct Case {
    float before;
    bool success;
    float after;
  };
  // Success adds 0.05 and failure takes 0.1, within a range from 0.05 to 1. Zero, negative and
  // infinite values count as unset and start from 0.5, so 0 with a success gives 0.55 and -3 with
  // a failure gives 0.4. A value above the range is clamped first: 2 becomes 1 and then 0.9.
  for (const Case& c : {Case{0.0F, true, 0.55F}, Case{1.0F, true, 1.0F}, Case{0.1F, false, 0.05F},
                        Case{0.05F, false, 0.05F}, Case{-3.0F, false, 0.4F},
                        Case{std::numeric_limits<float>::infinity(), true, 0.55F}, Case{2.0F, false, 0.9F}}) {
    Lesson lesson = make_lesson(LessonKind::Failure);
    lesson.first_seen = "2020-01-01T00:00:00Z";
    lesson.trust = c.before;
    const auto now = *timefmt::parse_utc_timestamp("2024-06-01T00:00:00Z");
    apply_trust_feedback(lesson, c.success, now);
    EXPECT_EQ(lesson.trust, c.after) << c.before << (c.success ? " success" : " failure");
    ASSERT_TRUE(lesson.efficacy);
    EXPECT_EQ(lesson.efficacy->helpful, c.success ? 1U : 0U);
    EXPECT_EQ(lesson.efficacy->harmful, c.success ? 0U : 1U);
    // Success renews the timestamp, so a lesson that helped counts as recent. Failure leaves it as
    // it was.
    EXPECT_EQ(lesson.first_seen, c.success ? "2024-06-01T00:00:00Z" : "2020-01-01T00:00:00Z");
  }
  Lesson saturated = make_lesson(LessonKind::Failure);
  // The helpful count is already the largest 32-bit unsigned value. One more vote must leave it
  // there, since plain addition would wrap to zero.
  saturated.efficacy = PitfallEfficacy{0, 0, false, false, {}, "", 4294967295U, 0};
  apply_trust_feedback(saturated, true);
  EXPECT_EQ(saturated.efficacy->helpful, 4294967295U);
}

// A store at its cap: the new pitfall is kept and the weakest verified one goes.
TEST_F(PitfallStore, StoreIsCutBackToThreeHundredInCapOrder) {
  std::vector<Lesson> full;
  for (int i = 0; i < 300; ++i) {
    Lesson p = make_lesson(LessonKind::DevError);
    p.signature = fmt::format("runtime/x/item{}", i);
    p.title = p.signature;
    // Splitting the index into minutes and seconds gives each record its own time in rising order:
    // item0 is the oldest and item299, at 00:04:59, the newest.
    p.first_seen = fmt::format("2023-01-01T00:{:02}:{:02}Z", i / 60, i % 60);
    p.efficacy = PitfallEfficacy{0, 1, false, true, {}, "", 0, 0};  // verified
    full.push_back(std::move(p));
  }
  write_raw_lessons(root(), kDevErrorsStore, full);

  // Without a score, pitfalls of one status go newest first: the oldest verified one is dropped.
  capture_dev_errors(root(), {"Error: Cannot find module 'nothing-known'"}, "s", "r");
  auto lessons = stored();
  // The capture made 301 records, so one had to go. The new pitfall leads because it is not yet
  // verified, the others follow newest first, and item0 falls off the end.
  ASSERT_EQ(lessons.size(), 300U);
  EXPECT_EQ(lessons.front().title,
            "踩坑 [dependency/module-not-found/nothing-known]: 缺少模块 / 导入无法解析: nothing-known");
  EXPECT_EQ(lessons[1].title, "runtime/x/item299");
  EXPECT_EQ(lessons.back().title, "runtime/x/item1");

  // The store is filled again from the untouched vector, so the first capture has no influence on
  // the second half.
  write_raw_lessons(root(), kDevErrorsStore, full);
  capture_dev_errors(root(), {"Error: Cannot find module 'other'"}, "s", "r",
                     CaptureOptions{std::nullopt, [](const Lesson& l, timefmt::Clock::time_point) {
                                      // Only the oldest record gets a score. That lifts item0 to
                                      // the front of the verified ones and makes item1 the last in
                                      // order, so item1 is the one dropped.
                                      return l.title == "runtime/x/item0" ? 1.0 : 0.0;
                                    }});
  lessons = stored();
  ASSERT_EQ(lessons.size(), 300U);
  EXPECT_NE(lessons[0].title.find("other"), std::string::npos) << "not yet verified comes before verified";
  EXPECT_EQ(lessons[1].title, "runtime/x/item0") << "the higher score comes first within a status";
  EXPECT_EQ(lessons[2].title, "runtime/x/item299") << "then the newest";
  EXPECT_EQ(std::count_if(lessons.begin(), lessons.end(), [](const Lesson& l) { return l.title == "runtime/x/item1"; }),
            0);
}

// Sorting and cutting belong to the arrival of a new pitfall. A repeat of a known one must leave
// the order of the file alone.
TEST_F(PitfallStore, RecurrenceInAFullStoreIsWrittenUnsorted) {
  std::vector<Lesson> full;
  for (int i = 0; i < 300; ++i) {
    Lesson p = make_lesson(LessonKind::DevError);
    p.signature = i == 150 ? std::string(kLeftPadSignature) : fmt::format("runtime/x/item{}", i);
    p.first_seen = fmt::format("2023-01-01T00:{:02}:{:02}Z", i / 60, i % 60);
    full.push_back(std::move(p));
  }
  write_raw_lessons(root(), kDevErrorsStore, full);
  capture_dev_errors(root(), {std::string(kLeftPad)}, "s", "r");
  // The expected result is the seeded vector with this single counter changed. Comparing whole
  // records also proves that neither their order nor any other field moved.
  full[150].occurrences = 2;
  EXPECT_EQ(stored(), full);
}

TEST_F(PitfallStore, TwoThreadsCapturingIntoOneStoreLoseNoRecord) {
  constexpr int kPerThread = 40;
  // Each thread gets its own copy of the lambda, and both write through the same root, so their
  // read-change-write cycles compete for one file.
  auto capture = [this](std::string_view prefix) {
    for (int i = 0; i < kPerThread; ++i) {
      // Names consist of letters only, so no number or version rule can merge two of them. Index 0
      // gives alphaaz and index 26 gives alphaazz, which keeps all 40 names of a prefix distinct.
      const std::string name = fmt::format("{}{}{}", prefix, static_cast<char>('a' + i % 26),
                                           std::string(static_cast<std::size_t>(i / 26 + 1), 'z'));
      capture_dev_errors(root(), {fmt::format("Error: Cannot find module '{}'", name)}, "s", "r");
    }
  };
  std::thread first(capture, "alpha");
  std::thread second(capture, "beta");
  // Both threads must have ended before the store is read, or the count could be taken too early.
  first.join();
  second.join();
  const auto lessons = stored();
  EXPECT_EQ(lessons.size(), static_cast<std::size_t>(2 * kPerThread));
  std::vector<std::string> signatures;
  for (const Lesson& l : lessons) signatures.push_back(l.signature);
  // std::unique compares neighbours only, so the signatures have to be sorted for it to find every
  // duplicate.
  std::sort(signatures.begin(), signatures.end());
  EXPECT_EQ(std::unique(signatures.begin(), signatures.end()), signatures.end());
}

TEST_F(PitfallStore, MarkingInjectionsCountsAndMayClearTheRecurrence) {
  Lesson a = make_lesson(LessonKind::DevError);
  a.signature = "runtime/port-in-use";
  // A count of zero is treated as one sighting when the pitfall is marked, which is why the
  // baseline expected below is 1.
  a.occurrences = 0;
  Lesson b = a;
  b.signature = "build/syntax";
  b.occurrences = 4;
  // Shown three times and marked as recurred. Marking with the last argument true makes it four,
  // moves the baseline from 1 to the present 4 and clears the recurrence flag.
  b.efficacy = PitfallEfficacy{3, 1, true, false, {}, "", 0, 0};
  // It shares a signature with a pitfall but is of another kind, so matching by signature alone
  // would wrongly mark it.
  Lesson other_kind = make_lesson(LessonKind::Failure);
  other_kind.signature = "build/syntax";
  write_raw_lessons(root(), kDevErrorsStore, {a, b, other_kind});
  mark_pitfalls_injected(root(), {"runtime/port-in-use", "build/syntax"}, true);
  const auto lessons = stored();
  EXPECT_EQ(lessons[0].efficacy, (PitfallEfficacy{1, 1, false, false, {}, "", 0, 0}));
  EXPECT_EQ(lessons[1].efficacy, (PitfallEfficacy{4, 4, false, false, {}, "", 0, 0}));
  EXPECT_FALSE(lessons[2].efficacy) << "only pitfalls are marked";
}

}  // namespace
}  // namespace tolvar::agent::learning
