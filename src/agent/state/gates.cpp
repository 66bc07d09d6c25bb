/*
 * Judges free text by word lists: what a user's reply at a gate means, whether an agent's reply
 * claims a change or a green result, and whether a shell command is a build, test or lint run.
 * Replies are lowercased and searched for phrases, while commands are cut into segments whose
 * leading program and next two words decide. The functions keep no state and run nothing, so they
 * speak only about the wording, not about what really happened.
 */
#include "agent/state/gates.hpp"

#include <array>

#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace {

constexpr std::array<std::string_view, 8> kApproveWords{"确认", "通过", "继续", "approved", "approve", "lgtm", "ship it", "ok"};
constexpr std::array<std::string_view, 4> kCancelWords{"cancel", "restart", "取消", "重来"};

constexpr std::array<std::string_view, 23> kChangeVerbsEn{
    "refactor", "added",   "changed", "edited",   "created", "updated",    "modified",  "removed",
    "deleted",  "implemented", "renamed", "rewrote", "replaced", "inserted", "build", "built",
    "wrote",    "wired",   "scaffolded", "generated", "coded", "developed", "set up"};
constexpr std::array<std::string_view, 20> kChangeVerbsZh{"重构", "新增", "删除", "修改",   "实现",   "修复", "改了",
                                                          "改动", "更新", "增加", "移除",   "重命名", "替换", "已添加",
                                                          "已修改", "写入", "创建", "完成", "已完成", "开发"};

constexpr std::array<std::string_view, 22> kFailurePhrases{
    "fail",          "failing",    "failed",        "error",          "errored", "broke",    "broken", "did not pass",
    "didn't pass",   "does not pass", "doesn't pass", "not passing",  "exit code 1", "exit 1", "panic", "测试失败",
    "构建失败",      "编译失败",   "报错",          "未通过",         "没通过",  "不通过"};

constexpr std::array<std::string_view, 23> kClaimsEn{
    "tests pass",      "tests passing",   "all tests pass",    "all tests passing", "test suite passes",
    "tests are passing", "tests green",   "build passes",      "build passed",      "build succeeded",
    "build succeeds",  "builds successfully", "built successfully", "compiles cleanly", "compiled successfully",
    "lint passes",     "lint passed",     "lint clean",        "checks pass",       "all checks pass",
    "ci passes",       "test and build pass", "build and test pass"};
constexpr std::array<std::string_view, 10> kClaimsZh{"测试通过", "测试全部通过", "测试全绿", "构建通过", "构建成功",
                                                     "编译通过", "编译成功",     "检查通过", "全部通过", "校验通过"};

constexpr std::array<std::string_view, 16> kExitPhrases{
    "exit code 0", "exit 0",    "exit status 0", "exited 0", "exited with 0", "exited with code 0",
    "status code 0", "returned 0", "return code 0", "$? = 0", "$?=0", "退出码 0", "退出码为 0", "退出码:0",
    "返回码 0",    "返回 0"};
constexpr std::array<std::string_view, 35> kVerificationRuns{
    "cargo test",  "cargo build", "cargo check", "cargo clippy",  "npm test",   "npm run test", "npm run build",
    "npm ci",      "yarn test",   "yarn build",  "pnpm test",     "pnpm build", "pnpm run",     "npx tsc",
    "npx jest",    "npx vitest",  "tsc --",      "jest ",         "vitest ",    "pytest",       "python -m pytest",
    "unittest",    "go test",     "go build",    "mvn ",          "gradle ",    "./gradlew",    "make test",
    "make build",  "phpunit",     "rspec",       "dotnet test",   "dotnet build", "test result: ok", "passing ("};

constexpr std::array<std::string_view, 14> kScriptNames{"test",     "build", "lint", "check", "typecheck",
                                                        "type-check", "coverage", "verify", "vitest", "unit",
                                                        "jest",     "tsc",   "e2e",  "ci"};
constexpr std::array<std::string_view, 7> kRunnerTools{"ava", "tsc", "jest", "mocha", "vitest", "eslint", "playwright"};
constexpr std::array<std::string_view, 21> kAlwaysPrograms{
    "tox",   "nox",    "ava",   "tsc",    "mvn",    "ruff",   "mypy",   "jest",   "make",    "mocha",  "rspec",
    "ctest", "rustc",  "pytest", "flake8", "pylint", "vitest", "eslint", "gradle", "phpunit", "gradlew"};
constexpr std::array<std::string_view, 10> kSkippedWords{"!", "\\", "do", "env", "sudo", "time", "exec", "nice", "then", "command"};

// Needed for short words that hide inside others: "red" is found in "tests red." but not in
// "rendered". Any byte other than an ASCII letter or digit counts as a boundary, so Chinese text
// may touch the word. After a rejected hit the search moves on by one byte.
bool contains_whole_word(std::string_view text, std::string_view word) {
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool before_ok = at == 0 || !is_ascii_alnum(text[at - 1]);
    const std::size_t end = at + word.size();
    const bool after_ok = end >= text.size() || !is_ascii_alnum(text[end]);
    if (before_ok && after_ok) return true;
  }
  return false;
}

bool is_script_name(std::string_view word) {
  for (std::string_view name : kScriptNames) {
    if (word == name) return true;
    // Accepts variants such as "test:unit" and "build-prod", but not "testing". The size test
    // comes first so that the character after the name exists.
    if (word.size() > name.size() && word.starts_with(name) && (word[name.size()] == '-' || word[name.size()] == ':'))
      return true;
  }
  return false;
}

