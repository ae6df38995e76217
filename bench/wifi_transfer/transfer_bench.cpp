// A 1 GiB upload to and download from the transfer server on loopback, streamed both ways: time
// and the process's peak memory, which stays flat whatever the file's size.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <httplib.h>

#include <filesystem>
#include <future>
#include <thread>

#include "wifi_transfer/transfer_server.h"

namespace {

namespace stdfs = std::filesystem;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_UploadThenDownload(benchmark::State& state) {
  using namespace vedided::wifi;
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) << 20;
  std::string tmpl = (stdfs::temp_directory_path() / "vedided-transfer-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  auto runtime = std::make_shared<WifiRuntime>();
  runtime->root = stdfs::canonical(tmpl);
  runtime->peers = std::make_shared<vedided::Locked<PeerCache>>();
  runtime->running = std::make_shared<RunFlag>();
  TransferServerConfig config;
  config.address = "127.0.0.1";
  config.port = 0;
  config.body_limit = bytes + 1;
  std::promise<std::uint16_t> bound;
  std::thread server(
      [&] { run_transfer_server(runtime, config, [&](auto p) { bound.set_value(p); }); });
  const std::uint16_t port = bound.get_future().get();
  const long before = peak_rss_kib();

  const std::size_t piece = 1 << 20;
  std::string chunk(piece, 'q');
  for (auto _ : state) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(600, 0);
    client.set_write_timeout(600, 0);
    auto up = client.Post(
        "/upload/big.bin", bytes,
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
          sink.write(chunk.data(), std::min(length, piece));
          (void)offset;
          return true;
        },
        "application/octet-stream");
    if (!up || up->status != 200) state.SkipWithError("upload failed");
    std::size_t got = 0;
    auto down = client.Get("/download/big.bin", [&](const char*, size_t n) {
      got += n;
      return true;
    });
    if (!down || got != bytes) state.SkipWithError("download failed");
    stdfs::remove(runtime->root / "big.bin");
  }
  state.counters["MiB"] = static_cast<double>(bytes >> 20);
  state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes * 2));
  runtime->running->stop();
  server.join();
  stdfs::remove_all(tmpl);
}
BENCHMARK(BM_UploadThenDownload)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
