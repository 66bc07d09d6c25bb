/*
 * Builds JSON request bodies from a shape and reads the new record's id from the reply, keeping no
 * state between calls. The two body builders hand over to each other: a JSON string or a lone
 * description goes to the text scanner, and text holding a parsable object goes back to the JSON
 * side. Schema properties and scanned names get made-up values, while an example object keeps its
 * own. probe_running_app sends the body, then uses the id found in the reply to address later item
 * routes.
 */
#include "agent/proof/record_probe.hpp"

#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace tolvar::agent::proof {

namespace {

std::string lower(std::string_view word) {
  std::string out(word);
  // The cast matters: tolower is undefined for a negative char, which a UTF-8 byte can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_type_word(const std::string& word) {
  // Only words no field is likely to be called: "text" and "date" are field names as often as types.
  static constexpr std::array<std::string_view, 14> kTypes = {"string", "number", "integer", "int",  "float",
                                                              "boolean", "bool",  "array",   "object", "json",
                                                              "null",   "true",  "optional", "required"};
  for (std::string_view type : kTypes)
    if (word == type) return true;
  return false;
}

// A value the field's type (or, without one, its name) accepts.
json::Value value_for(const std::string& name, const std::string& type) {
  const std::string field = lower(name);
  // A known type wins over the name: "done: boolean" gives true, a bare "done" gives false further
  // down. "string" is not decided here, so "url: string" still gets a URL.
  if (type == "number" || type == "integer" || type == "int" || type == "float") return 1;
  if (type == "boolean" || type == "bool") return true;
  if (type == "array") return json::Value::array();
  if (type == "object") return json::Value::object();
  if (field.find("url") != std::string::npos || field == "link" || field == "href" || field == "website")
    return "https://example.com/";
  if (field.find("email") != std::string::npos) return "probe@example.com";
  // The capital is looked up in name, since field is already lowered: "isDone" matches, "issue"
  // does not.
  if (field == "done" || field == "completed" || field.starts_with("is_") ||
      (field.size() > 2 && field.starts_with("is") && std::isupper(static_cast<unsigned char>(name[2]))))
    return false;
  if (field == "tags") return json::Value::array();
  return "tolvar probe";
}

std::string schema_type(const json::Value& schema) {
  if (!schema.is_object()) return {};
  const auto type = schema.find("type");
  // A type given as a list, such as ["string", "null"], yields an empty string, which leaves the
  // choice to the field's name.
  return type != schema.end() && type->is_string() ? lower(type->get<std::string>()) : std::string();
}

}  // namespace

std::string probe_body_from_text(std::string_view shape) {
  // An example object is sent as it is.
  const std::size_t open = shape.find('{');
  // The last brace, not the next one, so that nested objects stay inside the slice.
  const std::size_t close = shape.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    if (std::optional<json::Value> example = json::parse_value(shape.substr(open, close - open + 1));
        example && example->is_object())
      return probe_body(*example);
    // Not valid JSON, as in "{title, url}": scan between the braces and ignore the text around
    // them.
    shape = shape.substr(open + 1, close - open - 1);
  }
  json::Value body = json::Value::object();
  std::size_t at = 0;
  while (at < shape.size()) {
    const unsigned char c = static_cast<unsigned char>(shape[at]);
    if (!std::isalpha(c) && c != '_') {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < shape.size() && (std::isalnum(static_cast<unsigned char>(shape[at])) || shape[at] == '_')) ++at;
    const std::string name(shape.substr(start, at - start));
    // "name: type", "name?: type", "\"name\": type"
    std::size_t next = at;
    while (next < shape.size() && (shape[next] == '"' || shape[next] == '\'' || shape[next] == '?' || shape[next] == ' '))
      ++next;
    std::string type;
    if (next < shape.size() && shape[next] == ':') {
      ++next;
      while (next < shape.size() && (shape[next] == ' ' || shape[next] == '"' || shape[next] == '\'')) ++next;
      std::size_t end = next;
      while (end < shape.size() && std::isalpha(static_cast<unsigned char>(shape[end]))) ++end;
      type = lower(shape.substr(next, end - next));
      // "labels: string[]" stops at the bracket and becomes an empty array.
      if (end < shape.size() && shape[end] == '[') type = "array";
      // Resuming after the type keeps it from being read as the next field.
      at = end;
    }
    // Drops leftovers such as "required" in "title: string, required"; the first mention of a
    // repeated name wins.
    if (is_type_word(lower(name)) || body.contains(name)) continue;
    body[name] = value_for(name, type);
  }
  return body.dump();
}

std::string probe_body(const json::Value& shape) {
  if (shape.is_string()) return probe_body_from_text(shape.get<std::string>());
  if (!shape.is_object()) return "{}";
  if (const auto properties = shape.find("properties"); properties != shape.end() && properties->is_object()) {
    json::Value body = json::Value::object();
    for (const auto& item : properties->items()) body[item.key()] = value_for(item.key(), schema_type(item.value()));
    return body.dump();
  }
  if (const auto description = shape.find("description");
      description != shape.end() && description->is_string() && shape.size() == 1)
    return probe_body_from_text(description->get<std::string>());
  // An example object: kept as it is.
  return shape.dump();
}

namespace {

std::optional<std::string> id_of(const json::Value& object) {
  if (!object.is_object()) return std::nullopt;
  for (const char* key : {"id", "_id", "uuid"}) {
    const auto found = object.find(key);
    if (found == object.end()) continue;
    if (found->is_string() && !found->get<std::string>().empty()) return found->get<std::string>();
    // An integer id becomes its decimal text, 42 giving "42"; an empty string or other value falls
    // through to the next key.
    if (found->is_number_integer()) return found->dump();
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> created_record_id(std::string_view body) {
  const std::optional<json::Value> reply = json::parse_value(body);
  if (!reply || !reply->is_object()) return std::nullopt;
  if (std::optional<std::string> id = id_of(*reply)) return id;
  for (const char* key : {"data", "item", "result", "record"})
    if (const auto found = reply->find(key); found != reply->end())
      if (std::optional<std::string> id = id_of(*found)) return id;
  const json::Value* only = nullptr;
  for (const auto& item : reply->items()) {
    if (!item.value().is_object()) continue;
    // Two object members leave no way to tell which is the record, so no id is guessed: {"note":
    // {"id": 7}} gives "7", but adding "meta": {} gives none.
    if (only != nullptr) return std::nullopt;
    only = &item.value();
  }
  return only != nullptr ? id_of(*only) : std::nullopt;
}

}  // namespace tolvar::agent::proof
