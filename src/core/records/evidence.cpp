/*
 * Converts deploy statuses and deploy targets to and from JSON by hand, because the shape of each
 * depends on the case it holds. Both readers fill a local value and assign it to the output last,
 * so a failed read leaves the caller's object as it was. They count on the reader's fail calls not
 * returning: the code after a check uses the value as already proved. A status may arrive as an
 * object with its keys in either order or as a two-element array, and every route applies the same
 * rules to the reason.
 */
#include "core/records/evidence.hpp"

namespace tolvar::json {

using records::DeployStatus;
using records::DeployTarget;

namespace {

constexpr std::string_view kStatusExpectation = "adjacently tagged enum DeployStatus";
constexpr std::string_view kDeployedExpectation = "unit variant DeployStatus::Deployed";

// The wrong-kind description of a value that was held before its meaning was known.
std::string describe_held(const Value& value) {
  if (value.is_null()) return "null";
  if (value.is_boolean()) return value.get<bool>() ? "boolean `true`" : "boolean `false`";
  // Unsigned is tested before signed so that a number held as unsigned is taken out as one;
  // 18446744073709551615 then prints with its own digits instead of as -1.
  if (value.is_number_unsigned()) return fmt::format("integer `{}`", value.get<std::uint64_t>());
  if (value.is_number_integer()) return fmt::format("integer `{}`", value.get<std::int64_t>());
  if (value.is_number_float()) return fmt::format("floating point `{}`", format_float_plain(value.get<double>()));
  if (value.is_string()) return JsonReader::describe_string(value.get_ref<const std::string&>());
  if (value.is_array()) return "sequence";
  return "map";
}

// Applies a reason (already read as an untyped value) to a status of known kind.
void apply_reason(JsonReader& reader, DeployStatus& status, const Value& reason) {
  // The counterpart of read_reason for a value that has already been consumed: Deployed takes only
  // null and keeps its reason empty, NotDeployed takes only a string. Keep the two in step, or
  // what is accepted would depend on the order of the keys.
  if (status.kind == DeployStatus::Kind::Deployed) {
    if (!reason.is_null())
      reader.fail(fmt::format("invalid type: {}, expected {}", describe_held(reason), kDeployedExpectation));
    return;
  }
  if (!reason.is_string())
    reader.fail(fmt::format("invalid type: {}, expected a string", describe_held(reason)));
  status.reason = reason.get<std::string>();
}

// Reads a reason in place once the kind is known.
void read_reason(JsonReader& reader, DeployStatus& status) {
  if (status.kind == DeployStatus::Kind::Deployed) {
    if (reader.peek() != Kind::Null) reader.fail_invalid_type(kDeployedExpectation);
    reader.read_null();
    return;
  }
  Codec<std::string>::read(reader, status.reason);
}

}  // namespace

void Codec<DeployStatus>::read(JsonReader& reader, DeployStatus& out) {
  DeployStatus status;
  const Kind kind = reader.peek();
  if (kind == Kind::Object) {
    bool have_kind = false;
    bool have_reason = false;
    std::optional<Value> early_reason;  // a reason met before the kind
    reader.begin_object();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      if (key == "kind") {
        if (have_kind) reader.fail("duplicate field `kind`");
        have_kind = true;
        Codec<DeployStatus::Kind>::read(reader, status.kind);
        // In {"reason":"no token","kind":"not_deployed"} the reason comes first and is held
        // untyped; only here, with the kind known, can it be checked and stored.
        if (early_reason) apply_reason(reader, status, *early_reason);
      } else if (key == "reason") {
        if (have_reason) reader.fail("duplicate field `reason`");
        have_reason = true;
        if (have_kind) read_reason(reader, status);
        else early_reason = reader.read_any();
      } else {
        reader.skip_value();
      }
    }
    if (!have_kind) reader.fail("missing field `kind`");
    // Only NotDeployed needs a reason, so {"kind":"deployed"} is complete as it stands.
    if (status.kind == DeployStatus::Kind::NotDeployed && !have_reason) reader.fail("missing field `reason`");
  } else if (kind == Kind::Array) {
    reader.begin_array();
    bool first = true;
    if (!reader.next_element(first)) reader.fail(fmt::format("invalid length 0, expected {}", kStatusExpectation));
    Codec<DeployStatus::Kind>::read(reader, status.kind);
    // The array form goes by position, kind then reason, and needs both even when deployed:
    // ["deployed", null] is read, while ["deployed"] fails with length 1.
    if (!reader.next_element(first)) reader.fail(fmt::format("invalid length 1, expected {}", kStatusExpectation));
    read_reason(reader, status);
    if (reader.next_element(first)) reader.fail("trailing characters");
  } else {
    reader.fail_invalid_type(kStatusExpectation);
  }
  out = std::move(status);
}

Value Codec<DeployStatus>::write(const DeployStatus& value) {
  Value out = Value::object();
  out["kind"] = Codec<DeployStatus::Kind>::write(value.kind);
  // A reason left behind in a Deployed status is not written, since the reader would refuse a
  // string there.
  if (value.kind == DeployStatus::Kind::NotDeployed) out["reason"] = value.reason;
  return out;
}

void Codec<DeployTarget>::read(JsonReader& reader, DeployTarget& out) {
  using Platform = DeployTarget::Platform;
  DeployTarget target;
  const auto lookup = [&](const std::string& name) {
    const auto platform = enum_from_name<Platform>(name);
    if (!platform)
      reader.fail(fmt::format("unknown variant `{}`, expected {}", name, expected_names(enum_names<Platform>())));
    return *platform;
  };
  const Kind kind = reader.peek();
  if (kind == Kind::String) {
    target.platform = lookup(reader.read_string());
    // A static host needs its folder, so the bare name is refused and the object form, such as
    // {"statichost":"Out"}, is required.
    if (target.platform == Platform::StaticHost) reader.fail("invalid type: unit variant, expected newtype variant");
  } else if (kind == Kind::Object) {
    reader.begin_object();
    bool first = true;
    std::string name;
    if (!reader.next_key(first, name)) reader.fail_expected_value();
    target.platform = lookup(name);
    if (target.platform == Platform::StaticHost) {
      Codec<records::StaticDir>::read(reader, target.static_dir);
    } else {
      // The other platforms may also come as a key with a null value: {"docker":null} reads the
      // same as "docker".
      if (reader.peek() != Kind::Null) reader.fail_invalid_type("unit variant");
      reader.read_null();
    }
    std::string extra;
    // The single key is the tag, so a second one is an error even if it names a known platform.
    if (reader.next_key(first, extra)) reader.fail("expected `}`");
  } else {
    reader.fail_expected_value();
  }
  out = target;
}

Value Codec<DeployTarget>::write(const DeployTarget& value) {
  // The short form is used wherever there is no folder to carry, so a target read from
  // {"docker":null} is written back as "docker".
  if (value.platform != DeployTarget::Platform::StaticHost) return Codec<DeployTarget::Platform>::write(value.platform);
  Value out = Value::object();
  out["statichost"] = Codec<records::StaticDir>::write(value.static_dir);
  return out;
}

}  // namespace tolvar::json
