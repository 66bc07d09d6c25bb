#include "tui/commands/seed_knowledge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/fd.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolder = "knowledge/";

// Line feeds become CRLF; a carried file that already has CRLF keeps it.
std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  char previous = 0;
  for (const char c : text) {
    if (c == '\n' && previous != '\r') out += '\r';
    out += c;
    previous = c;
  }
  return out;
}

// Creates the folders between `root` and `dir`; false when one of them is a
// link or not a folder, or cannot be made.
bool make_plain_folders(const fs::path& root, const fs::path& relative_dir) {
  fs::path current = root;
  for (const fs::path& part : relative_dir) {
    current /= part;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (fs::is_symlink(status)) return false;
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return false;
      continue;
    }
    if (!fs::create_directory(current, ec) && ec) return false;
  }
  return true;
}

bool write_new_file(const fs::path& path, std::string_view content) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return false;
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

const std::array<std::string_view, 21>& shipped_knowledge_paths() {
  static constexpr std::array<std::string_view, 21> kPaths = {
      "knowledge/design-systems/modern-minimal.md",
      "knowledge/design-systems/editorial-clean.md",
      "knowledge/design-systems/tech-utility.md",
      "knowledge/design-systems/soft-warm.md",
      "knowledge/design-systems/bold-geometric.md",
      "knowledge/design-systems/00-craft-rules.md",
      "knowledge/seed-templates/saas-landing.md",
      "knowledge/seed-templates/dashboard.md",
      "knowledge/seed-templates/blog-content.md",
      "knowledge/seed-templates/e-commerce.md",
      "knowledge/seed-templates/auth-system.md",
      "knowledge/seed-templates/settings-page.md",
      "knowledge/seed-templates/docs-site.md",
      "knowledge/experts/product-manager/methodology.md",
      "knowledge/experts/architect/api-design.md",
      "knowledge/experts/architect/security.md",
      "knowledge/experts/frontend-lead/methodology.md",
      "knowledge/experts/backend-lead/methodology.md",
      "knowledge/experts/qa-lead/test-strategy.md",
      "knowledge/experts/uiux-designer/methodology.md",
      "knowledge/experts/devops/methodology.md",
  };
  return kPaths;
}

std::size_t seed_knowledge_files(const fs::path& root, const ShippedKnowledge& shipped) {
  std::size_t count = 0;
  for (const std::string_view path : shipped_knowledge_paths()) {
    const fs::path relative(path);
    const fs::path target = root / relative;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) continue;
    const std::optional<std::string> text = shipped ? shipped(path.substr(kFolder.size())) : std::nullopt;
    if (!text) continue;
    if (!make_plain_folders(root, relative.parent_path())) continue;
    if (write_new_file(target, with_crlf(*text))) {
      ++count;
    } else {
      fs::remove(target, ec);  // a half-written file would block the next /init
    }
  }
  return count;
}

}  // namespace tolvar::tui
