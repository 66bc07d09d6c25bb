/*
 * Scans a requirement text for signs that the app will call a language model and for a vendor's
 * name, then turns the two answers into a prompt block. Both scans lower the text first and match
 * either by substring or by whole ASCII word, using the pieces that the text is cut into. The
 * tables are compared with lowered text, so their entries must be lower case.
 * runtime_model_directive writes the block if either scan hits, and the vendor decides its last
 * bullet.
 */
#include "agent/state/runtime_model.hpp"

#include <array>
#include <vector>

#include "agent/state/words.hpp"
#include "core/text.hpp"

namespace tolvar::agent::state {

namespace {

// Matched as substrings, because Chinese puts no spaces between words to cut at. Spaces count in
// the comparison, which is why "ai写作" and "ai 写作" are separate entries.
constexpr std::array<std::string_view, 40> kSignalPhrases{
    "大模型",     "大语言模型",   "语言模型",   "聊天机器人", "对话机器人",    "智能问答",       "智能客服",
    "知识库问答", "问答系统",     "智能助手",   "ai助手",     "ai 助手",       "写作助手",       "智能体",
    "检索增强",   "生成式",       "提示词",     "文本生成",   "智能摘要",      "对话系统",       "智能对话",
    "ai应用",     "ai 应用",      "ai写作",     "ai 写作",    "ai生成",        "ai 生成",        "大模型应用",
    "language model", "generative ai", "gen ai", "ai assistant", "ai chatbot", "ai chat",     "ai-powered",
    "ai powered", "retrieval augmented", "retrieval-augmented", "chat completion", "function calling"};

// Short enough to occur inside ordinary words, so they are compared with whole pieces: as
// substrings, "rag" would hit "storage" and "llm" would hit "enrollment".
constexpr std::array<std::string_view, 5> kSignalWords{"llm", "gpt", "chatgpt", "rag", "copilot"};

struct Vendor {
  std::vector<std::string_view> keywords;
  std::string_view label;
};

// Row order decides when several vendors are named: "qwen or gemini" yields the Qwen row because
// it comes first. The table is built on the first call and shared afterwards.
const std::array<Vendor, 11>& vendors() {
  static const std::array<Vendor, 11> table{{
      {{"qwen", "千问", "通义", "dashscope", "灵积"}, "Qwen / 通义千问 (DashScope, OpenAI-compatible API)"},
      {{"openai", "gpt", "chatgpt"}, "OpenAI (GPT, OpenAI-compatible API)"},
      {{"deepseek", "深度求索"}, "DeepSeek (OpenAI-compatible API)"},
      {{"智谱", "glm", "chatglm", "zhipu"}, "Zhipu GLM / 智谱 (OpenAI-compatible API)"},
      {{"kimi", "moonshot", "月之暗面"}, "Moonshot Kimi / 月之暗面 (OpenAI-compatible API)"},
      {{"文心", "ernie", "wenxin", "千帆", "qianfan"}, "Baidu ERNIE / 文心一言"},
      {{"豆包", "doubao"}, "Doubao / 豆包"},
      {{"混元", "hunyuan"}, "Tencent Hunyuan / 混元"},
      {{"gemini"}, "Google Gemini"},
      {{"claude", "anthropic"}, "Anthropic Claude"},
      {{"ollama", "llama", "本地模型", "本地大模型", "私有化部署"},
       "a local / self-hosted model (Ollama / Llama, OpenAI-compatible API)"},
  }};
  return table;
}

// The lowered text cut at every character that is not an ASCII letter or
// digit (each such character separates, so two in a row leave an empty piece).
std::vector<std::string_view> pieces(std::string_view lowered) {
  // The pieces are views into the argument, so that string must outlive them. "gpt-4 app" gives
  // "gpt", "4", "app"; "用gpt做" gives an empty piece, "gpt" and another empty piece.
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (pos < lowered.size()) {
    std::size_t next = pos;
    const char32_t c = text::next_code_point(lowered, next);
    if (is_ascii_alnum(c)) {
      pos = next;
      continue;
    }
    out.push_back(lowered.substr(start, pos - start));
    pos = next;
    start = pos;
  }
  // The tail is added even when empty, so the result has at least one piece, also for an empty
  // text.
  out.push_back(lowered.substr(start));
  return out;
}

bool has_word(const std::vector<std::string_view>& words, std::string_view word) {
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}

// In UTF-8, bytes from 0x80 up occur only in non-ASCII characters. The cast matters where char is
// signed, since such bytes would then be negative and pass the test.
bool is_ascii(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Invalid UTF-8 is repaired before lowering, so the code point walk in pieces works on decodable
// text.
std::string lowered(std::string_view requirement) {
  return text::to_lower(text::is_valid_utf8(requirement) ? std::string(requirement)
                                                         : text::decode_utf8_lossy(requirement));
}

}  // namespace

bool app_calls_llm_at_runtime(std::string_view requirement) {
  const std::string l = lowered(requirement);
  for (std::string_view phrase : kSignalPhrases)
    if (l.find(phrase) != std::string::npos) return true;
  const std::vector<std::string_view> words = pieces(l);
  // The two pieces must be neighbours: "ai app", "ai-app" and "ai applications" hit, while "ai,
  // app" does not, because the comma and the space leave an empty piece between them.
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == "ai" && words[i + 1].size() >= 3 && words[i + 1].starts_with("app")) return true;
  for (std::string_view w : kSignalWords)
    if (has_word(words, w)) return true;
  // "agent" and "prompt" are too common to count alone: a "travel agent portal" is no signal, but
  // with "ai" as a word anywhere in the text it becomes one.
  return has_word(words, "ai") && (has_word(words, "agent") || has_word(words, "prompt"));
}

std::optional<std::string> stated_runtime_model(std::string_view requirement) {
  const std::string l = lowered(requirement);
  const std::vector<std::string_view> words = pieces(l);
  for (const Vendor& vendor : vendors()) {
    for (std::string_view keyword : vendor.keywords) {
      // ASCII keywords need a whole piece, so "gpt-4" finds "gpt"; the others are searched as
      // substrings, so "通义" is found in the middle of a sentence.
      const bool hit = is_ascii(keyword) ? has_word(words, keyword) : l.find(keyword) != std::string::npos;
      if (hit) return std::string(vendor.label);
    }
  }
  return std::nullopt;
}

std::string runtime_model_directive(std::string_view requirement) {
  const auto vendor = stated_runtime_model(requirement);
  // A named vendor is enough on its own: "use gemini" contains none of the signal phrases or
  // words, yet it must still produce the block.
  if (!app_calls_llm_at_runtime(requirement) && !vendor) return {};
  const std::string last =
      vendor ? "The user NAMED a runtime model — **" + *vendor +
                   "**: default the app's config to THAT provider (its model id + base URL + the matching API-key "
                   "env var). Honor the user's choice; do not substitute a different vendor."
             : std::string(
                   "The user did NOT name a runtime model: do NOT default to the dev base's vendor. Generate a "
                   "clearly-labelled, swappable provider layer whose model id + base URL + API-key var come from "
                   "configuration (a documented `.env` / config entry), and state in the delivered output that the "
                   "runtime model is configurable and how to switch it.");
  // Starting from a std::string is what makes the + chain concatenate. The chosen bullet closes
  // the block without a trailing newline.
  return std::string("## App runtime model — USER-CONFIGURABLE, not the dev base\n") +
         "This build's app calls an LLM at RUNTIME. That runtime model is the USER'S choice and is a SEPARATE "
         "concern from the base CLI this dev tool itself runs on. NEVER silently hardcode the dev base's provider "
         "(Anthropic / Claude — `ANTHROPIC_API_KEY` + the Claude API) as the app's runtime engine.\n"
         "- Put the LLM call behind a thin provider-abstraction layer: read the model id, base URL, and API-key "
         "env-var NAME from configuration (env vars / a config file) so the model can be swapped WITHOUT editing "
         "code.\n"
         "- Prefer an OpenAI-compatible client (one `base_url` + `api_key` + `model` triple); the same client covers "
         "OpenAI, DashScope/Qwen, DeepSeek, Zhipu, Moonshot, and a local Ollama endpoint — so switching provider is a "
         "config change, not a rewrite.\n"
         "- " +
         last;
}

}  // namespace tolvar::agent::state
