#include "app/commands/hook_payload.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/commands/hook_json.hpp"
#include "core/text.hpp"
#include "governance/tool_call.hpp"

namespace tolvar::app::commands {
namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a `\uXXXX` escape starting at `at` (the backslash), if it is one.
std::optional<std::uint32_t> escape_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int h = hex_value(text[i]);
    if (h < 0) return std::nullopt;
    unit = unit * 16 + static_cast<std::uint32_t>(h);
  }
  return unit;
}

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Whether a number token outside strings overflows a double: the reader
// stops at such a number, and a member after it must still be read. Only
// tokens with an exponent or very many digits can.
bool overflows_double(std::string_view token) {
  if (token.find_first_of("eE") == std::string_view::npos && token.size() < 300) return false;
  const std::string copy(token);
  return !std::isfinite(std::strtod(copy.c_str(), nullptr));
}

// Builds a patched copy of a text only once the first patch is made, so a
// payload that needs none is never copied.
class Patcher {
 public:
  explicit Patcher(std::string_view text) : text_(text) {}
  void replace(std::size_t from, std::size_t to, std::string_view with) {
    if (!out_) {
      out_.emplace();
      out_->reserve(text_.size());
    }
    out_->append(text_.substr(done_, from - done_));
    out_->append(with);
    done_ = to;
  }
  std::optional<std::string> finish() {
    if (out_) out_->append(text_.substr(done_));
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::optional<std::string> out_;
  std::size_t done_ = 0;
};

// The first quote or backslash at or after `from` (the text's size when
// there is none), sixteen or eight bytes at a time: inside a string nothing
// else matters to the repair, and a written text can be megabytes.
std::size_t quote_or_backslash(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi8('"');
  const __m128i slashes = _mm_set1_epi8('\\');
  while (text.size() - i >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, quotes), _mm_cmpeq_epi8(bytes, slashes))));
    if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    i += 16;
  }
#endif
  while (text.size() - i >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t slash = word ^ (kOnes * '\\');
    // A byte of `quote` or `slash` is zero exactly where these set its high bit.
    if ((((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash)) & kHighs) break;
    i += 8;
  }
  while (i < text.size() && text[i] != '"' && text[i] != '\\') ++i;
  return i;
}

bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Which member of the payload a value belongs to. Only the first levels
// matter; deeper levels are counted, not stored, so a deeply nested member
// costs no memory per level.
struct Frame {
  bool object = false;
  std::string key;
};

class PayloadSax {
 public:
  // Room for every kept level at once: a payload opens at least two.
  explicit PayloadSax(HookPayload& out) : out_(out) { frames_.reserve(kKeptLevels); }

  bool null() { return value(Kind::Null, nullptr); }
  bool boolean(bool v) { return value(v ? Kind::True : Kind::False, nullptr); }
  bool number() { return value(Kind::Other, nullptr); }
  // The reader hands over its token buffer, which it clears before the next
  // token: a kept string is moved out, never copied.
  bool string(std::string& s) { return value(Kind::String, &s); }

  bool start_object() { return open(true); }
  bool start_array() { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    if (depth_ <= kKeptLevels && !frames_.empty()) frames_.back().key = k;
    return true;
  }

  // Keep what was read before the fault; a fault inside the tool input
  // leaves the call unreadable.
  void fault() {
    if (depth_ >= 2 && !frames_.empty() && frames_[0].object && key_at(1) == "tool_input") out_.unreadable = true;
  }

 private:
  static constexpr std::size_t kKeptLevels = 4;
  enum class Kind { Null, True, False, String, Other, Container, Object };

  // A member of `tool_input` the verdict reads as text.
  static bool is_judged_key(std::string_view key) {
    const auto keys = governance::judged_input_keys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }

  bool open(bool object) {
    value(object ? Kind::Object : Kind::Container, nullptr);
    ++depth_;
    if (depth_ <= kKeptLevels) frames_.push_back(Frame{object, {}});
    return true;
  }

  bool close() {
    if (depth_ <= kKeptLevels && !frames_.empty()) frames_.pop_back();
    if (depth_ > 0) --depth_;
    return true;
  }

  // The key of object level `level` (1 = the payload itself), or empty.
  std::string_view key_at(std::size_t level) const {
    if (level == 0 || level > frames_.size() || !frames_[level - 1].object) return {};
    return frames_[level - 1].key;
  }
  bool array_at(std::size_t level) const { return level >= 1 && level <= frames_.size() && !frames_[level - 1].object; }

  bool value(Kind kind, std::string* text) {
    if (depth_ == 0 || frames_.empty() || !frames_[0].object) return true;
    const std::string_view top = key_at(1);
    note_shape(kind, top);
    if (top == "tool_input" && depth_ >= 2) {
      if (kind == Kind::String) on_input_string(std::move(*text));
    } else if (depth_ == 1 && kind == Kind::String) {
      if (top == "tool_name") out_.tool_name.push_back(std::move(*text));
      else if (top == "session_id") out_.session_id.push_back(std::move(*text));
    } else if (depth_ == 2 && top == "tool_response" && frames_[1].object) {
      on_response_value(kind, text);
    }
    return true;
  }

  // A tool name that is not text, a tool input that is not an object, or a
  // judged member of it that is neither text nor null.
  void note_shape(Kind kind, std::string_view top) {
    if (depth_ == 1 && top == "tool_name" && kind != Kind::String && kind != Kind::Null) out_.unreadable = true;
    if (depth_ == 1 && top == "tool_input" && kind != Kind::Object) out_.unreadable = true;
    if (depth_ == 2 && top == "tool_input" && frames_.size() >= 2 && frames_[1].object && kind != Kind::String &&
        kind != Kind::Null && is_judged_key(key_at(2)))
      out_.unreadable = true;
  }

