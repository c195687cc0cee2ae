// Writes a synthetic 1.51 VANTOREL.CFG and a synthetic 3.00 UPGRADE.CFG.
//
// The data is made up here; it comes from no real installation. Usage:
//   make_sample DIRECTORY
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/record.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

void PutCounted(std::vector<unsigned char>& record, size_t offset, const char* text) {
    size_t length = std::strlen(text);
    record[offset] = static_cast<unsigned char>(length);
    std::memcpy(record.data() + offset + 1, text, length);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    std::string directory = argv[1];

    std::vector<unsigned char> old(kRecord151Size);
    for (size_t i = header::kBodyStart; i < old.size(); ++i)
        old[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
    old[header::kScrambleFlag] = 0;
    old[header::kHeaderByte5] = 0x2A;
    PutCounted(old, header::kFingerprint, "QXJ");

    std::vector<unsigned char> upgrade(kRecord300Size);
    for (size_t i = header::kBodyStart; i < upgrade.size(); ++i)
        upgrade[i] = static_cast<unsigned char>(' ');
    PutCounted(upgrade, header::kFingerprint, "QXJ");

    if (!WriteFile(directory + "/VANTOREL.CFG", old) ||
        !WriteFile(directory + "/UPGRADE.CFG", upgrade)) {
        std::perror("make_sample");
        return 1;
    }
    return 0;
}
