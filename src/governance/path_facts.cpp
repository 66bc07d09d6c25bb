#include "governance/path_facts.hpp"

#include <cstring>

#include "core/text.hpp"
#include "governance/rule_gate.hpp"
#include "governance/scan_util.hpp"

namespace tolvar::governance::detail {
namespace {

struct Memo {
  PathFacts facts{std::string_view()};
  int leases = 0;  // leases sharing `facts` now
  // The bytes a lease's holder keeps while it lives, which are `facts`' path.
  const char* pinned_data = nullptr;
  std::size_t pinned_size = 0;
};

Memo& memo() {
  thread_local Memo m;
  return m;
}

}  // namespace

PathFacts::Lease::Lease(std::string_view path, Text text) {
  Memo& m = memo();
  const bool pinned_here = m.pinned_data != nullptr && path.data() == m.pinned_data && path.size() == m.pinned_size;
  if (pinned_here || m.facts.path() == path || m.leases == 0) {
    if (!pinned_here && m.facts.path() != path) m.facts.assign(path);
    ++m.leases;
    holds_memo_ = true;
    facts_ = &m.facts;
    if (text == Text::kept && m.pinned_data == nullptr) {
      m.pinned_data = path.data();
      m.pinned_size = path.size();
      pinned_ = true;
    }
    return;
  }
  // Another lease reads the memo for another path: this one keeps its own.
  facts_ = &own_.emplace(path);
}

PathFacts::Lease::~Lease() {
  if (!holds_memo_) return;
  Memo& m = memo();
  --m.leases;
  if (pinned_) m.pinned_data = nullptr;
}

void PathFacts::assign(std::string_view path) {
  // The strings keep their buffers from path to path.
  path_.assign(path);
  // Read from here on in the copy: `path` may be a view of these facts' own text.
  const std::string_view kept(path_);
  // The last component starts after the last slash of either kind (a byte
  // loop: the library's search for either byte tries each in turn per byte).
  std::size_t name_at = kept.size();
  while (name_at > 0 && kept[name_at - 1] != '/' && kept[name_at - 1] != '\\') --name_at;
  name_at_ = name_at;
  name_valid_ = text::is_valid_utf8(kept.substr(name_at_));

  // Copied, then lowered in place by the checks' own fold (vector code): a
  // byte loop writing through the string's index runs a byte a step.
  slashed_lower_.assign(1, '/');
  slashed_lower_.append(kept);
  lower_in_place(slashed_lower_);

  const std::size_t dot = kept.rfind('.');
  if (dot == std::string_view::npos) extension_.clear();
  else extension_.assign(std::string_view(slashed_lower_).substr(dot + 2));
  gated_type_ = gated_type_bit(extension_);

  folders_.clear();
  const std::string_view lowered(slashed_lower_);
  std::size_t start = 1;
  for (std::size_t slash = lowered.find('/', start); slash != std::string_view::npos;
       slash = lowered.find('/', start)) {
    folders_.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(slash - start));
    start = slash + 1;
  }
}

std::string_view PathFacts::lower_name() const {
  return std::string_view(slashed_lower_).substr(slashed_lower_.rfind('/') + 1);
}

bool PathFacts::has_folder(std::initializer_list<std::string_view> folders) const {
  for (const auto& [start, length] : folders_) {
    for (std::string_view folder : folders) {
      if (folder.size() == length && std::memcmp(slashed_lower_.data() + start, folder.data(), length) == 0)
        return true;
    }
  }
  return false;
}

}  // namespace tolvar::governance::detail
