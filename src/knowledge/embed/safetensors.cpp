/*
 * Turns the bytes of a safetensors file into named tensors that read as 32-bit floats. Both public
 * parsers take the same path and differ in one flag, which lets aligned F32 data be viewed instead
 * of copied. The length prefix splits the input into header and data; the whole header is read
 * into entries first, then each entry is checked against the data section and decoded. JSON errors
 * from the header are rethrown as Error.
 */
#include "knowledge/embed/safetensors.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/json/codec.hpp"

namespace tolvar::knowledge::embed {
namespace {

// F32 data is copied as it lies in the file, which is little-endian.
static_assert(std::endian::native == std::endian::little);

// One header entry as the JSON gives it. The offsets count from the start of the data section, not
// of the file, and stay unchecked until decode.
struct TensorEntry {
  std::string dtype;
  std::vector<std::uint64_t> shape;
  std::vector<std::uint64_t> data_offsets;
  static constexpr std::string_view json_name = "TensorEntry";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("dtype", &TensorEntry::dtype, json::kRequired),
                           field("shape", &TensorEntry::shape, json::kRequired),
                           field("data_offsets", &TensorEntry::data_offsets, json::kRequired));
  }
};

std::size_t element_size(StoredType type) { return type == StoredType::F32 ? 4 : 2; }

StoredType stored_type(const std::string& name, const std::string& dtype) {
  if (dtype == "F32") return StoredType::F32;
  if (dtype == "F16") return StoredType::F16;
  if (dtype == "BF16") return StoredType::BF16;
  throw Error(fmt::format("safetensors: tensor `{}` has unsupported dtype `{}` (F32, F16 or BF16 expected)", name, dtype));
}

// Tests by division before multiplying, so the product can't wrap; a zero `a` can't overflow and
// must not be divided by. With a = 2^62 and b = 4 the limit is 3, so it throws.
std::uint64_t checked_mul(std::uint64_t a, std::uint64_t b, const std::string& name) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
    throw Error(fmt::format("safetensors: the size of tensor `{}` overflows", name));
  return a * b;
}

std::uint64_t read_u64_le(const char* p) {
  std::uint64_t v = 0;
  // Runs from the highest byte down: bytes 02 01 and six zeros give 0x0102 = 258. The unsigned
  // char cast stops bytes from 0x80 up being sign-extended over the higher bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

Tensor decode(const std::string& name, const TensorEntry& entry, std::string_view data, bool in_place) {
  Tensor tensor;
  tensor.stored = stored_type(name, entry.dtype);
  if (entry.data_offsets.size() != 2)
    throw Error(fmt::format("safetensors: tensor `{}` needs exactly two data offsets", name));
  const std::uint64_t begin = entry.data_offsets[0];
  const std::uint64_t end = entry.data_offsets[1];
  if (begin > end) throw Error(fmt::format("safetensors: tensor `{}` ends before it begins ({} > {})", name, begin, end));
  if (end > data.size())
    throw Error(fmt::format("safetensors: tensor `{}` reaches byte {} of a data section of {} bytes", name, end,
                            data.size()));
  // An empty shape leaves the count at 1, a scalar, and a dimension of 0 needs an empty byte
  // range. Shape [2, 3] as F16 needs 6 × 2 = 12 bytes.
  std::uint64_t count = 1;
  for (std::uint64_t dim : entry.shape) count = checked_mul(count, dim, name);
  const std::uint64_t bytes = checked_mul(count, element_size(tensor.stored), name);
  // This match also bounds the resize below: the count can't exceed what the bytes present can
  // hold.
  if (bytes != end - begin)
    throw Error(fmt::format("safetensors: tensor `{}` holds {} bytes but its dtype and shape need {}", name,
                            end - begin, bytes));
  tensor.shape.assign(entry.shape.begin(), entry.shape.end());
  const char* src = data.data() + begin;
  // The flag permits a view but doesn't promise one: F32 data at an unaligned address falls
  // through to the copy.
  if (tensor.stored == StoredType::F32 && in_place && count != 0 &&
      reinterpret_cast<std::uintptr_t>(src) % alignof(float) == 0) {
    tensor.in_place = std::span<const float>(reinterpret_cast<const float*>(src), static_cast<std::size_t>(count));
    return tensor;
  }
  tensor.values.resize(static_cast<std::size_t>(count));
  if (tensor.stored == StoredType::F32) {
    if (count != 0) std::memcpy(tensor.values.data(), src, static_cast<std::size_t>(bytes));
  } else {
    for (std::size_t i = 0; i < tensor.values.size(); ++i) {
      const auto bits = static_cast<std::uint16_t>(static_cast<unsigned char>(src[2 * i]) |
                                                   (static_cast<unsigned char>(src[2 * i + 1]) << 8));
      tensor.values[i] = tensor.stored == StoredType::F16 ? half_to_float(bits) : bfloat16_to_float(bits);
    }
  }
  return tensor;
}

}  // namespace

