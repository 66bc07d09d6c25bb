#include "host/session/http.hpp"

#include <mutex>

#include <curl/curl.h>

namespace tolvar::host::session::http {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

Easy new_easy() {
  global_init();
  Easy handle(curl_easy_init());
  if (!handle) throw TransportError("cannot create an HTTP handle");
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  return handle;
}

List header_list(const Headers& headers) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    for (unsigned char c : value)
      if ((c < 32 && c != '\t') || c == 127) throw TransportError("invalid header value for " + name);
    curl_slist* next = curl_slist_append(list, (name + ": " + value).c_str());
    if (!next) {
      curl_slist_free_all(list);
      throw TransportError("out of memory");
    }
    list = next;
  }
  return List(list);
}

std::string error_text(CURLcode code, const char* buffer) {
  return buffer[0] ? std::string(buffer) : std::string(curl_easy_strerror(code));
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

size_t stream_chunk(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<StreamState*>(user);
  long status = 0;
  curl_easy_getinfo(state.handle, CURLINFO_RESPONSE_CODE, &status);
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

bool is_success(long status) { return status >= 200 && status <= 299; }

std::string status_text(long status) {
  static const std::pair<long, const char*> reasons[] = {
      {200, "OK"},          {201, "Created"},          {202, "Accepted"},
      {204, "No Content"},  {301, "Moved Permanently"}, {302, "Found"},
      {304, "Not Modified"}, {400, "Bad Request"},     {401, "Unauthorized"},
      {403, "Forbidden"},   {404, "Not Found"},        {405, "Method Not Allowed"},
      {408, "Request Timeout"}, {409, "Conflict"},     {413, "Payload Too Large"},
      {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [code, reason] : reasons)
    if (code == status) return std::to_string(status) + " " + reason;
  return std::to_string(status) + " <unknown status code>";
}

Response request(const std::string& method, const std::string& url, const Headers& headers,
                 const std::optional<std::string>& body, std::chrono::milliseconds timeout) {
  Easy handle = new_easy();
  Headers all = headers;
  if (body) all.emplace_back("Content-Type", "application/json");
  List list = header_list(all);
  Response response;
  char error[CURL_ERROR_SIZE] = {0};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  if (body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) throw TransportError(error_text(code, error));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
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
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stream_chunk);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);

  CURLM* multi = curl_multi_init();
  if (!multi) {
    end.kind = StreamEnd::Kind::ConnectFailed;
    end.error = "cannot create an HTTP handle";
    return end;
  }
  curl_multi_add_handle(multi, h);
  CURLcode result = CURLE_OK;
  {
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (running && !stop.stop_requested()) {
      if (curl_multi_perform(multi, &running) != CURLM_OK) break;
      if (!running) break;
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
  }
  curl_multi_remove_handle(multi, h);
  curl_multi_cleanup(multi);

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  end.status = status;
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
