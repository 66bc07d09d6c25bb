// The post-processors: the start and end markers around a sequence.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "knowledge/embed/tokenizer_parts.hpp"

namespace tolvar::knowledge::embed::detail {
namespace {

// One item of a template: a run of special tokens, or the sequence itself.
struct TemplateItem {
  // When set, the item stands for the encoded tokens and `special` is left empty, so it counts
  // nothing towards the added tokens.
  bool is_sequence = false;
  std::vector<Token> special;  // for a special-token item
  // Given to each token the item produces.
  std::uint32_t type_id = 0;
};

// Lays the items out in order around the sequence. Names and ids were resolved at parse time, so
// `process` does no lookup and cannot meet an unknown marker.
class TemplateProcessor final : public PostProcessor {
 public:
  explicit TemplateProcessor(std::vector<TemplateItem> items) : items_(std::move(items)) {
    // Counted once here, since the number does not depend on the sequence. For the items [CLS],
    // sequence, [SEP] it is 2, so 5 tokens become 7.
    for (const TemplateItem& item : items_) added_ += item.special.size();
  }

  std::size_t added_tokens() const override { return added_; }

  // Builds both lists afresh so that they stay the same length. The incoming `type_ids` are not
  // read: the template alone decides them, also when an earlier processor had set some.
  void process(std::vector<Token>& tokens, std::vector<std::uint32_t>& type_ids) const override {
    std::vector<Token> out_tokens;
    std::vector<std::uint32_t> out_types;
    out_tokens.reserve(tokens.size() + added_);
    for (const TemplateItem& item : items_) {
      if (item.is_sequence) {
        for (Token& token : tokens) {
          out_tokens.push_back(std::move(token));
          out_types.push_back(item.type_id);
        }
      } else {
        for (const Token& token : item.special) {
          // Copied, not moved, because the template is reused for the next call.
          out_tokens.push_back(token);
          out_types.push_back(item.type_id);
        }
      }
    }
    tokens = std::move(out_tokens);
    type_ids = std::move(out_types);
  }

 private:
  std::vector<TemplateItem> items_;
  std::size_t added_ = 0;
};

// Chains processors: a later step receives the tokens together with the markers that earlier steps
// added, so its own markers go around those.
class SequenceProcessor final : public PostProcessor {
 public:
  explicit SequenceProcessor(std::vector<std::unique_ptr<PostProcessor>> steps) : steps_(std::move(steps)) {}
  std::size_t added_tokens() const override {
    std::size_t added = 0;
    // A plain sum is enough because a step's count does not depend on how many tokens it is given.
    for (const auto& step : steps_) added += step->added_tokens();
    return added;
  }
  void process(std::vector<Token>& tokens, std::vector<std::uint32_t>& type_ids) const override {
    for (const auto& step : steps_) step->process(tokens, type_ids);
  }

