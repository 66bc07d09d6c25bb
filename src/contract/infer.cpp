/*
 * Turns free requirement text, Chinese or English, into proposed REST endpoints by table lookup.
 * The text is first matched against a phrase table, then a keyword table, then a list of English
 * words, and the resource names found are gathered without repeats and cut to the first five. Each
 * name is then looked up in the field catalog, whose fields become the body hint, and is crossed
 * with the five operations to give its endpoints. Names tie the steps together: a resource is
 * known by its exact plural spelling, so a name in the first tables gets its own fields only when
 * the catalog spells it the same way. All tables are constant, and the only state is local to a
 * call.
 */
#include "contract/infer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include <fmt/format.h>

#include "contract/text_search.hpp"
#include "core/text.hpp"

namespace tolvar::contract {

namespace {

// A domain phrase and the resources it implies, in order (unused slots empty).
struct DomainPhrase {
  std::string_view phrase;
  // A phrase can imply at most four resources; a shorter list leaves the last slots as empty
  // views, which the scan skips.
  std::array<std::string_view, 4> resources;
};

// Table order matters, because resources are listed in the order they are first met and only five
// survive. Every matching row counts, not just the longest phrase: "报表平台" also contains "报表", so
// that earlier row puts in reports and metrics first, and the later row then adds only charts and
// dashboards.
constexpr DomainPhrase kDomainPhrases[] = {
    {"项目管理", {"projects", "tasks", "teams", "members"}},
    {"协作", {"projects", "tasks", "comments"}},
    {"工时", {"tasks", "timesheets", "reports"}},
    {"看板", {"boards", "tasks", "members"}},
    {"电商", {"products", "orders", "carts", "categories"}},
    {"商城", {"products", "orders", "carts", "categories"}},
    {"购物", {"products", "carts", "orders"}},
    {"教育", {"courses", "lessons", "enrollments", "students"}},
    {"在线课程", {"courses", "lessons", "enrollments"}},
    {"教学", {"courses", "assignments", "grades"}},
    {"医院", {"appointments", "doctors", "patients", "departments"}},
    {"挂号", {"appointments", "doctors", "departments"}},
    {"诊所", {"appointments", "patients", "records"}},
    {"即时通讯", {"messages", "contacts", "channels"}},
    {"聊天", {"messages", "contacts", "channels"}},
    {"社交", {"feeds", "messages", "follows"}},
    {"财务", {"invoices", "payments", "transactions", "reports"}},
    {"计费", {"bills", "payments", "subscriptions"}},
    {"订阅", {"subscriptions", "payments", "plans"}},
    {"人力资源", {"employees", "departments", "attendances", "payroll"}},
    {"考勤", {"attendances", "employees", "leaves"}},
    {"招聘", {"jobs", "applications", "candidates"}},
    {"房地产", {"properties", "listings", "leases"}},
    {"房产", {"properties", "listings", "leases"}},
    {"租房", {"properties", "leases", "payments"}},
    {"数据分析", {"reports", "metrics", "dashboards"}},
    {"报表", {"reports", "metrics"}},
    {"监控", {"metrics", "alerts", "incidents"}},
    {"客服", {"tickets", "messages", "faqs"}},
    {"工单", {"tickets", "issues", "assignees"}},
    {"知识库", {"articles", "categories", "spaces", "tags"}},
    {"wiki", {"articles", "categories", "spaces", "tags"}},
    {"文档管理", {"documents", "categories", "versions", "tags"}},
    {"内容管理", {"articles", "categories", "tags", "comments"}},
    {"审批流", {"approvals", "workflows", "applications", "signatures"}},
    {"工作流", {"workflows", "tasks", "approvals"}},
    {"数据可视化", {"dashboards", "charts", "reports", "metrics"}},
    {"报表平台", {"reports", "charts", "dashboards", "metrics"}},
    {"后台管理", {"settings", "users", "roles", "logs"}},
    {"权限管理", {"roles", "permissions", "users"}},
    {"备份恢复", {"backups", "restores", "snapshots"}},
    {"日志管理", {"logs", "alerts", "metrics"}},
    {"社区", {"posts", "comments", "users", "tags"}},
    {"论坛", {"posts", "comments", "users", "categories"}},
    {"问答", {"questions", "answers", "users", "tags"}},
    {"音乐", {"songs", "albums", "artists", "playlists"}},
    {"流媒体", {"songs", "playlists", "artists", "albums"}},
    {"播客", {"podcasts", "episodes", "hosts"}},
    {"会议系统", {"meetings", "rooms", "participants"}},
    {"排班系统", {"schedules", "shifts", "employees"}},
    {"机器学习平台", {"models", "datasets", "experiments", "trainings"}},
};

// One phrase that stands for one resource, used after the broader domain phrases.
struct Keyword {
  std::string_view keyword;
  std::string_view resource;
};

// Several keywords may lead to one resource, and a short keyword also matches inside a longer one.
// "购物车" contains "购物", but both give carts, so the repeat is dropped. "数据集" contains "数据", so it
// gives analytics and then datasets, in table order. A new row near the top can push later
// resources past the limit of five.
constexpr Keyword kKeywords[] = {
    {"用户", "users"}, {"账号", "accounts"}, {"角色", "roles"}, {"权限", "permissions"},
    {"个人资料", "profiles"}, {"资料", "profiles"}, {"商品", "products"}, {"产品", "products"},
    {"货物", "products"}, {"订单", "orders"}, {"购物车", "carts"}, {"购物", "carts"},
    {"库存", "inventory"}, {"优惠券", "coupons"}, {"折扣", "discounts"}, {"评价", "reviews"},
    {"评分", "ratings"}, {"退款", "refunds"}, {"物流", "shipments"}, {"发货", "shipments"},
    {"运费", "shipments"}, {"文章", "articles"}, {"帖子", "posts"}, {"评论", "comments"},
    {"回复", "comments"}, {"弹幕", "comments"}, {"分类", "categories"}, {"标签", "tags"},
    {"专栏", "columns"}, {"专题", "topics"}, {"话题", "topics"}, {"搜索", "search"},
    {"项目", "projects"}, {"任务", "tasks"}, {"待办", "tasks"}, {"工时", "timesheets"},
    {"里程碑", "milestones"}, {"看板", "boards"}, {"团队", "teams"}, {"成员", "members"},
    {"协作", "collaborations"}, {"课程", "courses"}, {"课节", "lessons"}, {"课时", "lessons"},
    {"章节", "chapters"}, {"报名", "enrollments"}, {"选课", "enrollments"}, {"作业", "assignments"},
    {"考试", "exams"}, {"成绩", "grades"}, {"老师", "instructors"}, {"教师", "instructors"},
    {"学生", "students"}, {"班级", "classes"}, {"学院", "departments"}, {"预约", "appointments"},
    {"挂号", "appointments"}, {"预订", "reservations"}, {"医生", "doctors"}, {"患者", "patients"},
    {"病历", "records"}, {"处方", "prescriptions"}, {"科室", "departments"}, {"药品", "medications"},
    {"消息", "messages"}, {"私信", "messages"}, {"通知", "notifications"}, {"好友", "contacts"},
    {"群组", "groups"}, {"群聊", "channels"}, {"动态", "feeds"}, {"朋友圈", "feeds"},
    {"关注", "follows"}, {"点赞", "likes"}, {"分享", "shares"}, {"发票", "invoices"},
    {"支付", "payments"}, {"缴费", "payments"}, {"订阅", "subscriptions"}, {"账单", "bills"},
    {"交易", "transactions"}, {"账户", "accounts"}, {"余额", "balances"}, {"收入", "income"},
    {"组织", "organizations"}, {"部门", "departments"}, {"员工", "employees"},
    {"考勤", "attendances"}, {"请假", "leaves"}, {"薪资", "payroll"}, {"简历", "applications"},
    {"招聘", "jobs"}, {"房源", "properties"}, {"楼盘", "properties"}, {"房屋", "properties"},
    {"户型", "listings"}, {"租约", "leases"}, {"租金", "leases"}, {"文件", "files"},
    {"文档", "documents"}, {"图片", "images"}, {"附件", "attachments"}, {"上传", "uploads"},
    {"下载", "downloads"}, {"活动", "events"}, {"会议", "meetings"}, {"日程", "schedules"},
    {"日历", "calendar"}, {"场地", "venues"}, {"票务", "tickets"}, {"报表", "reports"},
    {"指标", "metrics"}, {"仪表盘", "dashboards"}, {"数据", "analytics"}, {"统计", "statistics"},
    {"工单", "tickets"}, {"问题", "issues"}, {"故障", "issues"}, {"知识库", "articles"},
    {"wiki", "articles"}, {"百科", "articles"}, {"空间", "spaces"}, {"页面", "pages"},
    {"笔记", "notes"}, {"草稿", "drafts"}, {"审批", "approvals"}, {"流程", "workflows"},
    {"工作流", "workflows"}, {"申请", "applications"}, {"版本", "versions"}, {"配置", "settings"},
    {"设置", "settings"}, {"集成", "integrations"}, {"钩子", "webhooks"}, {"导入", "imports"},
    {"导出", "exports"}, {"备份", "backups"}, {"恢复", "restores"}, {"迁移", "migrations"},
    {"快照", "snapshots"}, {"仪表板", "dashboards"}, {"大屏", "dashboards"}, {"图表", "charts"},
    {"收藏", "favorites"}, {"邀请", "invitations"}, {"视频", "videos"}, {"相册", "albums"},
    {"退货", "returns"}, {"预算", "budgets"}, {"报销", "expenses"}, {"音乐", "songs"},
    {"歌曲", "songs"}, {"歌单", "playlists"}, {"专辑", "albums"}, {"歌手", "artists"},
    {"艺人", "artists"}, {"播客", "podcasts"}, {"电台", "stations"}, {"直播", "streams"},
    {"模型", "models"}, {"数据集", "datasets"}, {"实验", "experiments"},
};

// English words that name a resource, singular or plural.
constexpr std::string_view kResourceWords[] = {
 "user", "users", "account", "accounts", "profile", "profiles", "product", "products", "item", "items", "sku",
 "order", "orders", "cart", "carts", "checkout", "article", "articles", "post", "posts", "comment",
 "comments", "category", "categories", "tag", "tags", "project", "projects", "task", "tasks", "todo", "todos",
 "invoice", "invoices", "payment", "payments", "subscription", "subscriptions", "organization",
 "organizations", "team", "teams", "member", "members", "document", "documents", "file", "files", "upload",
 "uploads", "review", "reviews", "rating", "ratings", "event", "events", "booking", "bookings", "reservation",
 "reservations", "course", "courses", "lesson", "lessons", "enrollment", "enrollments", "message", "messages",
 "notification", "notifications",
};

// Singular resource words whose plural adds "s"; "category" is the one
// irregular plural, and every other resource word is used as it is.
constexpr std::string_view kPluralWithS[] = {
 "user", "item", "cart", "post", "task", "todo", "team", "file", "tag", "order", "event", "member", "upload",
 "review", "rating", "course", "lesson", "product", "article", "comment", "project", "invoice", "payment",
 "booking", "message", "account", "profile", "document", "enrollment", "reservation", "subscription",
 "organization", "notification",
};

// One catalog row; the resource is the plural name used in paths, and the fields keep the order in
// which the body hint prints them.
struct CatalogEntry {
  std::string_view resource;
  std::vector<ResourceField> fields;
};

// The rows hold vectors, so the table cannot be constexpr like the others. It is built on the
// first call, which the language makes thread-safe for a local static, and the returned reference
// stays valid until static objects are destroyed at exit.
const std::vector<CatalogEntry>& field_catalog() {
  static const std::vector<CatalogEntry> catalog = {
      {"users", {{"email", "text", "Unique email"}, {"name", "text", "Display name"}, {"role", "text", "user|admin"}, {"avatar_url", "text", "Profile image"}, {"password_hash", "text", "Argon2 hash"}}},
      {"products", {{"name", "text", "Product name"}, {"slug", "text", "URL slug"}, {"price_cents", "integer", "Price in cents"}, {"currency", "text", "ISO 4217"}, {"stock", "integer", "Available units"}, {"image_url", "text", "Main image"}, {"category_id", "uuid", "FK categories"}, {"status", "text", "draft|active|archived"}}},
      {"orders", {{"user_id", "uuid", "FK users"}, {"status", "text", "pending|paid|shipped|delivered|cancelled"}, {"total_cents", "integer", "Order total"}, {"currency", "text", "ISO 4217"}, {"shipping_address", "jsonb", "Address snapshot"}}},
      {"carts", {{"user_id", "uuid", "FK users"}, {"status", "text", "active|abandoned|converted"}, {"items_count", "integer", "Line items"}, {"total_cents", "integer", "Cart total"}}},
      {"articles", {{"title", "text", "Article title"}, {"slug", "text", "URL slug"}, {"body", "text", "Markdown body"}, {"author_id", "uuid", "FK users"}, {"status", "text", "draft|published|archived"}, {"published_at", "timestamptz", "Publish time"}}},
      {"posts", {{"title", "text", "Post title"}, {"slug", "text", "URL slug"}, {"body", "text", "Content"}, {"author_id", "uuid", "FK users"}, {"status", "text", "draft|published"}, {"view_count", "integer", "Views"}}},
      {"comments", {{"body", "text", "Comment text"}, {"author_id", "uuid", "FK users"}, {"post_id", "uuid", "FK posts"}, {"article_id", "uuid", "FK articles"}, {"parent_id", "uuid", "FK comments (thread)"}}},
      {"categories", {{"name", "text", "Category name"}, {"slug", "text", "URL slug"}, {"parent_id", "uuid", "FK categories (tree)"}}},
      {"tags", {{"name", "text", "Tag name"}, {"slug", "text", "URL slug"}}},
      {"projects", {{"name", "text", "Project name"}, {"description", "text", "What it does"}, {"owner_id", "uuid", "FK users"}, {"status", "text", "planning|active|on_hold|done"}, {"visibility", "text", "private|public"}}},
      {"tasks", {{"title", "text", "Task title"}, {"description", "text", "Details"}, {"project_id", "uuid", "FK projects"}, {"assignee_id", "uuid", "FK users"}, {"status", "text", "todo|in_progress|review|done"}, {"priority", "text", "low|medium|high|urgent"}, {"due_date", "date", "Deadline"}, {"position", "integer", "Board order"}}},
      {"teams", {{"name", "text", "Team name"}, {"slug", "text", "URL slug"}, {"owner_id", "uuid", "FK users"}}},
      {"members", {{"team_id", "uuid", "FK teams"}, {"user_id", "uuid", "FK users"}, {"role", "text", "owner|admin|member"}}},
      {"invoices", {{"number", "text", "Invoice number"}, {"user_id", "uuid", "FK users"}, {"amount_cents", "integer", "Total"}, {"currency", "text", "ISO 4217"}, {"status", "text", "draft|sent|paid|overdue"}, {"due_date", "date", "Payment due"}}},
      {"payments", {{"invoice_id", "uuid", "FK invoices"}, {"amount_cents", "integer", "Amount"}, {"currency", "text", "ISO 4217"}, {"provider", "text", "stripe|paypal|manual"}, {"provider_ref", "text", "External ID"}, {"status", "text", "pending|succeeded|failed"}}},
      {"subscriptions", {{"user_id", "uuid", "FK users"}, {"plan", "text", "free|pro|enterprise"}, {"status", "text", "active|canceled|past_due"}, {"current_period_end", "timestamptz", "Renewal date"}}},
      {"documents", {{"title", "text", "Document title"}, {"body", "text", "Content"}, {"owner_id", "uuid", "FK users"}, {"visibility", "text", "private|shared|public"}}},
      {"messages", {{"body", "text", "Message text"}, {"sender_id", "uuid", "FK users"}, {"recipient_id", "uuid", "FK users"}, {"read_at", "timestamptz", "When read"}}},
      {"notifications", {{"user_id", "uuid", "FK users"}, {"type", "text", "Notification type"}, {"body", "text", "Message"}, {"read_at", "timestamptz", "When read"}}},
      {"events", {{"title", "text", "Event title"}, {"description", "text", "Details"}, {"start_at", "timestamptz", "Start"}, {"end_at", "timestamptz", "End"}, {"location", "text", "Venue or URL"}}},
      {"reviews", {{"product_id", "uuid", "FK products"}, {"author_id", "uuid", "FK users"}, {"rating", "integer", "1-5 stars"}, {"body", "text", "Review text"}}},
  };
  return catalog;
}

const std::vector<ResourceField>& default_fields() {
  static const std::vector<ResourceField> fields = {
      {"name", "text", "Human-readable name"},
      {"description", "text", "What this is"},
      {"status", "text", "Lifecycle status"},
  };
  return fields;
}

// Takes the array by reference so that its length is deduced, which lets word lists of different
// sizes share one linear search. The match is exact and case-sensitive, so callers lower-case the
// word first.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

// A resource word as the plural that names paths and catalog entries.
std::string pluralize_resource_word(std::string_view word) {
  // Handled before the general rule, since adding "s" would give a name that matches neither the
  // phrase tables nor the catalog.
  if (word == "category") return "categories";
  if (is_one_of(word, kPluralWithS)) return std::string(word) + "s";
  // Reached by words that are plural already and by those without a plural in the list: "users"
  // stays "users" and "sku" stays "sku". A new singular in kResourceWords also needs an entry in
  // kPluralWithS, or it is used unchanged and misses its plural catalog row.
  return std::string(word);
}

// The singular used in descriptions; a rough rule, good enough for prose.
std::string singularize(std::string_view resource) {
  // Must come before the plain "s" test, because these words end in "s" too. "categories" loses
  // three letters and gains "y" to give "category"; the next rule alone would leave "categorie".
  // Words without a final "s", such as "inventory", pass through both tests unchanged.
  if (resource.ends_with("ies")) return std::string(resource.substr(0, resource.size() - 3)) + "y";
  if (resource.ends_with("s")) return std::string(resource.substr(0, resource.size() - 1));
  return std::string(resource);
}

// Ordered, without repeats.
class ResourceList {
 public:
  // Keeps the position of the first mention and ignores later ones. The name is copied into an
  // owned string, so a caller may pass a view of a temporary, as the English word pass does. The
  // linear search is cheap for lists this short.
  void add(std::string_view resource) {
    if (std::find(names_.begin(), names_.end(), resource) == names_.end()) names_.emplace_back(resource);
  }
  // Callable only on an rvalue, because it moves the names out and leaves the list spent. The
  // resize only ever shrinks, so a list shorter than the count comes back whole, without empty
  // padding.
  std::vector<std::string> first(std::size_t count) && {
    if (names_.size() > count) names_.resize(count);
    return std::move(names_);
  }

