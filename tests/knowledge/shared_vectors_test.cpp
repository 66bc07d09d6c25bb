// The corpus's vectors built once and shared by every project, against a
// scripted embeddings service (tests/fixtures/embed/fake_embed_server.py)
// that speaks the remote client's protocol and logs every text it embeds.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "knowledge/corpus_vectors.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/hybrid_vectors.hpp"
#include "knowledge/index_build.hpp"
#include "knowledge/retrieve.hpp"
#include "knowledge/vector_refresh.hpp"
#include "platform/sha256.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves this declaration to the program. Passing it to posix_spawnp hands the child the
// environment as it stands at the moment of the spawn.
extern char** environ;

namespace tolvar::knowledge::shared_vectors {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// The fake service as a child process, stopped when the object goes.
class FakeEmbedServer {
 public:
  // Returns only once the service has printed its port, so a caller can use url() at once. The
  // strings in args must outlive the spawn, because argv holds bare pointers into them and ends
  // with the null that exec expects.
  FakeEmbedServer(const fs::path& log, double delay_secs = 0.0) {
    int out[2];
    // Both ends close on exec, so this child, or one spawned later, inherits no stray end of the
    // pipe. The copy that adddup2 makes as descriptor 1 does not carry the flag, and so the
    // child's standard output stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string script = std::string(TOLVAR_FIXTURES_DIR) + "/embed/fake_embed_server.py";
    const std::string delay = std::to_string(delay_secs);
    std::vector<std::string> args{"python3", script, "--dim", "16", "--log", log.string(), "--delay", delay};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end has to be closed by now: while it stayed open, a child that died
    // early would never give end of file and the read below would block forever.
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start the fake embeddings service");
    }
    // Its first line names the port; reading it waits until it listens.
    std::string line;
    // Reads one byte at a time up to the newline. If the child exits first, read returns 0, the
    // line stays short or empty, and the prefix check turns that into an exception instead of a
    // broken address.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    if (!line.starts_with("port ")) throw std::runtime_error("the fake embeddings service did not start: " + line);
    url_ = "http://127.0.0.1:" + line.substr(5);
  }
  // Waiting after the signal reaps the child, and it also means that the service can no longer
  // write to its log once the object is gone.
  ~FakeEmbedServer() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would signal and wait for the same process twice. Deleting the copies also leaves the
  // class without moves, which is why a test that needs one conditionally builds it in place with
  // emplace.
  FakeEmbedServer(const FakeEmbedServer&) = delete;
  FakeEmbedServer& operator=(const FakeEmbedServer&) = delete;

  const std::string& url() const { return url_; }

 private:
  // Filled in by posix_spawnp. The destructor runs only for a fully constructed object, so -1
  // never reaches kill.
  pid_t pid_ = -1;
  std::string url_;
};

// Has to give the same form as the lines of the service's log, since the tests compare maps keyed
// by one with maps keyed by the other.
std::string text_digest(const std::string& text) { return platform::sha256_hex(text); }

// How many times the service embedded each text, by the text's digest.
using Embedded = std::map<std::string, int>;

// Counts what was logged since the log was last removed. A log that does not exist reads as an
// empty map, which is the right answer when nothing was embedded.
Embedded embedded_since(const fs::path& log) {
  Embedded out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ++out[line];
  return out;
}

// The expected log when each chunk is embedded once. It counts per chunk, not per text: two chunks
// with the same text give that digest a count of 2.
Embedded each_once(std::span<const Chunk> chunks) {
  Embedded out;
  for (const Chunk& chunk : chunks) ++out[text_digest(chunk_embedding_text(chunk))];
  return out;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  test_support::write_file(path, text);
}

// One install: a home, a corpus outside every project (as the shipped one
// is), the fake service, and projects with their own lesson notes.
class SharedVectors : public ::testing::Test {
 protected:
  // Runs after the members below are built, so the environment is set and the service is
  // listening. Each of the 24 * 3 = 72 sections names its own topic and section, which keeps the
  // texts distinct and lets a digest in the log point at one place.
  void SetUp() override {
    fs::create_directories(root_.path() / "home");
    for (int doc = 0; doc < 24; ++doc) {
      std::string text = "# Topic " + std::to_string(doc) + "\n";
      for (int section = 0; section < 3; ++section)
        text += "\n## Section " + std::to_string(section) + "\n\nWords about topic " + std::to_string(doc) +
                " section " + std::to_string(section) + " and nothing else.\n";
      write(corpus_ / ("doc" + std::to_string(doc) + ".md"), text);
    }
  }

