#include "api/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "core/thread_stop.h"

namespace api {
namespace {

constexpr std::size_t kMaxIdleHandles = 8;

bool has_control_character(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

struct BodySink {
  CURL* curl = nullptr;
  std::string* body = nullptr;
  std::size_t max = kMaxResponseBody;
  bool announced = false;  // the announced length, if any, was looked at
  bool too_large = false;
};

constexpr std::size_t kFirstReserve = std::size_t{64} << 10;

// Makes room for `more` bytes: the room doubles from a power of two up to the cap, never past it,
// so that the last step holds half the cap and the cap at most (a string's own growth could reach
// twice the cap).
void make_room(std::string& body, std::size_t more, std::size_t max) {
  if (body.capacity() - body.size() >= more) return;
  std::size_t room = std::max(body.capacity(), kFirstReserve / 2);
  do {
    room *= 2;
  } while (room < body.size() + more);
  body.reserve(std::min(room, max));
}

// Returning less than was given makes libcurl end the transfer with a write error.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (!sink.announced) {
    sink.announced = true;
    curl_off_t length = -1;
    if (curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      // An answer announced as larger than the cap is refused before its body is read; one that
      // fits gets its room at once.
      if (static_cast<std::uint64_t>(length) > sink.max) {
        sink.too_large = true;
        return 0;
      }
      sink.body->reserve(static_cast<std::size_t>(length));
    }
  }
  if (bytes > sink.max - sink.body->size()) {
    sink.too_large = true;
    return 0;
  }
  make_room(*sink.body, bytes, sink.max);
  sink.body->append(data, bytes);
  return bytes;
}

struct BodySource {
  std::string_view rest;
};

std::size_t read_body(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto& source = *static_cast<BodySource*>(user);
  const std::size_t bytes = std::min(size * count, source.rest.size());
  std::memcpy(buffer, source.rest.data(), bytes);
  source.rest.remove_prefix(bytes);
  return bytes;
}

// Asked for when libcurl wants to send the body again on a new connection.
int refuse_rewind(void*, curl_off_t, int) {
  return CURL_SEEKFUNC_FAIL;
}

// Asked by libcurl while the transfer runs (also while it waits for the server): a stop request on
// the calling thread's owner aborts the request.
int abort_on_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

// One easy handle with the multi handle it runs in. The pair is kept together, so the multi's
// connection cache carries the live connections to the next request; the multi interface lets a
// stop request wake the transfer at once instead of at libcurl's next idle check.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// Runs the transfer to its end; a stop request wakes the wait, and the progress callback then
// aborts the transfer.
CURLcode perform(Transfer& transfer, const std::stop_token& stop) {
  if (curl_multi_add_handle(transfer.multi, transfer.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  std::optional<std::stop_callback<std::function<void()>>> wake;
  if (stop.stop_possible()) {
    wake.emplace(stop, std::function<void()>([multi = transfer.multi] { curl_multi_wakeup(multi); }));
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(transfer.multi, &running) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(transfer.multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == transfer.easy) {
        code = message->data.result;
        done = true;
      }
    }
    if (done) break;
    // Also in a phase where libcurl does not call the progress callback (name resolution).
    if (stop.stop_requested()) {
      code = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (running == 0) {
      code = CURLE_FAILED_INIT;
      break;
    }
    if (curl_multi_poll(transfer.multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      break;
    }
  }
  wake.reset();
  curl_multi_remove_handle(transfer.multi, transfer.easy);
  return code;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// "64 KiB", "16 MiB".
std::string size_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) {
    return fmt::format("{} MiB", bytes >> 20);
  }
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

core::Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return core::AppError::msg(curl_easy_strerror(code));
  return {};
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}

namespace {

void cleanup(Transfer* transfer) {
  if (transfer == nullptr) return;
  if (transfer->easy != nullptr) curl_easy_cleanup(transfer->easy);
  if (transfer->multi != nullptr) curl_multi_cleanup(transfer->multi);
  delete transfer;
}

}  // namespace

HttpClient::~HttpClient() {
  for (void* handle : idle_) cleanup(static_cast<Transfer*>(handle));
}

core::Result<std::unique_ptr<HttpClient>> HttpClient::create(HttpOptions options) {
  if (auto init = global_init(); !init) return core::AppError::wrap("Failed to create HTTP client", init.error());
  std::unique_ptr<HttpClient> client(new HttpClient(std::move(options)));
  // One handle up front proves that libcurl can make them.
  void* first = client->acquire_handle();
  if (first == nullptr) {
    return core::AppError::wrap("Failed to create HTTP client", std::string("curl_easy_init failed"));
  }
  client->release_handle(first);
  return client;
}

void* HttpClient::acquire_handle() const {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
  }
  auto* transfer = new Transfer{curl_easy_init(), curl_multi_init()};
  if (transfer->easy == nullptr || transfer->multi == nullptr) {
    cleanup(transfer);
    return nullptr;
  }
  return transfer;
}

void HttpClient::release_handle(void* handle) const {
  {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  cleanup(static_cast<Transfer*>(handle));
}

core::Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  for (const auto& [name, value] : request.headers) {
    if (has_control_character(value)) {
      return core::AppError::msg(fmt::format("invalid value for header `{}`: control character", name));
    }
  }

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) return core::AppError::msg("out of memory while building the request");
    (void)headers.release();
    headers.reset(extended);
  }

