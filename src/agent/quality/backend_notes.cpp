/*
 * Leaves a notes file for the backend phase in the project's `output` directory. The writer
 * resolves the slug, creates the directory, and only then looks at what already lies at the notes
 * path. Text found there stays untouched; otherwise the checklist is written in the current
 * interface language. The audit row comes last, so it is reached only once a notes file is in
 * place.
 */
#include "agent/quality/backend_notes.hpp"

#include <fmt/format.h>

#include <system_error>

#include "agent/quality/phase_audit.hpp"
#include "agent/quality/slug.hpp"
#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "i18n/lang.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace {

// Notes the worker left: a regular file (not a link) with some text in it.
bool has_worker_notes(const std::filesystem::path& path) {
  // Any outcome but a successful read counts as no notes, and the caller then writes the checklist
  // to this path.
  const auto read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  if (read.outcome != files::ReadOutcome::Read) return false;
  // Lossy decoding lets notes with broken UTF-8 still count as notes. A file holding just "\n  \n"
  // trims to nothing and is replaced.
  return !text::trim(text::decode_utf8_lossy(read.bytes)).empty();
}

}  // namespace

std::string backend_notes_scaffold(std::string_view slug) {
  // English leaves the switch and uses the text below it, as would a language without a case.
  // `{0}` is indexed so that one argument fills all its places: slug "shop" gives
  // `output/shop-architecture.md`. A literal brace added to these texts must be doubled for fmt.
  switch (i18n::current_lang()) {
    case i18n::Lang::ZhCn:
      return fmt::format(
      "# 后端笔记 — {0}\n"
      "\n"
      "> 交互式底座会话的操作清单。\n"
      "> 在这个工作区打开 Claude Code / Codex / OpenCode，逐项完成。\n"
      "\n"
      "## 事实来源\n"
      "\n"
      "- `output/{0}-architecture.md`（API 接口 + 数据模型）\n"
      "- `.tolvar/audit/frontend-api-calls.jsonl`（前端写下的每个 URL）\n"
      "\n"
      "## 构建与验证清单\n"
      "\n"
      "- [ ] 前端审计日志中的每个路由都有对应的后端处理函数\n"
      "- [ ] 测试覆盖 PRD 中的验收标准\n"
      "- [ ] 密钥 / 环境变量记录在 `output/{0}-architecture.md` 中\n",
          slug);
    case i18n::Lang::ZhTw:
      return fmt::format(
      "# 後端筆記 — {0}\n"
      "\n"
      "> 互動式底座工作階段的操作清單。\n"
      "> 在這個工作區開啟 Claude Code / Codex / OpenCode，逐項完成。\n"
      "\n"
      "## 事實來源\n"
      "\n"
      "- `output/{0}-architecture.md`（API 介面 + 資料模型）\n"
      "- `.tolvar/audit/frontend-api-calls.jsonl`（前端寫下的每個 URL）\n"
      "\n"
      "## 建置與驗證清單\n"
      "\n"
      "- [ ] 前端稽核日誌中的每個路由都有對應的後端處理函式\n"
      "- [ ] 測試覆蓋 PRD 中的驗收標準\n"
      "- [ ] 金鑰 / 環境變數記錄在 `output/{0}-architecture.md` 中\n",
          slug);
    case i18n::Lang::En:
      break;
  }
  return fmt::format(
      "# Backend notes — {0}\n"
      "\n"
      "> Instruction checklist for the interactive worker session.\n"
      "> Open Claude Code / Codex / OpenCode in this workspace and follow each item.\n"
      "\n"
      "## Sources of truth\n"
      "\n"
      "- `output/{0}-architecture.md` (API surface + data model)\n"
      "- `.tolvar/audit/frontend-api-calls.jsonl` (every URL the frontend wrote)\n"
      "\n"
      "## Build & verify checklist\n"
      "\n"
      "- [ ] every route in the frontend audit log has a matching backend handler\n"
      "- [ ] tests cover the acceptance criteria from the PRD\n"
      "- [ ] secrets / env variables documented in `output/{0}-architecture.md`\n",
      slug);
}

std::filesystem::path backend_notes_path(const std::filesystem::path& root, std::string_view slug) {
  return root / "output" / (std::string(slug) + "-backend-notes.md");
}

std::filesystem::path write_backend_notes(const state::RunContext& run) {
  // Resolved once, so the file name and the paths inside the checklist agree.
  const std::string slug = resolve_slug(run);
  const auto output_dir = run.project_root / "output";
  std::error_code ec;
  // A directory that already exists is no error here.
  std::filesystem::create_directories(output_dir, ec);
  if (ec) throw Error(fmt::format("cannot create {}: {}", output_dir.string(), ec.message()));

  const auto path = backend_notes_path(run.project_root, slug);
  // The backend prompt asks the worker for this very file; its notes say more
  // than the checklist and must survive the phase.
  if (!has_worker_notes(path)) {
    try {
      write_atomic(path, backend_notes_scaffold(slug));
    } catch (const Error& error) {
      throw error.context("cannot write the backend notes");
    }
  }
  // Runs for kept notes and for a new checklist alike, so the row does not tell which of the two
  // happened.
  record_phase_audit(run.project_root, "tolvar/agent.backend", path, "QK-CODE-003", "backend notes recorded");
  return path;
}

}  // namespace tolvar::agent::quality