float half_to_float(std::uint16_t bits) noexcept {
  const std::uint32_t sign = static_cast<std::uint32_t>(bits & 0x8000u) << 16;
  std::uint32_t exponent = (bits >> 10) & 0x1Fu;
  std::uint32_t mantissa = bits & 0x3FFu;
  std::uint32_t out;
  if (exponent == 0x1F) {
    out = sign | 0x7F800000u | (mantissa << 13);  // infinity or NaN, payload kept
  } else if (exponent != 0) {
    // The exponent bias goes from 15 to 127, hence + 112, and the mantissa from 10 to 23 bits,
    // hence the shift by 13. 0x3C00 has exponent 15, which becomes 127: 1.0.
    out = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    out = sign;  // signed zero
  } else {
    // A subnormal half is a normal float: shift the mantissa up to its leading one.
    exponent = 113;
    // Pattern 0x0001 shifts ten times and ends at exponent 103, which is 2^-24. A zero mantissa
    // must be handled before, as this loop would never end on it.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    out = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
  }
  return std::bit_cast<float>(out);
}

float bfloat16_to_float(std::uint16_t bits) noexcept {
  // A bfloat16 is the upper half of a float: 0x3F80 becomes 0x3F800000, which is 1.0.
  return std::bit_cast<float>(static_cast<std::uint32_t>(bits) << 16);
}

namespace {

TensorMap parse_tensors(std::string_view bytes, bool in_place) {
  if (bytes.size() < 8) throw Error(fmt::format("safetensors: the file holds {} bytes, fewer than 8", bytes.size()));
  const std::uint64_t header_len = read_u64_le(bytes.data());
  // Compared by subtraction because header_len + 8 could wrap; the size check above keeps the
  // subtraction from wrapping.
  if (header_len > bytes.size() - 8)
    throw Error(fmt::format("safetensors: header length {} exceeds the {} bytes after it", header_len, bytes.size() - 8));
  const std::string_view header = bytes.substr(8, static_cast<std::size_t>(header_len));
  const std::string_view data = bytes.substr(8 + static_cast<std::size_t>(header_len));

  TensorMap tensors;
  try {
    json::JsonReader reader(header);
    if (reader.peek() != json::Kind::Object) reader.fail_invalid_type("a header object");
    reader.begin_object();
    bool first = true;
    std::string name;
    std::set<std::string, std::less<>> seen;
    std::vector<std::pair<std::string, TensorEntry>> entries;
    while (reader.next_key(first, name)) {
      // Tested before the metadata key is skipped, so a repeated `__metadata__` is refused too.
      if (!seen.insert(name).second) reader.fail(fmt::format("duplicate tensor name `{}`", name));
      if (name == "__metadata__") {
        reader.skip_value();
        continue;
      }
      entries.emplace_back(name, json::read_value<TensorEntry>(reader));
    }
    reader.finish();
    // Decoding waits until the header has been read through, so a malformed later entry fails
    // before any tensor data is copied.
    for (auto& [entry_name, entry] : entries) tensors.emplace(entry_name, decode(entry_name, entry, data, in_place));
  } catch (const json::JsonError& e) {
    throw Error(fmt::format("safetensors header: {}", e.what()));
  }
  return tensors;
}

}  // namespace

TensorMap parse_safetensors(std::string_view bytes) { return parse_tensors(bytes, false); }

TensorMap parse_safetensors_in_place(std::string_view bytes) { return parse_tensors(bytes, true); }

}  // namespace tolvar::knowledge::embed
