// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The stages of the conversion in memory, each on its own and all together,
// beside a plain copy of a whole record as the floor; the keystream and the
// checksum also in each of their forms, portable and fast, and the whole
// conversion with the portable passes forced.
//
// Each benchmark reports the bytes it covers per second: the body for the
// two keystream passes, bytes 4 to 21481 for the checksum, and the whole new
// record for the copy, the field map and the whole conversion. The stages
// work in place, so every iteration runs on what the one before left; what
// a stage costs does not depend on the values of the bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "protect/byte_passes.h"
#include "protect/checksum.h"
#include "protect/keystream.h"
#include "records/field_map.h"
#include "records/record.h"

namespace {

constexpr int64_t kOldBodyBytes = kRecord151Size - header::kBodyStart;
constexpr int64_t kNewBodyBytes = kRecord300Size - header::kBodyStart;
constexpr int64_t kCoveredBytes = kRecord300Size - 4;

ConfigRecord151 gOld;
ConfigRecord300 gNew;
ConfigRecord300 gCopy;

// A 1.51 record with its scramble flag set and a template of spaces, both
// with the fingerprint "QXJ", so that the conversion takes its longest road.
void FillRecords() {
    for (uint16_t i = header::kBodyStart; i < kRecord151Size; ++i)
        gOld.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memset(gNew.bytes + header::kBodyStart, ' ', kNewBodyBytes);
    const uint8_t fingerprint[] = {3, 'Q', 'X', 'J'};
    std::memcpy(gOld.bytes + header::kFingerprint, fingerprint, sizeof fingerprint);
    std::memcpy(gNew.bytes + header::kFingerprint, fingerprint, sizeof fingerprint);
    gOld.bytes[header::kScrambleFlag] = 1;
    SetScrambleSeed(gOld, 12345);
}

// Runs one piece of work per iteration and counts the bytes it covers.
void Measure(benchmark::State& state, void (*work)(), int64_t bytesPerIteration) {
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytesPerIteration);
}

void CopyRecord() {
    uint8_t* to = gCopy.bytes;
    const uint8_t* from = gNew.bytes;
    benchmark::DoNotOptimize(to);
    benchmark::DoNotOptimize(from);
    std::memcpy(to, from, kRecord300Size);
}

void Unscramble() {
    UnscrambleRecord151(gOld);
}
void FieldMap() {
    ApplyFieldMap(gOld, gNew);
}
void Scramble() {
    ScrambleRecord300(gNew, 17419);
}
void Checksum() {
    StoreRecordChecksum(gNew);
}

// What the run does between reading the two files and writing the new one:
// the template is read straight into the new record, so no copy of it
// belongs here.
void Conversion() {
    UnscrambleRecord151(gOld);
    CarryOverHeader(gOld, gNew);
    ApplyFieldMap(gOld, gNew);
    ScrambleRecord300(gNew, 17419);
    StoreRecordChecksum(gNew);
}

// Each form of the two passes on its own, over the new record's body and
// the bytes the checksum covers.
template <void (*Pass)(uint8_t*, uint16_t, uint32_t)>
void Keystream() {
    Pass(gNew.bytes + header::kBodyStart, kNewBodyBytes, 0x1D872B41u);
}
template <uint32_t (*Pass)(const uint8_t*, uint16_t, uint32_t)>
void Crc32() {
    benchmark::DoNotOptimize(Pass(gNew.bytes + 4, kCoveredBytes, 0xFFFFFFFFu));
}

#if VANTOREL_FAST_PASSES
void PortableConversion() {
    ChooseBytePasses(CpuFeatures{false, false, false});
    Conversion();
    ChooseBytePasses(DetectCpuFeatures());
}
#endif

}  // namespace

int main(int argc, char** argv) {
    FillRecords();
    benchmark::RegisterBenchmark("memcpy of ConfigRecord300", Measure, CopyRecord, kRecord300Size);
    benchmark::RegisterBenchmark("UnscrambleRecord151", Measure, Unscramble, kOldBodyBytes);
    benchmark::RegisterBenchmark("ApplyFieldMap", Measure, FieldMap, kRecord300Size);
    benchmark::RegisterBenchmark("ScrambleRecord300", Measure, Scramble, kNewBodyBytes);
    benchmark::RegisterBenchmark("StoreRecordChecksum", Measure, Checksum, kCoveredBytes);
    benchmark::RegisterBenchmark("whole conversion", Measure, Conversion, kRecord300Size);
    benchmark::RegisterBenchmark("XorKeystreamPortable", Measure, Keystream<XorKeystreamPortable>,
                                 kNewBodyBytes);
    benchmark::RegisterBenchmark("Crc32Portable", Measure, Crc32<Crc32Portable>, kCoveredBytes);
#if VANTOREL_FAST_PASSES
    const CpuFeatures features = DetectCpuFeatures();
    if (features.avx2) {
        benchmark::RegisterBenchmark("XorKeystreamAvx2", Measure, Keystream<XorKeystreamAvx2>,
                                     kNewBodyBytes);
    }
    if (features.pclmul) {
        benchmark::RegisterBenchmark("Crc32Pclmul", Measure, Crc32<Crc32Pclmul>, kCoveredBytes);
    }
    if (features.pclmul && features.avx) {
        benchmark::RegisterBenchmark("Crc32PclmulAvx", Measure, Crc32<Crc32PclmulAvx>,
                                     kCoveredBytes);
    }
    benchmark::RegisterBenchmark("whole conversion, portable passes", Measure, PortableConversion,
                                 kRecord300Size);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
