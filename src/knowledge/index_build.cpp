#include "knowledge/index_build.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "knowledge/chunking.hpp"
#include "knowledge/corpus_walk.hpp"
#include "knowledge/file_signature.hpp"
#include "knowledge/file_stamp.hpp"
#include "knowledge/index_binary.hpp"
#include "knowledge/postings.hpp"
#include "platform/files_below.hpp"
#include "platform/parallel_for.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {

namespace fs = std::filesystem;

namespace {

const fs::path kIndexDir = fs::path(".tolvar") / "kb-index";
const fs::path kLessonIndexFile = kIndexDir / "bm25.bin";
const fs::path kLessonSignatureFile = kIndexDir / "bm25.sig";
// The shared corpus files' digests, kept in the corpus part's folder.
constexpr std::string_view kDigestTableName = "digests.tsv";
// Hex digits of a digest used in a stored file's or folder's name.
constexpr std::size_t kNameDigits = 16;
constexpr std::string_view kBuildLogTarget = "tolvar_knowledge::index";

// The one digest cache of the process: a later build over an unchanged
// corpus reads metadata only.
FileDigestCache& digest_cache() {
  // Never destroyed: a run the UI was closed over may still read it while
  // the program's statics go at exit.
  static FileDigestCache& cache = *new FileDigestCache;
  return cache;
}



// Where one part of the index is kept: a folder chosen by the caller (`base`,
// taken as given) and the files below it, written without following a link.
struct IndexPlace {
  fs::path base;
  fs::path index_file;
  fs::path signature_file;
  bool users = false;  // below the user's home, shared by every project

  fs::path index_path() const { return base / index_file; }
  fs::path signature_path() const { return base / signature_file; }
};

// The index with its lookup, named as the part kept at `place` under
// `signature`.
std::shared_ptr<const SearchIndex> ready_to_search(Bm25Index index, const IndexPlace& place = {},
                                                   const std::string& signature = {},
                                                   PartOrigin origin = PartOrigin::Built) {
  auto ready = std::make_shared<SearchIndex>();
  ready->lookup = build_term_lookup(index.term_map);
  ready->corpus = CorpusPart{place.base, place.index_file.parent_path(), signature, index.chunks.size(), origin};
  ready->index = std::move(index);
  return ready;
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return std::move(read.bytes);
}

// The stored index, when its signature file holds exactly `signature` and the
// index file decodes whole.
std::optional<Bm25Index> load_stored_index(const IndexPlace& place, const std::string& signature) {
  const std::optional<std::string> stored = read_utf8_file(place.signature_path());
  if (!stored || *stored != signature) return std::nullopt;
  files::RegularFileRead read = files::read_regular_file(place.index_path(), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return decode_bm25_binary(std::move(read.bytes));
}

// One part's index last decoded or built in this process, with the place,
// signature and stored file it answers to. Every phase of a run retrieves
// over the same corpus, and decoding the stored file is most of a
// retrieval's cost; any change to the stored file makes it decode again.
class RememberedPart {
 public:
  std::shared_ptr<const SearchIndex> find(const IndexPlace& place, const std::string& signature) {
    const std::optional<FileStamp> stamp = file_stamp(place.index_path());
    if (!stamp) return nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (!index_ || index_path_ != place.index_path() || signature_ != signature || stamp_ != *stamp) return nullptr;
    }
    // The signature file may have been removed (the notes changed) since.
    if (read_utf8_file(place.signature_path()) != signature) return nullptr;
    const std::lock_guard lock(mutex_);
    return index_;
  }
  void keep(const IndexPlace& place, const std::string& signature, const std::optional<FileStamp>& stamp,
            std::shared_ptr<const SearchIndex> index) {
    if (!stamp) return;
    const std::lock_guard lock(mutex_);
    index_path_ = place.index_path();
    signature_ = signature;
    stamp_ = *stamp;
    index_ = std::move(index);
  }
  void forget() {
    const std::lock_guard lock(mutex_);
    index_.reset();
  }

 private:
  std::mutex mutex_;
  fs::path index_path_;
  std::string signature_;
  FileStamp stamp_;
  std::shared_ptr<const SearchIndex> index_;
};

// Never destroyed, for the same reason as the digest cache above.
RememberedPart& remembered_corpus() {
  static RememberedPart& remembered = *new RememberedPart;
  return remembered;
}
RememberedPart& remembered_lessons() {
  static RememberedPart& remembered = *new RememberedPart;
  return remembered;
}

// The last merge of a corpus part with a lesson part, handed out again while
// both parts are the same objects.
class RememberedMerge {
 public:
  std::shared_ptr<const SearchIndex> find(const std::shared_ptr<const SearchIndex>& corpus,
                                          const std::shared_ptr<const SearchIndex>& lessons) {
    const std::lock_guard lock(mutex_);
    if (!merged_ || corpus_.lock() != corpus || lessons_.lock() != lessons) return nullptr;
    return merged_;
  }
  void keep(const std::shared_ptr<const SearchIndex>& corpus, const std::shared_ptr<const SearchIndex>& lessons,
            std::shared_ptr<const SearchIndex> merged) {
    const std::lock_guard lock(mutex_);
    corpus_ = corpus;
    lessons_ = lessons;
    merged_ = std::move(merged);
  }

