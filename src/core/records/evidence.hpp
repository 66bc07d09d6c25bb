/*
 * Defines plain record types together with the tables that tie them to JSON. A record lists its
 * members in json_fields and an enum its spellings in json_enum_names, so generic codec code can
 * handle them without a hand-written function for each type. DeployStatus and DeployTarget have no
 * field list, because which of their members count depends on the kind or platform; they get Codec
 * specialisations instead. Those still take the spellings of their tags from the enum tables.
 */
#pragma once

// Records stored as evidence or received as replies: verdict provenance, the
// deploy proof's status and platform, scanner results, the custom-knowledge
// registry's entries and remote embedding items.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::records {

enum class ArtifactKind {
  Requirement, Prd, Architecture, Uiux, ApiContract, DataModel, DesignTokens, Acceptance, Code, QaFloor, SecurityFloor
};
// The argument's value is unused; its type alone picks this table among the overloads of the same
// name. A new enumerator needs its own pair here.
constexpr auto json_enum_names(ArtifactKind) {
  using K = ArtifactKind;
  using P = std::pair<K, std::string_view>;
  return std::array{P{K::Requirement, "requirement"}, P{K::Prd, "prd"}, P{K::Architecture, "architecture"},
                    P{K::Uiux, "uiux"}, P{K::ApiContract, "api-contract"}, P{K::DataModel, "data-model"},
                    P{K::DesignTokens, "design-tokens"}, P{K::Acceptance, "acceptance"}, P{K::Code, "code"},
                    P{K::QaFloor, "qa-floor"}, P{K::SecurityFloor, "security-floor"}};
}

// What a seat's verdict rests on.
struct Provenance {
  std::string seat;
  // Empty when the verdict names no artifact, which keeps that case apart from the first
  // enumerator, Requirement.
  std::optional<ArtifactKind> artifact;
  std::string note;

  static constexpr std::string_view json_name = "Provenance";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("seat", &Provenance::seat), field("artifact", &Provenance::artifact),
                           field("note", &Provenance::note));
  }
};

// The scan summary splits these in two: Clean and Findings count as scanners that ran, while
// Skipped and Error mean nothing was checked and put the tool's name in the "not checked" list.
enum class ScanStatus { Clean, Findings, Skipped, Error };
constexpr auto json_enum_names(ScanStatus) {
  using S = ScanStatus;
  using P = std::pair<S, std::string_view>;
  return std::array{P{S::Clean, "clean"}, P{S::Findings, "findings"}, P{S::Skipped, "skipped"}, P{S::Error, "error"}};
}

// One scanner's result in the security scan.
struct ScanResult {
  std::string tool;
  std::string category;
  // Whoever builds a result has to set this, because the default already counts as a scanner that
  // ran.
  ScanStatus status = ScanStatus::Clean;
  // The summary adds these up in 64 bits, so many large counts do not wrap around in the total.
  std::uint32_t findings = 0;
  std::string detail;

  static constexpr std::string_view json_name = "ScanResult";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("tool", &ScanResult::tool, kRequired),
                           field("category", &ScanResult::category, kRequired),
                           field("status", &ScanResult::status, kRequired),
                           field("findings", &ScanResult::findings, kRequired),
                           field("detail", &ScanResult::detail, kRequired));
  }
  // SecurityScan's defaulted comparison compares its vector of results and so depends on this
  // operator.
  bool operator==(const ScanResult&) const = default;
};

// One registered custom-knowledge source.
struct KnowledgeEntry {
  std::string name;
  std::string source;
  std::uint64_t file_count = 0;

  static constexpr std::string_view json_name = "KnowledgeEntry";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("name", &KnowledgeEntry::name, kRequired),
                           field("source", &KnowledgeEntry::source, kRequired),
                           field("file_count", &KnowledgeEntry::file_count, kRequired));
  }
};

// One vector of a remote embeddings reply.
struct EmbedItem {
  std::vector<float> embedding;
  std::uint64_t index = 0;

  static constexpr std::string_view json_name = "EmbedItem";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("embedding", &EmbedItem::embedding, kRequired),
                           field("index", &EmbedItem::index, kRequired));
  }
};

// The deploy proof's outcome: deployed, or not deployed with the reason why.
struct DeployStatus {
  enum class Kind { Deployed, NotDeployed };
  // A default-constructed status says deployed, so code that reports a failure must set both the
  // kind and the reason.
  Kind kind = Kind::Deployed;
  std::string reason;  // only for NotDeployed
};
constexpr auto json_enum_names(DeployStatus::Kind) {
  using K = DeployStatus::Kind;
  using P = std::pair<K, std::string_view>;
  // The tag is spelled with an underscore, unlike the hyphenated artifact names such as
  // "api-contract"; each table sets its own style.
  return std::array{P{K::Deployed, "deployed"}, P{K::NotDeployed, "not_deployed"}};
}

enum class StaticDir { Dist, Out, Build, Public };
constexpr auto json_enum_names(StaticDir) {
  using D = StaticDir;
  using P = std::pair<D, std::string_view>;
  // These names are capitalised, unlike the platform names, so a full target looks like
  // {"statichost":"Dist"}.
  return std::array{P{D::Dist, "Dist"}, P{D::Out, "Out"}, P{D::Build, "Build"}, P{D::Public, "Public"}};
}

// The platform the deploy proof names; a static host carries the folder it publishes.
struct DeployTarget {
  // None is a platform value with a spelling of its own, "none"; it is written like the others and
  // does not stand for a missing target.
  enum class Platform { Vercel, Netlify, Fly, CloudflarePages, Docker, StaticHost, None };
  Platform platform = Platform::None;
  // For the other platforms this stays at Dist and means nothing: the reader does not set it and
  // the writer leaves it out. Check the platform before using it.
  StaticDir static_dir = StaticDir::Dist;  // only for StaticHost
};
constexpr auto json_enum_names(DeployTarget::Platform) {
  using T = DeployTarget::Platform;
  using P = std::pair<T, std::string_view>;
  return std::array{P{T::Vercel, "vercel"}, P{T::Netlify, "netlify"},       P{T::Fly, "fly"},
                    P{T::CloudflarePages, "cloudflarepages"},             P{T::Docker, "docker"},
                    P{T::StaticHost, "statichost"},                       P{T::None, "none"}};
}

}  // namespace tolvar::records

namespace tolvar::json {

// This specialisation has to be declared before anything uses the codec for this type, which is
// why it sits in the header beside the struct and not only in the source file.
template <>
struct Codec<records::DeployStatus> {
  static void read(JsonReader& reader, records::DeployStatus& out);
  static Value write(const records::DeployStatus& value);
  // No status counts as empty, not even a deployed one without a reason.
  static bool empty(const records::DeployStatus&) { return false; }
};

template <>
struct Codec<records::DeployTarget> {
  static void read(JsonReader& reader, records::DeployTarget& out);
  static Value write(const records::DeployTarget& value);
  // The same holds for a target whose platform is None.
  static bool empty(const records::DeployTarget&) { return false; }
};

}  // namespace tolvar::json
