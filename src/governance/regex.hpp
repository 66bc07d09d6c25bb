#pragma once

// One thin wrapper over PCRE2 for every fixed pattern of the governance checks.
// Patterns are compiled with UTF + UCP (Unicode-aware \b, \s, \w), tolerate
// invalid UTF-8 subjects, are JIT-compiled (on the first large subject, so a
// short-lived process judging one small file pays no JIT cost), and every
// match runs under match and depth limits: a hostile or huge subject can slow
// a search down but never hang it (hitting a limit throws tolvar::Error).
//
// A compiled Regex is immutable and may be shared by any number of threads;
// the scratch memory of a match is allocated per call. Keep fixed patterns in
// function-local statics so they are compiled once per process, on first use.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar::governance {

class Regex {
 public:
  struct Match {
    std::size_t start = 0;  // byte offsets into the subject
    std::size_t end = 0;
    // Capture groups 1..n as (start, end); an unset group is (npos, npos).
    std::vector<std::pair<std::size_t, std::size_t>> groups;

    std::string_view text(std::string_view subject) const { return subject.substr(start, end - start); }
    // Text of capture group `n` (1-based); empty when the group did not take part.
    std::string_view group(std::string_view subject, std::size_t n) const;
  };

  // Compiles `pattern`. On a malformed pattern throws tolvar::Error whose
  // message is `failure_message` (the compiler's diagnosis is the cause).
  Regex(std::string_view pattern, std::string_view failure_message);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Per-call scratch memory for matching, reusable across many searches with
  // the regex that made it (one per thread or per call, never shared).
  class Scratch {
   public:
    explicit Scratch(const Regex& re);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

   private:
    friend class Regex;
    void* data_ = nullptr;  // pcre2_match_data_8*
  };

  // The leftmost match starting at or after byte `from`, if any.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  std::optional<Match> find(std::string_view subject, std::size_t from, Scratch& scratch) const;

  // True when the pattern matches anywhere in `subject`.
  bool search(std::string_view subject) const { return find(subject).has_value(); }
  bool search(std::string_view subject, Scratch& scratch) const { return find(subject, 0, scratch).has_value(); }

  // Calls `visit(match)` for successive non-overlapping matches, left to right,
  // until it returns false or no match is left.
  template <class Visit>
  void for_each(std::string_view subject, Visit&& visit) const {
    Scratch scratch(*this);
    std::size_t from = 0;
    while (from <= subject.size()) {
      auto m = find(subject, from, scratch);
      if (!m) return;
      if (!visit(*m)) return;
      from = m->end > m->start ? m->end : next_position(subject, m->end);
    }
  }

 private:
  static std::size_t next_position(std::string_view subject, std::size_t at);

  // The pattern to run over a subject of this size.
  const void* code_for(std::size_t subject_size) const;

  void* code_ = nullptr;  // pcre2_code_8*, interpreted
  // A JIT-compiled copy, made once and published whole the first time a large
  // subject is searched (the interpreted code stays in use by other threads).
  mutable std::atomic<void*> jit_code_{nullptr};
  mutable std::once_flag jit_once_;
};

}  // namespace tolvar::governance