 private:
  std::mutex mutex_;
  std::weak_ptr<const SearchIndex> corpus_;
  std::weak_ptr<const SearchIndex> lessons_;
  std::shared_ptr<const SearchIndex> merged_;

 public:
  void forget() {
    const std::lock_guard lock(mutex_);
    merged_.reset();
  }
};

RememberedMerge& remembered_merge() {
  static RememberedMerge& remembered = *new RememberedMerge;
  return remembered;
}

// The corpus index built ahead that this process was offered, if any.
class OfferedPrebuilt {
 public:
  void offer(PrebuiltCorpusIndex prebuilt) {
    const std::lock_guard lock(mutex_);
    prebuilt_ = prebuilt;
  }
  // The offered index when it was built from files of exactly `signature`.
  std::optional<PrebuiltCorpusIndex> for_signature(const std::string& signature) {
    const std::lock_guard lock(mutex_);
    if (prebuilt_.bytes.empty() || prebuilt_.signature != signature) return std::nullopt;
    return prebuilt_;
  }

 private:
  std::mutex mutex_;
  PrebuiltCorpusIndex prebuilt_;
};

// Never destroyed, for the same reason as the digest cache above.
OfferedPrebuilt& offered_prebuilt() {
  static OfferedPrebuilt& offered = *new OfferedPrebuilt;
  return offered;
}

// The Markdown files under the roots that are directories (links followed),
// in one shared list under one cap, sorted component by component.
std::vector<fs::path> gather_corpus_files(const std::vector<fs::path>& roots) {
  std::vector<fs::path> files;
  for (const fs::path& root : roots) {
    std::error_code ec;
    if (fs::is_directory(root, ec)) collect_corpus_files(root, files, 0);
  }
  // path::compare compares element by element, each by its bytes.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
  return files;
}

// The signature of the files; none only when no digest can be computed at
// all, in which case nothing stored can be trusted or stored.
std::optional<std::string> take_signature(const std::vector<fs::path>& files, const std::vector<fs::path>& roots,
                                          const std::optional<fs::path>& table = std::nullopt) {
  try {
    return digest_cache().signature(files, roots, table);
  } catch (...) {
    return std::nullopt;
  }
}

// The first root, in list order, holding `file`; the first root when none does.
std::size_t root_of(const fs::path& file, const std::vector<fs::path>& roots) {
  for (std::size_t i = 0; i < roots.size(); ++i)
    if (path_below(file, roots[i])) return i;
  return 0;
}

// The file's path below its root as "/"-separated text; its bare name when it
// does not lie below the root.
std::string relative_text(const fs::path& file, const fs::path& root) {
  const std::optional<fs::path> rest = path_below(file, root);
  std::string text = text::decode_utf8_lossy(rest ? rest->string() : file.filename().string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

bool same_path(const fs::path& a, const fs::path& b) {
  const std::optional<fs::path> rest = path_below(a, b);
  return rest && rest->empty();
}

// The chunks of one corpus file; none when it is not readable UTF-8 text.
std::vector<Chunk> chunk_corpus_file(const fs::path& file, const std::vector<fs::path>& roots) {
  const std::optional<std::string> content = read_utf8_file(file);
  if (!content) return {};
  const fs::path& root = roots[root_of(file, roots)];
  std::vector<Chunk> chunks = chunk_knowledge_file(relative_text(file, root), *content);
  if (!same_path(root, roots.front()))
    for (Chunk& chunk : chunks) chunk.meta.is_learned = true;
  return chunks;
}

// Once the postings hold them, a chunk's own tokens serve nothing but its
// length, which is kept: they are most of the index's size, and so most of
// what a process decodes before its first query.
Bm25Index without_chunk_tokens(Bm25Index index) {
  for (Chunk& chunk : index.chunks) {
    chunk.bigram_len = document_length(chunk);
    chunk.tokens = {};
  }
  return index;
}

// Files are read and cut in parallel; their chunks join in file order, so the
// index is the same whatever the number of threads.
Bm25Index build_from_files(const std::vector<fs::path>& files, const std::vector<fs::path>& roots) {
  std::vector<std::vector<Chunk>> per_file(files.size());
  if (!roots.empty()) {
    platform::parallel_for(files.size(), platform::worker_count(files.size()),
                           [&](std::size_t i) { per_file[i] = chunk_corpus_file(files[i], roots); });
  }
  std::size_t total = 0;
  for (const auto& chunks : per_file) total += chunks.size();
  std::vector<Chunk> all;
  all.reserve(total);
  for (auto& chunks : per_file)
    for (Chunk& chunk : chunks) all.push_back(std::move(chunk));
  return without_chunk_tokens(build_postings(std::move(all)));
}

// The index file, then, only when that write succeeded, its signature. Each
// replaces its file whole, so a reader never meets half of one; a stop
// between the two leaves the older signature, whose index then no longer
// decodes or no longer matches. Failures are passed over: the caller still
// has its index.
void store_index(const IndexPlace& place, const Bm25Index& index, const std::string& signature) {
  (void)platform::create_dirs_below(place.base, place.index_file.parent_path());
  if (platform::replace_file_below(place.base, place.index_file, encode_bm25_binary(index))) return;
  (void)platform::replace_file_below(place.base, place.signature_file, signature);
}

// Removes the stored indexes of `place`'s folder but its own and the newest
// `others` more (each index with its signature; a signature left without
// its index goes first): one stays per corpus folder, a few lesson sets per
// user.
void prune_stored_indexes(const IndexPlace& place, std::size_t others) {
  const fs::path folder = place.index_file.parent_path();
  const fs::path current = place.index_file.stem();
  std::map<fs::path, fs::file_time_type> stored;  // stem -> when its index was written
  std::error_code ec;
  fs::directory_iterator it(place.base / folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path name = it->path().filename();
    const std::string ext = name.extension().string();
    if (!name.string().starts_with("index-") || (ext != ".bin" && ext != ".sig") || name.stem() == current) continue;
    fs::file_time_type& written = stored.try_emplace(name.stem(), fs::file_time_type::min()).first->second;
    std::error_code time_ec;
    if (ext == ".bin") written = it->last_write_time(time_ec);
    if (time_ec) written = fs::file_time_type::min();
  }
  std::vector<std::pair<fs::file_time_type, fs::path>> newest_first;
  for (const auto& [stem, written] : stored) newest_first.emplace_back(written, stem);
  std::sort(newest_first.begin(), newest_first.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (std::size_t i = others; i < newest_first.size(); ++i)
    for (const char* ext : {".bin", ".sig"})
      (void)platform::remove_file_below(place.base, folder / (newest_first[i].second.string() + ext));
}

std::string name_digest(std::string_view bytes) { return platform::sha256_hex(bytes).substr(0, kNameDigits); }

// Where the corpus index over `corpus_root` lives. A corpus outside the
// project (the shipped one, staged once per install, or a configured one)
// is indexed once for every project of the user, in the user's data folder;
// a project's own `knowledge/` is indexed in the project. The files are
// named by the signature they answer to, so a file found is the index of
// exactly that corpus, whoever wrote it.
IndexPlace corpus_place(const fs::path& project_root, const fs::path& corpus_root, const std::string& signature) {
  std::error_code ec;
  fs::path absolute = fs::absolute(corpus_root, ec);
  if (ec) absolute = corpus_root;
  absolute = absolute.lexically_normal();
  fs::path project = fs::absolute(project_root, ec);
  if (ec) project = project_root;
  const std::string stem = "index-" + name_digest(signature);
  const std::optional<fs::path> home = paths::home_dir();
  // A corpus below the project is the project's own; one that is the
  // "project" itself (a caller ranking the corpus alone) is not.
  const std::optional<fs::path> below_project = path_below(absolute, project.lexically_normal());
  const bool in_project = below_project && !below_project->empty();
  if (home && home->is_absolute() && !in_project) {
    const fs::path folder = fs::path(".tolvar") / "kb-index" / ("corpus-" + name_digest(absolute.string()));
    return IndexPlace{*home, folder / (stem + ".bin"), folder / (stem + ".sig"), true};
  }
  const fs::path folder = kIndexDir / "corpus";
  return IndexPlace{project_root, folder / (stem + ".bin"), folder / (stem + ".sig")};
}

IndexPlace lesson_place(const fs::path& project_root) {
  return IndexPlace{project_root, kLessonIndexFile, kLessonSignatureFile};
}

// The user's copies of lesson parts, each named by its signature like the
// corpus part, so a set of notes indexed for one project is decoded, not
// built, for the next (a new project meets the user's notes unchanged).
const fs::path kSharedLessonDir = fs::path(".tolvar") / "kb-lessons";
// Lesson sets kept for the user: a few projects' worth, the newest.
constexpr std::size_t kSharedLessonSets = 8;

std::optional<IndexPlace> shared_lesson_place(const std::string& signature) {
  const std::optional<fs::path> home = paths::home_dir();
  if (!home || !home->is_absolute()) return std::nullopt;
  const std::string stem = "index-" + name_digest(signature);
  return IndexPlace{*home, kSharedLessonDir / (stem + ".bin"), kSharedLessonDir / (stem + ".sig"), true};
}

// The offered index built ahead over files of `signature`, when its form
// checks whole; it is then stored at `place` as it came (the next process
// reads it from there). A damaged one is refused, with a warning.
std::optional<Bm25Index> take_prebuilt(const IndexPlace& place, const std::string& signature) {
  const std::optional<PrebuiltCorpusIndex> prebuilt = offered_prebuilt().for_signature(signature);
  if (!prebuilt) return std::nullopt;
  std::optional<Bm25Index> index = decode_bm25_binary(std::string(prebuilt->bytes));
  if (!index) {
    log::warn(kBuildLogTarget, "the corpus index built ahead is damaged; building the corpus index instead");
    return std::nullopt;
  }
  (void)platform::create_dirs_below(place.base, place.index_file.parent_path());
  if (!platform::replace_file_below(place.base, place.index_file, prebuilt->bytes))
    (void)platform::replace_file_below(place.base, place.signature_file, signature);
  log::debug(kBuildLogTarget, fmt::format("corpus index taken from the one built ahead ({} chunk(s))", index->chunks.size()));
  return index;
}

// Which stored forms a part may be taken from before it is built.
struct PartSources {
  bool prune_older = false;                   // remove the place's other stored indexes after a build
  std::optional<IndexPlace> shared;           // the user's copy of the part
  bool prebuilt = false;                      // the corpus index built ahead
};

// One part's index: remembered, else stored, else stored in `shared` (then
// kept at `place` too), else the one built ahead (then stored at `place`),
// else built and stored at `place` and `shared`. Without a signature nothing
// is trusted or kept.
std::shared_ptr<const SearchIndex> part_index(const IndexPlace& place, RememberedPart& remembered,
                                              const std::optional<std::string>& signature,
                                              const std::vector<fs::path>& files, const std::vector<fs::path>& roots,
                                              const PartSources& sources = {}) {
  const std::optional<IndexPlace>& shared = sources.shared;
  if (signature) {
    if (std::shared_ptr<const SearchIndex> known = remembered.find(place, *signature)) return known;
    // Stamped before the read: a rewrite during the read cannot be
    // remembered under the older file's stamp.
    const std::optional<FileStamp> stamp = file_stamp(place.index_path());
    if (std::optional<Bm25Index> stored = load_stored_index(place, *signature)) {
      std::shared_ptr<const SearchIndex> ready =
          ready_to_search(std::move(*stored), place, *signature, PartOrigin::Stored);
      remembered.keep(place, *signature, stamp, ready);
      return ready;
    }
    if (shared) {
      if (std::optional<Bm25Index> stored = load_stored_index(*shared, *signature)) {
        std::shared_ptr<const SearchIndex> ready =
            ready_to_search(std::move(*stored), place, *signature, PartOrigin::Stored);
        store_index(place, ready->index, *signature);
        remembered.keep(place, *signature, file_stamp(place.index_path()), ready);
        return ready;
      }
    }
    if (sources.prebuilt) {
      if (std::optional<Bm25Index> prebuilt = take_prebuilt(place, *signature)) {
        std::shared_ptr<const SearchIndex> ready =
            ready_to_search(std::move(*prebuilt), place, *signature, PartOrigin::Prebuilt);
        if (sources.prune_older) prune_stored_indexes(place, 0);
        remembered.keep(place, *signature, file_stamp(place.index_path()), ready);
        return ready;
      }
    }
  }
  log::debug(kBuildLogTarget, fmt::format("building a keyword index over {} file(s)", files.size()));
  std::shared_ptr<const SearchIndex> ready =
      ready_to_search(build_from_files(files, roots), place, signature.value_or(std::string()));
  if (signature) {
    store_index(place, ready->index, *signature);
    if (sources.prune_older) prune_stored_indexes(place, 0);
    if (shared) {
      store_index(*shared, ready->index, *signature);
      prune_stored_indexes(*shared, kSharedLessonSets - 1);
    }
    remembered.keep(place, *signature, file_stamp(place.index_path()), ready);
  }
  return ready;
}

}  // namespace

SearchIndex merge_indexes(const SearchIndex& corpus, const Bm25Index& lessons) {
  SearchIndex merged = corpus;
  if (lessons.chunks.empty()) return merged;
  Bm25Index& index = merged.index;
  const auto offset = static_cast<std::uint32_t>(index.chunks.size());
  index.chunks.insert(index.chunks.end(), lessons.chunks.begin(), lessons.chunks.end());
  index.doc_count = index.chunks.size();
  std::uint64_t length_sum = 0;
  for (const Chunk& chunk : index.chunks) length_sum += document_length(chunk);
  index.avg_doc_len = static_cast<double>(length_sum) / static_cast<double>(index.doc_count);

  // A lesson term the corpus has extends its posting; docs stay ascending,
  // as every lesson doc comes after every corpus doc. A term the corpus
  // keeps stored gets a copy of its stored posting in memory, which the
  // lookup then answers with; a new term gets a posting at the end, in the
  // order the lessons first meet it.
  bool added = false;
  // The lesson part's postings in its own order when it is in memory, as
  // one build over both would meet them; in term order when it was read
  // from its stored form (its postings are few).
  std::vector<const Posting*> lesson_postings;
  if (lessons.stored) {
    for (const auto& [term, posting] : all_postings(lessons)) lesson_postings.push_back(posting);
  } else {
    for (const Posting& posting : lessons.postings) lesson_postings.push_back(&posting);
  }
  for (const Posting* lesson_posting : lesson_postings) {
    const Posting& posting = *lesson_posting;
    std::vector<DocFreq>* docs = nullptr;
    if (const auto found = corpus.lookup.find(posting.term);
        found != corpus.lookup.end() && found->second < index.postings.size()) {
      docs = &index.postings[found->second].docs;
    } else {
      const Posting* stored = corpus.index.stored ? corpus.index.stored->find(posting.term) : nullptr;
      const auto position = static_cast<std::uint32_t>(index.postings.size());
      index.term_map.push_back(TermSlot{posting.term, position});
      merged.lookup.insert_or_assign(posting.term, position);
      index.postings.push_back(Posting{posting.term, stored ? stored->docs : std::vector<DocFreq>{}});
      docs = &index.postings.back().docs;
      added = true;
    }
    for (const DocFreq& entry : posting.docs) docs->push_back(DocFreq{entry.doc + offset, entry.tf});
  }
  if (added)
    std::sort(index.term_map.begin(), index.term_map.end(),
              [](const TermSlot& a, const TermSlot& b) { return a.term < b.term; });
  return merged;
}

std::shared_ptr<const SearchIndex> shared_bm25_index(const fs::path& project_root,
                                                     const std::vector<fs::path>& corpus_roots) {
  if (corpus_roots.empty()) return ready_to_search(Bm25Index{});
  // One walk under one cap, as if the roots were one corpus; the files of
  // the first root make the corpus part, the rest the lesson notes.
  const std::vector<fs::path> files = gather_corpus_files(corpus_roots);
  std::vector<fs::path> corpus_files;
  std::vector<fs::path> lesson_files;
  for (const fs::path& file : files) (root_of(file, corpus_roots) == 0 ? corpus_files : lesson_files).push_back(file);

  const std::vector<fs::path> corpus_only{corpus_roots.front()};
  // The shared corpus's digests are remembered beside its stored indexes,
  // so a new process over an unchanged corpus reads only their metadata. A
  // project's own corpus is small, and its tree gains no file for it.
  const IndexPlace folder_of_corpus = corpus_place(project_root, corpus_roots.front(), "");
  const std::optional<fs::path> digest_table =
      folder_of_corpus.users
          ? std::optional<fs::path>(folder_of_corpus.base / folder_of_corpus.index_file.parent_path() / kDigestTableName)
          : std::nullopt;
  const std::optional<std::string> corpus_signature = take_signature(corpus_files, corpus_only, digest_table);
  const IndexPlace corpus_at = corpus_place(project_root, corpus_roots.front(), corpus_signature.value_or(""));
  const std::shared_ptr<const SearchIndex> corpus =
      part_index(corpus_at, remembered_corpus(), corpus_signature, corpus_files, corpus_roots,
                 PartSources{.prune_older = true, .shared = std::nullopt, .prebuilt = true});

  // With no lesson root there is no lesson part to keep.
  if (corpus_roots.size() == 1) return corpus;
  const std::optional<std::string> lesson_signature = take_signature(lesson_files, corpus_roots);
  // Notes of no set are not worth a copy for the user.
  const std::optional<IndexPlace> shared =
      lesson_signature && !lesson_files.empty() ? shared_lesson_place(*lesson_signature) : std::nullopt;
  const std::shared_ptr<const SearchIndex> lessons = part_index(lesson_place(project_root), remembered_lessons(),
                                                                lesson_signature, lesson_files, corpus_roots,
                                                                PartSources{.prune_older = false, .shared = shared, .prebuilt = false});
  if (lessons->index.chunks.empty()) return corpus;

  if (std::shared_ptr<const SearchIndex> known = remembered_merge().find(corpus, lessons)) return known;
  auto merged = std::make_shared<const SearchIndex>(merge_indexes(*corpus, lessons->index));
  remembered_merge().keep(corpus, lessons, merged);
  return merged;
}

void offer_prebuilt_corpus_index(PrebuiltCorpusIndex prebuilt) { offered_prebuilt().offer(prebuilt); }

std::optional<BuiltCorpusPart> build_corpus_part(const fs::path& corpus_root) {
  const std::vector<fs::path> roots{corpus_root};
  const std::vector<fs::path> files = gather_corpus_files(roots);
  FileDigests digests;
  std::string signature;
  try {
    signature = corpus_file_signature(files, roots, digests);
  } catch (...) {
    return std::nullopt;
  }
  return BuiltCorpusPart{std::move(signature), encode_bm25_binary(build_from_files(files, roots))};
}

Bm25Index build_bm25_index(const fs::path& project_root, const std::vector<fs::path>& corpus_roots) {
  return shared_bm25_index(project_root, corpus_roots)->index;
}

void forget_process_indexes() {
  remembered_corpus().forget();
  remembered_lessons().forget();
  remembered_merge().forget();
  digest_cache().clear();
}

void invalidate_bm25_index(const fs::path& project_root) {
  remembered_lessons().forget();
  // A note rewritten within one stamp must not keep its older digest: the
  // signature, and so the user's stored copy it names, follow the bytes.
  digest_cache().clear();
  (void)platform::remove_file_below(project_root, kLessonSignatureFile);
}

}  // namespace tolvar::knowledge
