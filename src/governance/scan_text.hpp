#pragma once

// The text one scan judges, with the views of it that many checks need, each
// made once on first use and kept for the whole scan: the ASCII lower-cased
// copy and the code text (comments removed) of that copy. A filter over the
// windows of a view answers most "does this needle occur" questions without
// a search: a needle one of whose byte pairs or windows the view lacks cannot
// occur in it, nor in any part of it.
//
// The driver makes one ScanText per call and makes it the active scan of its
// thread with a ScanScope; the helpers of scan_util consult the active scan
// when they are given its content, one of its views, or a part of one. Every
// answer is the same as without a scan: the views are exact, the filter only
// skips searches that cannot succeed.
//
// Every write entry runs the write floor and then the rule table on the same
// text, as separate calls, and both run the secret detector. So the last
// scan of a small text is kept on its thread, with a copy of the text, and a
// scan of a byte-identical text takes it up again: its views, its filter and
// the results of the floor's checks (which are functions of path and text).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "governance/decision.hpp"
#include "governance/pair_table.hpp"

namespace tolvar::governance::detail {

// The byte pairs (exactly) and the 4-byte windows (hashed) of a text. The
// windows are indexed once the pairs have let a needle through, or when the
// scan lets the text go; from then on a needle's windows are asked first.
class WindowFilter {
 public:
  // Multiplicative hashing of a 4-byte window: the top bits of the product.
  static constexpr std::uint32_t kHashFactor = 0x9E3779B1u;

  explicit WindowFilter(std::shared_ptr<const std::string> text);

  // This filter, for `text` made from the filtered text by taking out some
  // parts: a window of `text` that holds no position of `cuts` (where a part
  // was taken out) is a window of the filtered text already, so only the
  // windows across the cuts are added.
  WindowFilter with_cuts(std::shared_ptr<const std::string> text, const std::vector<std::size_t>& cuts) const;

  // False only when `needle`, ASCII lower-cased first when `fold` is set,
  // cannot occur in the text. Once the windows are indexed, most needles are
  // ruled out by their first window alone: that is asked here, in the
  // caller's loop, and the rest out of line.
  bool may_contain(std::string_view needle, bool fold) {
    if (windows_ && needle.size() >= 4 && !has_window(window_at(needle.data(), fold))) return false;
    return may_contain_past_first_window(needle, fold);
  }

  // Indexes the windows now, if they are not yet, and lets the text go.
  void index_now();

 private:
  // The window of the four bytes at `p`, ASCII lower-cased when `fold` is
  // set: a byte is an upper-case letter when its low seven bits lie in
  // 'A'..'Z' (adding 0x3F sets its top bit from 'A' on, adding 0x25 from
  // past 'Z' on, with no carry into the next byte) and its own top bit is clear.
  static std::uint32_t window_at(const char* p, bool fold) {
    std::uint32_t quad;
    std::memcpy(&quad, p, sizeof quad);
    if (!fold) return quad;
    const std::uint32_t low = quad & 0x7F7F7F7Fu;
    const std::uint32_t upper = (low + 0x3F3F3F3Fu) & ~(low + 0x25252525u) & ~quad & 0x80808080u;
    return quad | upper >> 2;
  }
  bool has_window(std::uint32_t window) const { return windows_->is_set((window * kHashFactor) >> shift_); }
  // Whether the windows of `needle` from place `from` on are all indexed.
  bool windows_known(std::string_view needle, bool fold, std::size_t from) const;
  bool may_contain_past_first_window(std::string_view needle, bool fold);
  void index_windows(std::string_view text);
  void add_window_at(const unsigned char* p);
  void add_pair_at(const unsigned char* p);

  // A byte per pair of 7-bit byte codes for a short text, per byte pair for a longer one.
  PairTable pairs_;
  std::optional<PairTable> windows_;    // an entry per hash of a 4-byte window, once indexed
  unsigned shift_ = 0;                  // 32 - log2(entries of windows_)
  std::shared_ptr<const std::string> unindexed_;  // the text while its windows are not indexed
};

// A text that is a view of a buffer kept elsewhere (the caller's content), or
// of a buffer it shares: the buffer lives as long as any SharedText of it.
class SharedText {
 public:
  static SharedText borrowed(std::string_view text) { return SharedText(nullptr, text); }
  static SharedText owned(std::string text);
  static SharedText shared(std::shared_ptr<const std::string> buffer);

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }  // NOLINT: used as a text everywhere

 private:
  SharedText(std::shared_ptr<const std::string> buffer, std::string_view view)
      : buffer_(std::move(buffer)), view_(view) {}

