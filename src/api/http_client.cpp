#include "api/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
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

// How long a request that its status has decided still takes in a body that follows its head at
// once (a server writes the two apart, and they may arrive apart). Short enough that no one waits
// for it; the body of a slow server is cut off after it.
constexpr std::chrono::milliseconds kBodyBehindHead{10};

// How long libcurl keeps a loaded trust store. It is dropped anyway as soon as its file changes
// (looked at before every request); the day only bounds a change that slipped past that look.
constexpr long kTrustStoreSeconds = 24L * 60 * 60;

// Enough of a file's identity to see that it was rewritten or replaced.
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
  const auto ns = [](const timespec& at) { return std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec; };
  return FileStamp{true, status.st_dev, status.st_ino, status.st_size, ns(status.st_mtim), ns(status.st_ctim)};
}

// The CA bundle that new connections trust: the configured file, else the one libcurl was built
// to use (the system store).
std::string trust_file_of(const HttpOptions& options) {
  if (!options.ca_file.empty()) return options.ca_file;
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->cainfo != nullptr ? std::string(info->cainfo) : std::string();
}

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
  StatusDecides decides = StatusDecides::no;
  bool decided = false;    // the final status is in and decides: the body is not kept
  bool announced = false;  // the announced length, if any, was looked at
  bool too_large = false;
};

bool status_decides(StatusDecides decides, long status) {
  switch (decides) {
    case StatusDecides::no:
      return false;
    case StatusDecides::on_success:
      return status >= 200 && status <= 299;
    case StatusDecides::always:
      return status >= 200;
  }
  return false;
}

// Given every line of every head; the blank line ends one, and its status is then in. An
// informational answer (100 Continue) has a head of its own before the final answer's.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    if (curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
        status_decides(sink.decides, status)) {
      sink.decided = true;
    }
  }
  return bytes;
}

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
  if (sink.decided) return bytes;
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

}  // namespace

// The TLS sessions that new connections resume, shared by every handle of a client (libcurl's
// share handle: used from several threads, so each kind of data it shares has a lock), for one
// state of the trust store file. When the file changes, a new share replaces it, and nothing made
// under the old trust is used again: neither a session (a resumed one verifies no certificate) nor
// a handle with its loaded store.
struct TlsShare {
  CURLSH* handle = nullptr;
  FileStamp trust;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  TlsShare() = default;
  TlsShare(const TlsShare&) = delete;
  TlsShare& operator=(const TlsShare&) = delete;
  ~TlsShare() {
    if (handle != nullptr) curl_share_cleanup(handle);
  }
};

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  static_cast<TlsShare*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<TlsShare*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
}

std::shared_ptr<TlsShare> make_tls_share(const FileStamp& trust) {
  auto tls = std::make_shared<TlsShare>();
  tls->trust = trust;
  tls->handle = curl_share_init();
  if (tls->handle == nullptr) return nullptr;
  if (curl_share_setopt(tls->handle, CURLSHOPT_LOCKFUNC, lock_share) != CURLSHE_OK ||
      curl_share_setopt(tls->handle, CURLSHOPT_UNLOCKFUNC, unlock_share) != CURLSHE_OK ||
      curl_share_setopt(tls->handle, CURLSHOPT_USERDATA, tls.get()) != CURLSHE_OK ||
      curl_share_setopt(tls->handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return nullptr;
  }
  return tls;
}

// One easy handle with the multi handle it runs in. The pair is kept together, so the multi's
// connection cache carries the live connections to the next request, and the multi keeps the
// trust store that libcurl loaded for the first of its TLS connections; the multi interface lets
// a stop request wake the transfer at once instead of at libcurl's next idle check.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  std::shared_ptr<TlsShare> tls;  // outlives the easy handle, which is attached to it
};

// Runs the transfer to its end, or until its status decides it (`decided`, set by the transfer's
// callbacks); a stop request wakes the wait, and the progress callback then aborts the transfer.
CURLcode perform(Transfer& transfer, const std::stop_token& stop, const bool& decided) {
  if (curl_multi_add_handle(transfer.multi, transfer.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  std::optional<std::stop_callback<std::function<void()>>> wake;
  if (stop.stop_possible()) {
    wake.emplace(stop, std::function<void()>([multi = transfer.multi] { curl_multi_wakeup(multi); }));
  }
  CURLcode code = CURLE_OK;
  bool done = false;
  std::optional<std::chrono::steady_clock::time_point> grace_end;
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
    if (decided) {
      // The body is not waited for, beyond the moment that one coming right behind its head
      // takes; such a body ends the transfer whole, and its connection stays for the next
      // request. Otherwise taking the handle out below ends the transfer, and libcurl closes the
      // connection, which is left in the middle of a body.
      const auto now = std::chrono::steady_clock::now();
      if (!grace_end) grace_end = now + kBodyBehindHead;
      if (now >= *grace_end || stop.stop_requested()) break;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*grace_end - now);
      if (curl_multi_poll(transfer.multi, nullptr, 0, static_cast<int>(left.count()), nullptr) != CURLM_OK) break;
      continue;
    }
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

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)), trust_file_(trust_file_of(options_)) {}

