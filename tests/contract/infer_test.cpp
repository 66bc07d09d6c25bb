/*
 * Checks how a free-text requirement, in English or Chinese, turns into a list of API endpoints,
 * and which fields the resource catalogue holds. A recognised resource yields five consecutive
 * endpoints in the order list, create, get, update, delete, and the fixed indexes in these tests
 * rely on that layout. The ContractFields tests call resource_fields and body_hint directly; their
 * output has the same form as the request and response hints of the endpoints.
 */
#include "contract/infer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvar::contract {
namespace {

// The distinct resources of an inferred list, in order ("/api/<resource>…").
std::vector<std::string> resources_of(const std::vector<ApiEndpoint>& endpoints) {
  // Each resource is compared only with the previous entry, so this depends on its endpoints
  // standing next to each other. One that came back later would appear twice and fail the
  // comparison.
  std::vector<std::string> resources;
  for (const auto& e : endpoints) {
    // Cuts the five characters of "/api/": /api/products/:id leaves products/:id, and the next
    // line keeps products. Without another slash find gives npos and substr keeps the whole rest.
    // A path shorter than the prefix would make substr throw.
    const std::string rest = e.path.substr(std::string("/api/").size());
    const std::string resource = rest.substr(0, rest.find('/'));
    if (resources.empty() || resources.back() != resource) resources.push_back(resource);
  }
  return resources;
}

TEST(ContractInfer, ShopRequirementGivesTwentyFiveEndpoints) {
  // The text names users, goods and orders, yet carts and categories appear too: 电商 on its own
  // expands to five resources, and their order comes from that phrase, not from the text.
  const auto endpoints = infer_endpoints_from_requirement("做一个电商网站，包含用户、商品、订单");
  // The slice and the fixed indexes further down need all 25 entries, five for each of five
  // resources, so a wrong size must end the test here.
  ASSERT_EQ(endpoints.size(), 25u);
  EXPECT_EQ(resources_of(endpoints), (std::vector<std::string>{"products", "orders", "carts", "categories", "users"}));

  for (const auto& e : endpoints) {
    // Just the two GETs on products are open. The other 23 need a bearer token, reads of orders,
    // carts, categories and users included.
    const bool public_read = e.method == HttpMethod::Get && (e.path == "/api/products" || e.path == "/api/products/:id");
    EXPECT_EQ(e.auth, public_read ? AuthScheme::None : AuthScheme::Bearer) << e.path << " " << lower_name(e.method);
  }

  const std::string product_hint =
      "{ \"name\":\"text\", \"slug\":\"text\", \"price_cents\":\"integer\", \"currency\":\"text\", "
      "\"stock\":\"integer\", \"image_url\":\"text\", \"category_id\":\"uuid\", \"status\":\"text\" }";
  const auto product = [&](HttpMethod method, std::string path, std::string id, std::string description,
                           bool with_request, AuthScheme auth) {
    ApiEndpoint e;
    e.method = method;
    e.path = std::move(path);
    e.operation_id = std::move(id);
    e.description = std::move(description);
    // Only create and update carry a request hint, while the response hint is filled for all five,
    // delete included.
    e.request = with_request ? product_hint : "";
    e.response = product_hint;
    e.auth = auth;
    return e;
  };
  const std::vector<ApiEndpoint> products(endpoints.begin(), endpoints.begin() + 5);
  EXPECT_EQ(products,
            (std::vector<ApiEndpoint>{
                product(HttpMethod::Get, "/api/products", "list_products", "list a product", false, AuthScheme::None),
                product(HttpMethod::Post, "/api/products", "create_products", "create a product", true,
                        AuthScheme::Bearer),
                product(HttpMethod::Get, "/api/products/:id", "get_products", "get a product", false,
                        AuthScheme::None),
                product(HttpMethod::Patch, "/api/products/:id", "update_products", "update a product", true,
                        AuthScheme::Bearer),
                product(HttpMethod::Delete, "/api/products/:id", "delete_products", "delete a product", false,
                        AuthScheme::Bearer),
            }));
  // Index 3 * 5 = 15 opens categories and 4 * 5 = 20 opens users. The operation id keeps the
  // plural while the description uses the singular.
  EXPECT_EQ(endpoints[15].description, "list a category");
  EXPECT_EQ(endpoints[20].operation_id, "list_users");
  EXPECT_EQ(endpoints[20].description, "list a user");
}

TEST(ContractInfer, RecognitionOrderAndWords) {
  // A resource already found is skipped, so its first source fixes its place: in "users and 电商"
  // the phrase has placed all five before the word users is looked at, which leaves users last.
  // The phrase wiki is matched with case, so WIKI gives nothing, while single words ignore case,
  // as Order and ORDER show. Text without a known word gives an empty list.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"A todo app with users and tags", {"todos", "users", "tags"}},
      {"Manage Categories", {"categories"}},
      {"a category page", {"categories"}},
      {"WIKI", {}},
      {"wiki", {"articles", "categories", "spaces", "tags"}},
      {"", {}},
      {"nothing to see here", {}},
      {"users and 电商", {"products", "orders", "carts", "categories", "users"}},  // phrases, keywords, then words
      {"item_list, SKU/checkout", {"items", "sku", "checkout"}},
      {"usersorders ｕｓｅｒｓ", {}},  // no word boundary; full-width letters are no ASCII words
      {"Order orders ORDER", {"orders"}},
      {"班级和库存", {"inventory", "classes"}},  // keyword table order, not text order
      {"user 用户", {"users"}},  // the keyword comes first, the word adds nothing new
  };
  for (const auto& [requirement, expected] : cases)
    EXPECT_EQ(resources_of(infer_endpoints_from_requirement(requirement)), expected) << requirement;
}