  // The project's name goes into every note, so two projects never share a note's text and the log
  // shows whose notes were embedded.
  fs::path project(const std::string& name, int notes) {
    const fs::path root = root_.path() / name;
    for (int i = 0; i < notes; ++i)
      write(root / ".tolvar" / "learned" / ("note" + std::to_string(i) + ".md"),
            "# Lesson of " + name + " " + std::to_string(i) + "\n\n## What\n\nThe project " + name +
                " learned lesson " + std::to_string(i) + ".\n");
    return root;
  }

  // The caller has to hold the returned pointer for as long as it uses spans from corpus_of or
  // own_of, as they point into the index's chunks.
  std::shared_ptr<const SearchIndex> searchable(const fs::path& project_root) {
    return shared_bm25_index(project_root, learned_dirs(project_root, corpus_));
  }

  // Relies on the order of the index: the corpus's chunks come first and the project's own follow.
  // With 72 corpus chunks, positions 0 to 71 are shared and 72 is the first of the project's own.
  std::span<const Chunk> corpus_of(const SearchIndex& index) {
    return std::span<const Chunk>(index.index.chunks).first(static_cast<std::size_t>(index.corpus.chunk_count));
  }
  std::span<const Chunk> own_of(const SearchIndex& index) {
    return std::span<const Chunk>(index.index.chunks).subspan(static_cast<std::size_t>(index.corpus.chunk_count));
  }

  // Call it only after a refresh has written something: the iterator throws when the directory
  // does not exist.
  std::vector<fs::path> vector_files() const {
    std::vector<fs::path> out;
    const fs::path shared = root_.path() / "home" / ".tolvar" / "kb-index";
    for (const auto& entry : fs::recursive_directory_iterator(shared))
      if (entry.path().extension() == ".vec") out.push_back(entry.path());
    return out;
  }

  // The next embedded_since then counts only later texts. This needs the service to open the log
  // by its path again, since lines written through a descriptor held open would go to the removed
  // file.
  void forget_log() { fs::remove(log_); }

  // The order of these members matters. The later ones use root_ and log_ in their initializers,
  // and destruction runs backwards, so the service is stopped before the directory that holds its
  // log goes.
  TempDir root_;
  fs::path corpus_ = root_.path() / "corpus";
  fs::path log_ = root_.path() / "embedded.log";
  ScopedEnv home_{"HOME", (root_.path() / "home").c_str()};
  // These variables are overridden for the length of a test so that the embedding source is the
  // remote client, whatever model or key the developer's machine has set up.
  ScopedEnv model_dir_{"TOLVAR_EMBED_MODEL_DIR", nullptr};
  ScopedEnv api_key_{"OPENAI_API_KEY", nullptr};
  ScopedEnv embed_key_{"OPENAI_EMBED_KEY", "test-key"};
  ScopedEnv cloud_{"TOLVAR_ALLOW_CLOUD_EMBED", "1"};
  FakeEmbedServer server_{log_};
  // Has to come after server_, because the address is known only once the service has started.
  ScopedEnv base_{"OPENAI_EMBED_BASE", server_.url().c_str()};
};

