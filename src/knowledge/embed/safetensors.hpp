#pragma once

// A reader of the safetensors weights format: an unsigned 64-bit little-endian
// header length N, N bytes of JSON header naming every tensor with its element
// type, shape and byte range, then the raw tensor data. Every length and
// offset is checked against the bytes actually present, so a damaged or
// hostile file is an error, never a read out of bounds.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge::embed {

enum class StoredType { F32, F16, BF16 };

// One tensor, widened to 32-bit floats, its values in row-major order.
struct Tensor {
  StoredType stored = StoredType::F32;
  std::vector<std::size_t> shape;
  std::vector<float> values;
};

using TensorMap = std::map<std::string, Tensor, std::less<>>;

// Parses a whole safetensors file. Throws tolvar::Error naming what is wrong:
// a header length beyond the file, a header that is not a JSON object of
// tensor entries, a name given twice, an unknown element type, an offset pair
// out of order or outside the data, or a byte range whose length differs from
// the element size times the product of the shape.
TensorMap parse_safetensors(std::string_view bytes);

// IEEE half and bfloat16 bit patterns widened to float (subnormals, infinities
// and NaN kept as such).
float half_to_float(std::uint16_t bits) noexcept;
float bfloat16_to_float(std::uint16_t bits) noexcept;

}  // namespace tolvar::knowledge::embed
