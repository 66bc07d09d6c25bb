// The lines of the less used commands (ci, install, uninstall,
// knowledge-manage, mcp-manage, skill) follow the interface language: each
// case runs one command in every language and looks for its line there.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/ci.hpp"
#include "app/commands/install.hpp"
#include "app/commands/knowledge_manage.hpp"
#include "app/commands/mcp_manage.hpp"
#include "app/commands/skill.hpp"
#include "app/commands/uninstall.hpp"
#include "core/error.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using i18n::Lang;
using test_support::ScopedLang;
using test_support::TempDir;

// What a command printed, its error message after it.
using LangCaseRun = std::function<std::string(const fs::path& root)>;

// Runs a command against a stream of its own and returns the output, followed by the message if
// the command threw an Error. A case can so look for its line in one string, whether the command
// printed it or threw it. Another kind of exception is not caught here and fails the test.
std::string lines_of_thrown(const std::function<void(std::ostream&)>& command) {
  std::ostringstream out;
  try {
    command(out);
  } catch (const Error& e) {
    // What was printed before the throw is kept, since the stream lives outside the try block.
    return out.str() + e.message();
  }
  return out.str();
}

// The three texts are pieces to be found in what run returns, not the whole of it. A text may hold
// "{root}" where the project's path belongs, as that path is not known when the table is built.
struct LangLineCase {
  const char* name;
  LangCaseRun run;
  const char* en;
  const char* zh_cn;
  const char* zh_tw;
};

// A run gets an existing, empty project folder and must create whatever else its command needs.
const LangLineCase kLangLineCases[] = {
    {"install to an unknown host",
     [](const fs::path& root) {
       std::ostringstream out, err;
       // The home folder is placed below the temporary root, so the case names no folder of the
       // real user.
       run_install({.host = "codex", .project_root = root}, out, err,
                   {.home = root / "home", .program = "/opt/bin/tolvar"});
       // This refusal is looked for on the error stream alone; what went to out is dropped.
       return err.str();
     },
     "Error: Unknown install host 'codex'. Supported: `claude-code`, `pre-commit`.\n",
     "错误：未知的安装目标 'codex'。支持：`claude-code`、`pre-commit`。\n",
     "錯誤：未知的安裝目標 'codex'。支援：`claude-code`、`pre-commit`。\n"},
    {"install the pre-commit hook",
     [](const fs::path& root) {
       // Only an empty .git folder is made, not a real repository; the install has to succeed with
       // that.
       fs::create_directories(root / ".git");
       std::ostringstream out, err;
       run_install({.host = "pre-commit", .project_root = root}, out, err,
                   {.home = root / "home", .program = "/opt/bin/tolvar"});
       return out.str() + err.str();
     },
     "[ok] Installed Tolvar pre-commit git hook.\n", "[ok] 已安装 Tolvar pre-commit git 钩子。\n",
     "[ok] 已安裝 Tolvar pre-commit git 鉤子。\n"},
    {"uninstall from an unknown base",
     [](const fs::path& root) {
       std::ostringstream out, err;
       run_uninstall({.base = "codex", .yes = true, .project_root = root}, out, err, UninstallServices{});
       return err.str();
     },
     "Error: uninstall not applicable for base 'codex'\n", "错误：uninstall 不适用于底座 'codex'\n",
     "錯誤：uninstall 不適用於底座 'codex'\n"},
    {"knowledge-manage with an unknown action",
     [](const fs::path& root) {
       // The capitals are the point: "add" is a known action, "ADD" is not. Both Chinese texts are
       // the same here, so this case cannot tell one from the other.
       return lines_of_thrown([&](std::ostream& out) { run_knowledge_manage("ADD", "x", {}, root, out); });
     },
     "unknown action: 'ADD' (use add/list/search/remove)", "未知操作：'ADD'（可用 add/list/search/remove）",
     "未知操作：'ADD'（可用 add/list/search/remove）"},
    {"knowledge-manage add without a source",
     [](const fs::path& root) {
       // The empty second argument is the missing source, in the place where the case above passes
       // "x".
       return lines_of_thrown([&](std::ostream& out) { run_knowledge_manage("add", {}, {}, root, out); });
     },
     "source path required: tolvar knowledge-manage add <path>", "需要源路径：tolvar knowledge-manage add <path>",
     "需要來源路徑：tolvar knowledge-manage add <path>"},
    {"knowledge-manage list of nothing",
     [](const fs::path& root) {
       return lines_of_thrown([&](std::ostream& out) { run_knowledge_manage("list", {}, {}, root, out); });
     },
     "No custom knowledge added.\n", "尚未添加自定义知识。\n", "尚未新增自訂知識。\n"},
    {"mcp-manage remove without a name",
     [](const fs::path& root) {
       return lines_of_thrown([&](std::ostream& out) { run_mcp_manage("remove", {}, {}, "all", root, out); });
     },
     "server name required", "需要服务器名称", "需要伺服器名稱"},
    {"mcp-manage list of nothing",
     [](const fs::path& root) {
       // The expected text spans two lines, so the heading with its count of 0 and the line below
       // it must follow each other directly.
       return lines_of_thrown([&](std::ostream& out) { run_mcp_manage("list", {}, {}, "codex", root, out); });
     },
     "codex MCP servers (0) [.codex/config.toml]:\n  (none configured)\n",
     "codex 的 MCP 服务器（0）[.codex/config.toml]:\n  （未配置）\n",
     "codex 的 MCP 伺服器（0）[.codex/config.toml]:\n  （未設定）\n"},
    {"skill list of nothing",
     [](const fs::path& root) {
       return lines_of_thrown([&](std::ostream& out) { run_skill("list", {}, root, out); });
     },
     "No skills installed.\n", "尚未安装任何技能。\n", "尚未安裝任何技能。\n"},
    {"skill remove of a missing one",
     [](const fs::path& root) {
       return lines_of_thrown([&](std::ostream& out) { run_skill("remove", "ghost", root, out); });
     },
     "skill 'ghost' is not installed", "技能 'ghost' 未安装", "技能 'ghost' 未安裝"},
    {"ci over an empty project",
     [](const fs::path& root) {
       std::ostringstream out, err;
       run_ci(CiOptions{root, false, false}, out, err);
       return out.str();
     },
     "\nTolvar: 0 file(s) scanned, 0 blocked, 0 violation(s).\n", "\nTolvar: 扫描了 0 个文件，0 个被拦截，0 处违规。\n",
     "\nTolvar: 掃描了 0 個檔案，0 個被攔截，0 處違規。\n"},
    {"ci over a root that is not there",
     [](const fs::path& root) {
       return lines_of_thrown([&](std::ostream& out) {
         // run_ci wants two streams and the helper gives one, so the error stream is local and its
         // text is not part of the result.
         std::ostringstream err;
         run_ci(CiOptions{root / "gone", false, false}, out, err);
       });
     },
     "project root {root}/gone does not exist", "项目根目录 {root}/gone 不存在", "專案根目錄 {root}/gone 不存在"},
};

