/*
 * Turns a runtime proof into its JSON record, stores that record below the project root, and reads
 * it back. Writing runs from the proof through one renderer to an atomic write; reading runs from
 * the file bytes through a strict parser that takes either an object or a positional array. Both
 * forms meet in one per-field reader, driven by a key table whose order ties names, enum values
 * and array positions together. The parser throws on malformed input, while the file-level reader
 * turns that into an empty result. No state is kept between calls.
 */
#include "agent/proof/runtime_proof_record.hpp"
#include "core/atomic_write.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;

namespace {

// An absent value becomes an explicit null instead of a left-out key, so the rendered record has
// the same eight keys whatever the proof holds.
json::Value optional_text(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

// --- reading ------------------------------------------------------------------

constexpr std::string_view kVerified = "verified";
constexpr std::string_view kNotVerified = "not_verified";

struct Status {
  bool verified = false;
  std::string reason;
};

// The kind word, checked against the two verdicts.
bool read_kind(json::JsonReader& reader) {
  const auto word = json::read_value<std::string>(reader);
  if (word == kVerified) return true;
  if (word == kNotVerified) return false;
  // `fail` must not return: no value is returned after it here, and `settle_status` and
  // `read_status` dereference an optional straight after a failed check.
  reader.fail(fmt::format("unknown variant `{}`, expected `verified` or `not_verified`", word));
}

// A reason given beside the kind: a string, or null for none.
std::optional<std::string> read_reason(json::JsonReader& reader) {
  return json::read_value<std::optional<std::string>>(reader);
}

// Joins kind and reason: a proof that is not verified says why; a verified
// one carries no reason.
Status settle_status(json::JsonReader& reader, bool verified, const std::optional<std::string>& reason) {
  // A null reason counts as no reason: `verified` with null passes, but `verified` with a string,
  // even an empty one, is rejected. The other way round, `not_verified` accepts an empty string
  // and reports null as a missing field.
  if (verified) {
    if (reason) reader.fail("a verified status carries no `reason`");
    return Status{true, {}};
  }
  if (!reason) reader.fail("missing field `reason`");
  return Status{false, *reason};
}

// `{"kind": …, "reason": …}` in either order, or `[kind, reason-or-null]`.
Status read_status(json::JsonReader& reader) {
  const json::Kind kind = reader.peek();
  if (kind == json::Kind::Array) {
    reader.begin_array();
    bool first = true;
    if (!reader.next_element(first)) reader.fail("invalid length 0, expected a status with 2 elements");
    const bool verified = read_kind(reader);
    // The second element is needed even for a verified status: `["verified", null]` is accepted,
    // `["verified"]` fails with length 1.
    if (!reader.next_element(first)) reader.fail("invalid length 1, expected a status with 2 elements");
    const auto reason = read_reason(reader);
    if (reader.next_element(first)) reader.fail("trailing characters");
    return settle_status(reader, verified, reason);
  }
  if (kind != json::Kind::Object) reader.fail_invalid_type("a runtime status");
  reader.begin_object();
  bool first = true;
  std::string key;
  std::optional<bool> verified;
  // A null reason leaves `reason` empty, so repeats of that key need a flag of their own.
  // `verified` needs none, because reading any valid kind sets it.
  bool reason_seen = false;
  std::optional<std::string> reason;
  while (reader.next_key(first, key)) {
    if (key == "kind") {
      if (verified) reader.fail("duplicate field `kind`");
      verified = read_kind(reader);
    } else if (key == "reason") {
      if (reason_seen) reader.fail("duplicate field `reason`");
      reason_seen = true;
      reason = read_reason(reader);
    } else {
      reader.skip_value();
    }
  }
  if (!verified) reader.fail("missing field `kind`");
  // Kind and reason are judged together only after the whole object is read, since `reason` may
  // come before `kind`.
  return settle_status(reader, *verified, reason);
}

// The record's fields in their file order.
enum class Key : std::size_t { Timestamp, Status, DevServer, Command, BaseUrl, ReadyMs, Routes, E2e, Count };
// The order must match `Key`: a name's index is cast to the enum in the object form, and an
// element's position is cast in the array form. For example, "dev_server" is at index 2, which is
// `Key::DevServer`. A new entry also needs its case in `read_field`, and it changes the length the
// array form demands.
constexpr std::array<std::string_view, static_cast<std::size_t>(Key::Count)> kKeys{
    "timestamp", "status", "dev_server", "command", "base_url", "ready_ms", "routes", "e2e"};
// Read in the object form only: the array form keeps its eight values.
constexpr std::string_view kInputsKey = "inputs";

void read_field(json::JsonReader& reader, Key key, RuntimeProof& proof) {
  switch (key) {
    case Key::Timestamp: proof.timestamp = json::read_value<std::string>(reader); return;
    case Key::Status: {
      Status status = read_status(reader);
      proof.verified = status.verified;
      proof.reason = std::move(status.reason);
      return;
    }
    case Key::DevServer: proof.dev_server = json::read_value<std::optional<std::string>>(reader); return;
    case Key::Command: proof.command = json::read_value<std::optional<std::string>>(reader); return;
    case Key::BaseUrl: proof.base_url = json::read_value<std::optional<std::string>>(reader); return;
    case Key::ReadyMs: proof.ready_ms = json::read_value<std::optional<std::uint64_t>>(reader); return;
    case Key::Routes: proof.routes = json::read_value<std::vector<RouteProbe>>(reader); return;
    case Key::E2e: proof.e2e = json::read_value<std::optional<E2eResult>>(reader); return;
    // Never reached from the two readers, whose indexes stay below the table's size.
    case Key::Count: return;
  }
}

// Applies to the object form only. A missing optional key there leaves the field at its default,
// while the array form needs a value in every position.
bool required(Key key) { return key == Key::Timestamp || key == Key::Status || key == Key::Routes; }

void read_object(json::JsonReader& reader, RuntimeProof& proof) {
  std::array<bool, kKeys.size()> seen{};
  bool inputs_seen = false;
  reader.begin_object();
  bool first = true;
  std::string name;
  while (reader.next_key(first, name)) {
    // Matched before the table search because the name is not in `kKeys`; otherwise it would be
    // skipped as an unknown key.
    if (name == kInputsKey) {
      if (inputs_seen) reader.fail(fmt::format("duplicate field `{}`", name));
      inputs_seen = true;
      proof.inputs = json::read_value<std::optional<std::string>>(reader);
      continue;
    }
    const auto at = std::find(kKeys.begin(), kKeys.end(), name);
    if (at == kKeys.end()) {
      // Unknown keys are tolerated, but their value must still be consumed before the next key can
      // be read.
      reader.skip_value();
      continue;
    }
    const auto index = static_cast<std::size_t>(at - kKeys.begin());
    if (seen[index]) reader.fail(fmt::format("duplicate field `{}`", name));
    seen[index] = true;
    read_field(reader, static_cast<Key>(index), proof);
  }
  // Runs in table order, so a record lacking both "timestamp" and "routes" is reported for
  // "timestamp".
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (!seen[i] && required(static_cast<Key>(i))) reader.fail(fmt::format("missing field `{}`", kKeys[i]));
}

void read_array(json::JsonReader& reader, RuntimeProof& proof) {
  reader.begin_array();
  bool first = true;
  // Elements carry no names, so position alone picks the field. An array of three elements fails
  // at `i` = 3 with "invalid length 3", and a ninth element is refused after the loop, which
  // leaves `inputs` unset in this form.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (!reader.next_element(first))
      reader.fail(fmt::format("invalid length {}, expected struct RuntimeProof with {} elements", i, kKeys.size()));
    read_field(reader, static_cast<Key>(i), proof);
  }
  if (reader.next_element(first)) reader.fail("trailing characters");
}

}  // namespace

