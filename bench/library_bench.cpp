// The cost of one INI catalogue call (a fresh object: one full read, one lookup, at most one
// write) on a settings file of realistic size, and the cipher's throughput.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "library/blowfish.h"
#include "library/uBigIni.h"

namespace {

// 500 sections of 20 keys (about 250 KB), in a file of its own under the temporary folder.
class IniFile {
 public:
  IniFile() {
    char pattern[] = "/tmp/brn-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    path_ = pattern;
    std::ofstream out(path_, std::ios::binary);
    for (int s = 0; s < 500; ++s) {
      out << "[Section " << s << "]\r\n";
      for (int k = 0; k < 20; ++k) out << "Key" << k << "=some value of moderate length " << s * k << "\r\n";
      out << "\r\n";
    }
  }
  ~IniFile() { ::unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

void BM_IniReadStringCall(benchmark::State& state) {
  const IniFile file;
  for (auto _ : state) {
    brn::TBigIniFile ini(file.Path());
    benchmark::DoNotOptimize(ini.ReadString("section 499", "key19", ""));
  }
}
BENCHMARK(BM_IniReadStringCall)->Unit(benchmark::kMicrosecond);

void BM_IniWriteStringCall(benchmark::State& state) {
  const IniFile file;
  int n = 0;
  for (auto _ : state) {
    brn::TBigIniFile ini(file.Path());
    ini.WriteString("Section 250", "Key10", std::to_string(n++));
    ini.UpdateFile();
  }
}
BENCHMARK(BM_IniWriteStringCall)->Unit(benchmark::kMicrosecond);

void BM_BlowfishEncrypt(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(brn::BfEncrypt(text, "a password"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlowfishEncrypt)->Arg(64)->Arg(64 * 1024);

}  // namespace