TEST_F(SharedVectors, ASecondProjectEmbedsOnlyItsOwnChunksAndRanksOverBoth) {
  const fs::path first = project("first", 2);
  const auto first_index = searchable(first);
  const std::size_t corpus_count = corpus_of(*first_index).size();
  // With more than two batches, a report or a stop after the first batch falls clearly inside the
  // build and not at its end.
  ASSERT_GT(corpus_count, 2 * kCorpusVectorBatch) << "the corpus must take several batches";

  std::vector<std::pair<std::size_t, std::size_t>> told;
  // The empty stop token has no stop source behind it, so this refresh can't be stopped and runs
  // to its end.
  const HybridVectorsRefresh built = refresh_hybrid_vectors(
      first, *first_index, {}, [&](std::size_t done, std::size_t total) { told.emplace_back(done, total); });
  EXPECT_EQ(built.corpus, CorpusVectorsOutcome::Complete);
  EXPECT_EQ(built.corpus_embedded, corpus_count);
  ASSERT_TRUE(built.own.has_value());
  Embedded expected = each_once(corpus_of(*first_index));
  // Added with += and not assigned, so a text found in both parts would be expected twice.
  for (const auto& [digest, times] : each_once(own_of(*first_index))) expected[digest] += times;
  EXPECT_EQ(embedded_since(log_), expected);
  // The corpus's progress counts up to its total, a batch at a time.
  ASSERT_FALSE(told.empty());
  // The first report comes with nothing done yet, which gives a caller the total before the first
  // batch is embedded.
  EXPECT_EQ(told.front(), std::make_pair(std::size_t{0}, corpus_count));
  // Searched for anywhere in the list and not just at its end, so the check holds whether or not
  // other reports follow.
  EXPECT_TRUE(std::find(told.begin(), told.end(), std::make_pair(corpus_count, corpus_count)) != told.end());
  EXPECT_TRUE(std::find(told.begin(), told.end(), std::make_pair(kCorpusVectorBatch, corpus_count)) != told.end());

  forget_log();
  const fs::path second = project("second", 3);
  const auto second_index = searchable(second);
  const HybridVectorsRefresh reused = refresh_hybrid_vectors(second, *second_index);
  EXPECT_EQ(reused.corpus, CorpusVectorsOutcome::Complete);
  // The outcome describes the vectors now at hand, while corpus_embedded counts the work of this
  // call, so a reused corpus is Complete with 0.
  EXPECT_EQ(reused.corpus_embedded, 0U);
  EXPECT_EQ(embedded_since(log_), each_once(own_of(*second_index))) << "only the second project's own notes";
  EXPECT_EQ(vector_files().size(), 1U);
  EXPECT_FALSE(fs::exists(second / ".tolvar" / "kb-index" / "corpus"));

  // A query worded as one chunk's text finds that chunk first, from the
  // shared part and from the project's own part alike.
  const std::vector<std::size_t> probes{3, corpus_count - 1, corpus_count, second_index->index.chunks.size() - 1};
  // The probes include the last shared position and the first of the project's own, where a wrong
  // offset between the two parts would show as a neighbouring position.
  for (const std::size_t position : probes) {
    const auto query = embed_query(chunk_embedding_text(second_index->index.chunks[position]));
    ASSERT_TRUE(query.has_value());
    const std::vector<VectorMatch> ranked = search_hybrid_vectors(second, *second_index, *query, 5);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked.front().chunk, position);
    // The query has the same text as the chunk, so the two vectors coincide and the similarity is
    // 1 up to float rounding.
    EXPECT_NEAR(ranked.front().similarity, 1.0F, 1e-5F);
  }
}