fs::path runtime_proof_path(const fs::path& root) { return root / ".tolvar" / "audit" / "runtime-proof.json"; }

std::string render_runtime_proof(const RuntimeProof& proof) {
  json::Value status = json::Value::object();
  status["kind"] = proof.verified ? kVerified : kNotVerified;
  // A reason still set on a verified proof is dropped here, because `settle_status` would refuse
  // the record when it is read back.
  if (!proof.verified) status["reason"] = proof.reason;
  json::Value routes = json::Value::array();
  for (const RouteProbe& r : proof.routes) routes.push_back(json::to_value(r));
  json::Value doc = json::Value::object();
  doc["timestamp"] = proof.timestamp;
  doc["status"] = std::move(status);
  doc["dev_server"] = optional_text(proof.dev_server);
  doc["command"] = optional_text(proof.command);
  doc["base_url"] = optional_text(proof.base_url);
  doc["ready_ms"] = proof.ready_ms ? json::Value(*proof.ready_ms) : json::Value(nullptr);
  doc["routes"] = std::move(routes);
  doc["e2e"] = proof.e2e ? json::to_value(*proof.e2e) : json::Value(nullptr);
  // Unlike the optional fields above, this key is left out altogether when unset.
  if (proof.inputs) doc[std::string(kInputsKey)] = *proof.inputs;
  return json::dump_pretty(doc);
}

// Throws `Error` when the directory cannot be created; a directory that already exists is no
// failure. Returns the path written.
fs::path write_runtime_proof(const fs::path& root, const RuntimeProof& proof) {
  const fs::path path = runtime_proof_path(root);
  const fs::path dir = path.parent_path();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("create {}", dir.string()), {ec.message()});
  write_atomic(path, render_runtime_proof(proof));
  return path;
}

// Throws on malformed text, so callers that want a quiet failure go through `read_runtime_proof`.
RuntimeProof parse_runtime_proof(std::string_view text) {
  json::JsonReader reader(text);
  RuntimeProof proof;
  const json::Kind kind = reader.peek();
  if (kind == json::Kind::Object) read_object(reader, proof);
  else if (kind == json::Kind::Array) read_array(reader, proof);
  else reader.fail_invalid_type("struct RuntimeProof");
  reader.finish();
  return proof;
}

// An unreadable file, invalid UTF-8 and a malformed record all give an empty result, so the caller
// cannot tell a missing proof from a damaged one. Only `JsonError` is caught; other exceptions
// pass through.
std::optional<RuntimeProof> read_runtime_proof(const fs::path& root) {
  auto read = files::read_regular_file(runtime_proof_path(root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  try {
    return parse_runtime_proof(read.bytes);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

std::string runtime_proof_summary(const RuntimeProof& proof) {
  if (!proof.verified) return fmt::format("runtime not verified: {}", proof.reason);
  // The count is informative and does not affect the verdict: a verified proof with three routes,
  // two of them `ok`, reads "2/3 route(s) answered", and one without routes reads "0/0".
  const auto answered = std::count_if(proof.routes.begin(), proof.routes.end(), [](const RouteProbe& r) { return r.ok; });
  return fmt::format("runtime verified: {} ready, {}/{} route(s) answered",
                     proof.base_url ? std::string_view(*proof.base_url) : std::string_view("(unknown)"), answered,
                     proof.routes.size());
}

}  // namespace tolvar::agent::proof
