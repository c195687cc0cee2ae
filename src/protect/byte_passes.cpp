// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The choice between the portable and the fast passes, made once at start.
#include "protect/byte_passes.h"

#if VANTOREL_FAST_PASSES

#include <cpuid.h>
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// The header is written for C, whose _Bool clang's C++ does not know.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#define VANTOREL_LIBRARY_CPU_FEATURES 1
#endif

namespace {

// The register state the system saves on a task switch (XCR0): AVX needs
// the SSE (bit 1) and the upper halves of the AVX registers (bit 2).
constexpr uint32_t kSavedSseAndAvx = 0x6;

uint32_t SavedRegisterState() {
    uint32_t low = 0;
    uint32_t high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

// Runs before the program's entry: every pass afterwards uses what was
// chosen here.
const bool gChosenAtStart = (ChooseBytePasses(DetectCpuFeatures()), true);

}  // namespace

BytePasses gBytePasses = {XorKeystreamPortable, Crc32Portable};

CpuFeatures DetectCpuFeatures() {
#if VANTOREL_LIBRARY_CPU_FEATURES
    // "Active" is glibc's word for offered by the CPU and usable: for AVX
    // and AVX2 that includes the check of the saved register state.
    return CpuFeatures{CPU_FEATURE_ACTIVE(AVX), CPU_FEATURE_ACTIVE(AVX2),
                       CPU_FEATURE_ACTIVE(PCLMULQDQ)};
#else
    return AskCpuForFeatures();
#endif
}

CpuFeatures AskCpuForFeatures() {
    CpuFeatures features{false, false, false};
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return features;
    features.pclmul = (c & bit_PCLMUL) != 0;
    features.avx = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0 &&
                   (SavedRegisterState() & kSavedSseAndAvx) == kSavedSseAndAvx;
    if (features.avx && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0)
        features.avx2 = (b & bit_AVX2) != 0;
    return features;
}

void ChooseBytePasses(CpuFeatures features) {
    gBytePasses.keystream = features.avx2 ? XorKeystreamAvx2 : XorKeystreamPortable;
    if (!features.pclmul)
        gBytePasses.checksum = Crc32Portable;
    else
        gBytePasses.checksum = features.avx ? Crc32PclmulAvx : Crc32Pclmul;
}

#endif
