/*
 * Converts plan enums and evidence contracts to their stored names, and evidence contracts to and
 * from JSON. Reading passes once over an entry's keys, holding field values as text until the kind
 * is known, then fills the matching variant alternative. kEvidenceKinds serves the written tag and
 * the error for an unknown kind, while the reader's branches spell the names themselves, so a new
 * kind needs changes in both.
 */
#include "agent/plan/plan.hpp"

#include <array>
#include <map>

#include "core/json/writer.hpp"

namespace tolvar::agent::plan {

std::string_view seat_id(Seat seat) { return json::enum_name(seat); }
std::string_view step_kind_name(StepKind kind) { return json::enum_name(kind); }
std::string_view acceptance_name(AcceptanceSpec acceptance) { return json::enum_name(acceptance); }
std::string_view status_name(StepStatus status) { return json::enum_name(status); }

namespace {

// Wire names in the order of the variant's alternatives.
constexpr std::array<std::string_view, std::variant_size_v<EvidenceContract>> kEvidenceKinds = {
    "source-present", "build-clean", "contract-matches", "file-exists",
    "file-contains",  "test-passes", "route-responds",   "malformed"};

}  // namespace

// The variant's index picks the name. Reordering the alternatives without the table would still
// compile and store wrong names.
std::string_view evidence_kind_name(const EvidenceContract& contract) { return kEvidenceKinds[contract.index()]; }

// Linear search by value: a second FileExists for "a.txt" is refused, while a FileContains on the
// same path is added, being another kind.
bool push_unique(std::vector<EvidenceContract>& list, EvidenceContract contract) {
  for (const EvidenceContract& existing : list)
    if (existing == contract) return false;
  list.push_back(std::move(contract));
  return true;
}

std::vector<std::string> Plan::step_statuses() const {
  std::vector<std::string> out;
  out.reserve(steps.size());
  for (const PlanStep& step : steps) out.emplace_back(status_name(step.status));
  return out;
}

}  // namespace tolvar::agent::plan

namespace tolvar::json {

namespace {

using namespace agent::plan;

// The keys any kind may hold; every other key of an entry is passed over.
constexpr std::array<std::string_view, 6> kFieldKeys = {"path", "needle", "name", "method", "status", "detail"};

// The text is a view into the document, so an entry must not outlive the buffer being parsed.
struct Seen {
  std::string_view text;  // the value as written, within the document
  int count = 0;
};

// The collected field values of one entry. The kind may come last, so values
// are held as their text (checked well-formed, never built into a tree: a
// hostile value may be an object of a million keys) until the kind is known,
// then read with the field's codec (which gives the same acceptance and
// messages as a field read in place).
class EntryFields {
 public:
  // A repeated key is counted, not refused, because the kind that decides whether it matters may
  // not be known yet. Two needle keys pass in a file-exists entry and fail in a file-contains one.
  void add(const std::string& key, std::string_view text) {
    Seen& seen = fields_[key];
    seen.text = text;
    ++seen.count;
  }

  template <class T>
  void take(JsonReader& outer, std::string_view key, T& out, bool required) const {
    const auto it = fields_.find(std::string(key));
    if (it == fields_.end()) {
      if (required) outer.fail(fmt::format("missing field `{}`", key));
      return;
    }
    if (it->second.count > 1) outer.fail(fmt::format("duplicate field `{}`", key));
    JsonReader inner(it->second.text);
    try {
      Codec<T>::read(inner, out);
    } catch (const JsonError& e) {
      // Raised again through outer, so the failure comes from the reader of the whole document and
      // not from the one over the slice.
      outer.fail(e.message());
    }
  }

 private:
  // Holds at most six entries, since read adds only keys listed in kFieldKeys, however many keys
  // the input has.
  std::map<std::string, Seen, std::less<>> fields_;
};

bool is_field_key(std::string_view key) {
  for (std::string_view k : kFieldKeys)
    if (k == key) return true;
  return false;
}

}  // namespace

void Codec<EvidenceContract>::read(JsonReader& reader, EvidenceContract& out) {
  if (reader.peek() != Kind::Object) reader.fail_invalid_type("internally tagged enum EvidenceContract");
  reader.begin_object();
  bool first = true;
  std::string key;
  std::optional<std::string> kind;
  EntryFields fields;
  while (reader.next_key(first, key)) {
    if (key == "kind") {
      if (kind) reader.fail("duplicate field `kind`");
      if (reader.peek() != Kind::String) reader.fail_invalid_type("a string");
      kind = reader.read_string();
    } else if (is_field_key(key)) {
      fields.add(key, reader.pass_value());
    } else {
      reader.skip_value();
    }
  }
  // Checked only after the last key, as the kind may come anywhere. The dereference below relies
  // on fail not returning.
  if (!kind) reader.fail("missing field `kind`");

  const std::string& k = *kind;
  // Kinds without fields never look at the collected ones, so a stray path in a build-clean entry
  // is accepted whatever its type.
  if (k == "source-present") out = SourcePresent{};
  else if (k == "build-clean") out = BuildClean{};
  else if (k == "contract-matches") out = ContractMatches{};
  else if (k == "file-exists") {
    FileExists c;
    fields.take(reader, "path", c.path, true);
    out = std::move(c);
  } else if (k == "file-contains") {
    FileContains c;
    fields.take(reader, "path", c.path, true);
    fields.take(reader, "needle", c.needle, true);
    out = std::move(c);
  } else if (k == "test-passes") {
    TestPasses c;
    fields.take(reader, "name", c.name, false);
    out = std::move(c);
  } else if (k == "route-responds") {
    RouteResponds c;
    fields.take(reader, "method", c.method, true);
    fields.take(reader, "path", c.path, true);
    fields.take(reader, "status", c.status, false);
    out = std::move(c);
  } else if (k == "malformed") {
    Malformed c;
    fields.take(reader, "detail", c.detail, true);
    out = std::move(c);
  } else {
    std::vector<std::string_view> names(kEvidenceKinds.begin(), kEvidenceKinds.end());
    reader.fail(fmt::format("unknown variant `{}`, expected {}", k, expected_names(names)));
  }
}

Value Codec<EvidenceContract>::write(const EvidenceContract& contract) {
  Value out = Value::object();
  out["kind"] = std::string(evidence_kind_name(contract));
  std::visit(
      [&out](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        // A kind with no branch here writes its tag alone. That suits the three without fields,
        // but a new alternative with fields would lose them without a compile error.
        if constexpr (std::is_same_v<C, FileExists>) {
          out["path"] = c.path;
        } else if constexpr (std::is_same_v<C, FileContains>) {
          out["path"] = c.path;
          out["needle"] = c.needle;
        } else if constexpr (std::is_same_v<C, TestPasses>) {
          // The key is written even when no name is set.
          out["name"] = Codec<std::optional<std::string>>::write(c.name);
        } else if constexpr (std::is_same_v<C, RouteResponds>) {
          out["method"] = c.method;
          out["path"] = c.path;
          out["status"] = Codec<std::optional<std::uint16_t>>::write(c.status);
        } else if constexpr (std::is_same_v<C, Malformed>) {
          out["detail"] = c.detail;
        }
      },
      contract);
  return out;
}

}  // namespace tolvar::json