TEST_F(SharedVectors, AStoppedOrTornBuildResumesWithoutEmbeddingWhatItHeld) {
  const fs::path first = project("first", 1);
  const auto index = searchable(first);
  const std::span<const Chunk> corpus = corpus_of(*index);

  std::stop_source stopper;
  const HybridVectorsRefresh stopped =
      refresh_hybrid_vectors(first, *index, stopper.get_token(), [&](std::size_t done, std::size_t) {
        // The comparison lets the opening report of 0 pass and asks for the stop at the first full
        // batch. Exactly one batch is then held, as the checks below expect.
        if (done >= kCorpusVectorBatch) stopper.request_stop();
      });
  EXPECT_EQ(stopped.corpus, CorpusVectorsOutcome::Stopped);
  EXPECT_FALSE(stopped.own.has_value()) << "a stop ends the refresh";

  // The place follows from the corpus, its chunks and the embedding source, so it is the builder's
  // own file only while the environment is the same as during the refresh.
  const std::optional<CorpusVectorsPlace> place =
      corpus_vectors_place(index->corpus, corpus, *embedding_source_identity());
  ASSERT_TRUE(place.has_value());
  const fs::path file = place->base / place->vectors_file();
  const auto held = load_corpus_vectors(*place);
  ASSERT_NE(held, nullptr);
  // An unfinished file still loads: the reader gets what is there, and complete() tells it that
  // positions are missing.
  EXPECT_EQ(held->present_count, kCorpusVectorBatch);
  EXPECT_FALSE(held->complete());

  // A process killed while appending leaves part of a record behind.
  const std::vector<float> half(16, 0.5F);
  // The 16 floats match the --dim given to the service, so once cut the record is wrong by its
  // length and not by its width.
  const std::string record = encode_corpus_vector_record(static_cast<std::uint32_t>(corpus.size() - 1), half);
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(record.data(), static_cast<std::streamsize>(record.size() / 2));
  }
  const auto torn = load_corpus_vectors(*place);
  ASSERT_NE(torn, nullptr);
  EXPECT_EQ(torn->present_count, kCorpusVectorBatch);
  EXPECT_FALSE(torn->complete());

  // Worked out from held, the state right after the stop, where a position without a record gives
  // an empty vector. The project's own chunks are added in full because the stop came before any
  // of them was embedded.
  Embedded missing;
  for (std::size_t i = 0; i < corpus.size(); ++i)
    if (held->vector(i).empty()) ++missing[text_digest(chunk_embedding_text(corpus[i]))];
  for (const auto& [digest, times] : each_once(own_of(*index))) missing[digest] += times;
  forget_log();
  const HybridVectorsRefresh resumed = refresh_hybrid_vectors(first, *index);
  EXPECT_EQ(resumed.corpus, CorpusVectorsOutcome::Complete);
  EXPECT_EQ(resumed.corpus_embedded, corpus.size() - kCorpusVectorBatch);
  EXPECT_EQ(embedded_since(log_), missing) << "nothing held before the stop is embedded again";

  // Every position holds the service's vector for its own text.
  const auto whole = load_corpus_vectors(*place);
  ASSERT_NE(whole, nullptr);
  ASSERT_TRUE(whole->complete());
  // Loading merely passes over a torn tail, but a resumed build has to cut it before appending.
  // Records written behind half a record would lie past the first unsound one and never be read.
  EXPECT_EQ(whole->sound_bytes, fs::file_size(file)) << "the torn tail was cut off";
  std::vector<std::string> texts;
  for (const Chunk& chunk : corpus) texts.push_back(chunk_embedding_text(chunk));
  // Embeds every corpus text again, which adds to the log, so it has to come after the log has
  // been compared.
  const auto expected = embed_batch(texts);
  ASSERT_TRUE(expected.has_value());
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    const std::span<const float> stored = whole->vector(i);
    // Has to be an ASSERT: std::equal takes no end for its second range and would read past a
    // shorter vector. The values are compared exactly, since storing a float must not change it.
    ASSERT_EQ(stored.size(), (*expected)[i].size());
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), (*expected)[i].begin())) << "position " << i;
  }
}

// Each case builds once, changes one thing, and builds again for a fresh project. The edited
// document comes last in the table because the corpus is not restored between cases.
TEST_F(SharedVectors, AnotherSourceOrAnEditedCorpusBuildsAnew) {
  struct Case {
    std::string name;
    bool other_service;  // else a corpus document is edited
    std::size_t files_after;
  };
  const std::vector<Case> cases{{"another embeddings service", true, 2}, {"an edited corpus document", false, 1}};
  for (const Case& change : cases) {
    SCOPED_TRACE(change.name);
    // Clears the vectors of the case before, so files_after counts only the files of this one.
    fs::remove_all(root_.path() / "home");
    fs::create_directories(root_.path() / "home");
    const fs::path first = project("first-" + change.name, 1);
    ASSERT_EQ(refresh_hybrid_vectors(first, *searchable(first)).corpus, CorpusVectorsOutcome::Complete);

    const fs::path other_log = root_.path() / "other.log";
    // Both live until the end of the iteration and go in reverse order, so the address is restored
    // before the service behind it stops.
    std::optional<FakeEmbedServer> other;
    std::optional<ScopedEnv> other_base;
    if (change.other_service) {
      other.emplace(other_log);
      other_base.emplace("OPENAI_EMBED_BASE", other->url().c_str());
    } else {
      write(corpus_ / "doc5.md", "# Topic 5\n\n## Section 0\n\nRewritten words about topic five.\n");
    }
    forget_log();
    // Removing a file that isn't there is no error, so this also serves the case that starts no
    // second service.
    fs::remove(other_log);
    const fs::path second = project("second-" + change.name, 1);
    // Built after the change, so that it indexes the corpus as edited.
    const auto index = searchable(second);
    const HybridVectorsRefresh rebuilt = refresh_hybrid_vectors(second, *index);
    EXPECT_EQ(rebuilt.corpus, CorpusVectorsOutcome::Complete);
    // The whole corpus is embedded again even though only one document changed: vectors are reused
    // for an identical corpus, not chunk by chunk.
    EXPECT_EQ(rebuilt.corpus_embedded, index->corpus.chunk_count);
    Embedded expected = each_once(corpus_of(*index));
    for (const auto& [digest, times] : each_once(own_of(*index))) expected[digest] += times;
    EXPECT_EQ(embedded_since(change.other_service ? other_log : log_), expected);
    // One file per source stays: the older corpus's goes, another source's stays.
    EXPECT_EQ(vector_files().size(), change.files_after);
  }
}