TEST(ContractInfer, OnlyTheFirstFiveResourcesAreKept) {
  // Seven resources are named, which would make 35 endpoints. The cut keeps the first five in text
  // order, and nothing in the result tells that invoices and courses were dropped.
  const auto endpoints =
      infer_endpoints_from_requirement("users, orders, tags, posts, events, invoices and courses");
  EXPECT_EQ(endpoints.size(), 25u);
  EXPECT_EQ(resources_of(endpoints), (std::vector<std::string>{"users", "orders", "tags", "posts", "events"}));
}

TEST(ContractInfer, DescriptionsUseASingularAndHintsTheCatalog) {
  // The singular follows from the ending: categories becomes category, tags becomes tag, and
  // payroll has no plural ending and stays. Resources outside the catalogue get the fallback
  // fields name, description and status as their hint.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      // requirement, description of the first endpoint, response hint
      {"A todo app", "list a todo", "{ \"name\":\"text\", \"description\":\"text\", \"status\":\"text\" }"},
      {"房源", "list a property", "{ \"name\":\"text\", \"description\":\"text\", \"status\":\"text\" }"},
      {"班级", "list a classe", "{ \"name\":\"text\", \"description\":\"text\", \"status\":\"text\" }"},
      {"数据", "list a analytic", "{ \"name\":\"text\", \"description\":\"text\", \"status\":\"text\" }"},
      {"薪资", "list a payroll", "{ \"name\":\"text\", \"description\":\"text\", \"status\":\"text\" }"},
      {"tags", "list a tag", "{ \"name\":\"text\", \"slug\":\"text\" }"},
      {"categories", "list a category",
       "{ \"name\":\"text\", \"slug\":\"text\", \"parent_id\":\"uuid\" }"},
  };
  for (const auto& [requirement, description, hint] : cases) {
    const auto endpoints = infer_endpoints_from_requirement(requirement);
    // One recognised resource gives five endpoints. The indexes below reach up to 4, so a shorter
    // list has to stop the test first.
    ASSERT_EQ(endpoints.size(), 5u) << requirement;
    EXPECT_EQ(endpoints[0].description, description) << requirement;
    EXPECT_EQ(endpoints[0].response, hint) << requirement;
    EXPECT_EQ(endpoints[0].request, "") << requirement;
    // Positions 1 and 3 are create and update, the two that take a body; 0 and 4 are list and
    // delete, whose request stays empty.
    EXPECT_EQ(endpoints[1].request, hint) << requirement;
    EXPECT_EQ(endpoints[3].request, hint) << requirement;
    EXPECT_EQ(endpoints[4].request, "") << requirement;
  }
}

