/*
 * Shortens over-long text in place and appends a marker, so the result may exceed the limit by the
 * marker's 15 bytes.
 */
#include "agent/learning/output_cap.hpp"

#include <string_view>

namespace tolvar::agent::learning {

namespace {

constexpr std::string_view kTruncatedMarker = "\n...[truncated]";
constexpr int kMaxStepsBack = 3;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

}  // namespace

void cap_output_bytes(std::string& text) {
  if (text.size() <= kMaxCapturedOutputBytes) return;
  std::size_t cut = kMaxCapturedOutputBytes;
  // If bytes 8191 and 8192 are continuation bytes, cut steps from 8192 to 8190.
  for (int step = 0; step < kMaxStepsBack && cut > 0 && is_continuation_byte(text[cut]); ++step) --cut;
  text.resize(cut);
  text += kTruncatedMarker;
}

}  // namespace tolvar::agent::learning
