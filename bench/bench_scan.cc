// The scanner of the benchmark (bench/run): quarvel's scan engine over files, as quarvel
// scans them (blocks of 65,521 bytes, a file of 1 MB or more on several threads), and the
// read loops that bound what any scan can do.
//
//   quarvelbench-scan scan THREADS SIGFILE FILE...   the engine on THREADS threads (0: as
//                                                    quarvel chooses for each file)
//   quarvelbench-scan read SIGFILE FILE...           one thread reads the files in blocks
//   quarvelbench-scan read-parallel SIGFILE FILE...  one thread per usable processor reads
//                                                    the blocks of all the files, each
//                                                    thread taking the next block of the
//                                                    whole data set
//
// Prints a line per hit as quarvelsig scan does ("FILE: NAME Virus"), and on standard
// error the seconds the scan or the reading took ("seconds 0.123456"), without the start of
// the program, the load of the signature file and the build of the engine.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/platform/disk.h"
#include "common/platform/file_source.h"
#include "common/platform/system_info.h"
#include "common/platform/text_file.h"
#include "quarvel/signatures/blocks.h"
#include "quarvel/signatures/matcher.h"
#include "quarvel/signatures/scan_engine.h"
#include "quarvel/signatures/signature_file.h"
#include "quarvel/upload/scan_blocks.h"

namespace {

class FileSource : public common::FileByteSource, public quarvel::PositionedSource {
 public:
  using common::FileByteSource::FileByteSource;
  long ReadAt(char* buf, std::size_t n, uint64_t offset, int& error) const override {
    return common::FileByteSource::ReadAt(buf, n, offset, error);
  }
};

// An engine without records: ScanBlocks then only reads.
const std::vector<quarvel::SignatureRecord> kNoRecords;

// The bound of a scan on all cores: `threads` threads read the blocks of all `paths`, each
// taking the next block of the whole data set, so every core reads whatever the files' sizes.
int ReadInParallel(const std::vector<std::string>& paths, unsigned threads) {
  struct Opened {
    common::File file;
    uint64_t size = 0;
  };
  std::vector<Opened> files(paths.size());
  std::vector<std::pair<std::size_t, uint64_t>> blocks;  // (file, offset)
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!files[i].file.Open(paths[i], common::File::Mode::Read).ok() || !common::FileSize(paths[i], files[i].size).ok()) {
      std::cerr << "quarvelbench-scan: cannot open " << paths[i] << "\n";
      return 2;
    }
    for (uint64_t at = 0; at < files[i].size; at += quarvel::kReadBufferSize) blocks.emplace_back(i, at);
  }
  std::vector<std::unique_ptr<FileSource>> sources;
  for (Opened& f : files) sources.push_back(std::make_unique<FileSource>(f.file));
  std::atomic<std::size_t> next{0};
  std::atomic<uint64_t> total{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  auto reader = [&] {
    std::string buffer(quarvel::kReadBufferSize, '\0');
    uint64_t mine = 0;
    for (std::size_t b; (b = next.fetch_add(1)) < blocks.size();) {
      int error = 0;
      const long got = sources[blocks[b].first]->ReadAt(buffer.data(), buffer.size(), blocks[b].second, error);
      if (got < 0) failed = true;
      else mine += static_cast<uint64_t>(got);
    }
    total += mine;
  };
  std::vector<std::thread> workers;
  for (unsigned t = 1; t < threads; ++t) workers.emplace_back(reader);
  reader();
  for (std::thread& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (Opened& f : files) f.file.Close();
  if (failed) {
    std::cerr << "quarvelbench-scan: read error\n";
    return 2;
  }
  std::fprintf(stderr, "seconds %.6f bytes %llu\n", seconds, static_cast<unsigned long long>(total.load()));
  return 0;
}

int Usage() {
  std::cerr << "usage: quarvelbench-scan scan THREADS SIGFILE FILE... | read SIGFILE FILE... |"
               " read-parallel SIGFILE FILE...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string mode = args[0];
  unsigned threads = 1;
  std::size_t first = 1;
  if (mode == "scan") {
    if (args.size() < 3) return Usage();
    threads = static_cast<unsigned>(std::strtoul(args[1].c_str(), nullptr, 10));
    first = 2;
  } else if (mode == "read-parallel") {
    threads = common::UsableProcessors();
  } else if (mode != "read") {
    return Usage();
  }
  if (args.size() < first + 2) return Usage();

  quarvel::SignatureFileReader reader;
  common::TextFileReader sig;
  if (!sig.Open(args[first]).ok()) {
    std::cerr << "quarvelbench-scan: cannot read " << args[first] << "\n";
    return 2;
  }
  while (!sig.Eof()) reader.AddLine(sig.ReadLine());
  sig.Close();
  const std::vector<quarvel::SignatureRecord>& table = mode == "scan" ? reader.Records() : kNoRecords;
  const quarvel::ScanEngine engine(table, table.size());
  quarvel::ScanWorkspace workspace;
  std::string out;

  if (mode == "read-parallel") return ReadInParallel(std::vector<std::string>(args.begin() + 2, args.end()), threads);

  const auto start = std::chrono::steady_clock::now();
  uint64_t total = 0;
  for (std::size_t i = first + 1; i < args.size(); ++i) {
    const std::string& path = args[i];
    common::File file;
    if (!file.Open(path, common::File::Mode::Read).ok()) {
      std::cerr << "quarvelbench-scan: cannot open " << path << "\n";
      return 2;
    }
    FileSource source(file);
    uint64_t bytesRead = 0;
    int error = 0;
    if (mode == "read") {
      std::string buffer;
      error = quarvel::ReadBlocks(source, quarvel::kReadBufferSize, buffer, bytesRead, [](std::string_view) {});
    } else {
      uint64_t size = 0;
      common::FileSize(path, size);
      const unsigned used = mode == "scan" && threads == 0 ? quarvel::ScanThreadsFor(size) : threads;
      error = quarvel::ScanBlocks(engine, source, quarvel::kReadBufferSize, used, workspace, bytesRead,
                                  [&](const std::vector<std::size_t>& hits) {
                                    for (std::size_t hit : hits)
                                      out += path + ": " + quarvel::DisplayName(table[hit]) + "\n";
                                  });
    }
    file.Close();
    total += bytesRead;
    if (error != 0) {
      std::cerr << "quarvelbench-scan: read error in " << path << "\n";
      return 2;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fprintf(stderr, "seconds %.6f bytes %llu\n", seconds, static_cast<unsigned long long>(total));
  return out.empty() ? 0 : 1;
}
