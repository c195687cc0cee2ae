// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Writes a synthetic 1.51 VANTOREL.CFG and a synthetic 3.00 UPGRADE.CFG.
//
// Every byte is made up here, from fixed word lists and a fixed-seed
// generator, so the same build always writes the same files; nothing comes
// from a real installation. The fields are found through the field map:
// every text field of the old record gets a text (empty, short, full, and a
// few whose length byte runs on past the field), every number field a
// plausible value, the bytes no field reads some filler. The template gets
// default values and default texts.
//
// Usage:
//   make_sample [--plain] DIRECTORY
// Without --plain the old record is scrambled under the build's seed offset,
// with ScrambleFlag 1 and ScrambleSeed kOldSeed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "protect/checksum.h"
#include "protect/keystream.h"
#include "records/field_map.h"
#include "records/record.h"

namespace {

constexpr uint8_t kOldScrambleFlag = 1;
constexpr uint32_t kOldSeed = 0x6B1D2E4Fu;  // all four bytes in use
constexpr uint8_t kOldHeaderByte5 = 0x07;
constexpr uint32_t kTemplateSeedBytes = 0x00002710u;  // what a plain new record keeps
constexpr uint8_t kTemplateHeaderByte5 = 0x03;

// Words and phrases of the made-up installation.
// clang-format off
const char* const kOldWords[] = {
    "Example Ltd", "Sample Street 12", "North Depot", "Harbour Office", "Monthly report",
    "Backup", "before closing", "Invoice", "Customer list", "Laser 2", "(2nd floor)",
    "C:\\VANTOREL\\DATA", "A:\\EXPORT", "Jo Sample", "R. Example", "Stock count",
    "Price list 1995", "Night run", "Archive", "Main desk", "Dispatch", "Overdue notice",
    "Spare printer", "Test account", "Summary", "quarterly", "Region West", "Yes", "No",
    "Box 3", "LPT1", "COM2", "Dear customer,",
};
const char* const kDefaultWords[] = {
    "Default", "New setting", "3.00", "standard", "(not set)", "Enter a name here", "Untitled",
    "On", "Off", "-", "C:\\VANTOREL", "value", "sample text of the new version",
};
// clang-format on

// Text fields whose old length byte is larger than the room the old field
// has: the characters run on into the field that follows. Given as the
// field's old offset and the length byte written there.
struct LongLength {
    uint16_t oldAt;
    uint8_t length;
};
const LongLength kLongLengths[] = {
    {2399, 33},                   // first old entry of the six 31 bytes apart
    {2611, 30},                   // second old entry of the three 26 bytes apart
    {2663, 40},                   // longer than the new field as well: clipped to 30
    {8757, 45},                   // runs into the byte at 8788
    {12103 + 2 * 190, 40},        // an entry's first text runs into its second
    {12103 + 5 * 190 + 122, 50},  // an entry's last text runs over its 8-byte block
    {16104, 35},                  // runs into the text at 16121
};

bool IsLong(uint16_t oldAt) {
    for (const LongLength& longLength : kLongLengths) {
        if (longLength.oldAt == oldAt)
            return true;
    }
    return false;
}

class Maker {
  public:
    explicit Maker(uint32_t seed) : random_(seed) {}

    uint32_t Next() { return static_cast<uint32_t>(random_()); }

    // A text of whole words from the list, at most `length` characters long;
    // with `full`, exactly `length`, the last word cut where the field ends.
    template <size_t N>
    std::string Text(const char* const (&words)[N], size_t length, bool full) {
        std::string text;
        for (int tries = 0; text.size() < length && (full || tries < 8); ++tries) {
            std::string word = words[Next() % N];
            std::string longer = text.empty() ? word : text + ' ' + word;
            if (longer.size() <= length || full)
                text = longer;
        }
        if (text.empty() && length > 0)
            text = words[Next() % N];
        text.resize(std::min(text.size(), length));
        return text;
    }