TEST_F(SharedVectors, TwoBuildersAtOnceEmbedEachCorpusChunkOnce) {
  // A service slow enough that the builders overlap.
  const fs::path slow_log = root_.path() / "slow.log";
  FakeEmbedServer slow(slow_log, 0.05);
  // Takes the place of the fixture's address for this test. Declared after the service, it is
  // undone before that service stops.
  ScopedEnv slow_base("OPENAI_EMBED_BASE", slow.url().c_str());
  const fs::path first = project("first", 1);
  const fs::path second = project("second", 1);
  const auto first_index = searchable(first);
  const auto second_index = searchable(second);

  // Each builder opens the lock file itself, so the two lock each other out
  // as two processes would.
  HybridVectorsRefresh a;
  HybridVectorsRefresh b;
  // Holds each thread until the other has started too, so both refreshes begin together. The
  // indexes are already built, which leaves only the refresh to overlap.
  std::latch both_ready(2);
  const auto build = [&](const fs::path& root, const SearchIndex& index, HybridVectorsRefresh& into) {
    both_ready.arrive_and_wait();
    into = refresh_hybrid_vectors(root, index);
  };
  // std::thread copies its arguments unless they are wrapped: std::cref avoids copying the index,
  // and std::ref is what lets the result reach a and b. Each thread writes only its own result and
  // the test reads them after the joins, so no lock is needed.
  std::thread one(build, std::cref(first), std::cref(*first_index), std::ref(a));
  std::thread two(build, std::cref(second), std::cref(*second_index), std::ref(b));
  one.join();
  two.join();

  EXPECT_EQ(a.corpus, CorpusVectorsOutcome::Complete);
  EXPECT_EQ(b.corpus, CorpusVectorsOutcome::Complete);
  // Only the sum is fixed. One builder may embed all N chunks and the other 0, or they may split
  // them, depending on who gets the lock and when.
  EXPECT_EQ(a.corpus_embedded + b.corpus_embedded, first_index->corpus.chunk_count);
  // The corpus is counted from one index only, though both contain it, while the notes of both
  // projects are added.
  Embedded expected = each_once(corpus_of(*first_index));
  for (const auto& [digest, times] : each_once(own_of(*first_index))) expected[digest] += times;
  for (const auto& [digest, times] : each_once(own_of(*second_index))) expected[digest] += times;
  EXPECT_EQ(embedded_since(slow_log), expected);
  const auto place = corpus_vectors_place(first_index->corpus, corpus_of(*first_index), *embedding_source_identity());
  ASSERT_TRUE(place.has_value());
  const auto whole = load_corpus_vectors(*place);
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(whole->complete());
  // Shows that the file has no unsound tail. A position written twice would still count as sound,
  // so it is the log comparison above that rules out double work.
  EXPECT_EQ(whole->sound_bytes, fs::file_size(place->base / place->vectors_file()));
}

