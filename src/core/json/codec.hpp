#pragma once

// Typed JSON records, declared once and read strictly / written in order.
//
// A record lists its fields in declaration order:
//
//   struct ScanResult {
//     std::string tool;
//     ScanStatus status = ScanStatus::Clean;
//     std::uint32_t findings = 0;
//     static constexpr std::string_view json_name = "ScanResult";
//     static constexpr auto json_fields() {
//       using json::field;
//       return std::make_tuple(field("tool", &ScanResult::tool, json::kRequired),
//                              field("status", &ScanResult::status, json::kRequired),
//                              field("findings", &ScanResult::findings, json::kRequired));
//     }
//   };
//
// and an enumeration its names, found by argument-dependent lookup:
//
//   constexpr auto json_enum_names(ScanStatus) {
//     return std::array{std::pair{ScanStatus::Clean, std::string_view("clean")}, …};
//   }
//
// Reading rules (the same for every record): a record is an object or an array
// of its field values in declared order; unlisted keys are passed over (still
// checked to be well-formed), a key given twice is refused, absent keys keep
// the value the struct was constructed with, absent required keys are refused
// in declared order. Any other type can take part by specialising `Codec`.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json/reader.hpp"

namespace tolvar::json {

// Field flags.
inline constexpr unsigned kRequired = 1;   // absent key is an error
inline constexpr unsigned kOmitEmpty = 2;  // left out when written if empty (null, "", [], {})

template <class T, class M>
struct Field {
  std::string_view key;
  M T::*member;
  unsigned flags;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view key, M T::*member, unsigned flags = 0) {
  return Field<T, M>{key, member, flags};
}

template <class T>
concept JsonRecord = requires {
  { T::json_name } -> std::convertible_to<std::string_view>;
  T::json_fields();
};

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires(E e) { json_enum_names(e); };

// Codec<T>: read(reader, out), write(value) -> Value, empty(value).
template <class T, class Enable = void>
struct Codec;

// Reads one value of type T from where the reader stands.
template <class T>
T read_value(JsonReader& reader) {
  T out{};
  Codec<T>::read(reader, out);
  return out;
}

// Reads a whole document: one value, then only white space. Throws JsonError.
template <class T>
T read_document(std::string_view text) {
  JsonReader reader(text);
  T out = read_value<T>(reader);
  reader.finish();
  return out;
}

template <class T>
Value to_value(const T& value) {
  return Codec<T>::write(value);
}

// --- enumerations -----------------------------------------------------------

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(const std::vector<std::string_view>& names);

template <JsonEnum E>
std::vector<std::string_view> enum_names() {
  std::vector<std::string_view> out;
  for (const auto& [value, name] : json_enum_names(E{})) out.push_back(name);
  return out;
}

template <JsonEnum E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : json_enum_names(E{}))
    if (v == value) return name;
  return {};
}

template <JsonEnum E>
std::optional<E> enum_from_name(std::string_view name) {
  for (const auto& [v, n] : json_enum_names(E{}))
    if (n == name) return v;
  return std::nullopt;
}

// Reads a unit enumeration member given as "name" or as {"name": null}.
std::string read_variant_name(JsonReader& reader);

template <JsonEnum E>
struct Codec<E> {
  static void read(JsonReader& reader, E& out) {
    const std::string name = read_variant_name(reader);
    const auto value = enum_from_name<E>(name);
    if (!value) reader.fail(fmt::format("unknown variant `{}`, expected {}", name, expected_names(enum_names<E>())));
    out = *value;
  }
  static Value write(E value) { return Value(std::string(enum_name(value))); }
  static bool empty(E) { return false; }
};

// --- scalars ------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static void read(JsonReader& reader, std::string& out) {
    if (reader.peek() != Kind::String) reader.fail_invalid_type("a string");
    out = reader.read_string();
  }
  static Value write(const std::string& value) { return Value(value); }
  static bool empty(const std::string& value) { return value.empty(); }
};

template <>
struct Codec<bool> {
  static void read(JsonReader& reader, bool& out) {
    if (reader.peek() != Kind::Bool) reader.fail_invalid_type("a boolean");
    out = reader.read_bool();
  }
  static Value write(bool value) { return Value(value); }
  static bool empty(bool) { return false; }
};

template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

// Integers: a JSON integer within the type's range. A fraction or exponent
// form is not an integer, even when its value is whole.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void read(JsonReader& reader, T& out) {
    constexpr std::string_view type = integer_type_name<T>();
    if (reader.peek() != Kind::Number) reader.fail_invalid_type(type);
    const Number n = reader.read_number();
    if (n.form == Number::Form::Float)
      reader.fail(fmt::format("invalid type: {}, expected {}", JsonReader::describe(n), type));
    bool fits = false;
    if (n.form == Number::Form::Unsigned) {
      fits = n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max());
      if (fits) out = static_cast<T>(n.u);
    } else if constexpr (std::is_signed_v<T>) {
      fits = n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min());
      if (fits) out = static_cast<T>(n.i);
    }
    if (!fits) reader.fail(fmt::format("invalid value: {}, expected {}", JsonReader::describe(n), type));
  }
  static Value write(T value) { return Value(value); }
  static bool empty(T) { return false; }
};

template <>
struct Codec<double> {
  static void read(JsonReader& reader, double& out) {
    if (reader.peek() != Kind::Number) reader.fail_invalid_type("f64");
    out = reader.read_number().f;
  }
  static Value write(double value) { return Value(value); }
  static bool empty(double) { return false; }
};

// A 32-bit float written in its own shortest form (0.1f as 0.1, not 0.10000000149011612).
Value f32_value(float value);

