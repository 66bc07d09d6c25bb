// Growth of the readers of the knowledge stores a project carries: the
// keyword index (`bm25.bin`, and `source.bin` of an adopted project) and
// the vector store. Shapes: a valid index of many small chunks, one chunk of
// endless tokens, many keys the reader does not know, deep nesting under one,
// one long vector, many vectors and an unclosed string.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "growth.hpp"
#include "knowledge/index_file.hpp"
#include "knowledge/vector_store.hpp"

namespace {

using tolvar::bench_growth::repeated;
using tolvar::bench_growth::Shape;

// A valid index: one chunk, one term and one posting per 300 bytes or so.
std::string index_of_many_chunks(std::size_t size) {
  const std::size_t count = size / 300;
  std::string chunks;
  std::string postings;
  std::string terms;
  char term[24];  // "t" and up to 20 digits
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(term, sizeof term, "t%09zu", i);
    const std::string sep = i == 0 ? "" : ",";
    chunks += sep + R"({"meta":{"path":"src/a.ts","title":"a","section":"s","tags":[],"domain":"src","difficulty":null,)"
                    R"("is_learned":false},"body":"b","tokens":[")" + term + R"("],"bigram_len":1,"quality_score":null})";
    postings += sep + R"({"term":")" + term + R"(","docs":[[)" + std::to_string(i) + ",1]]}";
    terms += sep + "[\"" + term + "\"," + std::to_string(i) + "]";
  }
  return R"({"chunks":[)" + chunks + R"(],"postings":[)" + postings + R"(],"term_map":[)" + terms +
         R"(],"avg_doc_len":1.0,"doc_count":)" + std::to_string(count) + "}";
}

const std::string kChunkHead =
    R"({"chunks":[{"meta":{"path":"p","title":"t","section":"s","tags":[],"domain":"","difficulty":null,"is_learned":false},)"
    R"("body":"b","tokens":[)";

// Distinct keys the reader does not know, in one chunk's meta.
std::string meta_of_many_unknown_keys(std::size_t size) {
  std::string doc = R"({"chunks":[{"meta":{)";
  for (std::size_t i = 0; doc.size() < size; ++i) doc += "\"k" + std::to_string(i) + "\":0,";
  return doc + R"("path":"p","title":"t","section":"s","tags":[],"domain":""},"body":"b"}],"postings":[],)"
               R"("term_map":[],"avg_doc_len":1.0,"doc_count":1})";
}

void decode_index(const std::string& bytes) { benchmark::DoNotOptimize(tolvar::knowledge::decode_bm25_index(bytes)); }
void decode_vectors(const std::string& bytes) { benchmark::DoNotOptimize(tolvar::knowledge::decode_vector_store(bytes)); }

}  // namespace

int main() {
  const std::vector<Shape> shapes = {
      {"keyword index, many chunks", index_of_many_chunks, decode_index},
      {"keyword index, one chunk's tokens",
       [](std::size_t n) {
         return kChunkHead + repeated(R"("a",)", n) +
                R"("a"],"bigram_len":0,"quality_score":null}],"postings":[],"term_map":[],"avg_doc_len":1.0,"doc_count":1})";
       },
       decode_index},
      {"keyword index, many unknown keys", meta_of_many_unknown_keys, decode_index},
      {"keyword index, deep unknown key", [](std::size_t n) { return R"({"chunks":[{"meta":{"x":)" + repeated("[", n); },
       decode_index},
      {"vector store, one long vector",
       [](std::size_t n) { return R"({"model":"m","dim":1,"vectors":[{"path":"p","section":"s","vec":[)" + repeated("0.1,", n) + "1]}]}"; },
       decode_vectors},
      {"vector store, many vectors",
       [](std::size_t n) {
         return R"({"model":"m","dim":2,"vectors":[)" + repeated(R"({"path":"p","section":"s","vec":[1,2]},)", n) +
                R"({"path":"p","section":"s","vec":[1,2]}]})";
       },
       decode_vectors},
      {"vector store, unclosed string", [](std::size_t n) { return R"({"model":")" + repeated(R"(\u00e9)", n); },
       decode_vectors},
  };
  return tolvar::bench_growth::run_growth(shapes);
}