  private:
    std::mt19937 random_;
};

// Every instance of every row of the map, with its new and old offsets.
struct Instance {
    const FieldMapRow* row;
    uint16_t newAt;
    uint16_t oldAt;
};

std::vector<Instance> AllInstances() {
    std::vector<Instance> instances;
    for (const FieldMapTable* table : {&kFieldMapLow, &kFieldMapHigh}) {
        for (uint16_t r = 0; r < table->count; ++r) {
            const FieldMapRow& row = table->rows[r];
            for (uint16_t i = 0; i < row.repeat; ++i) {
                instances.push_back({&row, static_cast<uint16_t>(row.newOffset + i * row.newStep),
                                     static_cast<uint16_t>(row.oldOffset + i * row.oldStep)});
            }
        }
    }
    return instances;
}

void PutText(uint8_t* field, const std::string& text) {
    field[0] = static_cast<uint8_t>(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

// Number fields: flags, counts, sizes and the like; blocks: short values
// with runs of zeros between them.
void PutValues(Maker& maker, uint8_t* at, const FieldMapRow& row) {
    switch (row.kind) {
        case kValue8:
            at[0] =
                static_cast<uint8_t>(maker.Next() % 3 == 0 ? maker.Next() % 2 : maker.Next() % 25);
            break;
        case kValue16:
            StoreU16(at, static_cast<uint16_t>(1 + maker.Next() % 4000));
            break;
        case kValue32:
            StoreU32(at, 1000 + maker.Next() % 2000000);
            break;
        case kSingleBytes:
            for (uint16_t k = 0; k < row.size; ++k) at[k] = static_cast<uint8_t>(maker.Next() % 3);
            break;
        case kRawBlock:
            for (uint16_t k = 0; k < row.size; ++k) {
                uint32_t r = maker.Next();
                at[k] = static_cast<uint8_t>(r % 5 < 2 ? 0 : (r >> 8) % (r % 5 == 4 ? 256 : 40));
            }
            break;
        case kCountedString:
        case kConstant:
            break;
    }
}

std::vector<uint8_t> MakeOldRecord(bool plain) {
    std::vector<uint8_t> record(kRecord151Size);
    Maker maker(151);
    // Bytes that no field reads: filler, dropped by the upgrade.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(maker.Next());

    std::vector<Instance> instances = AllInstances();
    std::set<uint16_t> fieldStarts;
    for (const Instance& instance : instances) {
        if (instance.row->kind != kConstant)
            fieldStarts.insert(instance.oldAt);
    }
    for (const Instance& instance : instances) {
        if (instance.row->kind != kCountedString && instance.row->kind != kConstant)
            PutValues(maker, record.data() + instance.oldAt, *instance.row);
    }

    std::set<uint16_t> afterLong;
    for (const LongLength& longLength : kLongLengths)
        afterLong.insert(*fieldStarts.upper_bound(longLength.oldAt));

    // Texts last: each stays within its room, up to the next old field, and
    // the bytes behind a short text are zero.
    uint16_t textNumber = 0;
    for (const Instance& instance : instances) {
        if (instance.row->kind != kCountedString)
            continue;
        uint16_t at = instance.oldAt;
        auto next = fieldStarts.upper_bound(at);
        int end = next == fieldStarts.end() ? kRecord151Size : *next;
        uint16_t room = static_cast<uint16_t>(std::min<int>(instance.row->size, end - at - 1));
        size_t length = 0;
        // A long one is full and the field behind it is not empty, so that
        // its excess characters are text.
        int kind = IsLong(at) ? 1 : afterLong.count(at) != 0 ? 2 : textNumber++ % 6;
        switch (kind) {
            case 0:
                length = 0;
                break;
            case 1:
                length = room;
                break;
            default:
                length = 1 + maker.Next() % room;
                break;
        }
        std::memset(record.data() + at + 1, 0, room);
        PutText(record.data() + at, maker.Text(kOldWords, length, length == room));
    }
    // The long ones are full texts whose length byte says more.
    for (const LongLength& longLength : kLongLengths) record[longLength.oldAt] = longLength.length;

    record[header::kScrambleFlag] = plain ? 0 : kOldScrambleFlag;
    record[header::kHeaderByte5] = kOldHeaderByte5;
    StoreU32(record.data() + header::kScrambleSeed, kOldSeed);
    PutText(record.data() + header::kFingerprint, "QXJ");

    if (!plain) {
        // The keystream is a plain XOR: applying it to a plain body scrambles it.
        ConfigRecord151 scrambled;
        std::memcpy(scrambled.bytes, record.data(), record.size());
        UnscrambleRecord151(scrambled);
        std::memcpy(record.data(), scrambled.bytes, record.size());
    }
    return record;
}

std::vector<uint8_t> MakeTemplate() {
    std::vector<uint8_t> record(kRecord300Size, 0);
    Maker maker(300);
    // Settings new in 3.00, which no old field fills: small values.
    for (size_t i = header::kBodyStart; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(maker.Next() % 4 == 0 ? maker.Next() % 10 : 0);

    for (const Instance& instance : AllInstances()) {
        uint8_t* at = record.data() + instance.newAt;
        if (instance.row->kind == kCountedString) {
            std::memset(at + 1, 0, instance.row->size);
            size_t length = maker.Next() % (instance.row->size + 1u);
            PutText(at, maker.Text(kDefaultWords, length, false));
        } else {
            PutValues(maker, at, *instance.row);
        }
    }

    record[header::kScrambleFlag] = 0;
    record[header::kHeaderByte5] = kTemplateHeaderByte5;
    StoreU32(record.data() + header::kScrambleSeed, kTemplateSeedBytes);
    PutText(record.data() + header::kFingerprint, "QXJ");
    PutText(record.data() + header::kVersionStamp, "3.00 ");

    ConfigRecord300 finished;
    std::memcpy(finished.bytes, record.data(), record.size());
    StoreRecordChecksum(finished);
    std::memcpy(record.data(), finished.bytes, record.size());
    return record;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    bool plain = false;
    std::string directory;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--plain") {
            plain = true;
        } else if (directory.empty() && !argument.empty() && argument[0] != '-') {
            directory = argument;
        } else {
            directory.clear();
            break;
        }
    }
    if (directory.empty()) {
        std::fprintf(stderr, "usage: %s [--plain] DIRECTORY\n", argv[0]);
        return 2;
    }
    if (!WriteFile(directory + "/VANTOREL.CFG", MakeOldRecord(plain)) ||
        !WriteFile(directory + "/UPGRADE.CFG", MakeTemplate())) {
        std::perror("make_sample");
        return 1;
    }
    return 0;
}
