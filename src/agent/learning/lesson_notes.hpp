#pragma once

// Lessons as Markdown notes that knowledge retrieval indexes: one note per
// domain and title in the project's `.tolvar/learned/<domain>`, and a copy in
// the user-wide learned directory for lessons that recur across requirements
// or name a known error family. Writing a project note makes the keyword
// index rebuild on its next use.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"

namespace tolvar::agent::learning {

// SipHash-1-3 (zero keys) of the text followed by one byte 0xFF: stable from
// run to run, so a lesson keeps its note's file name.
std::uint64_t note_hash(std::string_view text);

// Domain, "::" and title: one note per key.
std::string note_key(const Lesson& lesson);

// "lesson-<domain>-<16 hex digits of the note key's hash>.md".
std::string project_note_name(const Lesson& lesson);

// The note key with every character other than an ASCII letter or digit
// turned into "-", cut to 80 characters, then "-", the hash digits and ".md".
std::string user_note_name(const Lesson& lesson);

// Front matter, heading, symptom, keywords, fix and root cause.
std::string render_lesson_note(const Lesson& lesson);

// Whether a lesson's domain can name a directory: one plain path component
// (not empty, no "/" or "\", not "." or ".."). Other domains get no note.
bool is_note_domain(std::string_view domain);

// Rewrites the project's lesson notes from `lessons` (the project stores in
// load order): old notes of every known domain removed, one note per key for
// the live lessons (with `prune_by_age`, lessons other than pitfalls whose
// weight 2^(-days/30) fell below 0.03 are left out), recurring lessons copied
// to the user-wide directory. Nothing changes when no lesson is live.
// Never fails.
void export_lesson_notes(const std::filesystem::path& root, const std::vector<Lesson>& lessons, bool prune_by_age,
                         std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tolvar::agent::learning
