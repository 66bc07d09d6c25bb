/*
 * Answers without a base: a completion comes back empty at once, and a chat turn gets a translated
 * reply built around an excerpt of the conversation.
 */
#include "runtime/offline.hpp"

#include "core/text.hpp"
#include "runtime/words.hpp"
#include "i18n/catalog.hpp"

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
  // With no user message the last message is quoted, whatever its role; an empty conversation
  // leaves no pick and so an empty excerpt.
  if (picked == nullptr && !conversation.empty()) picked = &conversation.back();

  std::string excerpt;
  if (picked != nullptr) excerpt = join_words(picked->content);
  // A count of 121 is cut to 120 plus the ellipsis; exactly 120 stays whole.
  if (text::char_count(excerpt) > kExcerptChars) excerpt = std::string(text::truncate_chars(excerpt, kExcerptChars)) + "…";

  // One language, the user's: the reply reads as the interface around it.
  if (excerpt.empty()) return std::string(i18n::t("chat.offline_no_excerpt"));
  return i18n::t_args("chat.offline_heard", {excerpt});
}

}  // namespace tolvar::runtime