TEST(ContractInfer, ArticlesAreReadPublicly) {
  const auto endpoints = infer_endpoints_from_requirement("文章");
  ASSERT_EQ(endpoints.size(), 5u);
  // Positions 0 and 2 are list and get, which are open for articles; create, update and delete
  // need a bearer token.
  const std::vector<AuthScheme> expected = {AuthScheme::None, AuthScheme::Bearer, AuthScheme::None,
                                            AuthScheme::Bearer, AuthScheme::Bearer};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(endpoints[i].auth, expected[i]) << i;
}

TEST(ContractFields, CatalogLookupIsExact) {
  EXPECT_EQ(resource_fields("tags"),
            (std::vector<ResourceField>{{"name", "text", "Tag name"}, {"slug", "text", "URL slug"}}));
  const std::vector<ResourceField> fallback = {{"name", "text", "Human-readable name"},
                                               {"description", "text", "What this is"},
                                               {"status", "text", "Lifecycle status"}};
  // Lookup folds no case and adds no plural, so near misses and the empty name get the fallback. A
  // misspelt resource therefore shows up as generic fields, not as an error.
  EXPECT_EQ(resource_fields("Tags"), fallback);
  EXPECT_EQ(resource_fields("tag"), fallback);
  EXPECT_EQ(resource_fields(""), fallback);
}

TEST(ContractFields, EveryCatalogEntry) {
  // resource, number of fields, last field
  const std::vector<std::tuple<std::string, std::size_t, ResourceField>> cases = {
      {"users", 5, {"password_hash", "text", "Argon2 hash"}},
      {"products", 8, {"status", "text", "draft|active|archived"}},
      {"orders", 5, {"shipping_address", "jsonb", "Address snapshot"}},
      {"carts", 4, {"total_cents", "integer", "Cart total"}},
      {"articles", 6, {"published_at", "timestamptz", "Publish time"}},
      {"posts", 6, {"view_count", "integer", "Views"}},
      {"comments", 5, {"parent_id", "uuid", "FK comments (thread)"}},
      {"categories", 3, {"parent_id", "uuid", "FK categories (tree)"}},
      {"tags", 2, {"slug", "text", "URL slug"}},
      {"projects", 5, {"visibility", "text", "private|public"}},
      {"tasks", 8, {"position", "integer", "Board order"}},
      {"teams", 3, {"owner_id", "uuid", "FK users"}},
      {"members", 3, {"role", "text", "owner|admin|member"}},
      {"invoices", 6, {"due_date", "date", "Payment due"}},
      {"payments", 6, {"status", "text", "pending|succeeded|failed"}},
      {"subscriptions", 4, {"current_period_end", "timestamptz", "Renewal date"}},
      {"documents", 4, {"visibility", "text", "private|shared|public"}},
      {"messages", 4, {"read_at", "timestamptz", "When read"}},
      {"notifications", 4, {"read_at", "timestamptz", "When read"}},
      {"events", 5, {"location", "text", "Venue or URL"}},
      {"reviews", 4, {"body", "text", "Review text"}},
  };
  for (const auto& [resource, count, last] : cases) {
    // An unknown name would return the three fallback fields. For categories, teams and members,
    // which also have three, the count alone proves nothing and the last field decides.
    const auto fields = resource_fields(resource);
    // Must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_EQ(fields.size(), count) << resource;
    EXPECT_EQ(fields.back(), last) << resource;
  }
}

TEST(ContractFields, BodyHint) {
  EXPECT_EQ(body_hint(resource_fields("tags")), "{ \"name\":\"text\", \"slug\":\"text\" }");
  EXPECT_EQ(body_hint(resource_fields("users")),
            "{ \"email\":\"text\", \"name\":\"text\", \"role\":\"text\", \"avatar_url\":\"text\", "
            "\"password_hash\":\"text\" }");
  // Each brace brings its own space, so an empty field list leaves two spaces between them.
  EXPECT_EQ(body_hint({}), "{  }");
}

}  // namespace
}  // namespace tolvar::contract