namespace {

void cleanup(Transfer* transfer) {
  if (transfer == nullptr) return;
  if (transfer->easy != nullptr) curl_easy_cleanup(transfer->easy);
  if (transfer->multi != nullptr) curl_multi_cleanup(transfer->multi);
  delete transfer;  // then the share, once no handle is attached to it
}

}  // namespace

HttpClient::~HttpClient() {
  for (void* handle : idle_) cleanup(static_cast<Transfer*>(handle));
}

core::Result<std::unique_ptr<HttpClient>> HttpClient::create(HttpOptions options) {
  if (auto init = global_init(); !init) return core::AppError::wrap("Failed to create HTTP client", init.error());
  std::unique_ptr<HttpClient> client(new HttpClient(std::move(options)));
  if (!client->follow_trust_file()) {
    return core::AppError::wrap("Failed to create HTTP client", std::string("curl_share_init failed"));
  }
  // One handle up front proves that libcurl can make them.
  void* first = client->acquire_handle();
  if (first == nullptr) {
    return core::AppError::wrap("Failed to create HTTP client", std::string("curl_easy_init failed"));
  }
  client->release_handle(first);
  return client;
}

// A trust store file that changed since the present TLS share was made (rewritten, replaced,
// removed) gets a new share, and the idle handles go with their stores and connections: new
// connections then load the file as it is now and resume no session made before. False when no
// share can be made.
bool HttpClient::follow_trust_file() const {
  const FileStamp trust = stamp_of(trust_file_);
  std::vector<void*> stale;
  {
    std::lock_guard lock(mutex_);
    if (tls_ != nullptr && tls_->trust == trust) return true;
    auto fresh = make_tls_share(trust);
    if (fresh == nullptr) return false;
    tls_ = std::move(fresh);
    stale.swap(idle_);
  }
  for (void* handle : stale) cleanup(static_cast<Transfer*>(handle));
  return true;
}

void* HttpClient::acquire_handle() const {
  std::shared_ptr<TlsShare> tls;
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      void* handle = idle_.back();
      idle_.pop_back();
      return handle;
    }
    tls = tls_;
  }
  auto* transfer = new Transfer{curl_easy_init(), curl_multi_init(), std::move(tls)};
  if (transfer->easy == nullptr || transfer->multi == nullptr) {
    cleanup(transfer);
    return nullptr;
  }
  return transfer;
}

void HttpClient::release_handle(void* handle) const {
  auto* transfer = static_cast<Transfer*>(handle);
  {
    std::lock_guard lock(mutex_);
    // A handle made under a trust file that has changed since is not used again.
    if (transfer->tls == tls_ && idle_.size() < kMaxIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  cleanup(transfer);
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

  if (!follow_trust_file()) return core::AppError::msg("curl_share_init failed");
  auto* transfer = static_cast<Transfer*>(acquire_handle());
  if (transfer == nullptr) return core::AppError::msg("curl_easy_init failed");
  CURL* curl = transfer->easy;
  // Reset clears the options of the previous request but keeps the live connections.
  curl_easy_reset(curl);
  // Set again after the reset, so that the handle's session cache is the share's whatever the
  // reset left of it.
  curl_easy_setopt(curl, CURLOPT_SHARE, transfer->tls->handle);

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
  if (!trust_file_.empty()) {
    // The bundle alone, without libcurl's default certificate directory (which the system fills
    // from the same certificates): libcurl keeps a store only when it comes from a file alone, and
    // otherwise reads and parses the whole bundle again for every new connection.
    curl_easy_setopt(curl, CURLOPT_CAINFO, trust_file_.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, kTrustStoreSeconds);
  }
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
  BodySink sink{curl, &response.body, std::min(request.max_body, kMaxResponseBody), request.status_decides};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  const std::stop_token stop = core::this_thread_stop_token();
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, abort_on_stop);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stop);

  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  // A proxy's answer to CONNECT is no head of the server's.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

  const CURLcode code = perform(*transfer, stop, sink.decided);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // The handle must not keep pointers into this frame.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  release_handle(transfer);

  // Before the stop: a request whose status has decided it is done, whatever came after.
  if (sink.decided) return response;
  if (code == CURLE_ABORTED_BY_CALLBACK) return core::AppError::msg("request stopped");

  if (sink.too_large) {
    response.body = std::string();  // gives the memory back now
    if (request.status_decides != StatusDecides::no && response.status >= 200) return response;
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
