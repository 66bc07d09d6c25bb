#include "core/regex.hpp"

#include <pcre2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "core/text.hpp"

namespace tolvar {
namespace {

// Generous enough that no real file of our sizes gets near them, small enough
// that catastrophic backtracking ends in well under a second.
constexpr uint32_t kMatchLimit = 20'000'000;
constexpr uint32_t kDepthLimit = 100'000;

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct MatchContextDeleter {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};

// The limits are the same for every match; one read-only context serves all threads.
const pcre2_match_context* limits_context() {
  static const std::unique_ptr<pcre2_match_context, MatchContextDeleter> context = [] {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> c(pcre2_match_context_create(nullptr));
    if (!c) throw Error("cannot allocate a regular-expression match context");
    pcre2_set_match_limit(c.get(), kMatchLimit);
    pcre2_set_depth_limit(c.get(), kDepthLimit);
    return c;
  }();
  return context.get();
}

constexpr uint32_t kUtf = PCRE2_UTF | PCRE2_UCP;
// Below this size the interpreter finishes before JIT compiling would.
constexpr std::size_t kJitThreshold = 16 * 1024;
// After this many searches of one pattern the process is scanning many
// texts, and compiling the pattern once costs less than interpreting it on
// every one of the rest.
constexpr std::uint32_t kJitAfterSearches = 256;

// Set once a caller has said the process will search many subjects.
std::atomic<bool> g_many_subjects{false};

pcre2_code* compile_or_throw(std::string_view pattern, uint32_t options, std::string_view failure_message) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                   &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    throw Error(std::string(failure_message),
                {pcre2_message(error_code) + " at offset " + std::to_string(error_offset)});
  }
  return code;
}

// Well-formed UTF-8, with a fast pass over ASCII eight bytes at a time.
bool is_well_formed_utf8(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  return text::is_valid_utf8(s.substr(i));
}

}  // namespace

std::string_view Regex::Match::group(std::string_view subject, std::size_t n) const {
  if (n == 0 || n > groups.size()) return {};
  auto [s, e] = groups[n - 1];
  if (s == std::string_view::npos || e < s) return {};
  return subject.substr(s, e - s);
}

Regex::Regex(std::string_view pattern, std::string_view failure_message)
    : pattern_(pattern), failure_message_(failure_message) {
  code_ = compile_or_throw(pattern, kUtf, failure_message);
}

Regex::~Regex() {
  pcre2_code_free(static_cast<pcre2_code*>(jit_code_.load()));
  pcre2_code_free(static_cast<pcre2_code*>(anchored_jit_code_.load()));
  pcre2_code_free(static_cast<pcre2_code*>(tolerant_code_.load()));
  pcre2_code_free(static_cast<pcre2_code*>(code_));
}

const void* Regex::tolerant_code() const {
  std::call_once(tolerant_once_, [this] {
    tolerant_code_.store(compile_or_throw(pattern_, kUtf | PCRE2_MATCH_INVALID_UTF, failure_message_),
                         std::memory_order_release);
  });
  return tolerant_code_.load(std::memory_order_acquire);
}

const void* Regex::jit_code() const {
  const void* tolerant = tolerant_code();
  std::call_once(jit_once_, [this, tolerant] {
    // JIT is an optimisation only: when it is unavailable the interpreter runs.
    pcre2_code* copy = pcre2_code_copy(static_cast<const pcre2_code*>(tolerant));
    if (copy != nullptr && pcre2_jit_compile(copy, PCRE2_JIT_COMPLETE) == 0) {
      jit_code_.store(copy, std::memory_order_release);
    } else {
      pcre2_code_free(copy);
    }
  });
  return jit_code_.load(std::memory_order_acquire);
}

const void* Regex::anchored_jit_code() const {
  std::call_once(anchored_jit_once_, [this] {
    // Anchored when compiled, the pattern matches at the start offset only,
    // as the interpreter does when told so at match time.
    pcre2_code* anchored = nullptr;
    try {
      anchored = compile_or_throw(pattern_, kUtf | PCRE2_MATCH_INVALID_UTF | PCRE2_ANCHORED, failure_message_);
    } catch (const Error&) {
      return;  // the interpreter runs
    }
    if (pcre2_jit_compile(anchored, PCRE2_JIT_COMPLETE) == 0) {
      anchored_jit_code_.store(anchored, std::memory_order_release);
    } else {
      pcre2_code_free(anchored);
    }
  });
  return anchored_jit_code_.load(std::memory_order_acquire);
}

