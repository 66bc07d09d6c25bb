#include "tui/input/reader.hpp"

#include <string>
#include <utility>

#include "core/env.hpp"
#include "core/overload.hpp"
#include "core/text.hpp"

namespace tolvar::tui::input {

namespace {

constexpr std::chrono::milliseconds kDefaultPasteFlush{500};

// ESC [ ? 2026 ; <value> $ y, the answer to the synchronized-output query:
// nothing between means not supported, digits give their value (1 or 2 is
// supported), anything else is not such an answer.
std::optional<SyncOutputAnswer> sync_output_report(std::string_view raw) {
  constexpr std::string_view kHead = "\x1b[?2026;";
  constexpr std::string_view kTail = "$y";
  if (raw.size() < kHead.size() + kTail.size() || !raw.starts_with(kHead) || !raw.ends_with(kTail)) return std::nullopt;
  const std::string_view value = raw.substr(kHead.size(), raw.size() - kHead.size() - kTail.size());
  if (value.empty()) return SyncOutputAnswer::NotSupported;
  bool one_or_two = false;
  std::size_t significant = 0;  // digits after leading zeros
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    if (significant > 0 || c != '0') ++significant;
    if (significant == 1 && c != '0') one_or_two = c == '1' || c == '2';
  }
  return significant == 1 && one_or_two ? SyncOutputAnswer::Supported : SyncOutputAnswer::NotSupported;
}

}  // namespace

std::chrono::milliseconds paste_flush_timeout_from_env() {
  const auto value = env::get("TOLVAR_PASTE_FLUSH_MS");
  if (!value) return kDefaultPasteFlush;
  const auto ms = env::parse_u64(text::trim_ascii(*value));
  // Zero would close every paste at the first pause between two reads and
  // type the rest of it as keys.
  if (!ms || *ms == 0) return kDefaultPasteFlush;
  // A day is as good as never for a quiet time-out, and cannot overflow.
  constexpr std::uint64_t kLongest = 24ULL * 3600 * 1000;
  return std::chrono::milliseconds(static_cast<std::int64_t>(*ms < kLongest ? *ms : kLongest));
}

InputReader::InputReader(FlushTimeouts timeouts, bool x10_mouse_lookahead) : timeouts_(timeouts) {
  tokenizer_.x10_mouse_lookahead = x10_mouse_lookahead;
}

void InputReader::feed_bytes(std::string_view chunk, bool more_input_ready, time_point now,
                             std::vector<TerminalEvent>& out) {
  tokens_.clear();
  tokenize_input(tokenizer_, chunk, false, tokens_);
  decode_and_queue(tokens_, out);
  // Decided anew after every chunk, so the deadline measures quiet time
  // after the last one. A cut-off UTF-8 character alone waits for ever.
  const bool wants_flush = tokenizer_.state != ScanState::Ground || decoder_.in_paste;
  if (wants_flush && !more_input_ready) deadline_ = now + (decoder_.in_paste ? timeouts_.paste : timeouts_.esc);
  else deadline_.reset();
}

void InputReader::flush_pending(std::vector<TerminalEvent>& out) {
  deadline_.reset();
  tokens_.clear();
  tokenize_input(tokenizer_, {}, true, tokens_);
  decode_and_queue(tokens_, out);
  if (auto paste = close_open_paste(decoder_)) out.emplace_back(std::move(*paste));
}

std::optional<SyncOutputAnswer> InputReader::take_sync_output_answer() noexcept {
  return std::exchange(sync_output_answer_, std::nullopt);
}

void InputReader::decode_and_queue(const std::vector<InputToken>& tokens, std::vector<TerminalEvent>& out) {
  for (const InputToken& token : tokens) {
    decoded_.clear();
    decode_input_token(decoder_, token, decoded_);
    for (DecodedInput& input : decoded_) queue_event(std::move(input), out);
  }
}

void InputReader::queue_event(DecodedInput input, std::vector<TerminalEvent>& out) {
  std::visit(Overload{
                 [&](KeyPress key) { out.emplace_back(normalize_key(key)); },
                 [&](MousePress press) { out.emplace_back(press); },
                 [&](Paste& paste) { out.emplace_back(std::move(paste)); },
                 [&](FocusGained focus) { out.emplace_back(focus); },
                 [&](FocusLost focus) { out.emplace_back(focus); },
                 // Terminal reports never reach the loop; the one answer the
                 // loop asks for is kept for it to take.
                 [&](const RawSequence& raw) {
                   if (const auto answer = sync_output_report(raw.bytes)) sync_output_answer_ = answer;
                 },
             },
             input);
}

}  // namespace tolvar::tui::input
