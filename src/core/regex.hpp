#pragma once

// One thin wrapper over PCRE2 for every fixed pattern of the program (governance
// checks, contract extractors).
// Patterns are compiled with UTF + UCP (Unicode-aware \b, \s, \w), tolerate
// invalid UTF-8 subjects, are JIT-compiled (on the first large subject, or
// once a pattern has searched many subjects in this process, as a scan of a
// whole tree does; so a short-lived process judging one small file pays no
// JIT cost), and every
// match runs under match and depth limits: a hostile or huge subject can slow
// a search down but never hang it (hitting a limit throws tolvar::Error).
//
// The interpreter checks a subject for valid UTF-8 from the start position to
// the end on every search unless told it is valid, which makes walking the
// matches of a small subject quadratic. A subject that a Scratch has once
// found well-formed is therefore searched with a compilation of the pattern
// that trusts its subjects; the one that tolerates invalid UTF-8 is made only
// when a subject needs it. Both give the same matches on valid text.
//
// A compiled Regex is immutable and may be shared by any number of threads;
// the scratch memory of a match is allocated per call. Keep fixed patterns in
// function-local statics so they are compiled once per process, on first use.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvar {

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

    // Whether `subject` is well-formed UTF-8, remembered for the last subject asked about.
    bool well_formed(std::string_view subject);
    // Records that `subject` was found well-formed or not by the caller's
    // own check, for a text several scratches search: it must come from a
    // check of exactly this text (a broken text taken for well-formed is
    // searched without the matcher's own check).
    void know_well_formed(std::string_view subject, bool well_formed);

   private:
    friend class Regex;

    void* data_ = nullptr;  // pcre2_match_data_8*
    const char* checked_data_ = nullptr;
    std::size_t checked_size_ = 0;
    bool checked_well_formed_ = false;
  };

  // The leftmost match starting at or after byte `from`, if any.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  std::optional<Match> find(std::string_view subject, std::size_t from, Scratch& scratch) const;
  // The match that starts exactly at byte `at`, if any (none inside a
  // character): what find would return when its leftmost match starts there.
  // Meant for trying a few known candidate positions of a well-formed
  // subject: it interprets, unless the process expects many subjects.
  std::optional<Match> match_at(std::string_view subject, std::size_t at, Scratch& scratch) const;

  // Tells every pattern of this process that it will search many subjects
  // (a scan of a whole tree): from then on each is JIT-compiled on its first
  // search, instead of after many interpreted ones.
  static void expect_many_subjects();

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
  // Runs `code` with `options`; the match or nothing.
  std::optional<Match> run(const void* code, std::string_view subject, std::size_t from, unsigned options,
                           Scratch& scratch) const;

  // The compilation that tolerates invalid UTF-8, made on first need.
  const void* tolerant_code() const;
  // The JIT-compiled copy of the tolerant compilation, made on first need;
  // none when this build or machine has no JIT.
  const void* jit_code() const;
  // The JIT-compiled copy of the pattern anchored at compile time, for
  // match_at (JIT code cannot be anchored when it runs); made on first need.
  const void* anchored_jit_code() const;
  // Whether JIT-compiled code pays for this search: a large subject, or a
  // pattern that has searched many subjects already. Counts the search.
  bool compiled_pays(std::size_t subject_size) const;

  std::string pattern_;
  std::string failure_message_;
  void* code_ = nullptr;  // pcre2_code_8*: trusts its subjects to be valid UTF-8
  // The compilation that tolerates invalid UTF-8 and its JIT-compiled copy,
  // each made once and published whole when first needed (the codes already
  // published stay in use by other threads meanwhile).
  mutable std::atomic<void*> tolerant_code_{nullptr};
  mutable std::once_flag tolerant_once_;
  mutable std::atomic<void*> jit_code_{nullptr};
  mutable std::once_flag jit_once_;
  mutable std::atomic<void*> anchored_jit_code_{nullptr};
  mutable std::once_flag anchored_jit_once_;
  mutable std::atomic<std::uint32_t> searches_{0};
};

}  // namespace tolvar
