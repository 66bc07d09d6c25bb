/*
 * Builds a tokenizer from a tokenizer.json document and turns text into token ids with it. Loading
 * parses the parts into one Impl, which is const from then on, so encode only reads it. Encoding
 * repairs the UTF-8, splits off added tokens, sends the other segments through the optional
 * pre-tokenizer and the model, then truncates, post-processes and pads. That order matters:
 * truncation leaves room for the tokens the post-processor adds, and padding measures the finished
 * sequence.
 */
#include "knowledge/embed/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"
#include "knowledge/embed/tokenizer_added.hpp"
#include "knowledge/embed/tokenizer_parts.hpp"

namespace tolvar::knowledge::embed {

using detail::Json;

struct Truncation {
  std::size_t max_length = 0;
  bool keep_end = false;  // direction Left: the last tokens are kept
};

// `fixed_length` works as a minimum: encode fills up to it but doesn't cut a longer text down. A
// `multiple_of` of 0 means no rounding.
struct Padding {
  std::optional<std::size_t> fixed_length;  // none: as long as the longest of the batch (this text)
  std::size_t multiple_of = 0;
  bool at_start = false;  // direction Left
  std::uint32_t pad_id = 0;
  std::uint32_t pad_type_id = 0;
  std::string pad_token;
};

// Filled once by build. Only the model is required; encode tests the pre-tokenizer,
// post-processor, truncation and padding before use, and hands a null normalizer on to split.
struct Tokenizer::Impl {
  detail::AddedVocabulary added;
  std::unique_ptr<detail::Normalizer> normalizer;
  std::unique_ptr<detail::PreTokenizer> pre_tokenizer;
  std::unique_ptr<detail::Model> model;
  std::unique_ptr<detail::PostProcessor> post_processor;
  std::optional<Truncation> truncation;
  std::optional<Padding> padding;
  std::uint32_t max_token_id = 0;
};

namespace {

std::size_t require_size(const Json& object, std::string_view key, const std::string& path) {
  const Json& value = detail::require(object, key, path);
  if (!value.is_number_unsigned()) detail::fail_at(detail::child_path(path, key), "expected an unsigned integer");
  return value.get<std::size_t>();
}

// A missing direction counts as Right: truncation then drops the tail and padding goes at the end.
bool direction_is_left(const Json& object, const std::string& path) {
  const Json* value = detail::optional(object, "direction");
  if (value == nullptr) return false;
  if (*value == "Right") return false;
  if (*value == "Left") return true;
  detail::fail_at(detail::child_path(path, "direction"), "unsupported direction " + value->dump());
}

Truncation parse_truncation(const Json& object, const std::string& path) {
  detail::require_object_value(object, path);
  Truncation out;
  out.max_length = require_size(object, "max_length", path);
  out.keep_end = direction_is_left(object, path);
  if (const Json* strategy = detail::optional(object, "strategy")) {
    // With one sequence every strategy cuts the same tokens.
    if (*strategy != "LongestFirst" && *strategy != "OnlyFirst" && *strategy != "OnlySecond") {
      detail::fail_at(detail::child_path(path, "strategy"), "unsupported truncation strategy " + strategy->dump());
    }
  }
  // The stride only shapes the overflowing pieces, which encode does not return.
  if (detail::optional(object, "stride") != nullptr) require_size(object, "stride", path);
  return out;
}

Padding parse_padding(const Json& object, const std::string& path) {
  detail::require_object_value(object, path);
  Padding out;
  const std::string strategy_path = detail::child_path(path, "strategy");
  const Json* strategy = detail::optional(object, "strategy");
  if (strategy == nullptr || *strategy == "BatchLongest") {
    // One text is its own longest.
  } else if (strategy->is_object() && strategy->contains("Fixed")) {
    const Json& fixed = strategy->at("Fixed");
    if (!fixed.is_number_unsigned()) detail::fail_at(detail::child_path(strategy_path, "Fixed"), "expected an unsigned integer");
    out.fixed_length = fixed.get<std::size_t>();
  } else {
    detail::fail_at(strategy_path, "unsupported padding strategy " + strategy->dump());
  }
  out.at_start = direction_is_left(object, path);
  if (detail::optional(object, "pad_to_multiple_of") != nullptr) out.multiple_of = require_size(object, "pad_to_multiple_of", path);
  if (detail::optional(object, "pad_id") != nullptr) out.pad_id = detail::require_id(object.at("pad_id"), detail::child_path(path, "pad_id"));
  if (detail::optional(object, "pad_type_id") != nullptr) {
    out.pad_type_id = detail::require_id(object.at("pad_type_id"), detail::child_path(path, "pad_type_id"));
  }
  out.pad_token = detail::optional(object, "pad_token") != nullptr ? detail::require_string(object, "pad_token", path) : "[PAD]";
  return out;
}

// The tokenizer's parts, read in the order they depend on each other.
template <class Impl>
std::unique_ptr<const Impl> build(const Json& root) {
  const std::string path = "$";
  detail::require_object_value(root, path);
  auto impl = std::make_unique<Impl>();
  // The model is parsed before the added vocabulary, which needs both it and the normalizer (null
  // when the file gives none).
  impl->model = detail::parse_model(detail::require(root, "model", path), detail::child_path(path, "model"));
  if (const Json* normalizer = detail::optional(root, "normalizer")) {
    impl->normalizer = detail::parse_normalizer(*normalizer, detail::child_path(path, "normalizer"));
  }
  if (const Json* pre_tokenizer = detail::optional(root, "pre_tokenizer")) {
    impl->pre_tokenizer = detail::parse_pre_tokenizer(*pre_tokenizer, detail::child_path(path, "pre_tokenizer"));
  }
  if (const Json* post = detail::optional(root, "post_processor")) {
    impl->post_processor = detail::parse_post_processor(*post, detail::child_path(path, "post_processor"));
  }
  if (const Json* truncation = detail::optional(root, "truncation")) {
    impl->truncation = parse_truncation(*truncation, detail::child_path(path, "truncation"));
  }
  if (const Json* padding = detail::optional(root, "padding")) {
    impl->padding = parse_padding(*padding, detail::child_path(path, "padding"));
  }
  // Fails at load when the special tokens alone exceed the limit. With 2 of them, max_length 1 is
  // refused; 2 passes, but leaves no text tokens when they are added.
  if (impl->truncation && impl->post_processor &&
      impl->truncation->max_length < impl->post_processor->added_tokens()) {
    detail::fail_at(detail::child_path(path, "truncation.max_length"), "leaves no room for the special tokens");
  }
  impl->added = detail::AddedVocabulary::parse(root, path, *impl->model, impl->normalizer.get());
  std::optional<std::uint32_t> max_id = impl->model->max_id();
  // The highest id may come from either side: model ids up to 999 and an added token 1003 give
  // 1003. Loading fails only when neither side has an id.
  if (const auto added_max = impl->added.max_id()) max_id = std::max(max_id.value_or(0), *added_max);
  if (!max_id) detail::fail_at(detail::child_path(path, "model.vocab"), "empty vocabulary");
  impl->max_token_id = *max_id;
  return impl;
}

// The limit may be 0, which empties the list. With five tokens and a limit of 3, `keep_end` drops
// the first two, otherwise the last two go.
void truncate(std::vector<detail::Token>& tokens, std::size_t max_length, bool keep_end) {
  if (tokens.size() <= max_length) return;
  if (keep_end) {
    tokens.erase(tokens.begin(), tokens.end() - static_cast<std::ptrdiff_t>(max_length));
  } else {
    tokens.resize(max_length);
  }
}

}  // namespace

Tokenizer Tokenizer::from_json(std::string_view json) {
  Json root;
  // Two try blocks keep text that isn't JSON apart from valid JSON with values of unexpected
  // types, so the messages differ.
  try {
    root = Json::parse(json.begin(), json.end());
  } catch (const Json::exception& error) {
    throw Error("tokenizer.json is not valid JSON", {error.what()});
  }
  try {
    return Tokenizer(build<Impl>(root));
  } catch (const Json::exception& error) {
    // A value of an unexpected JSON type deep inside a part.
    throw Error("tokenizer.json has a malformed part", {error.what()});
  }
}

Tokenizer::Tokenizer(std::unique_ptr<const Impl> impl) : impl_(std::move(impl)) {}
// A moved-from tokenizer no longer holds an Impl, so encode and max_token_id must not be called on
// it until it is assigned again.
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

std::uint32_t Tokenizer::max_token_id() const { return impl_->max_token_id; }

Encoding Tokenizer::encode(std::string_view input, bool add_special_tokens) const {
  const Impl& impl = *impl_;
  // Outside text may carry broken UTF-8; each ill-formed run becomes U+FFFD.
  const std::string text = text::is_valid_utf8(input) ? std::string(input) : text::decode_utf8_lossy(input);

  std::vector<detail::Token> tokens;
  for (detail::Segment& segment : impl.added.split(text, impl.normalizer.get())) {
    // A matched added token is final: it bypasses the pre-tokenizer and the model, so neither can
    // split it.
    if (segment.added) {
      tokens.push_back(std::move(*segment.added));
      continue;
    }
    detail::Pieces pieces{detail::Piece{std::move(segment.text), segment.at_text_start}};
    // Changes `pieces` in place; without a pre-tokenizer the whole segment reaches the model as
    // one piece.
    if (impl.pre_tokenizer) impl.pre_tokenizer->pre_tokenize(pieces);
    for (const detail::Piece& piece : pieces) {
      if (!piece.text.empty()) impl.model->tokenize(piece.text, tokens);
    }
  }

  // Special tokens use up the limit only when they will be added. With max_length 8 and 2 of them,
  // 6 text tokens stay; without them, 8.
  const std::size_t added_by_post = add_special_tokens && impl.post_processor ? impl.post_processor->added_tokens() : 0;
  if (impl.truncation) {
    // Must come before the subtraction below, which is unsigned: a wrapped result would be huge
    // and cut nothing.
    if (impl.truncation->max_length < added_by_post) {
      throw Error("the truncation length " + std::to_string(impl.truncation->max_length) +
                  " leaves no room for the special tokens");
    }
    truncate(tokens, impl.truncation->max_length - added_by_post, impl.truncation->keep_end);
  }

  // Runs parallel to `tokens`. The post-processor must keep both lists equally long, since the
  // loop below reads a type id for each token.
  std::vector<std::uint32_t> type_ids(tokens.size(), 0);
  if (add_special_tokens && impl.post_processor) impl.post_processor->process(tokens, type_ids);

  Encoding out;
  out.ids.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    out.ids.push_back(tokens[i].id);
    out.type_ids.push_back(type_ids[i]);
    out.attention_mask.push_back(1);
    out.tokens.push_back(std::move(tokens[i].text));
  }

  if (impl.padding) {
    const Padding& pad = *impl.padding;
    // Without a fixed length the target is the present length, so only rounding can add padding.
    // 13 ids with a multiple of 8 leave 5 over, so the target becomes 16; a fixed length of 10 is
    // also raised to 16.
    std::size_t target = pad.fixed_length.value_or(out.ids.size());
    if (pad.multiple_of > 0 && target % pad.multiple_of != 0) target += pad.multiple_of - target % pad.multiple_of;
    if (out.ids.size() < target) {
      const std::size_t count = target - out.ids.size();
      // Picks the same end in each of the four lists, so they stay aligned by index; the mask is 0
      // at padded positions.
      const auto where = [&](auto& list) { return pad.at_start ? list.begin() : list.end(); };
      out.ids.insert(where(out.ids), count, pad.pad_id);
      out.type_ids.insert(where(out.type_ids), count, pad.pad_type_id);
      out.attention_mask.insert(where(out.attention_mask), count, 0);
      out.tokens.insert(where(out.tokens), count, pad.pad_token);
    }
  }
  return out;
}

}  // namespace tolvar::knowledge::embed
