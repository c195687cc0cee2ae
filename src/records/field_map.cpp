// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "records/field_map.h"

#include "records/counted_string.h"
#include "records/field_map_rows_high.h"
#include "records/field_map_rows_low.h"

namespace {

// What the map does, computed from the rows by the compiler. Every byte that
// a value, a group of single bytes or a block copies is entered in a map of
// the new record; adjacent new bytes taken from adjacent old bytes then form
// one copy, whichever rows they came from. Texts, whose length depends on
// the data, and constants stay entries of their own.
struct Copy {  // size old bytes from oldOffset on to newOffset on
    uint16_t newOffset;
    uint16_t oldOffset;
    uint16_t size;
};
struct Text {  // a CountedString of the given capacity
    uint16_t newOffset;
    uint16_t oldOffset;
    uint8_t capacity;
};
struct Constant {
    uint16_t newOffset;
    uint8_t value;
};

// Room for the plan while it is worked out; the program keeps exactly what
// is used.
constexpr uint16_t kRoom = 1024;

struct Draft {
    Copy copies[kRoom] = {};
    Text texts[kRoom] = {};
    Constant constants[kRoom] = {};
    uint16_t copyCount = 0;
    uint16_t textCount = 0;
    uint16_t constantCount = 0;
    bool wellFormed = true;  // no new byte written twice, everything within the records
};

// The old byte that new byte n copies, or kNoSource.
constexpr int32_t kNoSource = -1;
struct ByteMap {
    int32_t source[kRecord300Size];
    bool written[kRecord300Size];
};

constexpr uint16_t BytesCopied(const FieldMapRow& row) {
    switch (row.kind) {
        case kValue8:
            return 1;
        case kValue16:
            return 2;
        case kValue32:
            return 4;
        case kSingleBytes:
        case kRawBlock:
            return row.size;
        case kCountedString:
        case kConstant:
            break;
    }
    return 0;
}

constexpr void Claim(ByteMap& map, Draft& draft, uint32_t newAt, uint32_t count) {
    for (uint32_t n = newAt; n < newAt + count; ++n) {
        if (n >= kRecord300Size || map.written[n]) {
            draft.wellFormed = false;
            return;
        }
        map.written[n] = true;
    }
}

template <uint16_t N>
constexpr void Enter(const FieldMapRow (&rows)[N], ByteMap& map, Draft& draft) {
    for (const FieldMapRow& row : rows) {
        for (uint32_t i = 0; i < row.repeat; ++i) {
            uint32_t newAt = row.newOffset + i * row.newStep;
            uint32_t oldAt = row.oldOffset + i * row.oldStep;
            if (row.kind == kCountedString) {
                Claim(map, draft, newAt, row.size + 1u);
                if (oldAt + row.size >= kRecord151Size || draft.textCount == kRoom) {
                    draft.wellFormed = false;
                    return;
                }
                draft.texts[draft.textCount++] =
                    Text{static_cast<uint16_t>(newAt), static_cast<uint16_t>(oldAt),
                         static_cast<uint8_t>(row.size)};
            } else if (row.kind == kConstant) {
                Claim(map, draft, newAt, 1);
                if (draft.constantCount == kRoom) {
                    draft.wellFormed = false;
                    return;
                }
                draft.constants[draft.constantCount++] =
                    Constant{static_cast<uint16_t>(newAt), row.value};
            } else {
                uint16_t count = BytesCopied(row);
                Claim(map, draft, newAt, count);
                if (oldAt + count > kRecord151Size) {
                    draft.wellFormed = false;
                    return;
                }
                for (uint32_t k = 0; k < count && draft.wellFormed; ++k)
                    map.source[newAt + k] = static_cast<int32_t>(oldAt + k);
            }
        }
    }
}

constexpr Draft MakeDraft() {
    Draft draft;
    ByteMap map{};
    for (int32_t& source : map.source) source = kNoSource;
    Enter(field_map_low::kRows, map, draft);
    Enter(field_map_high::kRows, map, draft);
    if (!draft.wellFormed)
        return draft;
    for (uint16_t n = 0; n < kRecord300Size; ++n) {
        int32_t source = map.source[n];
        if (source == kNoSource)
            continue;
        Copy* last = draft.copyCount == 0 ? nullptr : &draft.copies[draft.copyCount - 1];
        if (last != nullptr && last->newOffset + last->size == n &&
            last->oldOffset + last->size == source) {
            ++last->size;
        } else if (draft.copyCount == kRoom) {
            draft.wellFormed = false;
            break;
        } else {
            draft.copies[draft.copyCount++] = Copy{n, static_cast<uint16_t>(source), 1};
        }
    }
    return draft;
}

constexpr Draft kDraft = MakeDraft();
static_assert(kDraft.wellFormed,
              "the field map writes a new byte twice or reaches beyond a record");

// The plan, each list exactly as long as it is.
template <uint16_t Copies, uint16_t Texts, uint16_t Constants>
struct Plan {
    Copy copies[Copies];
    Text texts[Texts];
    Constant constants[Constants];
};

using FieldMapPlan = Plan<kDraft.copyCount, kDraft.textCount, kDraft.constantCount>;

constexpr FieldMapPlan MakePlan() {
    FieldMapPlan plan{};
    for (uint16_t i = 0; i < kDraft.copyCount; ++i) plan.copies[i] = kDraft.copies[i];
    for (uint16_t i = 0; i < kDraft.textCount; ++i) plan.texts[i] = kDraft.texts[i];
    for (uint16_t i = 0; i < kDraft.constantCount; ++i) plan.constants[i] = kDraft.constants[i];
    return plan;
}

constexpr FieldMapPlan kPlan = MakePlan();

}  // namespace

void ApplyFieldMap(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord) {
    const uint8_t* from = oldRecord.bytes;
    uint8_t* to = newRecord.bytes;
    // Most runs are a few bytes long and a few are thousands: the memory
    // helper that every build has (the C library's, or the DOS start-up's)
    // does either at a small cost per call.
    for (const Copy& copy : kPlan.copies) {
        __builtin_memcpy(to + copy.newOffset, from + copy.oldOffset, copy.size);
    }
    // Only the new capacity limits a text's length: a long old length byte
    // takes its excess characters from the old bytes behind the field.
    for (const Text& text : kPlan.texts) {
        AssignCountedString(to + text.newOffset, text.capacity, from + text.oldOffset);
    }
    for (const Constant& constant : kPlan.constants) to[constant.newOffset] = constant.value;
}
