/*
 * Derives a file name and a digest key from a source identity and a chunk list, then reads,
 * extends and completes the vector file they lead to. Building runs in a fixed order: look without
 * the lock, take the lock, read the file again, cut it back to its last whole record, then embed
 * and append batch by batch. Decoding decides what counts as held, and its sound length is where
 * appending resumes. One process-wide remembered result, matched by path, key and file stamp,
 * spares repeated loads a full decode.
 */
#include "knowledge/corpus_vectors.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/regular_file.hpp"
#include "knowledge/file_stamp.hpp"
#include "platform/fd.hpp"
#include "platform/files_below.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;
namespace {

// put_raw and take_raw copy values as they lie in memory, and the float values are appended the
// same way, so nothing converts the byte order on either side.
static_assert(std::endian::native == std::endian::little, "the vector file is written in the machine's byte order");

constexpr std::string_view kVectorsLog = "tolvar_knowledge::index";
constexpr std::string_view kVectorFileMagic = "tolvarv1";
// What the key digests first: a change to how chunks become embedding texts
// changes it, and so names a new file.
constexpr std::string_view kVectorKeyVersion = "corpus vectors 1: title, section, body";
// Magic, chunk count and key digest: 8 + 8 + 32 = 48 bytes, so the first record starts at offset
// 48.
constexpr std::size_t kVectorHeaderBytes = kVectorFileMagic.size() + 8 + 32;
constexpr std::size_t kVectorRecordHead = 8;   // position and width
constexpr std::size_t kVectorRecordCheck = 8;  // the first bytes of the record's digest
constexpr std::uint32_t kMaxVectorDim = 8192;
constexpr std::size_t kVectorNameDigits = 16;
constexpr auto kVectorLockPoll = std::chrono::milliseconds(250);

// T must be trivially copyable, since its object bytes go into the string as they are.
template <class T>
void put_raw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// The caller checks beforehand that sizeof(T) bytes are there from `at` on. Copying with memcpy
// matters because a string offset need not be aligned for T.
template <class T>
T take_raw(std::string_view bytes, std::size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

std::string record_check(std::string_view record_body) {
  const platform::Sha256Digest digest = platform::sha256(record_body);
  return std::string(reinterpret_cast<const char*>(digest.data()), kVectorRecordCheck);
}

// The full size of one record: a width of 768 gives 8 + 3072 + 8 = 3088 bytes. Decoding, progress
// estimates and encoding all depend on this one formula.
std::size_t record_bytes(std::uint64_t dim) { return kVectorRecordHead + dim * sizeof(float) + kVectorRecordCheck; }

// The chunk list's positions: what each position stands for.
platform::Sha256Digest chunk_list_digest(std::span<const Chunk> chunks) {
  platform::Sha256 digest;
  // The length is given explicitly because a view made from the literal alone would stop at the
  // zero and be empty. The zero after each field keeps path "ab" with section "c" apart from path
  // "a" with section "bc".
  constexpr std::string_view kZero("\0", 1);
  for (const Chunk& chunk : chunks) {
    digest.update(chunk.meta.path).update(kZero);
    digest.update(chunk.meta.section).update(kZero);
  }
  return digest.finish();
}


// A cache of one entry behind a mutex. Keeping another file's vectors drops the entry, but callers
// still holding the old shared pointer keep their vectors alive.
class RememberedVectors {
 public:
  std::shared_ptr<const CorpusVectors> find(const fs::path& file, const platform::Sha256Digest& key,
                                            const FileStamp& stamp) {
    const std::lock_guard lock(mutex_);
    // All three must match: the path and key tell places apart, and the stamp tells an earlier
    // state of the same file from the present one.
    if (!vectors_ || file_ != file || key_ != key || stamp_ != stamp) return nullptr;
    return vectors_;
  }
  void keep(const fs::path& file, const platform::Sha256Digest& key, const FileStamp& stamp,
            std::shared_ptr<const CorpusVectors> vectors) {
    const std::lock_guard lock(mutex_);
    file_ = file;
    key_ = key;
    stamp_ = stamp;
    vectors_ = std::move(vectors);
  }

 private:
  std::mutex mutex_;
  fs::path file_;
  platform::Sha256Digest key_{};
  FileStamp stamp_;
  std::shared_ptr<const CorpusVectors> vectors_;
};

RememberedVectors& remembered_vectors() {
  // Never destroyed: a run the UI was closed over may still rank at exit.
  static RememberedVectors& remembered = *new RememberedVectors;
  return remembered;
}

// An exclusive lock on the builders' lock file, held while the object lives.
class BuildLock {
 public:
  // Waits for the lock; told, each time it finds the lock taken, so the
  // caller can show the other builder's progress. Invalid when the file
  // cannot be opened or the stop was requested first.
  BuildLock(int folder_fd, const std::string& name, std::stop_token stop, const std::function<void()>& waiting) {
    platform::UniqueFd fd(::openat(folder_fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) return;
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        fd_ = std::move(fd);
        return;
      }
      // A lock held elsewhere or an interrupted call leads to another try. Any other error ends
      // the wait with `fd_` empty, which held() reports as false.
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (waiting) waiting();
      std::unique_lock lock(mutex);
      // Nothing notifies this condition variable and the predicate is always false, so the wait
      // ends by timeout or as soon as a stop is requested. A plain sleep would delay the stop by
      // up to a whole poll interval.
      wake.wait_for(lock, stop, kVectorLockPoll, [] { return false; });
    }
  }
  bool held() const noexcept { return fd_.valid(); }

 private:
  platform::UniqueFd fd_;  // closing it releases the lock
};

// The chunks another builder holds so far, judged from the file's length
// and its first record's width without reading the records.
std::uint64_t chunks_on_disk(const CorpusVectorsPlace& place) {
  const fs::path file = place.base / place.vectors_file();
  // O_NONBLOCK keeps the open from hanging if the name belongs to a FIFO; the S_ISREG test then
  // turns such a file away.
  const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::uint32_t dim = 0;
  // The width is the second field of the first record, at offset 48 + 4 = 52. A file holding only
  // its header gives a short read here and so counts as 0 chunks.
  if (::pread(fd.get(), &dim, sizeof dim, static_cast<off_t>(kVectorHeaderBytes + 4)) != sizeof dim) return 0;
  if (dim == 0 || dim > kMaxVectorDim) return 0;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Division rounds a partly written record away: 31000 bytes at width 768 give 30952 / 3088 = 10
  // chunks. The cap is needed because repeated positions would count twice. This number serves
  // progress display only, as no checksum is looked at.
  return std::min<std::uint64_t>((size - kVectorHeaderBytes) / record_bytes(dim), place.chunk_count);
}

std::shared_ptr<const CorpusVectors> read_vectors(const CorpusVectorsPlace& place) {
  const fs::path file = place.base / place.vectors_file();
  const files::RegularFileRead read = files::read_regular_file(file, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return nullptr;
  std::optional<CorpusVectors> decoded = decode_corpus_vectors(read.bytes, place.key, place.chunk_count);
  if (!decoded) return nullptr;
  return std::make_shared<const CorpusVectors>(std::move(*decoded));
}

// Once the file is whole, the files of the same source over an older corpus
// go: one stays per source and corpus folder.
void remove_older_vectors(const CorpusVectorsPlace& place) {
  std::error_code ec;
  fs::directory_iterator it(place.base / place.folder, ec);
  if (ec) return;
  // The source digest is part of the prefix, so files made by other sources in the same folder
  // stay.
  const std::string prefix = "vectors-" + place.source_digest + "-";
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path name = it->path().filename();
    const std::string ext = name.extension().string();
    if (!name.string().starts_with(prefix) || (ext != ".vec" && ext != ".lock")) continue;
    // The `.vec` and `.lock` files of one place share a stem, so this spares both the finished
    // file and the lock file the caller is still holding.
    if (name.stem() == place.stem) continue;
    (void)platform::remove_file_below(place.base, place.folder / name);
  }
}

// Positions come out in ascending order; with nothing held, every position is missing.
std::vector<std::uint64_t> missing_positions(const CorpusVectors* held, std::uint64_t count) {
  std::vector<std::uint64_t> missing;
  for (std::uint64_t i = 0; i < count; ++i)
    if (!held || held->present[static_cast<std::size_t>(i)] == 0) missing.push_back(i);
  return missing;
}

// The file opened for appending, holding a sound header and only whole
// records (a torn tail cut off); invalid when that cannot be made so.
platform::UniqueFd open_for_append(const CorpusVectorsPlace& place, int folder_fd, const CorpusVectors* held) {
  const std::string name = place.stem + ".vec";
  if (!held) {
    // A fresh header, whole or not at all.
    if (platform::replace_file_below(place.base, place.vectors_file(),
                                     encode_corpus_vectors_header(place.key, place.chunk_count)))
      return {};
  }
  platform::UniqueFd fd(::openat(folder_fd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return {};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  // O_APPEND writes at the end of the file, so a torn tail has to go first: decoding stops at the
  // first bad record and would never reach records placed behind it. With ten whole records of
  // width 768 the file is cut to 48 + 10 * 3088 = 30928 bytes.
  const auto sound = static_cast<off_t>(held ? held->sound_bytes : kVectorHeaderBytes);
  if (info.st_size != sound && ::ftruncate(fd.get(), sound) != 0) return {};
  return fd;
}

}  // namespace

std::span<const float> CorpusVectors::vector(std::uint64_t position) const noexcept {
  // An empty span stands for out of range, no record held yet, or a position without its vector.
  // The `present` test matters because absent positions hold zeros in `values`, which would
  // otherwise look like a real vector.
  if (position >= chunk_count || dim == 0 || present[static_cast<std::size_t>(position)] == 0) return {};
  return std::span<const float>(values).subspan(static_cast<std::size_t>(position * dim),
                                                static_cast<std::size_t>(dim));
}

std::optional<CorpusVectorsPlace> corpus_vectors_place(const CorpusPart& part, std::span<const Chunk> corpus_chunks,
                                                       std::string_view source_identity) {
  if (part.signature.empty() || corpus_chunks.empty()) return std::nullopt;
  try {
    const platform::Sha256Digest chunks = chunk_list_digest(corpus_chunks);
    platform::Sha256 key;
    constexpr std::string_view kZero("\0", 1);
    // The digest covers the text version, the source, the part's signature and the chunk list, so
    // a change in one of them leads to another key and file name. The chunk list digest is needed
    // because positions are plain indexes into that list. Changing the order or the separators
    // here makes existing files unmatched.
    key.update(kVectorKeyVersion)
        .update(kZero)
        .update(source_identity)
        .update(kZero)
        .update(part.signature)
        .update(kZero);
    key.update(std::string_view(reinterpret_cast<const char*>(chunks.data()), chunks.size()));
    CorpusVectorsPlace place;
    place.base = part.base;
    place.folder = part.folder;
    place.key = key.finish();
    place.chunk_count = corpus_chunks.size();
    // The name carries only 16 hex digits, while the header carries the full key. Should two keys
    // share a name, decoding refuses the other key's file and the next build starts it afresh.
    place.source_digest = platform::sha256_hex(source_identity).substr(0, kVectorNameDigits);
    place.stem = "vectors-" + place.source_digest + "-" + platform::to_hex(place.key).substr(0, kVectorNameDigits);
    return place;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string encode_corpus_vectors_header(const platform::Sha256Digest& key, std::uint64_t chunk_count) {
  std::string out(kVectorFileMagic);
  put_raw<std::uint64_t>(out, chunk_count);
  out.append(reinterpret_cast<const char*>(key.data()), key.size());
  return out;
}

std::string encode_corpus_vector_record(std::uint32_t position, std::span<const float> vec) {
  std::string out;
  out.reserve(record_bytes(vec.size()));
  put_raw<std::uint32_t>(out, position);
  put_raw<std::uint32_t>(out, static_cast<std::uint32_t>(vec.size()));
  out.append(reinterpret_cast<const char*>(vec.data()), vec.size_bytes());
  // The check is computed before it is appended, so it covers the position and width as well as
  // the values.
  out += record_check(out);
  return out;
}

std::optional<CorpusVectors> decode_corpus_vectors(std::string_view bytes, const platform::Sha256Digest& key,
                                                   std::uint64_t chunk_count) {
  // The expected header is encoded again and compared byte for byte, so a wrong magic, chunk count
  // or key all mean the same: nothing usable.
  if (bytes.size() < kVectorHeaderBytes ||
      bytes.substr(0, kVectorHeaderBytes) != encode_corpus_vectors_header(key, chunk_count))
    return std::nullopt;
  // Records store positions in 32 bits, so a longer chunk list could not be addressed.
  if (chunk_count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  CorpusVectors out;
  out.chunk_count = chunk_count;
  out.present.assign(static_cast<std::size_t>(chunk_count), 0);
  std::size_t at = kVectorHeaderBytes;
  // `at` never passes the end, because it advances only after the whole record is known to fit;
  // the unsigned subtraction therefore cannot wrap.
  while (bytes.size() - at >= kVectorRecordHead) {
    const auto position = take_raw<std::uint32_t>(bytes, at);
    const auto dim = take_raw<std::uint32_t>(bytes, at + 4);
    // The width is bounded before it is used to compute a size or to allocate. The first accepted
    // record fixes the width for the rest of the file.
    if (dim == 0 || dim > kMaxVectorDim || position >= chunk_count || (out.dim != 0 && dim != out.dim)) break;
    const std::size_t size = record_bytes(dim);
    if (bytes.size() - at < size) break;
    const std::string_view body = bytes.substr(at, size - kVectorRecordCheck);
    if (bytes.substr(at + size - kVectorRecordCheck, kVectorRecordCheck) != record_check(body)) break;
    // Memory for all positions is taken once, after the first record has passed its checksum,
    // since the width is unknown until then.
    if (out.dim == 0) {
      out.dim = dim;
      out.values.assign(static_cast<std::size_t>(chunk_count * dim), 0.0F);
    }
    if (out.present[position] == 0) {
      std::memcpy(out.values.data() + static_cast<std::size_t>(position) * dim, body.data() + kVectorRecordHead,
                  dim * sizeof(float));
      out.present[position] = 1;
      ++out.present_count;
    }
    // A repeated position is skipped over but still counts as sound, so the next build does not
    // cut the file there.
    at += size;
  }
  // Where the loop stopped, be it the end of the file or the first bad record; open_for_append
  // truncates to this length.
  out.sound_bytes = at;
  return out;
}

std::shared_ptr<const CorpusVectors> load_corpus_vectors(const CorpusVectorsPlace& place) {
  const fs::path file = place.base / place.vectors_file();
  // Stamped before the read: an append during the read cannot be
  // remembered under the shorter file's stamp.
  const std::optional<FileStamp> stamp = file_stamp(file);
  if (!stamp) return nullptr;
  if (auto known = remembered_vectors().find(file, place.key, *stamp)) return known;
  std::shared_ptr<const CorpusVectors> vectors = read_vectors(place);
  if (vectors) remembered_vectors().keep(file, place.key, *stamp, vectors);
  return vectors;
}

CorpusVectorsBuild build_corpus_vectors(const CorpusVectorsPlace& place, std::span<const Chunk> chunks,
                                        const BatchEmbedder& embed, std::stop_token stop,
                                        const RefreshProgress& progress) {
  const std::uint64_t total = place.chunk_count;
  const auto tell = [&](std::uint64_t held) {
    if (progress) progress(static_cast<std::size_t>(held), static_cast<std::size_t>(total));
  };
  // Stored positions index `chunks` directly, so a list of another length would tie vectors to the
  // wrong chunks. It is refused before the disk is touched.
  if (chunks.size() != total || total == 0) return {CorpusVectorsOutcome::Unwritable, 0, nullptr};
  try {
    std::shared_ptr<const CorpusVectors> held = load_corpus_vectors(place);
    // A finished file is handed out without creating the folder or waiting for the lock.
    if (held && held->complete()) return {CorpusVectorsOutcome::Complete, 0, held};

    // The platform helpers used in this function return something that tests true on failure, so
    // these conditions are the error paths.
    if (platform::create_dirs_below(place.base, place.folder)) return {CorpusVectorsOutcome::Unwritable, 0, held};
    platform::UniqueFd folder;
    if (platform::open_dir_below(place.base, place.folder, false, folder))
      return {CorpusVectorsOutcome::Unwritable, 0, held};
    const BuildLock lock(folder.get(), place.stem + ".lock", stop, [&] { tell(chunks_on_disk(place)); });
    // Tested before held(), because a stop during the wait also leaves the lock untaken and would
    // otherwise be reported as Unwritable.
    if (stop.stop_requested()) return {CorpusVectorsOutcome::Stopped, 0, held};
    if (!lock.held()) return {CorpusVectorsOutcome::Unwritable, 0, held};

    // Another builder may have finished, or added to the file, while this one
    // waited.
    held = read_vectors(place);
    if (held && held->complete()) return {CorpusVectorsOutcome::Complete, 0, held};
    // Must follow the read under the lock: the sound length in `held` decides where the file is
    // cut, and a length from before the wait could cut off records another builder has added.
    platform::UniqueFd out = open_for_append(place, folder.get(), held.get());
    if (!out) return {CorpusVectorsOutcome::Unwritable, 0, held};

    const std::vector<std::uint64_t> missing = missing_positions(held.get(), total);
    std::uint64_t count = held ? held->present_count : 0;
    // Zero means no width is fixed yet; the first batch then sets it, and each later batch has to
    // match.
    std::uint64_t dim = held ? held->dim : 0;
    log::info(kVectorsLog, fmt::format("embedding {} of {} shared corpus chunk(s)", missing.size(), total));
    tell(count);
    CorpusVectorsBuild result{CorpusVectorsOutcome::Complete, 0, nullptr};
    for (std::size_t from = 0; from < missing.size(); from += kCorpusVectorBatch) {
      const std::size_t to = std::min(missing.size(), from + kCorpusVectorBatch);
      std::vector<std::string> texts;
      texts.reserve(to - from);
      for (std::size_t i = from; i < to; ++i)
        texts.push_back(chunk_embedding_text(chunks[static_cast<std::size_t>(missing[i])]));
      const std::optional<std::vector<std::vector<float>>> fresh = embed(texts);
      // Tested before the result is looked at, so a stop during embedding is not taken for a
      // failed source. The batch just embedded is dropped, while earlier batches are already on
      // disk.
      if (stop.stop_requested()) {
        result.outcome = CorpusVectorsOutcome::Stopped;
        break;
      }
      // A mixed or differing width must not reach the file, since decoding would stop at the first
      // such record and lose everything after it.
      const bool usable = fresh && fresh->size() == texts.size() &&
                          std::all_of(fresh->begin(), fresh->end(), [&](const std::vector<float>& v) {
                            return !v.empty() && v.size() <= kMaxVectorDim && v.size() == fresh->front().size() &&
                                   (dim == 0 || v.size() == dim);
                          });
      if (!usable) {
        log::warn(kVectorsLog,
                  "embedding the shared corpus failed — the vectors "
                  "done so far are kept");
        result.outcome = CorpusVectorsOutcome::EmbedFailed;
        break;
      }
      std::string records;
      // `missing` is indexed over the whole run but `fresh` only over this batch, hence `i -
      // from`: with from = 32, i = 35 takes the batch's fourth vector.
      for (std::size_t i = from; i < to; ++i)
        records += encode_corpus_vector_record(static_cast<std::uint32_t>(missing[i]), (*fresh)[i - from]);
      // Progress counts move only after the batch is written and flushed. A write that fails
      // midway may leave part of a record, which the next build cuts off.
      if (platform::write_all(out.get(), records) || ::fdatasync(out.get()) != 0) {
        result.outcome = CorpusVectorsOutcome::Unwritable;
        break;
      }
      dim = fresh->front().size();
      count += to - from;
      result.embedded += to - from;
      tell(count);
    }
    out.reset();
    // Runs after a stop or a failure too, so the caller gets whatever the file holds by now,
    // including batches from earlier builds.
    result.vectors = load_corpus_vectors(place);
    if (result.outcome == CorpusVectorsOutcome::Complete) {
      // Completion is judged from the file as read back, not from the loop's own count, and older
      // files are removed only once that check has passed.
      if (!result.vectors || !result.vectors->complete()) {
        result.outcome = CorpusVectorsOutcome::Unwritable;
      } else {
        remove_older_vectors(place);
        log::info(kVectorsLog, fmt::format("shared corpus vectors complete: {} chunk(s)", total));
      }
    }
    return result;
  } catch (const std::exception& e) {
    log::warn(kVectorsLog, fmt::format("shared corpus vectors: {}", e.what()));
    // Batches appended before the exception remain in the file for the next build, although this
    // result reports none.
    return {CorpusVectorsOutcome::Unwritable, 0, nullptr};
  }
}

}  // namespace tolvar::knowledge