  void on_input_string(std::string&& text) {
    if (!frames_[1].object) return;  // tool_input must be an object
    if (depth_ == 2) {
      // A key is copied only the first time it is seen.
      const std::string_view key = key_at(2);
      auto it = out_.input.find(key);
      if (it == out_.input.end()) it = out_.input.emplace(std::string(key), std::vector<std::string>()).first;
      it->second.push_back(std::move(text));
    } else if (depth_ == 4 && key_at(2) == "edits" && array_at(3) && key_at(4) == "new_string") {
      out_.edit_new_strings.push_back(std::move(text));
    } else {
      out_.nested_input_strings.push_back(std::move(text));
    }
  }

  void on_response_value(Kind kind, const std::string* text) {
    const std::string_view k = key_at(2);
    if (k == "success" && kind == Kind::False) out_.response_failed = true;
    if (k == "interrupted" && kind == Kind::True) out_.response_failed = true;
    if (k == "error" && kind != Kind::Null && !(kind == Kind::String && text->empty())) out_.response_failed = true;
  }

  HookPayload& out_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
};

}  // namespace

const std::vector<std::string>& HookPayload::values(std::string_view key) const {
  static const std::vector<std::string> kNone;
  const auto it = input.find(key);
  return it == input.end() ? kNone : it->second;
}

namespace {

// Lone surrogates always; numbers too large for a double when `numbers`.
std::optional<std::string> patched_json_text(std::string_view text, bool numbers) {
  Patcher patch(text);
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (!in_string) {
      if (is_number_char(c)) {
        std::size_t end = i;
        while (end < text.size() && is_number_char(text[end])) ++end;
        if (numbers && overflows_double(text.substr(i, end - i))) patch.replace(i, end, "0");
        i = end;
        continue;
      }
      in_string = c == '"';
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      ++i;
      continue;
    }
    if (c != '\\') {
      i = quote_or_backslash(text, i + 1);
      continue;
    }
    const std::optional<std::uint32_t> unit = escape_unit(text, i);
    if (!unit) {  // another escape: step over it whole, so an escaped quote stays escaped
      i += 2;
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<std::uint32_t> next = escape_unit(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        i += 12;
        continue;
      }
      patch.replace(i, i + 6, kReplacementEscape);
    } else if (is_low_surrogate(*unit)) {
      patch.replace(i, i + 6, kReplacementEscape);
    }
    i += 6;
  }
  return patch.finish();
}

}  // namespace

std::optional<std::string> repaired_json_text(std::string_view text) { return patched_json_text(text, true); }

std::optional<std::string> surrogates_repaired(std::string_view text) { return patched_json_text(text, false); }

std::string repair_json_text(std::string_view raw) {
  if (!text::is_valid_utf8(raw)) {
    const std::string valid = text::decode_utf8_lossy(raw);
    return repaired_json_text(valid).value_or(valid);
  }
  return repaired_json_text(raw).value_or(std::string(raw));
}

namespace {

// The string members of the object at `params.arguments` of a request.
class ArgumentsSax {
 public:
  explicit ArgumentsSax(CallArguments& out) : out_(out) {}

  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number() { return true; }
  bool string(std::string& s) {
    if (depth_ == 3 && objects_ == 3 && keys_[0] == "params" && keys_[1] == "arguments")
      out_[keys_[2]].push_back(std::move(s));
    return true;
  }
  bool start_object() { return open(true); }
  bool start_array() { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    if (depth_ >= 1 && depth_ <= 3) keys_[depth_ - 1] = k;
    return true;
  }

 private:
  bool open(bool object) {
    ++depth_;
    // Counts the objects on the way down while every level so far is one.
    if (depth_ <= 3 && objects_ == depth_ - 1 && object) ++objects_;
    return true;
  }
  bool close() {
    if (depth_ <= 3 && objects_ == depth_) --objects_;
    if (depth_ > 0) --depth_;
    return true;
  }

  CallArguments& out_;
  std::array<std::string, 3> keys_;
  std::size_t depth_ = 0;
  std::size_t objects_ = 0;
};

}  // namespace

CallArguments read_call_arguments(std::string_view line) {
  CallArguments arguments;
  std::optional<std::string> valid;
  if (!text::is_valid_utf8(line)) valid = text::decode_utf8_lossy(line);
  const std::string_view utf8 = valid ? std::string_view(*valid) : line;
  const std::optional<std::string> repaired = repaired_json_text(utf8);
  ArgumentsSax sax(arguments);
  // What was read before a fault stays.
  (void)read_json_events(repaired ? std::string_view(*repaired) : utf8, sax);
  return arguments;
}

HookPayload read_hook_payload(std::string_view text) {
  // Copies are made only where the text needs mending: a payload of tens of
  // megabytes is parsed where it lies.
  std::optional<std::string> valid;
  if (!text::is_valid_utf8(text)) valid = text::decode_utf8_lossy(text);
  const std::string_view utf8 = valid ? std::string_view(*valid) : text;
  // What was read before a fault stays, and whatever follows the payload
  // cannot take back what it said. A payload the reader takes whole holds
  // no lone surrogate, and its numbers too large for a double read as
  // numbers like the 0 that mends them: the mended text would tell the
  // same, so only a payload the reader refuses is mended and read again.
  std::optional<std::string> repaired;
  {
    HookPayload payload;
    PayloadSax sax(payload);
    if (read_json_events(utf8, sax)) return payload;
    repaired = repaired_json_text(utf8);
    if (!repaired) {
      sax.fault();
      return payload;
    }
  }
  HookPayload payload;
  PayloadSax sax(payload);
  if (!read_json_events(*repaired, sax)) sax.fault();
  return payload;
}

}  // namespace tolvar::app::commands
