// Scrambles a plain 1.51 VANTOREL.CFG in place, under a fixed seed, so that
// the measured run takes the road of a scrambled file. Usage:
//   scramble_sample FILE
#include <cstdio>

#include "protect/keystream.h"
#include "records/record.h"

namespace {

constexpr uint32_t kSeed = 12345;

ConfigRecord151 gRecord;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "r+b");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fread(gRecord.bytes, 1, kRecord151Size, file) == kRecord151Size;
    if (ok && gRecord.bytes[header::kScrambleFlag] != 0) {
        std::fprintf(stderr, "%s: already scrambled\n", argv[1]);
        std::fclose(file);
        return 1;
    }
    if (ok) {
        gRecord.bytes[header::kScrambleFlag] = 1;
        SetScrambleSeed(gRecord, kSeed);
        // The keystream is its own inverse: applied to a plain body it
        // gives the scrambled one.
        UnscrambleRecord151(gRecord);
        ok = std::fseek(file, 0, SEEK_SET) == 0 &&
             std::fwrite(gRecord.bytes, 1, kRecord151Size, file) == kRecord151Size;
    }
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "%s: not a 1.51 record, or it could not be written\n", argv[1]);
        return 1;
    }
    return 0;
}
