#pragma once

// The vectors of a corpus part's chunks for one embedding source, kept beside
// the part's keyword index (for the shipped corpus, in the user's data folder)
// and shared read-only by every project that ranks over that corpus.
//
// The file, `vectors-<source digest>-<corpus digest>.vec`, is a log: a
// header naming what it answers to (the source, the corpus files' signature,
// the chunk list and its length), then one record per embedded chunk (its
// position, width, values and a checksum), appended a batch at a time and
// flushed. A build that is stopped or killed keeps every whole record; a torn
// last record fails its checksum and is cut off by the next build, which
// embeds only the positions still missing. The file is complete only when it
// holds every position, so a half-built file never passes for a whole one.
// Builders take an exclusive lock on the sibling `.lock` file, so two
// processes never append at once; a second builder waits and then finds the
// work done.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/index_build.hpp"
#include "knowledge/index_records.hpp"
#include "knowledge/vector_refresh.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {

// Chunks embedded and appended together: a stop loses at most this many.
inline constexpr std::size_t kCorpusVectorBatch = 32;

// Where one corpus's vectors for one source are kept, and what the file
// must answer to.
struct CorpusVectorsPlace {
  std::filesystem::path base;    // taken as given
  std::filesystem::path folder;  // below `base`, opened without following a link
  std::string stem;              // "vectors-<source digest>-<corpus digest>"
  std::string source_digest;     // the part of `stem` naming the source
  platform::Sha256Digest key{};  // the digest the file's header holds
  std::uint64_t chunk_count = 0;

  std::filesystem::path vectors_file() const { return folder / (stem + ".vec"); }
  std::filesystem::path lock_file() const { return folder / (stem + ".lock"); }
};

// The place for `corpus_chunks` (the corpus part's chunks, in order) of the
// part described by `part`, made by the source `source_identity`. None when
// the part has no signature or no chunks: nothing can be shared then.
std::optional<CorpusVectorsPlace> corpus_vectors_place(const CorpusPart& part, std::span<const Chunk> corpus_chunks,
                                                       std::string_view source_identity);

// The vectors found in one file.
struct CorpusVectors {
  std::uint64_t chunk_count = 0;
  std::uint64_t dim = 0;              // 0 while no record is held
  std::vector<float> values;          // chunk_count × dim, by chunk position
  std::vector<std::uint8_t> present;  // 1 where a position has its vector
  std::uint64_t present_count = 0;
  std::uint64_t sound_bytes = 0;  // the header and the whole records before any damage

  bool complete() const noexcept { return chunk_count > 0 && present_count == chunk_count; }
  std::span<const float> vector(std::uint64_t position) const noexcept;
};

// The file's header for `key` and `chunk_count`.
std::string encode_corpus_vectors_header(const platform::Sha256Digest& key, std::uint64_t chunk_count);

// One record; `vec` must not be empty.
std::string encode_corpus_vector_record(std::uint32_t position, std::span<const float> vec);

// What `bytes` hold when their header answers to `key` and `chunk_count`;
// none otherwise. Reading stops at the first record that is cut short, fails
// its checksum, names a position out of range or has another width than the
// first; what came before it stands. A position given twice keeps its first.
std::optional<CorpusVectors> decode_corpus_vectors(std::string_view bytes, const platform::Sha256Digest& key,
                                                   std::uint64_t chunk_count);

// The vectors stored at `place`, or null when there is no sound file. The
// process keeps the last one read and hands it out again while the file
// stays the same.
std::shared_ptr<const CorpusVectors> load_corpus_vectors(const CorpusVectorsPlace& place);

enum class CorpusVectorsOutcome {
  Skipped,      // no embedding source, or a corpus with nothing to share
  Complete,     // every chunk has its vector
  Stopped,      // the stop was requested; what was done is kept
  EmbedFailed,  // the source gave no vectors, or vectors of another width
  Unwritable,   // the folder, the lock or the file could not be used
};

struct CorpusVectorsBuild {
  CorpusVectorsOutcome outcome = CorpusVectorsOutcome::Unwritable;
  std::uint64_t embedded = 0;                    // chunks this call embedded
  std::shared_ptr<const CorpusVectors> vectors;  // what the file holds now, when it is sound
};

// Brings the file at `place` to completion over `chunks` (the corpus part's
// chunks, `place.chunk_count` of them), embedding only the missing positions
// in batches of `kCorpusVectorBatch`. Told progress as chunks held of the
// total: once at the start, after each batch, and while it waits for another
// builder's lock. Never throws.
CorpusVectorsBuild build_corpus_vectors(const CorpusVectorsPlace& place, std::span<const Chunk> chunks,
                                        const BatchEmbedder& embed, std::stop_token stop = {},
                                        const RefreshProgress& progress = {});

}  // namespace tolvar::knowledge
