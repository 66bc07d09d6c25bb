#pragma once

// A reader of the safetensors weights format: an unsigned 64-bit little-endian
// header length N, N bytes of JSON header naming every tensor with its element
// type, shape and byte range, then the raw tensor data. Every length and
// offset is checked against the bytes actually present, so a damaged or
// hostile file is an error, never a read out of bounds.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge::embed {

enum class StoredType { F32, F16, BF16 };

// One tensor as 32-bit floats, its values in row-major order: held in
// `values` (widened or copied), or read in place through `in_place` from the
// bytes it was parsed from (32-bit data at an aligned address).
struct Tensor {
  StoredType stored = StoredType::F32;
  std::vector<std::size_t> shape;
  std::vector<float> values;
  std::span<const float> in_place;

  std::span<const float> floats() const noexcept { return in_place.empty() ? std::span<const float>(values) : in_place; }
};

using TensorMap = std::map<std::string, Tensor, std::less<>>;

// Parses a whole safetensors file. Throws tolvar::Error naming what is wrong:
// a header length beyond the file, a header that is not a JSON object of
// tensor entries, a name given twice, an unknown element type, an offset pair
// out of order or outside the data, or a byte range whose length differs from
// the element size times the product of the shape.
TensorMap parse_safetensors(std::string_view bytes);

// The same, but 32-bit float tensors whose data lies aligned in `bytes` are
// not copied: their `in_place` views `bytes`, which must outlive the map.
// (A memory-mapped file so costs no second copy of its weights.)
TensorMap parse_safetensors_in_place(std::string_view bytes);

// IEEE half and bfloat16 bit patterns widened to float (subnormals, infinities
// and NaN kept as such).
float half_to_float(std::uint16_t bits) noexcept;
float bfloat16_to_float(std::uint16_t bits) noexcept;

}  // namespace tolvar::knowledge::embed