 private:
  std::vector<std::string> names_;
};

// With five operations per resource this bounds the result at 25 endpoints, however long the
// requirement is.
constexpr std::size_t kMaxResources = 5;

// Broad domain phrases run first, so their resources take the limited places before single
// keywords and English words. For "电商用户 orders", the phrase "电商" gives products, orders, carts and
// categories, the keyword "用户" adds users, and the English "orders" is already listed, which makes
// exactly five.
std::vector<std::string> recognise_resources(std::string_view requirement) {
  ResourceList found;
  // The loop walks the table and not the text, so where a phrase stands in the requirement has no
  // effect on the order of the result.
  for (const DomainPhrase& entry : kDomainPhrases)
    if (contains(requirement, entry.phrase))
      for (std::string_view resource : entry.resources)
        if (!resource.empty()) found.add(resource);
  for (const Keyword& entry : kKeywords)
    if (contains(requirement, entry.keyword)) found.add(entry.resource);
  // Unlike the two passes above, this one follows the order of the text and compares whole words,
  // so "profiler" does not count as "profile". Chinese characters count as letters when the text
  // is split, so an English word is recognised only when a space, punctuation or other non-letter
  // separates it from Chinese text.
  for (std::string_view word : alphanumeric_words(requirement)) {
    // The English word lists are in lower case, so "Orders" has to be folded before it can match.
    const std::string lower = text::to_lower_ascii(word);
    if (is_one_of(lower, kResourceWords)) found.add(pluralize_resource_word(lower));
  }
  // The cut comes after all three passes and after repeats are dropped, so the limit counts
  // distinct resources. The move is required because first() accepts only an rvalue.
  return std::move(found).first(kMaxResources);
}

// One row of the create-read-update-delete set; the verb supplies both the operation id and the
// start of the description.
struct Operation {
  std::string_view verb;
  HttpMethod method;
  bool on_item;  // "/api/<resource>/:id" rather than "/api/<resource>"
};

// This order is the order of the endpoints within each resource. Reading appears twice, once for
// the collection and once for a single item, so the method alone does not identify an operation.
constexpr Operation kOperations[] = {
    {"list", HttpMethod::Get, false},    {"create", HttpMethod::Post, false}, {"get", HttpMethod::Get, true},
    {"update", HttpMethod::Patch, true}, {"delete", HttpMethod::Delete, true},
};

// Catalogue pages of shops and blogs are read without signing in.
bool is_public_read(std::string_view resource) { return resource == "products" || resource == "articles"; }

}  // namespace

// Returns a copy, so callers may change or keep the list without touching the shared catalog. The
// search is linear and exact: "users" finds its five fields, while "user" or "Users" falls through
// to the default list.
std::vector<ResourceField> resource_fields(std::string_view resource) {
  for (const CatalogEntry& entry : field_catalog())
    if (entry.resource == resource) return entry.fields;
  return default_fields();
}

// Prints names and types only and leaves the notes out. The texts are inserted without escaping,
// so a name or type holding a double quote would break the quoting. An empty span gives just the
// braces with two spaces between them.
std::string body_hint(std::span<const ResourceField> fields) {
  std::string hint = "{ ";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The separator is written before every field but the first, so none trails after the last.
    if (i > 0) hint += ", ";
    hint += fmt::format("\"{}\":\"{}\"", fields[i].name, fields[i].type);
  }
  hint += " }";
  return hint;
}

