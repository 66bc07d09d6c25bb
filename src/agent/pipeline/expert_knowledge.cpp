#include "agent/pipeline/expert_knowledge.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "agent/state/config.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;

bool is_readable_directory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The directory's own entries whose extension is exactly ".md" (".md" alone
// is a hidden name without extension), in byte order of their names so the
// block is the same on every file system.
std::vector<fs::path> markdown_entries(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() == ".md") entries.push_back(path);
  }
  std::sort(entries.begin(), entries.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return entries;
}

}  // namespace

std::string expert_directory_block(const fs::path& dir, std::string_view label) {
  std::string block;
  if (!is_readable_directory(dir)) return block;
  for (const fs::path& path : markdown_entries(dir)) {
    // Refuses directories, FIFOs and devices that carry a Markdown name.
    auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
    if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) continue;
    block.append("\n---\n");
    block.append(label);
    block.append(" (");
    block.append(text::decode_utf8_lossy(path.filename().native()));
    block.append("):\n");
    block.append(text::truncate_chars(read.bytes, kExpertFileChars));
    block.append("\n");
  }
  return block;
}

phases::PromptPair load_expert_knowledge(const AgentRunner& runner, phases::PromptPair request,
                                         std::initializer_list<std::string_view> seats) {
  const fs::path experts = runner.project_root / "knowledge" / "experts";
  if (is_readable_directory(experts)) runner.say(std::string(i18n::t("wait.expert_knowledge")));

  std::string block;
  for (std::string_view seat : seats) block += expert_directory_block(experts / fs::path(seat), "Expert reference");

  // An absolute setting is used as it stands (joining replaces the root); a
  // blank one names no directory rather than the project root itself.
  const auto config = state::load_project_config(runner.project_root);
  if (const auto& custom = config.experts.custom_knowledge; custom && !text::trim(*custom).empty()) {
    block += expert_directory_block(runner.project_root / fs::path(*custom), "Custom knowledge");
  }

  request.system += block;
  return request;
}

}  // namespace tolvar::agent::pipeline
