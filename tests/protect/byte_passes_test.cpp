// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The fast passes against the portable ones they stand in for, and the
// choice between them. Where the CPU lacks a fast pass's instructions, the
// comparisons of that pass are skipped with the reason; the choice itself is
// checked whatever the CPU.
#include "protect/byte_passes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "protect/checksum.h"
#include "protect/keystream.h"
#include "records/record.h"

#if VANTOREL_FAST_PASSES

namespace {

// Lengths around the widths of the fast passes (16 and 64 bytes for the
// checksum, 32 for the keystream), and the whole bodies and covered bytes
// of both records.
const uint16_t kLengths[] = {0,  1,  15, 16, 17, 31,  32,  33,  63,    64,    65,
                             79, 80, 95, 96, 97, 127, 128, 129, 16763, 21468, 21478};
// Start states of the generator, and start registers of the checksum.
const uint32_t kStates[] = {0x00000000u, 0x00000001u, 0xFFFFFFFFu,
                            0x1D872B41u, 0x80000000u, 0x6B1D2E4Fu + 0x1D872B41u};

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    return bytes;
}

std::vector<uint8_t> ReadSample(const char* name) {
    std::ifstream file(std::string(VANTOREL_SAMPLE_DIR) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Restores the passes that the start chose, whatever a test forced.
class BytePassesTest : public testing::Test {
  protected:
    void TearDown() override { ChooseBytePasses(DetectCpuFeatures()); }
    const CpuFeatures features_ = DetectCpuFeatures();
};

TEST_F(BytePassesTest, KeystreamAvx2EqualsPortableOnEveryLengthAndState) {
    if (!features_.avx2)
        GTEST_SKIP() << "this CPU has no AVX2";
    for (uint16_t length : kLengths) {
        for (uint32_t state : kStates) {
            SCOPED_TRACE(testing::Message()
                         << "length " << length << " state " << std::hex << state);
            // A guard byte on each side shows a write outside the bytes.
            std::vector<uint8_t> portable = Noise(length + 2u, length + state);
            std::vector<uint8_t> fast = portable;
            XorKeystreamPortable(portable.data() + 1, length, state);
            XorKeystreamAvx2(fast.data() + 1, length, state);
            ASSERT_EQ(fast, portable);
        }
    }
}

// The checksum passes this CPU can run besides the portable one.
using ChecksumPass = decltype(BytePasses::checksum);
std::vector<std::pair<const char*, ChecksumPass>> FastChecksums(CpuFeatures features) {
    std::vector<std::pair<const char*, ChecksumPass>> passes;
    if (features.pclmul)
        passes.emplace_back("Crc32Pclmul", Crc32Pclmul);
    if (features.pclmul && features.avx)
        passes.emplace_back("Crc32PclmulAvx", Crc32PclmulAvx);
    return passes;
}

TEST_F(BytePassesTest, ChecksumPclmulEqualsPortableOnEveryLengthAndRegister) {
    if (!features_.pclmul)
        GTEST_SKIP() << "this CPU has no PCLMULQDQ";
    for (const auto& [name, checksum] : FastChecksums(features_)) {
        SCOPED_TRACE(name);
        for (uint16_t length : kLengths) {
            for (uint32_t crc : kStates) {
                SCOPED_TRACE(testing::Message()
                             << "length " << length << " crc " << std::hex << crc);
                std::vector<uint8_t> bytes = Noise(length, length ^ crc);
                ASSERT_EQ(checksum(bytes.data(), length, crc),
                          Crc32Portable(bytes.data(), length, crc));
            }
        }
        // Every start offset within 16 bytes, so that loads of every
        // alignment are taken.
        std::vector<uint8_t> bytes = Noise(21478 + 16, 7);
        for (uint16_t offset = 0; offset < 16; ++offset) {
            ASSERT_EQ(checksum(bytes.data() + offset, 21478, 0xFFFFFFFFu),
                      Crc32Portable(bytes.data() + offset, 21478, 0xFFFFFFFFu))
                << "offset " << offset;
        }
    }
}

// The bundled sample: its scrambled 1.51 body restored by either keystream
// pass, and the template's checksum, which the sample maker stored, found
// again by every checksum pass.
TEST_F(BytePassesTest, BothFormsAgreeOnTheSample) {
    std::vector<uint8_t> old = ReadSample("VANTOREL.CFG");
    std::vector<uint8_t> upgrade = ReadSample("UPGRADE.CFG");
    ASSERT_EQ(old.size(), kRecord151Size);
    ASSERT_EQ(upgrade.size(), kRecord300Size);
    const uint32_t start = LoadU32(old.data() + 6) + uint32_t{VANTOREL_SEED_OFFSET};
    const uint32_t stored = LoadU32(upgrade.data());

    if (features_.avx2) {
        std::vector<uint8_t> portable = old;
        std::vector<uint8_t> fast = old;
        XorKeystreamPortable(portable.data() + 14, kRecord151Size - 14, start);
        XorKeystreamAvx2(fast.data() + 14, kRecord151Size - 14, start);
        EXPECT_EQ(fast, portable);
    }
    EXPECT_EQ(Crc32Portable(upgrade.data() + 4, kRecord300Size - 4, 0xFFFFFFFFu), stored);
    for (const auto& [name, checksum] : FastChecksums(features_)) {
        EXPECT_EQ(checksum(upgrade.data() + 4, kRecord300Size - 4, 0xFFFFFFFFu), stored) << name;
    }
}

// Which passes each set of features must get: the checksum in the encoding
// of AVX where the CPU has it, else in that of SSE. AVX2 comes with AVX on
// every CPU, so no row has the one without the other.
struct Choice {
    CpuFeatures features;
    decltype(BytePasses::keystream) keystream;
    ChecksumPass checksum;
};
const Choice kChoices[] = {
    {{false, false, false}, XorKeystreamPortable, Crc32Portable},
    {{false, false, true}, XorKeystreamPortable, Crc32Pclmul},
    {{true, false, false}, XorKeystreamPortable, Crc32Portable},
    {{true, false, true}, XorKeystreamPortable, Crc32PclmulAvx},
    {{true, true, false}, XorKeystreamAvx2, Crc32Portable},
    {{true, true, true}, XorKeystreamAvx2, Crc32PclmulAvx},
};

testing::Message Show(CpuFeatures features) {
    return testing::Message() << "avx " << features.avx << " avx2 " << features.avx2 << " pclmul "
                              << features.pclmul;
}

// What this CPU offers, asked by the test itself through the compiler's
// runtime, which reads cpuid on its own and counts AVX and AVX2 only where
// the system saves their registers.
CpuFeatures WhatTheCpuSays() {
    __builtin_cpu_init();
    return CpuFeatures{__builtin_cpu_supports("avx") != 0, __builtin_cpu_supports("avx2") != 0,
                       __builtin_cpu_supports("pclmul") != 0};
}

bool Same(CpuFeatures a, CpuFeatures b) {
    return a.avx == b.avx && a.avx2 == b.avx2 && a.pclmul == b.pclmul;
}

void ExpectSameFeatures(CpuFeatures found, CpuFeatures said) {
    EXPECT_TRUE(Same(found, said)) << "found " << Show(found) << ", the CPU says " << Show(said);
}

TEST_F(BytePassesTest, EachPassTakesItsFastFormOnlyWhereTheCpuHasTheFeature) {
    for (const Choice& choice : kChoices) {
        SCOPED_TRACE(Show(choice.features));
        ChooseBytePasses(choice.features);
        EXPECT_EQ(gBytePasses.keystream, choice.keystream);
        EXPECT_EQ(gBytePasses.checksum, choice.checksum);
    }
}

// The program's own question to the CPU, and the C library's record of the
// CPU, which the start takes where there is one, both say what the CPU
// says. A user's GLIBC_TUNABLES may mask features in the record on
// purpose, and then the record differs as asked.
TEST_F(BytePassesTest, TheFeaturesTakenAtStartAreWhatTheCpuSays) {
    const CpuFeatures said = WhatTheCpuSays();
    {
        SCOPED_TRACE("asked by the program");
        ExpectSameFeatures(AskCpuForFeatures(), said);
    }
    if (std::getenv("GLIBC_TUNABLES") != nullptr)
        GTEST_SKIP() << "GLIBC_TUNABLES is set: the C library may mask features";
    SCOPED_TRACE("taken at start");
    ExpectSameFeatures(features_, said);
}

// What the start of the process chose, before any test forced a choice:
// the row of this CPU's features.
TEST_F(BytePassesTest, StartChoseFromThisCpu) {
    if (std::getenv("GLIBC_TUNABLES") != nullptr)
        GTEST_SKIP() << "GLIBC_TUNABLES is set: the C library may mask features";
    const CpuFeatures said = WhatTheCpuSays();
    for (const Choice& choice : kChoices) {
        if (Same(choice.features, said)) {
            EXPECT_EQ(gBytePasses.keystream, choice.keystream) << Show(said);
            EXPECT_EQ(gBytePasses.checksum, choice.checksum) << Show(said);
            return;
        }
    }
    FAIL() << "the CPU says " << Show(said) << ", which no row of the choices has";
}

// With no features the record operations run the portable passes and give
// the same records as with the passes this CPU allows.
TEST_F(BytePassesTest, RecordOperationsGiveTheSameBytesOnEitherChoice) {
    struct Records {
        ConfigRecord151 old;
        ConfigRecord300 converted;
    };
    const std::vector<uint8_t> oldBytes = Noise(kRecord151Size, 1);
    const std::vector<uint8_t> newBytes = Noise(kRecord300Size, 2);
    auto run = [&](CpuFeatures features) {
        ChooseBytePasses(features);
        auto records = std::make_unique<Records>();
        std::memcpy(records->old.bytes, oldBytes.data(), kRecord151Size);
        std::memcpy(records->converted.bytes, newBytes.data(), kRecord300Size);
        UnscrambleRecord151(records->old);
        ScrambleRecord300(records->converted, 31337);
        StoreRecordChecksum(records->converted);
        return records;
    };
    std::unique_ptr<Records> portable = run({false, false, false});
    std::unique_ptr<Records> chosen = run(features_);
    EXPECT_EQ(std::memcmp(portable->old.bytes, chosen->old.bytes, kRecord151Size), 0);
    EXPECT_EQ(std::memcmp(portable->converted.bytes, chosen->converted.bytes, kRecord300Size), 0);
}

}  // namespace

#endif
