#pragma once

// HTTP status codes as people read them: "429 Too Many Requests".

#include <string>

namespace tolvar::platform {

// The code and its standard reason phrase ("404 Not Found"); the code and
// "<unknown status code>" when the reason is not known.
std::string http_status_text(long status);

// A status in 200 to 299.
bool is_http_success(long status);

}  // namespace tolvar::platform