// Recognises a leading `CI=1` or `RUST_LOG=debug`. An option such as `--jobs=4` is refused because
// of its dashes.
bool is_env_assignment(std::string_view word) {
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return false;
  for (std::size_t i = 0; i < eq; ++i)
    if (!is_ascii_alnum(word[i]) && word[i] != '_') return false;
  return true;
}

// Trims quotes, brackets and backslashes from both ends, so "(npm" gives "npm"; a word made only
// of these gives the empty view.
std::string_view strip_wrapping(std::string_view word) {
  constexpr std::string_view kStrip = "\"'`\\(){}";
  const std::size_t start = word.find_first_not_of(kStrip);
  if (start == std::string_view::npos) return {};
  const std::size_t end = word.find_last_not_of(kStrip);
  return word.substr(start, end - start + 1);
}

bool segment_verifies(std::string_view segment) {
  const std::vector<std::string_view> words = split_ws(segment);
  std::size_t i = 0;
  while (i < words.size() && (equals_any(words[i], kSkippedWords) || is_env_assignment(words[i]))) ++i;
  if (i == words.size()) return false;
  std::string_view program = strip_wrapping(words[i]);
  // A word starting with `#` opens a shell comment, so nothing in the segment runs.
  if (program.empty() || program.starts_with('#')) return false;
  // Only the last path part counts: "./node_modules/.bin/jest" is judged as "jest".
  if (const std::size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);
  // Missing words become empty views, so the plain comparisons below fail by themselves without a
  // length check.
  const std::string_view s = i + 1 < words.size() ? words[i + 1] : std::string_view();
  const std::string_view t = i + 2 < words.size() ? words[i + 2] : std::string_view();
  const bool has_s = i + 1 < words.size();
  const bool has_t = i + 2 < words.size();

  if (program == "npm" || program == "bun" || program == "pnpm" || program == "yarn") {
    if (!has_s) return false;
    if (is_script_name(s)) return true;
    // The script or tool may come one word later: "npm run test:unit" and "pnpm exec vitest"
    // count, "yarn install" does not.
    if ((s == "exec" || s == "run" || s == "dlx") && has_t && (is_script_name(t) || equals_any(t, kRunnerTools)))
      return true;
    if (program == "npm" && (s == "t" || s == "ci")) return true;
    return program == "bun" && s == "test";
  }
  if (program == "npx") return has_s && equals_any(s, kRunnerTools);
  // The program name alone is enough for these; their arguments are not looked at.
  if (equals_any(program, kAlwaysPrograms)) return true;
  if (program == "deno") return s == "test" || s == "lint" || s == "check";
  if (program == "cargo") return s == "test" || s == "build" || s == "check" || s == "clippy" || s == "nextest";
  if (program == "cmake") return s == "--build";
  if (program == "dotnet") return s == "test" || s == "build";
  if (program == "go") return s == "vet" || s == "test" || s == "build";
  if (program == "python" || program == "python3")
    return s == "-m" && (t == "tox" || t == "nox" || t == "unittest" || t == "pytest");
  return false;
}

}  // namespace

// Cancel is not among the options offered, though parse_gate_reply can still produce it from typed
// text.
std::optional<GateChoice> GateChoice::standard(Gate gate) {
  std::string question;
  switch (gate) {
    case Gate::DocsConfirm: question = "gate.choice.docs.question"; break;
    case Gate::PreviewConfirm: question = "gate.choice.preview.question"; break;
    case Gate::Clarify: return std::nullopt;
  }
  return GateChoice{std::move(question),
                    {{"gate.choice.confirm", GateDecision::Approve},
                     {"gate.choice.revise", GateDecision::Revise},
                     {"gate.choice.add_more", GateDecision::AddMore}}};
}

GateReply parse_gate_reply(std::string_view reply) {
  const std::string_view trimmed = text::trim(reply);
  const std::string lowered = text::to_lower(trimmed);
  if (equals_any(lowered, kApproveWords)) return GateApprove{};
  if (equals_any(lowered, kCancelWords)) return GateCancel{};
  return GateRevise{std::string(trimmed)};
}

bool claims_change(std::string_view reply) {
  return contains_any(text::to_lower(reply), kChangeVerbsEn) || contains_any(reply, kChangeVerbsZh);
}

bool claims_green_with_evidence(std::string_view reply) {
  const std::string l = text::to_lower(reply);
  // Failure wording vetoes first, so "build failed earlier, now all tests pass, exit code 0" is
  // not accepted as green.
  if (contains_any(l, kFailurePhrases)) return false;
  if (contains_whole_word(l, "red")) return false;
  if (!contains_any(l, kClaimsEn) && !contains_any(reply, kClaimsZh)) return false;
  // A claim needs a trace of a run beside it: "all tests pass" alone is false, while "all tests
  // pass, exit code 0" is true. The trace is only text in the reply; nothing is run to confirm it.
  return contains_any(l, kExitPhrases) || contains_any(l, kVerificationRuns);
}

// One matching segment is enough. "cd app && npm test" is cut at both ampersands into "cd app ",
// an empty piece and " npm test"; the first two are refused and the third makes the result true.
bool is_verification_command(std::string_view command) {
  const std::string l = text::to_lower(command);
  std::size_t start = 0;
  // `<=` gives an empty command, or the end after a final separator, one last empty segment, which
  // segment_verifies refuses because it has no words.
  while (start <= l.size()) {
    std::size_t end = l.find_first_of("\n&;|", start);
    if (end == std::string::npos) end = l.size();
    if (segment_verifies(std::string_view(l).substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace tolvar::agent::state
