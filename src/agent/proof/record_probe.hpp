#pragma once

// Exercising an API on a record of its own: the body a create route is sent,
// made from the request shape the contract gives, and the id of the record
// the app answered with, so that the item routes of the same resource are
// read, changed and deleted on a record that is really there.

#include <optional>
#include <string>
#include <string_view>

#include "core/json/reader.hpp"

namespace tolvar::agent::proof {

// A JSON object with one plausible value per field the shape names. The
// shape may be a JSON schema (its "properties"), an example object, or the
// plain text of a document's table cell ("{ title: string, done: boolean }",
// "`{title, url}`"). "{}" when it names no field.
std::string probe_body(const json::Value& shape);
std::string probe_body_from_text(std::string_view shape);

// The id of the record a create route answered with: "id", "_id" or "uuid"
// of the object, or of the object it wraps ("data", "item", or its only
// object member). None when the reply names none.
std::optional<std::string> created_record_id(std::string_view body);

}  // namespace tolvar::agent::proof