  std::shared_ptr<const std::string> buffer_;
  std::string_view view_;
};

// How many searches a scan will ask of its text. A filter costs about as
// much as a dozen searches: worth building for the whole table or the secret
// detector, which ask hundreds, not for a check called on its own.
enum class Searches { few, many };

class ScanText {
 public:
  ScanText(std::string_view content, Searches searches);
  ScanText(const ScanText&) = delete;
  ScanText& operator=(const ScanText&) = delete;

  std::string_view content() const { return content_; }
  // The content with ASCII letters lower-cased; byte positions are kept.
  SharedText lowered();
  // The lowered code text: code_text of the lowered content, which is the
  // lowered code_text of the content.
  SharedText lowered_code();

  // False only when `needle` cannot occur in `hay`, a non-empty part of the
  // content or of one of the views. Unknown texts always answer true.
  bool may_contain(std::string_view hay, std::string_view needle);

  // The filter that answers for `hay` (see may_contain), found once for a
  // list of needles asked of the same text.
  struct FilterFor {
    WindowFilter* filter = nullptr;  // null: every needle may occur
    bool fold = false;               // whether needles are lowered first
    bool may_contain(std::string_view needle) const { return filter == nullptr || filter->may_contain(needle, fold); }
  };
  FilterFor filter_for(std::string_view hay);

  // check(path, content), run once per path on this text: later calls give
  // the first result. `run` computes it.
  template <class Run>
  Decision remembered(CheckFn check, std::string_view path, Run&& run) {
    for (const Remembered& r : remembered_)
      if (r.check == check && r.path == path) return r.decision;
    Decision decision = run();
    remembered_.push_back({check, std::string(path), decision});
    return decision;
  }

  // Keeping the scan after its scope: whether it is small enough, whether it
  // judges a byte-identical text, and moving over to the text of a new scope.
  bool worth_keeping() const { return !large(); }
  void keep_copy();
  bool judges_copy_of(std::string_view content) const { return kept_ && *kept_ == content; }
  void take_up(std::string_view content, Searches searches);

 private:
  struct Remembered {
    CheckFn check;
    std::string path;
    Decision decision;
  };

  // A searched text and its filter, built on the first question.
  struct Filtered {
    std::unique_ptr<WindowFilter> filter;
    WindowFilter* built(const std::shared_ptr<const std::string>& text);
  };

  // filter_for for the texts of the first case it does not answer itself.
  [[gnu::noinline]] FilterFor filter_elsewhere(std::string_view hay);

  // A large text keeps one of its two big views at a time, so a scan never
  // holds more than about twice the text (the views are rebuilt on demand).
  bool large() const;
  // Lets a big view go, with its filter made independent of it first.
  static void release(std::shared_ptr<const std::string>& view, Filtered& filtered);

  std::string_view content_;
  bool filtered_ = false;
  std::shared_ptr<const std::string> lowered_;
  std::shared_ptr<const std::string> lowered_code_;  // null when the code text is the whole text
  bool code_is_content_ = false;
  Filtered lowered_filter_;
  Filtered code_filter_;
  std::vector<Remembered> remembered_;
  std::unique_ptr<const std::string> kept_;  // the text, once the scan is kept past its scope
};

// Makes a scan of `content` the active one on this thread for its lifetime,
// unless the active scan already judges exactly this content (then it is
// kept). Scopes nest; the previous scan is restored at the end.
class ScanScope {
 public:
  // Whether the scan is kept on its thread after the scope for a later scope
  // of a byte-identical text: worth it where one call judges the same text
  // in several passes, not where a caller judges each text once, in one scope.
  enum class Keep { for_next_scope, no };
  ScanScope(std::string_view content, Searches searches, Keep keep = Keep::for_next_scope);
  ~ScanScope();
  ScanScope(const ScanScope&) = delete;
  ScanScope& operator=(const ScanScope&) = delete;

 private:
  std::unique_ptr<ScanText> own_;
  ScanText* previous_ = nullptr;
  Keep keep_ = Keep::for_next_scope;
};

// The active scan of this thread, or null.
ScanText* active_scan();

// The lowered `content`, shared with the active scan when it judges `content`.
SharedText lowered(std::string_view content);
// lower(code_text(content)), shared likewise.
SharedText lowered_code_text(std::string_view content);
// Whether `part` is a non-empty part of `whole` (the same bytes in memory).
bool lies_within(std::string_view part, std::string_view whole);

}  // namespace tolvar::governance::detail