// The reading rules of the file, on bytes made by hand.
TEST(CorpusVectorsFile, ReadingStopsAtTheFirstUnsoundRecordAndOnlyAWholeFileIsComplete) {
  const platform::Sha256Digest key = platform::sha256("key");
  const std::string header = encode_corpus_vectors_header(key, 3);
  const std::string r0 = encode_corpus_vector_record(0, std::vector<float>{1, 0});
  const std::string r1 = encode_corpus_vector_record(1, std::vector<float>{0, 1});
  const std::string r2 = encode_corpus_vector_record(2, std::vector<float>{1, 1});
  std::string bad_check = r1;
  // Flips a single bit and leaves the length alone, so only a check of the record's contents can
  // find it.
  bad_check[9] ^= 0x01;
  // Here present counts distinct positions, and sound is the length of the prefix up to the first
  // record that fails.
  struct Case {
    std::string name;
    std::string bytes;
    std::uint64_t present;
    std::uint64_t sound;
    bool complete;
  };
  const std::vector<Case> cases{
      {"header only", header, 0, header.size(), false},
      {"whole", header + r0 + r1 + r2, 3, header.size() + r0.size() * 3, true},
      {"torn last record", header + r0 + r1 + r2.substr(0, r2.size() - 1), 2, header.size() + r0.size() * 2, false},
      {"a flipped value", header + r0 + bad_check + r2, 1, header.size() + r0.size(), false},
      {"a position out of range", header + r0 + encode_corpus_vector_record(3, std::vector<float>{1, 1}), 1,
       header.size() + r0.size(), false},
      {"another width", header + r0 + encode_corpus_vector_record(1, std::vector<float>{1, 1, 1}), 1,
       header.size() + r0.size(), false},
      {"a position twice", header + r0 + r0 + r1, 2, header.size() + r0.size() * 3, false},
  };
  // In "a flipped value" the good r2 is not counted, because reading ends at the bad record: 1
  // present, sound up to the end of r0. In "a position twice" all three records are sound, yet
  // they cover only positions 0 and 1, so the file is not complete. Position 3 fails because a
  // count of 3 allows 0 to 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = decode_corpus_vectors(c.bytes, key, 3);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->present_count, c.present);
    EXPECT_EQ(read->sound_bytes, c.sound);
    EXPECT_EQ(read->complete(), c.complete);
  }
  const auto whole = decode_corpus_vectors(header + r0 + r1 + r2, key, 3);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(std::vector<float>(whole->vector(1).begin(), whole->vector(1).end()), (std::vector<float>{0, 1}));
  // A header for another key or another chunk count is another file.
  EXPECT_FALSE(decode_corpus_vectors(header + r0, platform::sha256("other"), 3).has_value());
  EXPECT_FALSE(decode_corpus_vectors(header + r0, key, 4).has_value());
  // A header one byte short refuses the whole file, whereas a short record only ends the reading.
  EXPECT_FALSE(decode_corpus_vectors(header.substr(0, header.size() - 1), key, 3).has_value());
}

// What names the local model's vectors follows each of its three files.
TEST(EmbeddingSourceIdentity, TheLocalModelIsNamedByTheDigestsOfItsFiles) {
  TempDir root;
  ScopedEnv home("HOME", root.path().c_str());
  ScopedEnv embed_key("OPENAI_EMBED_KEY", nullptr);
  const fs::path model = root.path() / "model";
  ScopedEnv model_dir("TOLVAR_EMBED_MODEL_DIR", model.c_str());
  // Files that pass the readiness checks: two JSON objects and weights of
  // at least 1 MB whose header fits.
  const auto weights = [](char fill) {
    // The explicit length of 10 is needed because the literal contains zero bytes, at the first of
    // which a plain conversion would stop. The first eight bytes are the safetensors header length
    // in little-endian order, 2, and "{}" is that header.
    std::string bytes("\x02\0\0\0\0\0\0\0{}", 10);
    // Both fills give files of exactly 1048576 bytes, so the weights can be told apart by content
    // alone and not by size.
    bytes.resize(1024 * 1024, fill);
    return bytes;
  };
  // Each file is replaced, as an installer does, never rewritten in place.
  const auto place = [&](const std::string& name, const std::string& bytes) {
    write(model / (name + ".new"), bytes);
    fs::rename(model / (name + ".new"), model / name);
  };
  place("config.json", "{\"hidden_size\": 16}");
  place("tokenizer.json", "{\"model\": {}}");
  place("model.safetensors", weights('a'));

  const std::optional<std::string> first = embedding_source_identity();
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->starts_with("local\n"));
  EXPECT_EQ(embedding_source_identity(), first) << "the same files, the same name";
  EXPECT_TRUE(embedding_source_label(*first).starts_with("local@"));

  // The changes pile up, as no file is put back. Each new name is compared with every earlier one,
  // so the four states have to give four different names.
  std::vector<std::string> seen{*first};
  const std::vector<std::pair<std::string, std::string>> changes{{"config.json", "{\"hidden_size\": 32}"},
                                                                 {"tokenizer.json", "{\"model\": {\"x\": 1}}"},
                                                                 {"model.safetensors", weights('b')}};
  for (const auto& [name, bytes] : changes) {
    SCOPED_TRACE(name);
    place(name, bytes);
    const std::optional<std::string> now = embedding_source_identity();
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(std::find(seen.begin(), seen.end(), *now), seen.end()) << "a changed file names other vectors";
    seen.push_back(*now);
  }
}

}  // namespace
}  // namespace tolvar::knowledge::shared_vectors