// Puts the real path in place of the first "{root}". With root /tmp/t/project, "project root
// {root}/gone does not exist" becomes "project root /tmp/t/project/gone does not exist". A text
// without the marker comes back unchanged.
std::string lang_case_with_root(std::string expected, const fs::path& root) {
  const std::string marker = "{root}";
  if (const std::size_t at = expected.find(marker); at != std::string::npos)
    expected.replace(at, marker.size(), root.string());
  return expected;
}

TEST(LessUsedCommandLines, FollowTheInterfaceLanguage) {
  for (const LangLineCase& c : kLangLineCases) {
    for (const auto& [lang, expected] :
         {std::pair{Lang::En, c.en}, std::pair{Lang::ZhCn, c.zh_cn}, std::pair{Lang::ZhTw, c.zh_tw}}) {
      // Must be set before the command runs and stay alive until its text is collected.
      const ScopedLang scoped(lang);
      // A new folder for each language, because a run may change its project: the hook installed
      // for English must not be there when the Chinese run starts.
      TempDir dir;
      const fs::path root = dir.path() / "project";
      fs::create_directories(root);
      const std::string shown = c.run(root);
      const std::string wanted = lang_case_with_root(expected, root);
      // A search, not a comparison, so other lines around the wanted one do no harm. A failure is
      // noted and the remaining languages and cases still run.
      EXPECT_NE(shown.find(wanted), std::string::npos)
          << c.name << " in " << i18n::code(lang) << ": wanted\n" << wanted << "\ngot\n" << shown;
    }
  }
}

}  // namespace
}  // namespace tolvar::app::commands
