#pragma once

// Writing JSON text. Pretty form: two-space indent, `": "` between key and
// value, `[]`/`{}` when empty, members in the order they were set, no line
// break after the last brace. Compact form: no white space. Non-ASCII text is
// written as it is; floats as the shortest text that reads back, whole ones
// with ".0".

#include <string>

#include "core/json/codec.hpp"

namespace tolvar::json {

std::string dump_pretty(const Value& value);
std::string dump_compact(const Value& value);

template <class T>
std::string write_pretty(const T& value) {
  return dump_pretty(to_value(value));
}

template <class T>
std::string write_compact(const T& value) {
  return dump_compact(to_value(value));
}

}  // namespace tolvar::json
