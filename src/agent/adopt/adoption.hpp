#pragma once

// Whether a project was adopted, and what its adoption found: the adoption
// record lives in adopt_record.hpp; this name stays for its older callers.

#include "agent/adopt/adopt_record.hpp"