// Whether `value` rounds to a finite 32-bit float. Infinity would be written
// back as null, which no longer reads as a number.
bool fits_f32(double value) noexcept;

template <>
struct Codec<float> {
  static void read(JsonReader& reader, float& out) {
    if (reader.peek() != Kind::Number) reader.fail_invalid_type("f32");
    const Number n = reader.read_number();
    if (!fits_f32(n.f)) reader.fail(fmt::format("invalid value: {}, expected f32", JsonReader::describe(n)));
    out = static_cast<float>(n.f);
  }
  static Value write(float value) { return f32_value(value); }
  static bool empty(float) { return false; }
};

template <>
struct Codec<Value> {
  static void read(JsonReader& reader, Value& out) { out = reader.read_any(); }
  static Value write(const Value& value) { return value; }
  static bool empty(const Value& value) { return value.is_null(); }
};

// --- containers ---------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static void read(JsonReader& reader, std::optional<T>& out) {
    if (reader.peek() == Kind::Null) {
      reader.read_null();
      out.reset();
      return;
    }
    T value{};
    Codec<T>::read(reader, value);
    out = std::move(value);
  }
  static Value write(const std::optional<T>& value) { return value ? Codec<T>::write(*value) : Value(nullptr); }
  static bool empty(const std::optional<T>& value) { return !value.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void read(JsonReader& reader, std::vector<T>& out) {
    if (reader.peek() != Kind::Array) reader.fail_invalid_type("a sequence");
    std::vector<T> items;
    reader.begin_array();
    bool first = true;
    while (reader.next_element(first)) {
      T item{};
      Codec<T>::read(reader, item);
      items.push_back(std::move(item));
    }
    out = std::move(items);
  }
  static Value write(const std::vector<T>& values) {
    Value out = Value::array();
    for (const T& v : values) out.push_back(Codec<T>::write(v));
    return out;
  }
  static bool empty(const std::vector<T>& values) { return values.empty(); }
};

// A map from member names; a name given twice keeps the later value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static void read(JsonReader& reader, std::map<std::string, T>& out) {
    if (reader.peek() != Kind::Object) reader.fail_invalid_type("a map");
    std::map<std::string, T> items;
    reader.begin_object();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      T item{};
      Codec<T>::read(reader, item);
      items.insert_or_assign(key, std::move(item));
    }
    out = std::move(items);
  }
  static Value write(const std::map<std::string, T>& values) {
    Value out = Value::object();
    for (const auto& [k, v] : values) out[k] = Codec<T>::write(v);
    return out;
  }
  static bool empty(const std::map<std::string, T>& values) { return values.empty(); }
};

// --- records ------------------------------------------------------------------

namespace detail {

template <class Tuple, class F, std::size_t... I>
void for_each_indexed(const Tuple& tuple, F&& f, std::index_sequence<I...>) {
  (f(std::get<I>(tuple), I), ...);
}

template <class Tuple, class F>
void for_each_indexed(const Tuple& tuple, F&& f) {
  for_each_indexed(tuple, std::forward<F>(f), std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace detail

template <JsonRecord T>
struct Codec<T> {
  static constexpr auto fields = T::json_fields();
  static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;

  static bool has_required() {
    bool any = false;
    detail::for_each_indexed(fields, [&](const auto& f, std::size_t) { any = any || (f.flags & kRequired); });
    return any;
  }

  static void read(JsonReader& reader, T& out) {
    T record = out;
    const Kind kind = reader.peek();
    if (kind == Kind::Object) read_object(reader, record);
    else if (kind == Kind::Array) read_array(reader, record);
    else reader.fail_invalid_type(fmt::format("struct {}", T::json_name));
    out = std::move(record);
  }

  static void read_object(JsonReader& reader, T& record) {
    std::array<bool, count> seen{};
    reader.begin_object();
    bool first = true;
    std::string key;
    while (reader.next_key(first, key)) {
      bool matched = false;
      detail::for_each_indexed(fields, [&](const auto& f, std::size_t i) {
        if (matched || f.key != key) return;
        matched = true;
        if (seen[i]) reader.fail(fmt::format("duplicate field `{}`", key));
        seen[i] = true;
        using M = std::remove_cvref_t<decltype(record.*(f.member))>;
        Codec<M>::read(reader, record.*(f.member));
      });
      if (!matched) reader.skip_value();
    }
    detail::for_each_indexed(fields, [&](const auto& f, std::size_t i) {
      if ((f.flags & kRequired) && !seen[i]) reader.fail(fmt::format("missing field `{}`", f.key));
    });
  }

  static void read_array(JsonReader& reader, T& record) {
    reader.begin_array();
    bool first = true;
    bool ended = false;
    std::size_t read_count = 0;
    detail::for_each_indexed(fields, [&](const auto& f, std::size_t i) {
      if (!ended && !reader.next_element(first)) ended = true;
      if (ended) {
        if (f.flags & kRequired)
          reader.fail(fmt::format("invalid length {}, expected struct {} with {} elements", i, T::json_name, count));
        return;
      }
      using M = std::remove_cvref_t<decltype(record.*(f.member))>;
      Codec<M>::read(reader, record.*(f.member));
      ++read_count;
    });
    if (!ended && reader.next_element(first)) reader.fail("trailing characters");
  }

  static Value write(const T& record) {
    Value out = Value::object();
    detail::for_each_indexed(fields, [&](const auto& f, std::size_t) {
      using M = std::remove_cvref_t<decltype(record.*(f.member))>;
      const M& value = record.*(f.member);
      if ((f.flags & kOmitEmpty) && Codec<M>::empty(value)) return;
      out[std::string(f.key)] = Codec<M>::write(value);
    });
    return out;
  }
  static bool empty(const T&) { return false; }
};

}  // namespace tolvar::json
