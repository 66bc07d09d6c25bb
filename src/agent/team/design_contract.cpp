/*
 * Assembles the Markdown text that ties a brief to one design system. A choice is made first, as a
 * name plus a Chinese sentence giving the reason, and that name is then turned into a file to
 * quote. Fixed rules and notes are added around the quoted file depending on the phase and on
 * which reference files exist. Requirement matching works on lower-cased text against an ordered
 * table, so both the row order and the spelling of the signals affect the result.
 */
#include "agent/team/design_contract.hpp"

#include <unicode/uchar.h>

#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "agent/quality/slug.hpp"
#include "agent/team/project_text.hpp"
#include "core/text.hpp"
#include "core/paths.hpp"

namespace tolvar::agent::team {

namespace {

namespace fs = std::filesystem;

// Signals must be written in lower case, because the requirement is lower-cased before matching
// and the signals are not. The lists' backing arrays live as long as the table because its rows
// are initialised in place; a row filled from a local list would dangle.
struct ProductTypeRow {
  std::string_view name;
  std::string_view label;
  std::initializer_list<std::string_view> signals;
};

// Tried in order; within a row the first signal word that matches decides.
// Luxury comes first so a "luxury store for members" is not taken for a
// community product.
const ProductTypeRow kProductTypeSignals[] = {
    {"premium-luxury",
     "高端/奢侈/财富/汽车",
     {"奢侈", "luxury", "高端", "premium", "私行", "私人银行", "财富", "wealth", "腕表", "watch", "珠宝", "jewelry",
      "汽车", "automotive", "豪车", "会员", "membership", "精品", "high-end", "高定", "旗舰"}},
    {"brutalist-bold",
     "创意/作品集/文化/时尚",
     {"作品集", "portfolio", "机构", "agency", "工作室", "studio", "时尚", "fashion", "音乐", "music", "艺术", "art",
      "文化", "culture", "创意", "creative", "宣言", "manifesto", "展览", "策展"}},
    {"glass-aurora",
     "AI/生成式/web3",
     {"大模型", "llm", "gpt", "生成式", "aigc", "agent", "copilot", "chatbot", "聊天机器人", "对话式", "web3", "crypto",
      "区块链", "blockchain", "未来感", "科技感", "neural"}},
    {"editorial-clean",
     "内容/出版/媒体",
     {"博客", "blog", "内容", "content", "文章", "article", "新闻", "news", "杂志", "magazine", "出版", "publish",
      "写作", "writing", "文档站", "知识库", "媒体", "media", "专栏", "newsletter", "教程", "wiki", "docs site"}},
    {"tech-utility",
     "开发者/数据后台/运维",
     {"开发者", "developer", "dev tool", "开发工具", "监控", "monitor", "数据平台", "data platform", "analytics",
      "数据分析", "admin", "后台", "管理系统", "dashboard", "仪表盘", "infra", "基础设施", "终端", "terminal", "日志",
      "log", "运维", "devops", "api 平台", "数据库", "database", "ci/cd", "可观测"}},
    {"soft-warm",
     "消费/教育/生活/社区",
     {"教育", "education", "学习", "learn", "课程", "儿童", "kids", "健康", "wellness", "健身", "fitness", "社交",
      "social", "社区", "community", "生活", "lifestyle", "记账", "旅行", "travel", "美食", "food", "宠物", "冥想",
      "亲子", "母婴", "情感", "约会", "dating"}},
    {"bold-geometric",
     "营销/品牌/金融",
     {"落地页", "landing", "营销", "marketing", "品牌", "brand", "金融", "fintech", "支付", "payment", "钱包", "发布",
      "launch", "官网", "活动", "发布会", "保险", "证券", "投资", "游戏", "gaming"}},
    {"modern-minimal",
     "SaaS/工具/AI/效率",
     {"saas", "b2b", "软件", "software", "productivity", "效率", "工具", "tool", "ai", "人工智能", "智能", "平台",
      "platform", "订阅", "subscription", "协作", "collaboration", "crm", "项目管理", "automation", "工作流", "助手",
      "assistant"}},
};

// Same name as the last table row but a different label, so the reason text shows that no signal
// matched.
constexpr std::string_view kFallbackName = "modern-minimal";
constexpr std::string_view kFallbackLabel = "通用产品";

bool is_ascii(std::string_view text) noexcept {
  // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
  // cast.
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Han characters are letters to ICU, which is what makes a neighbouring Chinese character block an
// ASCII word.
bool is_letter_or_digit(char32_t c) noexcept { return u_isalnum(static_cast<UChar32>(c)) != 0; }

// The character that ends right before byte `end` of valid UTF-8 text.
char32_t char_before(std::string_view text, std::size_t end) noexcept {
  // `end` must be above 0, or the subtraction wraps. The loop steps back over continuation bytes
  // (10xxxxxx): for "é", stored as C3 A9, it moves from A9 to C3 and decodes from there.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return text::next_code_point(text, start);
}

// An ASCII word counts only where no letter or digit touches it, so "art"
// stays out of "startup" and "ai" out of "做一个ai助手".
bool contains_word(std::string_view haystack, std::string_view word) noexcept {
  // A rejected hit does not end the search. In "startup art" the hit at 2 fails because a "t"
  // precedes it, and the one at 8 succeeds. Plurals need an entry of their own, since the "s" in
  // "agents" blocks "agent".
  for (std::size_t at = haystack.find(word); at != std::string_view::npos; at = haystack.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    // The test for 0 must come first, as char_before needs a character to step back to.
    const bool open_before = at == 0 || !is_letter_or_digit(char_before(haystack, at));
    // next_code_point advances its argument, so it gets a separate cursor.
    std::size_t next = end;
    const bool open_after = end >= haystack.size() || !is_letter_or_digit(text::next_code_point(haystack, next));
    if (open_before && open_after) return true;
  }
  return false;
}

bool signal_matches(std::string_view lowered, std::string_view signal) noexcept {
  // One non-ASCII character makes the whole signal a plain substring, because Chinese puts no
  // spaces between words. That covers mixed signals too: "api 平台" is also found inside "myapi 平台".
  if (is_ascii(signal)) return contains_word(lowered, signal);
  return lowered.find(signal) != std::string_view::npos;
}

// A user-chosen name is joined to a folder only when it is one plain file-name
// component, so `/design ../../x` cannot read outside `knowledge/`.
std::optional<std::string> read_named(const fs::path& folder, std::string_view name) {
  // A refused name and an unreadable file both give nullopt, and the caller leaves out the block
  // in either case.
  if (!paths::is_plain_component(name)) return std::nullopt;
  return read_project_text(folder / (std::string(name) + ".md"));
}

// The error_code overload reports a failed lookup as false instead of throwing.
bool file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

struct Choice {
  std::string name;
  std::string reason;
};

// Tries the sources from most to least explicit. A user's name is taken as it stands, without a
// check against the known archetypes; if its file cannot be read, the later sources are not tried.
Choice choose_design_system(const state::RunContext& context) {
  if (!context.design_system.empty())
    return {context.design_system, "用户通过 `/design " + context.design_system + "` 选定"};
  const fs::path uiux = context.project_root / "output" / (quality::resolve_slug(context) + "-uiux.md");
  if (const std::optional<std::string> document = read_project_text(uiux)) {
    // The view refers to the static archetype list, not to the document, but Choice owns its
    // strings because the user's name comes from the context.
    if (const std::optional<std::string_view> declared = detect_declared_archetype(*document))
      return {std::string(*declared), "沿用 UIUX 文档已声明的视觉方向 `" + std::string(*declared) + "`"};
  }
  const DesignRecommendation recommended = recommend_design_system(context.requirement);
  return {std::string(recommended.name), "**默认自动选定**(产品类型: " + std::string(recommended.label) + ") → `" +
                                             std::string(recommended.name) +
                                             "`。无需用户手动 /design —— Tolvar 的设计系统默认就生效"};
}

// Opens with the full stop that ends the reason sentence, so the reasons must not end in
// punctuation of their own.
constexpr std::string_view kContractRules =
    "。\n"
    "\n"
    "这是你的**强制设计契约**(默认生效,非可选):\n"
    "- 逐字使用下面的 `:root` 设计 token、字体族、间距刻度、组件样式;不要另起一套颜色/字号。\n"
    "- 在 UIUX 文档里用 `## Visual direction` 声明此方向并说明为何契合本产品。\n"
    "- 只有有充分理由才可改档,改了也必须**仍是一套完整 token 契约**,绝不退回 generic(无 token、系统默认字体、"
    "紫渐变、emoji 图标)。\n"
    "\n";

constexpr std::string_view kCondensedSlopNote =
    "> 设计原则(精简)：先 commit 一个方向(Motif)+真实参照，反 generic —— distinctive 字体(非 Inter/Roboto "
    "当主字)、OKLCH、主色+sharp accent、contextual 阴影、atmospheric 背景、motion 自证存在。在 UIUX 文档里把这些落成"
    "具体 token 与规则；完整反 AI-slop 硬规格(letter-spacing/缓动/字号等)见 "
    "`knowledge/design-systems/anti-ai-slop.md`，实现阶段严格执行。";

constexpr std::string_view kProductMapNote =
    "> 起步调色板与字体对：先查 `knowledge/design-systems/product-type-design-map.md` 取最接近本产品类型的一行"
    "(已做 WCAG 调整的 Primary/Accent/Background + 字体对)，再据所选档位细化。";

constexpr std::string_view kFamiliesNote =
    "> 若上面的默认档位不完全契合，可查 `knowledge/design-systems/aesthetic-families.md` 从全光谱家族里**具名 "
    "commit 一个**(neumorphism/cyberpunk/bento/spatial…)，绝不回退 generic。";

}  // namespace

std::optional<std::string_view> detect_declared_archetype(std::string_view uiux) {
  // The archetype names and the heading text below are lower case, so the whole document is folded
  // once.
  const std::string lowered = text::to_lower(uiux);
  std::string section;
  bool inside = false;
  bool found = false;
  text::for_each_line(lowered, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (inside) {
      // A line starting with "#" closes the section, deeper headings included, so names placed
      // under a "###" do not count.
      if (trimmed.starts_with('#')) inside = false;
      else section.append(line).push_back('\n');
      return;
    }
    // `found` stays set after the section closes, so only the first matching heading is read and a
    // second one cannot add names.
    if (!found && trimmed.starts_with('#') && trimmed.find("visual direction") != std::string_view::npos)
      inside = found = true;
  });
  if (!found) return std::nullopt;
  std::optional<std::string_view> declared;
  for (const std::string_view name : kDesignArchetypes) {
    // Each archetype is looked up once, so repeating one name is no conflict, while "soft-warm,
    // not tech-utility" names two and yields nothing.
    if (section.find(name) == std::string::npos) continue;
    // A section that compares directions binds none of them.
    if (declared) return std::nullopt;
    declared = name;
  }
  return declared;
}

DesignRecommendation recommend_design_system(std::string_view requirement) {
  const std::string lowered = text::to_lower(requirement);
  // The table order decides, not the position in the text: "ai dashboard" gives tech-utility,
  // because the row with "dashboard" is tried before the row with "ai".
  for (const ProductTypeRow& row : kProductTypeSignals)
    for (const std::string_view signal : row.signals)
      if (signal_matches(lowered, signal)) return {row.name, row.label};
  return {kFallbackName, kFallbackLabel};
}

std::string render_design_contract(const state::RunContext& context, state::Phase phase) {
  const fs::path knowledge = context.project_root / "knowledge";
  const fs::path systems = knowledge / "design-systems";
  std::string out;

  const Choice choice = choose_design_system(context);
  // Without the system's file the rules and notes are dropped as well, since they speak of tokens
  // that would not be there.
  if (const std::optional<std::string> system = read_named(systems, choice.name)) {
    out += "\n\n## 设计系统(绑定契约 · BINDING DESIGN CONTRACT)\n\n";
    out += choice.reason;
    out += kContractRules;
    out += *system;
    // The frontend phase gets the full rules; any other phase gets a short note pointing to the
    // file, and only if that file exists.
    if (phase == state::Phase::Frontend) {
      if (const std::optional<std::string> rules = read_project_text(systems / "anti-ai-slop.md"))
        out += "\n\n" + *rules;
    } else if (file_exists(systems / "anti-ai-slop.md")) {
      out += "\n\n";
      out += kCondensedSlopNote;
      out += '\n';
    }
    if (file_exists(systems / "product-type-design-map.md")) {
      out += "\n\n";
      out += kProductMapNote;
      out += '\n';
    }
    // After the product map note this line continues the same Markdown block quote, as no blank
    // line is put between them.
    if (file_exists(systems / "aesthetic-families.md")) {
      out += kFamiliesNote;
      out += '\n';
    }
  }

  // Stands outside the design-system block, so a seed template is still rendered when no system
  // file could be read.
  if (!context.seed_template.empty()) {
    if (const std::optional<std::string> seed = read_named(knowledge / "seed-templates", context.seed_template)) {
      out += "\n\n## Active seed template\n\n";
      out += "The user selected this template via `/template " + context.seed_template +
             "`. Follow its page structure and quality gates.";
      out += "\n\n";
      out += *seed;
    }
  }
  return out;
}

}  // namespace tolvar::agent::team
