#include "support/fake_server/fake_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "support/fake_server/certificate.h"

namespace fake_server {
namespace {

// The server's task queue gets one task per accepted TCP connection: counting them there counts
// connections, not requests.
class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(std::shared_ptr<std::atomic<std::size_t>> count, std::size_t threads)
      : count_(std::move(count)), pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    count_->fetch_add(1);
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
  httplib::ThreadPool pool_;
};

int local_port_of(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0) return -1;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return -1;
}

// The server-side socket of a connection, found by its two ports among this process's files.
int find_server_socket(int local_port, int remote_port) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    if (local_port_of(static_cast<int>(fd), false) == local_port &&
        local_port_of(static_cast<int>(fd), true) == remote_port) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(dir);
  return found;
}

// Disconnecting a connected TCP socket makes the kernel send a reset; the descriptor stays the
// server's, which then fails its write and closes it as usual.
void reset_connection(int local_port, int remote_port) {
  const int fd = find_server_socket(local_port, remote_port);
  if (fd < 0) return;
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  (void)connect(fd, &unspecified, sizeof unspecified);
}

// Closing our direction and the peer's ends the connection with no answer byte sent.
void drop_connection(int local_port, int remote_port) {
  const int fd = find_server_socket(local_port, remote_port);
  if (fd >= 0) (void)shutdown(fd, SHUT_RDWR);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("fake server: cannot write " + path.string());
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// A generated body, made piece by piece as it is sent, so that the server never holds it whole.
class GeneratedBody {
 public:
  explicit GeneratedBody(const Reply& reply)
      : total_(reply.generated_body),
        prefix_(reply.generated_prefix),
        unit_(reply.generated_unit),
        suffix_(reply.generated_suffix) {
    if (unit_.empty() || prefix_.size() + suffix_.size() > total_) {
      throw std::invalid_argument("fake server: body pattern does not fit");
    }
    units_end_ = prefix_.size() + (total_ - prefix_.size() - suffix_.size()) / unit_.size() * unit_.size();
  }

  std::string piece(std::size_t offset, std::size_t length) const {
    std::string out;
    const std::size_t end = std::min(total_, offset + length);
    out.reserve(end - offset);
    for (std::size_t at = offset; at < end; ++at) out += at_offset(at);
    return out;
  }

 private:
  char at_offset(std::size_t at) const {
    if (at < prefix_.size()) return prefix_[at];
    if (at < units_end_) return unit_[(at - prefix_.size()) % unit_.size()];
    if (at < total_ - suffix_.size()) return ' ';
    return suffix_[at - (total_ - suffix_.size())];
  }

  std::size_t total_;
  std::string prefix_;
  std::string unit_;
  std::string suffix_;
  std::size_t units_end_ = 0;
};

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Scheme scheme) : FakeServer(Options{scheme, "127.0.0.1", 0, 8}) {}

