#pragma once

// Why a critic seat gave no review. The reason is a type all the way from
// where the review fell through to the surface that tells it; the text is
// chosen there, in the reader's language.

#include <optional>
#include <string>
#include <string_view>

#include "i18n/lang.hpp"

namespace tolvar::agent::state {

enum class NotReviewedReason {
  NoVerdict,              // nothing more is known than that no verdict came back
  NoBase,                 // offline: there is no base to ask
  CallFailed,             // the call failed, or what it gave was no verdict
  ReviewFailed,           // the seat's review broke off before a verdict
  StoppedBeforeReview,    // the run stopped before the seat's review began
  ReplyNotJson,           // the reply held no JSON object
  ReplyNotAVerdict,       // the reply's object was not a valid verdict
  ForkUnusable,           // the fork was already closed or spent
  ForkUnsupported,        // the base cannot fork its session
  ForkDidNotStart,        // the fork failed as it started (detail: the error)
  ForkHandshakeTimedOut,  // the fork did not come up within its handshake limit
  ForkAbandonedOnStop,    // the run was stopped while the fork came up
  ForkEndedBeforeReply,   // the fork's stream ended before its reply
  NoReplyInTime,          // the reply did not come within the turn's limit
  SendFailed,             // the question could not be sent (detail: the error)
  TurnRefused,            // the read-only turn tried a call it may not make
};

struct NotReviewed {
  NotReviewedReason reason = NotReviewedReason::NoVerdict;
  // The error's own words where the reason has them (a fork that failed to
  // start, a send that failed); empty otherwise.
  std::string detail;
  bool operator==(const NotReviewed&) const = default;
};

// The reason's stable name in stored records ("fork_handshake_timed_out"…).
std::string_view not_reviewed_name(NotReviewedReason reason);
std::optional<NotReviewedReason> parse_not_reviewed_name(std::string_view name);

// The reason as the reader is told it, inside "not reviewed (…)".
std::string not_reviewed_text(const NotReviewed& why, i18n::Lang lang = i18n::current_lang());

}  // namespace tolvar::agent::state
