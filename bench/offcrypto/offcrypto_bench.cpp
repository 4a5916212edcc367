// Encrypting and decrypting a 20 MB package, and the share of it that the password key
// derivation takes (three keys of 100,000 SHA-512 rounds each way). Run:
//   build/bench/offcrypto_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "offcrypto/offcrypto.hpp"

namespace oc = dadedi_zod::offcrypto;

namespace {

const oc::Bytes& package() {
  static const oc::Bytes p = [] {
    oc::Bytes b(20u << 20);
    std::uint32_t x = 1;
    for (auto& v : b) {
      x = x * 1103515245u + 12345u;
      v = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
  }();
  return p;
}

void BM_Encrypt20MB(benchmark::State& state) {
  for (auto _ : state) {
    auto r = oc::encrypt(package(), "Mật khẩu");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package().size()));
}
BENCHMARK(BM_Encrypt20MB)->Unit(benchmark::kMillisecond);

void BM_Decrypt20MB(benchmark::State& state) {
  const auto file = oc::encrypt(package(), "Mật khẩu");
  for (auto _ : state) {
    auto r = oc::decrypt(*file, "Mật khẩu");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package().size()));
}
BENCHMARK(BM_Decrypt20MB)->Unit(benchmark::kMillisecond);

// One password key: 100,000 SHA-512 rounds; encryption and decryption each derive three.
void BM_AgileKey100k(benchmark::State& state) {
  const oc::Bytes salt(16, 7), pw = oc::password_bytes("Mật khẩu");
  for (auto _ : state) {
    auto k = oc::agile_key(oc::Hash::Sha512, salt, pw, 100000, oc::kBlockKeyValue, 32);
    benchmark::DoNotOptimize(k);
  }
}
BENCHMARK(BM_AgileKey100k)->Unit(benchmark::kMillisecond);

}  // namespace
