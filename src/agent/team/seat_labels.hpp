#pragma once

// What makes a seat's turn that seat's: the free-form labels a step or a
// caller uses for a seat, the remit sentence that casts the base in the role,
// the vocabulary mixed into the seat's knowledge queries and the knowledge
// directories that belong to its discipline.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "agent/plan/plan.hpp"

namespace tolvar::agent::team {

// The seat a label names, trimmed and ASCII lower-cased first ("QA", " qa ",
// "qa-engineer" → the QA seat); none for any other label ("tester").
std::optional<plan::Seat> resolve_seat_label(std::string_view label);

// The seat's remit sentence ("You are now working as a senior …"); empty for
// a blank or unresolved label.
std::string seat_remit(std::string_view seat_label);

// The words mixed into the seat's knowledge queries; empty for a blank or
// unresolved label.
std::string seat_query_bias(std::string_view seat_label);

// The seat's knowledge directories, relative to the knowledge root and
// "/"-separated; none for an unresolved label.
std::span<const std::string_view> seat_knowledge_domains(std::string_view seat_label);

// "<vocabulary> <query>" for a seat with a vocabulary, else the query unchanged.
std::string bias_query(std::string_view seat_label, std::string_view query);

}  // namespace tolvar::agent::team