FakeServer::FakeServer(Options options)
    : options_(std::move(options)), connections_(std::make_shared<std::atomic<std::size_t>>(0)) {
  if (options_.scheme == Scheme::https) {
    const auto& dir = temp_dir_.emplace("fake-server");
    const TestCertificate certificate = make_test_certificate();
    write_file(dir / "cert.pem", certificate.certificate_pem);
    write_file(dir / "key.pem", certificate.private_key_pem);
    server_ = std::make_unique<httplib::SSLServer>((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("fake server: invalid server set-up");

  server_->new_task_queue = [count = connections_, threads = options_.threads] {
    return new CountingQueue(count, threads);
  };
  // Connections stay open as long as the client keeps them; the replay test sends hundreds of
  // requests over one.
  server_->set_keep_alive_max_count(1'000'000);
  server_->set_keep_alive_timeout(2);
  server_->set_tcp_nodelay(true);

  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(&request, &response);
  };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Delete(".*", handler);
  server_->Patch(".*", handler);

  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.host);
  } else {
    port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind to " + options_.host);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the accept loop runs does nothing, and the loop would then wait in accept for
  // ever: a server that a test makes and drops at once hung its destructor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("fake server: did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

FakeServer::~FakeServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  release_stalled();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string FakeServer::base_url() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + options_.host + "]" : options_.host;
  return (options_.scheme == Scheme::https ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

std::string FakeServer::ca_file() const {
  return temp_dir_ ? (*temp_dir_ / "cert.pem").string() : std::string();
}

void FakeServer::enqueue(Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(reply));
}

void FakeServer::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> FakeServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeServer::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

bool FakeServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t FakeServer::connection_count() const {
  return connections_->load();
}

void FakeServer::release_stalled() {
  {
    std::lock_guard lock(mutex_);
    release_stalls_ = true;
  }
  changed_.notify_all();
}

void FakeServer::handle(const void* raw_request, void* raw_response) {
  const auto& request = *static_cast<const httplib::Request*>(raw_request);
  auto& response = *static_cast<httplib::Response*>(raw_response);

  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.target = request.target;
  recorded.path = request.path;
  recorded.version = request.version;
  recorded.body = request.body;
  recorded.remote_port = request.remote_port;
  recorded.tls_resumed = request.ssl != nullptr && SSL_session_reused(request.ssl) == 1;
  for (const auto& [name, value] : request.headers) {
    // httplib adds these for its own bookkeeping; they were not sent.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
    recorded.headers.emplace_back(name, value);
  }

  Reply reply;
  Handler handler;
  bool scripted = false;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(recorded);
    if (script_next_ < script_.size()) {
      reply = script_[script_next_++];
      scripted = true;
    } else {
      handler = handler_;
    }
  }
  changed_.notify_all();
  if (!scripted) reply = handler ? handler(recorded) : Reply::json(404, "");

  switch (reply.fault) {
    case Fault::stall: {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(30), [&] { return release_stalls_; });
      response.status = 200;
      return;
    }
    case Fault::reset:
      reset_connection(request.local_port, request.remote_port);
      response.status = 200;
      return;
    case Fault::drop:
      drop_connection(request.local_port, request.remote_port);
      response.status = 200;
      return;
    case Fault::truncate: {
      // The announced length is the whole body; the provider gives up after the first half, and
      // the server then drops the connection.
      response.status = reply.status;
      const std::string half = reply.body.substr(0, reply.body.size() / 2);
      response.set_content_provider(std::max<std::size_t>(reply.body.size(), 2), reply.content_type,
                                    [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                      if (offset == 0 && !half.empty()) sink.write(half.data(), half.size());
                                      return false;
                                    });
      return;
    }
    case Fault::none:
      break;
  }
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // These answers carry no body by definition; sending one would corrupt the next response.
  const bool bodiless = reply.status < 200 || reply.status == 204 || reply.status == 304;
  if (bodiless) return;
  if (reply.generated_body == 0 && reply.paced_bytes == 0) {
    response.set_content(reply.body, reply.content_type.c_str());
    return;
  }
  // The body cut into pieces as it is sent: made up piece by piece, or taken from the reply's own.
  std::function<std::string(std::size_t, std::size_t)> piece;
  std::size_t total = 0;
  if (reply.generated_body != 0) {
    piece = [body = GeneratedBody(reply)](std::size_t offset, std::size_t length) {
      return body.piece(offset, length);
    };
    total = reply.generated_body;
  } else {
    piece = [body = reply.body](std::size_t offset, std::size_t length) { return body.substr(offset, length); };
    total = reply.body.size();
  }
  const bool paced = reply.paced_bytes != 0;
  const std::size_t step = paced ? reply.paced_bytes : 64 * 1024;
  // The wait before a piece of a slow body; false when the server stops meanwhile.
  const auto wait = [this, paced, interval = reply.paced_interval] {
    if (!paced) return true;
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, interval, [&] { return stopping_; });
  };
  if (reply.chunked) {
    response.set_chunked_content_provider(reply.content_type,
                                          [piece, total, step, wait](std::size_t offset, httplib::DataSink& sink) {
                                            if (offset >= total) {
                                              sink.done();
                                              return true;
                                            }
                                            if (!wait()) return false;
                                            const std::string next = piece(offset, step);
                                            return sink.write(next.data(), next.size());
                                          });
    return;
  }
  response.set_content_provider(total, reply.content_type,
                                [piece, step, wait](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  if (!wait()) return false;
                                  const std::string next = piece(offset, step);
                                  return sink.write(next.data(), next.size());
                                });
}

int refused_port() {
  // Bind a free port, then close it: nothing listens there afterwards.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("refused_port: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("refused_port: bind");
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace fake_server
