// One booking (a time action's POST) over HTTPS against the loopback server, trusted through the
// whole system CA bundle as on a terminal: on a fresh connection, as a tap books, and on a
// kept-alive one, as the replay does. Reports the median and the 95th percentile of the bookings
// and the connections each opened.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "api/http_client.h"
#include "smoke.h"
#include "support/fake_server/fake_server.h"
#include "support/temp_dir/temp_dir.h"

namespace {

// Bookings per row; a few in smoke mode.
int g_bookings = 300;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The system bundle with the test server's certificate added, so that every new connection pays
// for loading the full store, as it does on a terminal.
std::filesystem::path bundle_with(const test_support::TempDir& dir, const std::string& test_ca) {
  const std::string system = read_file(kSystemBundle);
  const auto path = dir / "ca-certificates.crt";
  std::ofstream(path, std::ios::binary) << system << "\n" << read_file(test_ca);
  return path;
}

double percentile_ms(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
  return samples[at];
}

void BM_BookingOverHttps(benchmark::State& state) {
  const bool fresh = state.range(0) == 1;
  if (!std::filesystem::exists(kSystemBundle)) {
    state.SkipWithError("no system CA bundle (ca-certificates)");
    return;
  }
  fake_server::FakeServer server(fake_server::Scheme::https);
  server.set_handler([](const auto&) { return fake_server::Reply::json(200, R"({"success":true})"); });
  test_support::TempDir dir("booking-bench");
  api::HttpOptions options;
  options.ca_file = bundle_with(dir, server.ca_file()).string();
  auto client = api::HttpClient::create(options);
  if (!client) {
    state.SkipWithError(client.error().message().c_str());
    return;
  }

  // The request of a tap's booking.
  api::HttpRequest booking;
  booking.method = api::HttpMethod::post;
  booking.url = server.base_url() + "/api/time-terminal/start";
  booking.headers = {
      {"authorization", "Bearer bench-key"}, {"x-terminal-id", "bench"}, {"content-type", "application/json"}};
  booking.body = R"({"user_id":42})";
  booking.send_once = true;
  booking.status_decides = api::StatusDecides::on_success;
  booking.fresh_connection = fresh;

  // The client is warm, as on a terminal that has synced: its store is loaded, a connection is
  // open.
  auto warm = (*client)->send(booking);
  if (!warm || warm->status != 200) {
    state.SkipWithError(warm ? "warm-up booking not accepted" : warm.error().message().c_str());
    return;
  }

  std::vector<double> samples;
  const std::size_t connections_before = server.connection_count();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto booked = (*client)->send(booking);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!booked || booked->status != 200) {
      state.SkipWithError(booked ? "booking not accepted" : booked.error().message().c_str());
      return;
    }
    samples.push_back(std::chrono::duration<double, std::milli>(took).count());
  }
  state.counters["median_ms"] = percentile_ms(samples, 0.5);
  state.counters["p95_ms"] = percentile_ms(samples, 0.95);
  const auto bookings = static_cast<double>(samples.size());
  const auto connections = static_cast<double>(server.connection_count() - connections_before);
  double resumed = 0;
  const auto requests = server.requests();
  for (std::size_t i = requests.size() - samples.size(); i < requests.size(); ++i) resumed += requests[i].tls_resumed;
  state.counters["connections_per_booking"] = connections / bookings;
  // A new connection that resumed a TLS session did not verify the certificate chain again.
  state.counters["full_handshakes_per_booking"] = (connections - resumed) / bookings;
  state.SetLabel(fresh ? "fresh connection (a tap)" : "kept-alive connection (the replay)");
}

void register_benchmarks() {
  benchmark::RegisterBenchmark("BM_BookingOverHttps", BM_BookingOverHttps)
      ->ArgName("fresh")
      ->Arg(1)
      ->Arg(0)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(g_bookings);
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::take_smoke_flag(argc, argv)) g_bookings = 5;
  register_benchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