 private:
  std::vector<std::unique_ptr<PostProcessor>> steps_;
};

// ["[CLS]", 101]
Token parse_marker(const Json& component, std::string_view key, const std::string& path) {
  const std::string at = child_path(path, key);
  const Json& value = require(component, key, path);
  // The order of the tests matters: the elements may be indexed only once the value is known to be
  // an array of two. The id is left to `require_id`, which reports its own path.
  if (!value.is_array() || value.size() != 2 || !value[0].is_string()) fail_at(at, "expected [token, id]");
  // The definition puts the text first, `Token` puts the id first.
  return Token{require_id(value[1], index_path(at, 1)), value[0].get<std::string>()};
}

// Reads the `single` template only and resolves each special token through the `special_tokens`
// table while building the items.
std::unique_ptr<PostProcessor> parse_template(const Json& component, const std::string& path) {
  const std::string specials_path = child_path(path, "special_tokens");
  // May be absent: a template made of Sequence items alone needs no table. The lookup below fails
  // if a special token is named without one.
  const Json* specials = optional(component, "special_tokens");
  if (specials != nullptr && !specials->is_object()) fail_at(specials_path, "expected an object");

  const std::string single_path = child_path(path, "single");
  const Json& single = require_array(component, "single", path);
  std::vector<TemplateItem> items;
  for (std::size_t i = 0; i < single.size(); ++i) {
    const std::string at = index_path(single_path, i);
    const Json& entry = require_object_value(single[i], at);
    TemplateItem item;
    // Sequence is tried first, so an entry holding both keys counts as the sequence. Of its value
    // only `type_id` is read.
    if (const Json* sequence = optional(entry, "Sequence")) {
      const std::string sequence_path = child_path(at, "Sequence");
      item.is_sequence = true;
      item.type_id = require_id(require(*sequence, "type_id", sequence_path), child_path(sequence_path, "type_id"));
    } else if (const Json* special = optional(entry, "SpecialToken")) {
      const std::string special_path = child_path(at, "SpecialToken");
      const std::string name = require_string(*special, "id", special_path);
      item.type_id = require_id(require(*special, "type_id", special_path), child_path(special_path, "type_id"));
      if (specials == nullptr || !specials->contains(name)) {
        fail_at(child_path(special_path, "id"), "special token '" + name + "' missing from special_tokens");
      }
      const std::string definition_path = child_path(specials_path, name);
      const Json& definition = require_object_value(specials->at(name), definition_path);
      const Json& ids = require_array(definition, "ids", definition_path);
      const Json& texts = require_array(definition, "tokens", definition_path);
      // The two arrays are paired by index below, so they must be equally long.
      if (ids.size() != texts.size()) fail_at(definition_path, "ids and tokens differ in length");
      // One name may stand for several tokens. They join the same item in order and share its type
      // id.
      for (std::size_t k = 0; k < ids.size(); ++k) {
        const std::string id_path = index_path(child_path(definition_path, "ids"), k);
        if (!texts[k].is_string()) fail_at(index_path(child_path(definition_path, "tokens"), k), "expected a string");
        item.special.push_back(Token{require_id(ids[k], id_path), texts[k].get<std::string>()});
      }
    } else {
      fail_at(at, "expected a Sequence or SpecialToken item");
    }
    items.push_back(std::move(item));
  }
  return std::make_unique<TemplateProcessor>(std::move(items));
}

// Expresses the fixed "cls, sequence, sep" layout as a template, so that `TemplateProcessor`
// serves both kinds of definition. The type ids keep their default of 0 throughout.
std::unique_ptr<PostProcessor> wrap_with(const Json& component, const std::string& path) {
  std::vector<TemplateItem> items(3);
  items[0].special.push_back(parse_marker(component, "cls", path));
  items[1].is_sequence = true;
  items[2].special.push_back(parse_marker(component, "sep", path));
  return std::make_unique<TemplateProcessor>(std::move(items));
}

}  // namespace

std::unique_ptr<PostProcessor> parse_post_processor(const Json& component, const std::string& path) {
  const std::string type = component_type(component, path);
  if (type == "TemplateProcessing") return parse_template(component, path);
  // Offsets trimming changes no id.
  if (type == "BertProcessing" || type == "RobertaProcessing") return wrap_with(component, path);
  // A chain without steps serves as the processor that does nothing: it adds 0 tokens and leaves
  // both lists as they came.
  if (type == "ByteLevel") return std::make_unique<SequenceProcessor>(std::vector<std::unique_ptr<PostProcessor>>{});
  if (type == "Sequence") {
    const std::string steps_path = child_path(path, "processors");
    const Json& steps = require_array(component, "processors", path);
    std::vector<std::unique_ptr<PostProcessor>> parsed;
    // Recursion lets a sequence hold any processor this function knows, further sequences
    // included, with the index kept in the error path.
    for (std::size_t i = 0; i < steps.size(); ++i) parsed.push_back(parse_post_processor(steps[i], index_path(steps_path, i)));
    return std::make_unique<SequenceProcessor>(std::move(parsed));
  }
  unsupported("post-processor", type, path);
}

}  // namespace tolvar::knowledge::embed::detail
