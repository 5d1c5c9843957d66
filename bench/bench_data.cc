// The data of the scan benchmark (bench/run): random files and two signature sources for
// `quarvelsig build`.
//
//   quarvelbench-data DIR MEGABYTES SEED
//
// writes into DIR:
//   data/file-NNN.bin  random files of 1 MB to 16 MB, MEGABYTES in all (at least one file);
//                      some hold planted copies of signatures of random.txt
//   random.txt         1000 random signatures of 12 to 48 bytes; four in ten have one or
//                      two gaps ("??" or "*d") with literal parts of at least 4 bytes
//                      around them, one of at least 12
//   cut.txt            1000 signatures of the same shapes cut from the data files, so that
//                      nearly all of them occur
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {  // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1Dull;
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  void Fill(std::string& bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
      const uint64_t v = Next();
      for (int k = 0; k < 8; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
    }
    for (; i < bytes.size(); ++i) bytes[i] = static_cast<char>(Next());
  }

 private:
  uint64_t state_;
};

constexpr std::size_t kMegabyte = 1024 * 1024;
constexpr std::size_t kSignatures = 1000;

// A signature as tokens over `bytes`: each byte a token, some of them covered by gaps.
struct Signature {
  std::string bytes;
  std::vector<std::string> tokens;
};

std::string HexByte(unsigned char c) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[c >> 4], digits[c & 15]};
}

// Tokens for `bytes`: four in ten signatures get one or two gaps of 1 to 9 bytes, as "??"
// runs or a "*d" token. Every literal part keeps at least 4 bytes and one of them at least
// 12, as a useful signature does (a pattern without such a part matches far too much).
std::vector<std::string> TokensOf(const std::string& bytes, Random& random) {
  std::vector<int> gapAt(bytes.size(), 0);  // gap length starting here; -1 inside a gap
  if (random.Below(10) < 4) {
    const std::size_t gaps = 1 + random.Below(2);
    for (std::size_t g = 0; g < gaps; ++g) {
      const std::size_t at = 4 + random.Below(bytes.size() - 8);
      const std::size_t length = 1 + random.Below(9);
      std::vector<int> trial = gapAt;
      bool free = at + length + 4 <= bytes.size();
      for (std::size_t i = at; free && i < at + length; ++i) free = trial[i] == 0;
      if (!free) continue;
      trial[at] = static_cast<int>(length);
      for (std::size_t i = at + 1; i < at + length; ++i) trial[i] = -1;
      // The literal parts of the trial: each at least 4 bytes, one at least 12.
      std::size_t run = 0, longest = 0, shortest = SIZE_MAX;
      for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && trial[i] == 0) {
          ++run;
        } else if (run > 0 || i == bytes.size()) {
          longest = std::max(longest, run);
          if (run > 0) shortest = std::min(shortest, run);
          run = 0;
        }
      }
      if (shortest >= 4 && longest >= 12) gapAt = trial;
    }
  }
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (gapAt[i] > 0) {
      if (random.Below(2) == 0) {
        tokens.push_back("*" + std::to_string(gapAt[i]));
      } else {
        for (int k = 0; k < gapAt[i]; ++k) tokens.push_back("??");
      }
    } else if (gapAt[i] == 0) {
      tokens.push_back(HexByte(static_cast<unsigned char>(bytes[i])));
    }
  }
  return tokens;
}

void WriteSource(const std::string& path, const std::string& title, const std::string& prefix,
                 const std::vector<Signature>& signatures) {
  std::ofstream out(path, std::ios::binary);
  out << "title: " << title << "\n";
  for (std::size_t i = 0; i < signatures.size(); ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04zu", prefix.c_str(), i + 1);
    out << name << ":" << (i % 3 == 0 ? "T" : "V") << ":";
    for (std::size_t t = 0; t < signatures[i].tokens.size(); ++t) out << (t ? " " : "") << signatures[i].tokens[t];
    out << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: quarvelbench-data DIR MEGABYTES SEED\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::size_t total = std::max<std::size_t>(1, std::strtoull(argv[2], nullptr, 10)) * kMegabyte;
  Random random(std::strtoull(argv[3], nullptr, 10));
  std::filesystem::create_directories(dir / "data");

  std::vector<Signature> randomTable;
  for (std::size_t i = 0; i < kSignatures; ++i) {
    Signature s;
    s.bytes.resize(12 + random.Below(37));
    random.Fill(s.bytes);
    s.tokens = TokensOf(s.bytes, random);
    randomTable.push_back(s);
  }

  std::vector<std::size_t> sizes;
  for (std::size_t left = total; left > 0;) {
    std::size_t size = (1 + random.Below(16)) * kMegabyte;
    if (size > left || left - size < kMegabyte) size = left;
    sizes.push_back(size);
    left -= size;
  }

  // The cut signatures: an even share from each file, at random places.
  std::vector<Signature> cutTable;
  std::size_t planted = 0;
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    std::string bytes(sizes[f], '\0');
    random.Fill(bytes);
    if (f % 2 == 0) {  // every other file holds a few signatures of the random table
      for (int k = 0; k < 5; ++k) {
        const std::string& s = randomTable[random.Below(randomTable.size())].bytes;
        bytes.replace(random.Below(bytes.size() - s.size()), s.size(), s);
        ++planted;
      }
    }
    const std::size_t share = kSignatures * (f + 1) / sizes.size() - kSignatures * f / sizes.size();
    for (std::size_t k = 0; k < share; ++k) {
      Signature s;
      const std::size_t length = 12 + random.Below(37);
      s.bytes = bytes.substr(random.Below(bytes.size() - length), length);
      s.tokens = TokensOf(s.bytes, random);
      cutTable.push_back(s);
    }
    char name[32];
    std::snprintf(name, sizeof name, "file-%03zu.bin", f + 1);
    std::ofstream(dir / "data" / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  WriteSource(dir / "random.txt", "Benchmark random signatures", "Random", randomTable);
  WriteSource(dir / "cut.txt", "Benchmark signatures cut from the data", "Cut", cutTable);
  std::cout << sizes.size() << " files, " << total / kMegabyte << " MB, " << planted << " signatures planted\n";
  return 0;
}
