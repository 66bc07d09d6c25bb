#include "runtime/offline.hpp"

#include "core/text.hpp"

namespace tolvar::runtime {

namespace {

constexpr std::size_t kExcerptChars = 120;

// The content's words joined by single spaces (runs of white space collapse).
std::string collapse_white_space(std::string_view content) {
  std::string out;
  std::size_t pos = 0;
  const std::string_view trimmed = text::trim(content);
  bool pending_space = false;
  while (pos < trimmed.size()) {
    const std::size_t start = pos;
    (void)text::next_code_point(trimmed, pos);
    const std::string_view one = trimmed.substr(start, pos - start);
    if (text::trim(one).empty()) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out.push_back(' ');
    pending_space = false;
    out += one;
  }
  return out;
}

}  // namespace

CompletionResponse OfflineRuntime::complete(CompletionRequest, std::stop_token) const {
  return CompletionResponse{"", "offline", "offline", {}};
}

std::string offline_chat_reply(const std::vector<Message>& conversation) {
  const Message* picked = nullptr;
  for (auto it = conversation.rbegin(); it != conversation.rend(); ++it) {
    if (it->role == "user") {
      picked = &*it;
      break;
    }
  }
  if (picked == nullptr && !conversation.empty()) picked = &conversation.back();

  std::string excerpt;
  if (picked != nullptr) {
    const std::string content =
        text::is_valid_utf8(picked->content) ? picked->content : text::decode_utf8_lossy(picked->content);
    excerpt = collapse_white_space(content);
  }
  if (text::char_count(excerpt) > kExcerptChars) excerpt = std::string(text::truncate_chars(excerpt, kExcerptChars)) + "…";

  if (excerpt.empty())
    return "[offline] No base CLI is connected, so I can't think this through yet. Pick a base with /claude, /codex "
           "or /opencode (or run `tolvar` again to re-open the picker), and I'll pick up the conversation with full "
           "context. 離線:尚未连接底座 CLI / 離線:尚未連接底座 CLI。";
  return "[offline] I heard: “" + excerpt +
         "” — but no base CLI is connected, so I can't actually work on it yet. Connect a base with /claude, /codex or "
         "/opencode and ask again; I'll keep this conversation's context. 離線:已收到你的需求,但尚未连接底座 / "
         "已收到你的需求,但尚未連接底座。";
}

}  // namespace tolvar::runtime
