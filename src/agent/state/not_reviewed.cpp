/*
 * Keeps one table that ties each reason to its stored name and to the catalog key of its sentence.
 * Storing, parsing and telling a reason all search that table, so a new reason needs a row here
 * besides its enumerator. Rows are found by value, not by position, except that the first one is
 * the fallback.
 */
#include "agent/state/not_reviewed.hpp"

#include <array>
#include <utility>

#include "i18n/catalog.hpp"

namespace tolvar::agent::state {

namespace {

struct ReasonRow {
  NotReviewedReason reason;
  std::string_view name;         // stored form
  std::string_view catalog_key;  // told form; keys with a detail take it as "{}"
  // Must agree with the catalog text: only rows with true have their detail passed on.
  bool takes_detail = false;
};



// The size must equal the number of rows. Too small does not compile; too large adds blank rows
// whose empty name would parse as NoVerdict. Renaming a stored name makes older records unreadable
// to the parser.
constexpr std::array<ReasonRow, 16> kReasons{{
    {NotReviewedReason::NoVerdict, "no_verdict", "review.not_reviewed.no_verdict"},
    {NotReviewedReason::NoBase, "no_base", "review.not_reviewed.no_base"},
    {NotReviewedReason::CallFailed, "call_failed", "review.not_reviewed.call_failed"},
    {NotReviewedReason::ReviewFailed, "review_failed", "review.not_reviewed.review_failed"},
    {NotReviewedReason::StoppedBeforeReview, "stopped_before_review", "review.not_reviewed.stopped_before_review"},
    {NotReviewedReason::ReplyNotJson, "reply_not_json", "review.not_reviewed.reply_not_json"},
    {NotReviewedReason::ReplyNotAVerdict, "reply_not_a_verdict", "review.not_reviewed.reply_not_a_verdict"},
    {NotReviewedReason::ForkUnusable, "fork_unusable", "review.not_reviewed.fork_unusable"},
    {NotReviewedReason::ForkUnsupported, "fork_unsupported", "review.not_reviewed.fork_unsupported"},
    {NotReviewedReason::ForkDidNotStart, "fork_did_not_start", "review.not_reviewed.fork_did_not_start", true},
    {NotReviewedReason::ForkHandshakeTimedOut, "fork_handshake_timed_out", "review.not_reviewed.fork_handshake_timed_out"},
    {NotReviewedReason::ForkAbandonedOnStop, "fork_abandoned_on_stop", "review.not_reviewed.fork_abandoned_on_stop"},
    {NotReviewedReason::ForkEndedBeforeReply, "fork_ended_before_reply", "review.not_reviewed.fork_ended_before_reply"},
    {NotReviewedReason::NoReplyInTime, "no_reply_in_time", "review.not_reviewed.no_reply_in_time"},
    {NotReviewedReason::SendFailed, "send_failed", "review.not_reviewed.send_failed", true},
    {NotReviewedReason::TurnRefused, "turn_refused", "review.not_reviewed.turn_refused"},
}};

const ReasonRow& row_of(NotReviewedReason reason) {
  for (const ReasonRow& row : kReasons)
    if (row.reason == reason) return row;
  // A value without a row is told as NoVerdict, the reason that claims least.
  return kReasons.front();
}

}  // namespace

std::string_view not_reviewed_name(NotReviewedReason reason) { return row_of(reason).name; }

// The match is exact and case-sensitive; an unknown name gives none, leaving the choice of a
// fallback to the caller.
std::optional<NotReviewedReason> parse_not_reviewed_name(std::string_view name) {
  for (const ReasonRow& row : kReasons)
    if (row.name == name) return row.reason;
  return std::nullopt;
}

std::string not_reviewed_text(const NotReviewed& why, i18n::Lang lang) {
  const ReasonRow& row = row_of(why.reason);
  // A detail set on any other reason is dropped here.
  if (!row.takes_detail) return std::string(i18n::t_in(lang, row.catalog_key));
  // An error without words still reads as a whole sentence.
  if (why.detail.empty()) return std::string(i18n::t_in(lang, "review.not_reviewed.no_verdict"));
  return i18n::t_args_in(lang, row.catalog_key, {why.detail});
}

}  // namespace tolvar::agent::state
