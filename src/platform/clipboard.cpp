#include "platform/clipboard.hpp"

#include "core/base64.hpp"

namespace tolvar::platform {

namespace {
constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
}  // namespace

std::string build_clipboard_sequence(std::string_view text, bool in_tmux) {
  // "c" selects the clipboard; the text travels as the Base64 of its UTF-8.
  std::string sequence = std::string(1, kEsc) + "]52;c;" + base64_encode(text) + kBel;
  if (!in_tmux) return sequence;
  // tmux passes a sequence through when wrapped and with every ESC doubled.
  std::string wrapped = std::string(1, kEsc) + "Ptmux;";
  for (const char c : sequence) {
    if (c == kEsc) wrapped += kEsc;
    wrapped += c;
  }
  wrapped += kEsc;
  wrapped += '\\';
  return wrapped;
}

}  // namespace tolvar::platform
