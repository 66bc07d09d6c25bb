#pragma once

// What the checks ask of a path: its file name, its lower-cased extension
// and that extension's bit among the gates' file types, the lower-cased path
// and the folders it passes through. The rule table asks these of one path
// more than a hundred times in a row, so they are worked out once per path on
// each thread and kept until a question about another path comes.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::governance::detail {

class PathFacts {
 public:
  explicit PathFacts(std::string_view path) { assign(path); }

  // The facts of `path` while the lease lives (below).
  class Lease;

  std::string_view path() const { return path_; }
  // The last component (after the last '/' or '\'), as written; empty when it
  // is not valid UTF-8.
  std::string_view name() const { return name_valid_ ? std::string_view(path_).substr(name_at_) : std::string_view(); }
  // Where that component starts in the path, whether or not it is valid.
  std::size_t name_at() const { return name_at_; }
  // The text after the last '.' of the whole path, ASCII lower-cased.
  const std::string& extension() const { return extension_; }
  // The extension's bit among the file types the rule gates name (0: none).
  std::uint64_t gated_type() const { return gated_type_; }
  // "/" followed by the path ASCII lower-cased: a folder name tested as
  // "/name/" matches at the start of a relative path too.
  std::string_view slashed_lower() const { return slashed_lower_; }
  // The last '/'-separated component of slashed_lower().
  std::string_view lower_name() const;
  // Whether a '/'-separated component of the lowered path that a '/' follows
  // equals one of `folders` (lower case): whether slashed_lower() holds
  // "/folder/" for one of them.
  bool has_folder(std::initializer_list<std::string_view> folders) const;

 private:
  void assign(std::string_view path);

  std::string path_;
  std::string slashed_lower_;
  std::string extension_;
  std::uint64_t gated_type_ = 0;
  std::size_t name_at_ = 0;
  bool name_valid_ = false;
  // (start, length) in slashed_lower_ of each component a '/' follows.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> folders_;
};

// The facts of `path` while the lease lives: the thread's memo, remade when
// it holds another path, or a copy of its own when another lease holds the
// memo for another path. Views it hands out live as long as the lease.
class PathFacts::Lease {
 public:
  // Whether the caller keeps the very bytes of `path` unchanged while the
  // lease lives (the rule table's driver does): then a later lease given
  // those bytes again is known to ask the same path without comparing it.
  enum class Text { may_go, kept };
  explicit Lease(std::string_view path, Text text = Text::may_go);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  const PathFacts& operator*() const { return *facts_; }
  const PathFacts* operator->() const { return facts_; }

 private:
  std::optional<PathFacts> own_;
  const PathFacts* facts_ = nullptr;
  bool holds_memo_ = false;
  bool pinned_ = false;
};

}  // namespace tolvar::governance::detail
