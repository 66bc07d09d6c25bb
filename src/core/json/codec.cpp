#include "core/json/codec.hpp"
#include "core/json/writer.hpp"

#include <charconv>
#include <cmath>

namespace tolvar::json {

std::string expected_names(const std::vector<std::string_view>& names) {
  if (names.empty()) return "no variants";
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string read_variant_name(JsonReader& reader) {
  const Kind kind = reader.peek();
  if (kind == Kind::String) return reader.read_string();
  if (kind != Kind::Object) reader.fail_expected_value();
  // {"name": null}: one member, whose value is null.
  reader.begin_object();
  bool first = true;
  std::string name;
  if (!reader.next_key(first, name)) reader.fail_expected_value();
  if (reader.peek() != Kind::Null) reader.fail_invalid_type("unit variant");
  reader.read_null();
  std::string extra;
  if (reader.next_key(first, extra)) reader.fail("expected `}`");
  return name;
}

bool fits_f32(double value) noexcept {
  // Halfway between the largest float and 2^128: from there on, rounding to
  // nearest (ties to even) gives infinity.
  constexpr double kFirstOverflow = 0x1.ffffffp127;
  return std::fabs(value) < kFirstOverflow;
}

Value f32_value(float value) {
  // Reading the float's own shortest decimal form as a double gives a double
  // whose shortest form is that same text.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  double widened = 0;
  std::from_chars(buf, r.ptr, widened);
  return Value(widened);
}

std::string dump_pretty(const Value& value) {
  return value.dump(2, ' ', false, Value::error_handler_t::replace);
}

std::string dump_compact(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace tolvar::json
