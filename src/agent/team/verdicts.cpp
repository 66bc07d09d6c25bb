/*
 * Parses the JSON replies of judge and critic calls into optional records. Four record types share
 * one template, which fills a derived wire type that lists the JSON keys and then moves out the
 * plain record. The role verdict has its own key loop, because two of its keys fill the same
 * member. On both paths a JsonError at any point discards what was read so far and yields no
 * record.
 */
#include "agent/team/verdicts.hpp"

#include <array>
#include <cstddef>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/json/codec.hpp"

namespace tolvar::agent::team {

namespace {

using json::Codec;
using json::JsonError;
using json::JsonReader;
using json::Kind;

// The wire forms: the records as declared, with their keys in field order, so
// the strict record layer reads them (unknown keys skipped, repeated keys and
// wrong kinds refused, absent keys left at their defaults).
struct IntakePlanWire : IntakePlan {
  static constexpr std::string_view json_name = "IntakePlan";
  static constexpr auto json_fields() {
    using json::field;
    // Each key is paired with a member inherited from the plain record. The wire type adds only
    // static members, so moving out its base part loses no data.
    return std::make_tuple(
        field("product_type", &IntakePlanWire::product_type), field("complexity", &IntakePlanWire::complexity),
        field("core_features", &IntakePlanWire::core_features), field("key_risks", &IntakePlanWire::key_risks));
  }
};

struct DocsVerdictWire : DocsVerdict {
  static constexpr std::string_view json_name = "DocsVerdict";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("biggest_risk", &DocsVerdictWire::biggest_risk),
                           field("missing", &DocsVerdictWire::missing), field("ready", &DocsVerdictWire::ready));
  }
};

struct AcceptanceVerdictWire : AcceptanceVerdict {
  static constexpr std::string_view json_name = "AcceptanceVerdict";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("unmet", &AcceptanceVerdictWire::unmet),
                           field("commercial_ready", &AcceptanceVerdictWire::commercial_ready),
                           field("notes", &AcceptanceVerdictWire::notes));
  }
};

struct DesignVerdictWire : DesignVerdict {
  static constexpr std::string_view json_name = "DesignVerdict";
  static constexpr auto json_fields() {
    using json::field;
    // The order matters here beyond style: the array form is matched by position, as in `[["low
    // contrast"], false]`. Swapping the two fields would break that form while objects still read
    // correctly.
    return std::make_tuple(field("issues", &DesignVerdictWire::issues),
                           field("commercial_grade", &DesignVerdictWire::commercial_grade));
  }
};

// Which top-level shapes a reader takes: a reply is one object; the design
// verdict may also come as the array of its two values in field order.
enum class Shape { ObjectOnly, ObjectOrArray };

// Wire says how to read and Record is what the caller gets; neither can be deduced from the
// arguments, so callers name both. Only JsonError is turned into an empty result; other
// exceptions, such as a failed allocation, pass through.
template <class Wire, class Record>
std::optional<Record> read_record(std::string_view text, Shape shape) {
  try {
    JsonReader reader(text);
    const Kind kind = reader.peek();
    // The kind is checked before the codec runs, so an array offered for an ObjectOnly record is
    // refused here.
    if (kind != Kind::Object && !(shape == Shape::ObjectOrArray && kind == Kind::Array)) return std::nullopt;
    Wire wire{};
    Codec<Wire>::read(reader, wire);
    reader.finish();
    // The cast to the base picks the record's move constructor, so strings and vectors are moved
    // rather than copied.
    return Record(std::move(static_cast<Record&>(wire)));
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

// The members of a role verdict; `fix` is another name of `remediation`, so
// both name one slot and an object holding both repeats a field.
enum class RoleSlot : std::size_t { Role, Accepts, Blocking, Remediation, Advisory, Evidence, Provenance, Count };

// The match is exact and case-sensitive: "Role" finds no slot and is treated as an unknown key.
std::optional<RoleSlot> role_slot(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, RoleSlot>, 8> kKeys{{
      {"role", RoleSlot::Role},
      {"accepts", RoleSlot::Accepts},
      {"blocking", RoleSlot::Blocking},
      {"remediation", RoleSlot::Remediation},
      {"fix", RoleSlot::Remediation},
      {"advisory", RoleSlot::Advisory},
      {"evidence", RoleSlot::Evidence},
      {"provenance", RoleSlot::Provenance},
  }};
  for (const auto& [name, slot] : kKeys)
    if (name == key) return slot;
  return std::nullopt;
}

template <class T>
void read_member(JsonReader& reader, T& out) {
  Codec<T>::read(reader, out);
}

// The type of the chosen member selects the codec, so changing a field's type in RoleVerdict also
// changes the JSON accepted for it.
void read_role_member(JsonReader& reader, RoleSlot slot, RoleVerdict& verdict) {
  switch (slot) {
    case RoleSlot::Role:
      return read_member(reader, verdict.role);
    case RoleSlot::Accepts:
      return read_member(reader, verdict.accepts);
    case RoleSlot::Blocking:
      return read_member(reader, verdict.blocking);
    case RoleSlot::Remediation:
      return read_member(reader, verdict.remediation);
    case RoleSlot::Advisory:
      return read_member(reader, verdict.advisory);
    case RoleSlot::Evidence:
      return read_member(reader, verdict.evidence);
    case RoleSlot::Provenance:
      return read_member(reader, verdict.provenance);
    case RoleSlot::Count:
      break;
  }
  // Reached only for Count, which role_slot never returns. Consuming the value keeps the reader in
  // step with the keys.
  reader.skip_value();
}

}  // namespace

std::optional<RoleVerdict> deserialize_role_verdict(std::string_view object_text) {
  try {
    JsonReader reader(object_text);
    if (reader.peek() != Kind::Object) return std::nullopt;
    RoleVerdict verdict;
    // One flag per slot, not per key. With `{"fix": ..., "remediation": ...}` the first key sets
    // the Remediation flag and the second finds it set, so the whole object is refused.
    std::array<bool, static_cast<std::size_t>(RoleSlot::Count)> seen{};
    reader.begin_object();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      const auto slot = role_slot(key);
      if (!slot) {
        // The value must be consumed before the next key can be read. Unknown keys have no flag,
        // so this loop does not refuse their repeats.
        reader.skip_value();
        continue;
      }
      bool& was_seen = seen[static_cast<std::size_t>(*slot)];
      // Nothing after this call stops the read, so rejecting the repeat relies on fail throwing.
      // The message names the key as it was written, not the slot.
      if (was_seen) reader.fail(fmt::format("duplicate field `{}`", key));
      was_seen = true;
      read_role_member(reader, *slot, verdict);
    }
    reader.finish();
    return verdict;
  } catch (const JsonError&) {
    return std::nullopt;
  }
}

std::optional<IntakePlan> deserialize_intake_plan(std::string_view object_text) {
  return read_record<IntakePlanWire, IntakePlan>(object_text, Shape::ObjectOnly);
}

std::optional<DocsVerdict> deserialize_docs_verdict(std::string_view object_text) {
  return read_record<DocsVerdictWire, DocsVerdict>(object_text, Shape::ObjectOnly);
}

std::optional<AcceptanceVerdict> deserialize_acceptance_verdict(std::string_view object_text) {
  return read_record<AcceptanceVerdictWire, AcceptanceVerdict>(object_text, Shape::ObjectOnly);
}

std::optional<DesignVerdict> deserialize_design_verdict(std::string_view text) {
  return read_record<DesignVerdictWire, DesignVerdict>(text, Shape::ObjectOrArray);
}

}  // namespace tolvar::agent::team