  auto* transfer = static_cast<Transfer*>(acquire_handle());
  if (transfer == nullptr) return core::AppError::msg("curl_easy_init failed");
  CURL* curl = transfer->easy;
  // Reset clears the options of the previous request but keeps the live connections.
  curl_easy_reset(curl);

  HttpResponse response;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  // The bearer key must never reach another host, so a redirect is just an answer.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
  // The path goes out exactly as built from the configured base URL.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  if (!options_.reuse_connections) {
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  } else if (request.fresh_connection) {
    // The new connection joins the pool afterwards, for the requests that may reuse one.
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  BodySource source{request.body ? std::string_view(*request.body) : std::string_view()};
  if (request.method == HttpMethod::post && request.send_once) {
    // Read through a callback, the body can only be sent again after a rewind, which is refused.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(source.rest.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_body);
    curl_easy_setopt(curl, CURLOPT_READDATA, &source);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, refuse_rewind);
  } else if (request.method == HttpMethod::post) {
    const char* body = request.body ? request.body->data() : "";
    const std::size_t size = request.body ? request.body->size() : 0;
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body);
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  BodySink sink{curl, &response.body, std::min(request.max_body, kMaxResponseBody)};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const std::stop_token stop = core::this_thread_stop_token();
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_on_stop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);

  const CURLcode code = perform(*transfer, stop);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  release_handle(transfer);

  if (code == CURLE_ABORTED_BY_CALLBACK) return core::AppError::msg("request stopped");

  if (sink.too_large) {
    response.body = std::string();  // gives the memory back now
    if (request.status_decides && response.status >= 200) return response;
    return core::AppError::msg(fmt::format("{}{}", kBodyTooLarge, size_text(sink.max)));
  }
  if (code != CURLE_OK && response.status >= 200) {
    // The server has answered; only its body broke off. The status decides (an accepted time
    // action must not be queued and booked again), the unfinished body counts as unreadable.
    response.body.clear();
    return response;
  }
  if (code == CURLE_SEND_FAIL_REWIND && request.send_once) {
    return core::AppError::msg("connection closed before an answer; the request is not sent again");
  }
  if (code != CURLE_OK) {
    const char* detail = error_buffer[0] != '\0' ? error_buffer : nullptr;
    if (detail != nullptr) return core::AppError::msg(fmt::format("{} ({})", curl_easy_strerror(code), detail));
    return core::AppError::msg(curl_easy_strerror(code));
  }
  return response;
}

}  // namespace api
