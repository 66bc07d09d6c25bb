// The run's governance context (`.tolvar/governance-context.json`, read by
// the hook command) and the readers of the phase documents under `output/`.

#include <fstream>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "agent/phases/file_io.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/quality/requirement_scale.hpp"
#include "agent/quality/slug.hpp"
#include "core/atomic_write.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace fs = std::filesystem;
namespace {

// Whether the run builds a static front end only: then the whole-server
// rules do not apply to its files.
bool static_frontend_only(const AgentRunner& runner, std::string_view slug) {
  return !quality::needs_backend(runner.requirement, runner.project_root, slug);
}

// Whether `path` is a regular file whose bytes are exactly `content` (read
// no further than one byte past it).
bool holds_exactly(const fs::path& path, std::string_view content) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec)) || ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes(content.size() + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return false;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes == content;
}

}  // namespace

bool write_governance_context(const AgentRunner& runner) {
  const bool flag = static_frontend_only(runner, quality::resolve_slug(runner));
  const fs::path dir = runner.project_root / ".tolvar";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return flag;
  const fs::path path = dir / "governance-context.json";
  const std::string content = fmt::format("{{\n  \"static_frontend_only\": {}\n}}", flag ? "true" : "false");
  // The hook reads this file from another process while the base runs, so
  // it is replaced whole, never truncated and refilled under the reader;
  // it is rewritten at every tool call, so a file that already holds these
  // bytes is left as it is.
  if (holds_exactly(path, content)) return flag;
  try {
    write_atomic(path, content);
  } catch (const std::exception&) {
    // The hook then keeps its own default; the run goes on.
  }
  return flag;
}

std::string read_output_doc(const fs::path& root, std::string_view slug, std::string_view kind) {
  // Only one plain file-name component ever reaches the path.
  const fs::path path = root / "output" / fmt::format("{}-{}.md", sanitize_slug(slug), sanitize_slug(kind));
  std::string content = phases::read_or_empty(path);
  // A document that is not text reads as missing.
  if (!text::is_valid_utf8(content)) return {};
  return content;
}

ApprovedDoc read_approved_doc(const AgentRunner& runner, std::string_view slug, std::string_view kind) {
  ApprovedDoc doc{read_output_doc(runner.project_root, slug, kind), false};
  if (!text::trim(doc.text).empty()) return doc;
  runner.say(i18n::t_args("governance.approved_doc_empty", {slug, kind}));
  doc.degraded = true;
  return doc;
}

}  // namespace tolvar::agent::pipeline
