/*
 * Runs HTTP exchanges through a libcurl that is loaded at run time, so calls go through the table
 * curl() returns. A plain request uses the blocking easy interface and throws TransportError when
 * the transfer fails. The streamed GET drives its easy handle through a multi handle instead,
 * because that can be woken from another thread when a stop is requested. Its write callback
 * leaves flags in StreamState, and stream_get turns those, the status and the curl result into one
 * StreamEnd.
 */
#include "host/session/http.hpp"

#include <memory>

#include "core/error.hpp"
#include "platform/curl_library.hpp"
#include "platform/http_status.hpp"

namespace tolvar::host::session::http {

namespace {

// libcurl, loaded on first use; a library that cannot be loaded is a
// transport failure of the request that needed it.
const platform::CurlLibrary& curl() {
  try {
    return platform::curl_library();
  } catch (const Error& e) {
    throw TransportError(e.message());
  }
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

Easy new_easy() {
  Easy handle(curl().easy_init());
  if (!handle) throw TransportError("cannot create an HTTP handle");
  // Keeps libcurl from using signals for its time-outs, which matters in a program with several
  // threads.
  curl().easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  return handle;
}

List header_list(const Headers& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    // Control characters such as CR and LF would break the header line apart; a tab is allowed.
    // The unsigned type matters: as a signed char the UTF-8 byte 0xC3 would be -61 and be refused
    // as below 32.
    for (unsigned char c : value)
      if ((c < 32 && c != '\t') || c == 127) throw TransportError("invalid header value for " + name);
    curl_slist* next = curl().slist_append(list, (name + ": " + value).c_str());
    // A failed append leaves the old list untouched and still owned here, so it is freed before
    // throwing.
    if (!next) {
      curl().slist_free_all(list);
      throw TransportError("out of memory");
    }
    list = next;
  }
  return List(list);
}

std::string error_text(CURLcode code, const char* buffer) {
  // The buffer starts zeroed, so an empty first byte means libcurl wrote no detail and the generic
  // text for the code is used.
  return buffer[0] ? std::string(buffer) : std::string(curl().easy_strerror(code));
}

size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct StreamState {
  CURL* handle = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;
  bool bad_status = false;
  bool refused = false;
};

// Returning fewer bytes than were given makes libcurl abort the transfer, so 0 is the way to stop.
// The flag set beforehand records which reason it was.
size_t stream_chunk(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<StreamState*>(user);
  long status = 0;
  curl().easy_getinfo(state.handle, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    state.bad_status = true;
    return 0;
  }
  if (!(*state.on_chunk)(std::string_view(data, size * count))) {
    state.refused = true;
    return 0;
  }
  return size * count;
}

}  // namespace

bool is_success(long status) { return platform::is_http_success(status); }

std::string status_text(long status) { return platform::http_status_text(status); }

Response request(const std::string& method, const std::string& url, const Headers& headers,
                 const std::optional<std::string>& body, std::chrono::milliseconds timeout) {
  Easy handle = new_easy();
  Headers all = headers;
  if (body) all.emplace_back("Content-Type", "application/json");
  List list = header_list(all);
  Response response;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl().easy_setopt(h, CURLOPT_URL, url.c_str());
  curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  if (body) {
    // libcurl keeps only the pointer, so the body must outlive easy_perform. The explicit size
    // lets a body contain zero bytes. POSTFIELDS also selects POST, but CUSTOMREQUEST still
    // decides the method word sent.
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method == "POST") {
    // CUSTOMREQUEST changes only the method word; the empty field makes this a real POST with a
    // zero-length body.
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  const CURLcode code = curl().easy_perform(h);
  if (code != CURLE_OK) throw TransportError(error_text(code, error));
  // An answer such as 404 is a normal Response, not an exception; the caller checks the status.
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

StreamEnd stream_get(const std::string& url, const Headers& headers,
                     const std::function<bool(std::string_view)>& on_chunk, std::stop_token stop) {
  StreamEnd end;
  Easy handle;
  List list;
  try {
    handle = new_easy();
    list = header_list(headers);
  } catch (const TransportError& e) {
    end.kind = StreamEnd::Kind::ConnectFailed;
    end.error = e.what();
    return end;
  }
  CURL* h = handle.get();
  char error[CURL_ERROR_SIZE] = {0};
  StreamState state{h, &on_chunk};
  curl().easy_setopt(h, CURLOPT_URL, url.c_str());
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, stream_chunk);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &state);

  CURLM* multi = curl().multi_init();
  if (!multi) {
    end.kind = StreamEnd::Kind::ConnectFailed;
    end.error = "cannot create an HTTP handle";
    return end;
  }
  curl().multi_add_handle(multi, h);
  CURLcode result = CURLE_OK;
  {
    // The callback's destructor waits for a wake-up still running on another thread, so this scope
    // must close before multi_cleanup frees the handle. A wake-up that comes before multi_poll is
    // kept and ends the next poll at once.
    std::stop_callback wake(stop, [multi] { curl().multi_wakeup(multi); });
    int running = 1;
    while (running && !stop.stop_requested()) {
      if (curl().multi_perform(multi, &running) != CURLM_OK) break;
      if (!running) break;
      curl().multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl().multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  curl().multi_remove_handle(multi, h);
  curl().multi_cleanup(multi);

  long status = 0;
  curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  end.status = status;
  // Stop and refusal come first because they cut the transfer short themselves and would otherwise
  // look like another ending. A body that breaks off after a 200 falls through to Ended;
  // ConnectFailed needs a curl error with no status at all.
  if (stop.stop_requested() || state.refused) {
    end.kind = StreamEnd::Kind::Stopped;
  } else if (state.bad_status || (status != 0 && !is_success(status))) {
    end.kind = StreamEnd::Kind::BadStatus;
  } else if (status == 0 && result != CURLE_OK) {
    end.kind = StreamEnd::Kind::ConnectFailed;
    end.error = error_text(result, error);
  } else {
    end.kind = StreamEnd::Kind::Ended;
  }
  return end;
}

}  // namespace tolvar::host::session::http
