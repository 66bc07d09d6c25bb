#include "runtime/offline.hpp"

#include "core/text.hpp"
#include "runtime/words.hpp"

namespace tolvar::runtime {

namespace {

constexpr std::size_t kExcerptChars = 120;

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
  if (picked != nullptr) excerpt = join_words(picked->content);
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
