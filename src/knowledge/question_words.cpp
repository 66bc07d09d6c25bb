#include "knowledge/question_words.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace tolvar::knowledge {
namespace {

// Longest first where one holds another, so 怎么办 goes whole before 怎么.
constexpr std::array<std::string_view, 96> kQuestionWords{
    "怎么回事", "越来越", "一直", "总是", "老是", "经常", "已经", "马上", "突然", "之后", "以后", "以前", "特别",
    "非常", "比较", "一些", "一堆", "各种", "很多", "有必要", "怎么办", "怎么样", "怎么", "怎样", "咋办", "如何", "为什么", "为啥", "什么", "啥", "哪些", "哪个",
    "哪种", "哪里", "哪儿", "多少", "是不是", "要不要", "能不能", "会不会", "可不可以", "有没有", "用不用",
    "该不该", "需不需要", "应不应该", "好不好", "行不行", "对不对", "应该", "应当", "是否", "还是", "还要",
    "还有", "还能", "还会", "还得", "到底", "究竟", "一下", "其中", "我们", "你们", "他们", "咱们", "我的",
    "可以", "需要", "能否", "进行", "通过", "以及", "或者", "这个", "那个", "这些", "那些", "这种", "那种",
    "做一个", "做个", "一个", "一种", "为了", "除了", "吗", "呢", "吧", "啊", "呀", "嘛", "了", "还", "我",
    "该"};

// Content words that hold a question word or particle; they are never cut.
constexpr std::array<std::string_view, 9> kKeptWords{"了解", "了结", "还原", "还款", "归还",
                                                   "偿还", "退还", "交还", "自我"};

// Structural particles, aspect markers, sentence-final particles, the
// markers of object and passive, and the adverbs of degree and scope: none
// names anything a document could be about.
constexpr std::u32string_view kLightCharacters = U"的地得了着过吗呢吧啊么把被就都也又才很太更最却只刚";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool is_light_character(char32_t c) noexcept { return kLightCharacters.find(c) != std::u32string_view::npos; }

std::string without_question_words(std::string_view query) {
  // Which bytes belong to a kept word: those are copied through untouched.
  std::vector<bool> kept(query.size(), false);
  for (const std::string_view word : kKeptWords) {
    for (std::size_t at = query.find(word); at != std::string_view::npos; at = query.find(word, at + 1))
      std::fill(kept.begin() + static_cast<std::ptrdiff_t>(at),
                kept.begin() + static_cast<std::ptrdiff_t>(at + word.size()), true);
  }
  std::string out;
  out.reserve(query.size());
  std::size_t pos = 0;
  while (pos < query.size()) {
    const auto byte = static_cast<unsigned char>(query[pos]);
    if (byte >= 0x80 && !kept[pos]) {
      const std::string_view rest = query.substr(pos);
      const auto match = std::find_if(kQuestionWords.begin(), kQuestionWords.end(), [&](std::string_view word) {
        if (!rest.starts_with(word)) return false;
        return std::none_of(kept.begin() + static_cast<std::ptrdiff_t>(pos),
                            kept.begin() + static_cast<std::ptrdiff_t>(pos + word.size()), [](bool k) { return k; });
      });
      if (match != kQuestionWords.end()) {
        out.push_back(' ');
        pos += match->size();
        continue;
      }
    }
    // One character as it is: its lead byte and its continuation bytes.
    out.push_back(query[pos++]);
    while (pos < query.size() && is_continuation(static_cast<unsigned char>(query[pos]))) out.push_back(query[pos++]);
  }
  return out;
}

}  // namespace tolvar::knowledge