// For the text "articles" the result is five endpoints: GET and POST on "/api/articles", then GET,
// PATCH and DELETE on "/api/articles/:id", with ids running from "list_articles" to
// "delete_articles". Ids need no later renaming within this list, because the resources are
// distinct and so are the verbs.
std::vector<ApiEndpoint> infer_endpoints_from_requirement(std::string_view requirement) {
  std::vector<ApiEndpoint> endpoints;
  for (const std::string& resource : recognise_resources(requirement)) {
    // The field list is a temporary that the span only borrows. It lives until the end of this
    // statement, and body_hint returns an owned string, so nothing refers to the fields
    // afterwards. Computing it here also spares a catalog lookup for each operation.
    const std::string hint = body_hint(resource_fields(resource));
    const std::string singular = singularize(resource);
    for (const Operation& op : kOperations) {
      ApiEndpoint endpoint;
      endpoint.method = op.method;
      // Item paths use the ":id" form, which is_path_param recognises as a parameter.
      endpoint.path = op.on_item ? fmt::format("/api/{}/{}", resource, ":id") : fmt::format("/api/{}", resource);
      endpoint.operation_id = fmt::format("{}_{}", op.verb, resource);
      // Gives texts such as "create a category"; the singular form is used only here, while paths
      // and ids keep the plural.
      endpoint.description = fmt::format("{} a {}", op.verb, singular);
      // Only the operations that send a body get a request hint; list, get and delete keep the
      // field's default.
      if (op.method == HttpMethod::Post || op.method == HttpMethod::Patch) endpoint.request = hint;
      endpoint.response = hint;
      // Both conditions must hold for open access. For products, list and get need no sign-in,
      // while create, update and delete still ask for a bearer token; for orders all five do.
      endpoint.auth = op.method == HttpMethod::Get && is_public_read(resource) ? AuthScheme::None : AuthScheme::Bearer;
      endpoints.push_back(std::move(endpoint));
    }
  }
  return endpoints;
}

}  // namespace tolvar::contract
