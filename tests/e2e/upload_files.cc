/*
 * Builds archives in memory for end-to-end upload tests, each returned as a byte string. One route
 * stages files in a temporary directory and runs an external packer there; the other writes LZH,
 * ZOO and ARC bytes by hand, with the data stored uncompressed, so those formats need no packer.
 * The hand-written formats share a little-endian encoder and a CRC-16, and each closes with its
 * own end marker.
 */
#include "tests/e2e/upload_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {

namespace {

// `value` as `bytes` little-endian bytes.
std::string Le(uint32_t value, int bytes) {
  // Lowest byte first: Le(34, 4) gives 22 00 00 00 in hex. `bytes` must not exceed 4, since a
  // shift of 32 or more on a uint32_t is undefined.
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The CRC-16 of LHarc, ARC and ZOO (polynomial 0xA001, reflected).
uint16_t Crc16(std::string_view data) {
  uint16_t crc = 0;
  // Read as unsigned, because a negative char would sign-extend and flip the upper CRC bits too.
  for (unsigned char b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

}  // namespace

std::string EicarBytes() { return common::test_support::EicarTestFile(); }

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  return PackWith({"zip", "-q", "-X"}, "OUT.ZIP", files);
}

std::string PackWith(const std::vector<std::string>& packer, const std::string& archiveName,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     const std::vector<std::pair<std::string, std::string>>& links) {
  common::test_support::ScopedTempDir stage;
  // The archive path and member names follow the packer's own switches, so `packer` must end where
  // those are expected.
  std::vector<std::string> argv = packer;
  argv.push_back(stage / archiveName);
  for (const auto& [name, bytes] : files) {
    common::test_support::WriteFileBytes(stage / name, bytes);
    argv.push_back(name);
  }
  for (const auto& [name, target] : links) {
    std::error_code error;
    // The target need not exist, so a dangling link can be packed.
    std::filesystem::create_symlink(target, stage / name, error);
    EXPECT_FALSE(error) << name << ": " << error.message();
    argv.push_back(name);
  }
  LaunchOptions launch;
  // Members are passed by relative name, which resolves only from inside the stage directory.
  launch.workingDirectory = stage.path();
  ProgramRun run = RunProgram(argv, launch);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  // The bytes must be read here, before `stage` goes out of scope.
  return common::test_support::ReadFileBytes(stage / archiveName);
}

std::string StoredLzh(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string archive;
  for (const auto& [name, data] : files) {
    std::string body = "-lh0-" + Le(static_cast<uint32_t>(data.size()), 4) + Le(static_cast<uint32_t>(data.size()), 4) +
                       Le(0x5A215000u, 4) + Le(0x20, 1) + Le(0, 1) + Le(static_cast<uint32_t>(name.size()), 1) + name +
                       Le(Crc16(data), 2);
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    // The size counts neither itself nor the checksum: 22 fixed bytes plus the name, so 27 for
    // A.TXT. It has one byte, which limits names to 233 bytes.
    archive += static_cast<char>(body.size());
    archive += static_cast<char>(sum & 0xFF);
    archive += body + data;
  }
  return archive + std::string(1, '\0');
}

std::string StoredZoo(const std::vector<std::pair<std::string, std::string>>& files) {
  constexpr uint32_t kTag = 0xFDC4A7DCu;
  std::string header = std::string("ZOO 1.00 Archive.\x1A");
  header.resize(20, '\0');
  // The padded text and these fields total 34 bytes, the offset at which the first entry starts.
  std::string archive = header + Le(kTag, 4) + Le(34, 4) + Le(static_cast<uint32_t>(-34), 4) + Le(1, 1) + Le(0, 1);
  auto entry = [&](uint32_t next, uint32_t offset, uint16_t crc, uint32_t size, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
    std::string fname = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Names of up to 12 characters keep a terminating NUL; longer ones are cut to 13 bytes.
    fname.resize(13, '\0');
    const int type = folder.empty() ? 1 : 2;
    std::string bytes = Le(kTag, 4) + Le(type, 1) + Le(0, 1) + Le(next, 4) + Le(offset, 4) + Le(0x5A21, 2) +
                        Le(0x5000, 2) + Le(crc, 2) + Le(size, 4) + Le(size, 4) + Le(type, 1) + Le(0, 1) + Le(0, 1) +
                        Le(0, 1) + Le(0, 4) + Le(0, 2) + fname;
    if (type == 2) {
      const std::string variable = Le(0, 1) + Le(static_cast<uint32_t>(folder.size()), 1) + folder + Le(0, 2) +
                                   Le(0, 3) + Le(0, 1) + Le(0, 2);
      bytes += Le(static_cast<uint32_t>(variable.size()), 2) + Le(127, 1) + Le(0, 2) + variable;
    }
    return bytes;
  };
  for (const auto& [name, data] : files) {
    // An entry's length depends only on its path, so a zero-filled one measures it. A first file
    // A.TXT of 5 bytes has its data at 34 + 51 = 85 and its next entry at 90.
    const auto dataAt = static_cast<uint32_t>(archive.size() + entry(0, 0, 0, 0, name).size());
    archive += entry(dataAt + static_cast<uint32_t>(data.size()), dataAt, Crc16(data),
                     static_cast<uint32_t>(data.size()), name) + data;
  }
  // An entry whose next offset is zero ends the chain.
  return archive + entry(0, 0, 0, 0, "");
}

std::string StoredArc(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string archive;
  for (const auto& [name, data] : files) {
    std::string field = name;
    field.resize(13, '\0');
    archive += std::string("\x1A\x02") + field + Le(static_cast<uint32_t>(data.size()), 4) + Le(0x5A21, 2) +
               Le(0x5000, 2) + Le(Crc16(data), 2) + Le(static_cast<uint32_t>(data.size()), 4) + data;
  }
  // The explicit length keeps the NUL, at which the plain string constructor would stop.
  return archive + std::string("\x1A\x00", 2);
}

}  // namespace e2e
