// Runs a fuzz target without libFuzzer, for the test suite: every file given
// (or every file in a folder given) as one input, then -runs=N inputs made
// from them by a fixed sequence of mutations. Compilers without libFuzzer
// build the targets with this driver.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Input = std::vector<uint8_t>;

Input read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void mutate(Input& input, std::mt19937& random) {
  int changes = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < changes; ++i) {
    size_t at = input.empty() ? 0 : random() % input.size();
    switch (random() % 6) {
      case 0:
        if (!input.empty()) input[at] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
      case 1:
        if (!input.empty()) input[at] = static_cast<uint8_t>(random());
        break;
      case 2:
        input.insert(input.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
        break;
      case 3:
        if (!input.empty()) input.erase(input.begin() + static_cast<long>(at));
        break;
      case 4:
        input.resize(at);  // cut short
        break;
      default:
        if (!input.empty()) input[at] = static_cast<uint8_t>(input[random() % input.size()]);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 0;
  std::vector<Input> seeds;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "-runs=", 6) == 0) {
      runs = strtol(argv[i] + 6, nullptr, 10);
    } else if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
        seeds.push_back(read_file(entry.path()));
      }
    } else {
      seeds.push_back(read_file(argv[i]));
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const Input& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  std::mt19937 random(20261213);
  for (long run = 0; run < runs; ++run) {
    Input input = seeds[random() % seeds.size()];
    mutate(input, random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  printf("%zu seeds and %ld mutated inputs, no finding\n", seeds.size(), runs);
  return 0;
}
