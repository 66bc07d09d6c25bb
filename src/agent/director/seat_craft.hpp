#pragma once

// The frame a plan step's directive is sent in: it puts the base in the
// step's seat. In order: the team's craft rules, the seat's remit, the
// seat's working method, the task frame that keeps the base to this one
// step, and the seat-scoped team experience for the task. All English.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tolvar::agent::director {

// The seat's "## Your working method" text. The name is trimmed and ASCII
// lower-cased, then must be a seat id or one of its short forms ("fe",
// "tech-lead", "sre"…); spaces and underscores are not rewritten, so
// "product_manager" names no seat. None for any other name.
std::optional<std::string_view> seat_method(std::string_view seat);

// The standing pieces of the frame (the craft rules, each seat's remit and
// method) one conversation was already sent: a later turn of it is only
// reminded of them, as the base keeps its conversation.
struct SentFrame {
  std::set<std::string> pieces;
};

// Joins the pieces around the task, given the team experience already
// retrieved (may be empty). The seat name and the task go into the frame
// exactly as given; empty pieces leave no trace. With `sent`, a standing
// piece in it is named by one line instead of repeated, and the pieces this
// frame sends whole are added to it.
std::string compose_team_craft_prompt(std::string_view seat, std::string_view task, std::string_view experience,
                                      SentFrame* sent = nullptr);

// The full turn text of a step: retrieves the seat's team experience for the
// task (recording the knowledge shown as surfaced) and composes the frame.
// `conversation`: the base's id of the conversation the turn goes to; the
// standing pieces are sent whole once per conversation of this process (none
// or empty: always whole). Never fails: a failed retrieval is no experience.
std::string team_craft_prompt(const std::filesystem::path& root, std::string_view seat, std::string_view task,
                              const std::optional<std::string>& conversation = std::nullopt);

}  // namespace tolvar::agent::director
