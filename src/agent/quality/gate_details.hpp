#pragma once

// The details of the gate's checks: the text a report stores and the text a
// reader sees. A report stores each check's details in English, the gate's
// own wording, so that the record reads the same whatever language wrote it;
// views and the Markdown report show them in the current language by
// matching the stored text against the English wording of each detail. The
// findings other modules hand to the checks and to the review report (the
// contract's mismatches, the CI-integrity signals, the design tells) are
// English records of the same kind and are shown the same way.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvar::agent::quality {

// The stored (English) details of catalog key `key`, its "{}" filled from `args`.
std::string gate_detail(std::string_view key, std::initializer_list<std::string_view> args = {});

// A stored details text in the current language. A text that is one of the
// gate's details (an English one, or a text a former version stored in the
// language of its run) is shown in the current language, its filled-in parts
// kept (and translated themselves where they are details too, as the list of
// missing sections is); any other text is returned as stored.
std::string shown_gate_detail(std::string_view stored);

}  // namespace tolvar::agent::quality