void Regex::expect_many_subjects() { g_many_subjects.store(true, std::memory_order_relaxed); }

bool Regex::compiled_pays(std::size_t subject_size) const {
  if (subject_size >= kJitThreshold || g_many_subjects.load(std::memory_order_relaxed)) return true;
  // Counted only until the count decides, so the shared counter is no
  // longer written once a scan is well under way.
  if (searches_.load(std::memory_order_relaxed) >= kJitAfterSearches) return true;
  return searches_.fetch_add(1, std::memory_order_relaxed) + 1 >= kJitAfterSearches;
}

std::size_t Regex::next_position(std::string_view subject, std::size_t at) {
  // After an empty match, step over one whole UTF-8 character.
  std::size_t next = at + 1;
  while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) ++next;
  return next;
}

Regex::Scratch::Scratch(const Regex& re) {
  data_ = pcre2_match_data_create_from_pattern(static_cast<const pcre2_code*>(re.code_), nullptr);
  if (data_ == nullptr) throw Error("cannot allocate regular-expression match data");
}

Regex::Scratch::~Scratch() { pcre2_match_data_free(static_cast<pcre2_match_data*>(data_)); }

bool Regex::Scratch::well_formed(std::string_view subject) {
  if (subject.data() != checked_data_ || subject.size() != checked_size_) {
    checked_data_ = subject.data();
    checked_size_ = subject.size();
    checked_well_formed_ = is_well_formed_utf8(subject);
  }
  return checked_well_formed_;
}

void Regex::Scratch::know_well_formed(std::string_view subject, bool well_formed) {
  checked_data_ = subject.data();
  checked_size_ = subject.size();
  checked_well_formed_ = well_formed;
}

std::optional<Regex::Match> Regex::find(std::string_view subject, std::size_t from) const {
  Scratch scratch(*this);
  return find(subject, from, scratch);
}

std::optional<Regex::Match> Regex::find(std::string_view subject, std::size_t from, Scratch& scratch) const {
  if (from > subject.size()) return std::nullopt;
  // JIT-compiled code, where it pays, needs no validity check; otherwise the
  // interpreter runs, told when the subject is known valid.
  if (compiled_pays(subject.size()))
    if (const void* jit = jit_code()) return run(jit, subject, from, 0, scratch);
  const bool trusted = scratch.well_formed(subject);
  return run(trusted ? code_ : tolerant_code(), subject, from, trusted ? PCRE2_NO_UTF_CHECK : 0, scratch);
}

std::optional<Regex::Match> Regex::match_at(std::string_view subject, std::size_t at, Scratch& scratch) const {
  if (at > subject.size()) return std::nullopt;
  // A match starts on a character, never inside one.
  if (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) return std::nullopt;
  // JIT code cannot anchor at match time: a process that expects many
  // subjects runs a copy anchored when compiled on well-formed text; the
  // rest interpret (on broken text the interpreter may step past the
  // broken bytes at `at`, and that is kept as it is).
  const bool trusted = scratch.well_formed(subject);
  if (trusted && g_many_subjects.load(std::memory_order_relaxed))
    if (const void* jit = anchored_jit_code()) return run(jit, subject, at, 0, scratch);
  return run(trusted ? code_ : tolerant_code(), subject, at, PCRE2_ANCHORED | (trusted ? PCRE2_NO_UTF_CHECK : 0u),
             scratch);
}

std::optional<Regex::Match> Regex::run(const void* compiled, std::string_view subject, std::size_t from,
                                       unsigned options, Scratch& scratch) const {
  auto* code = static_cast<const pcre2_code*>(compiled);
  auto* data = static_cast<pcre2_match_data*>(scratch.data_);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, options, data,
                       const_cast<pcre2_match_context*>(limits_context()));
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw Error("regular-expression search failed", {pcre2_message(rc)});
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  uint32_t pairs = pcre2_get_ovector_count(data);
  Match m;
  m.start = ov[0];
  m.end = ov[1];
  for (uint32_t i = 1; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      m.groups.emplace_back(std::string_view::npos, std::string_view::npos);
    } else {
      m.groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
    }
  }
  return m;
}

}  // namespace tolvar
