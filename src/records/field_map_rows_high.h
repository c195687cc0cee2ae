// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The rows of the FieldMap for new bytes 6256 to 21481, by new offset.
//
// Each line is one row: new offset, kind, size (count, block length or
// capacity), old offset, then the repeat count with the new and old steps
// between instances, and for a constant its value. The two groups of whole
// entries are given relative to the first entry's start in either record.
#pragma once

#include "records/field_map.h"

namespace field_map_high {

constexpr uint16_t kNone = kNoOldOffset;
constexpr uint16_t kTenNew = 13957;
constexpr uint16_t kTenOld = 12103;
constexpr uint16_t kEightNew = 16702;
constexpr uint16_t kEightOld = 14269;

// clang-format off
inline constexpr FieldMapRow kRows[] = {
    {6256,  kRawBlock,      3156, 4894,  1, 0, 0},
    {9412,  kSingleBytes,   2,    8050,  1, 0, 0},
    {10103, kValue8,        0,    8517,  1, 0, 0},
    {10151, kCountedString, 57,   8518,  1, 0, 0},
    {10209, kCountedString, 46,   8576,  2, 47, 47},
    {10303, kCountedString, 24,   8670,  1, 0, 0},
    {10328, kSingleBytes,   4,    8695,  1, 0, 0},
    {10332, kCountedString, 57,   8699,  2, 58, 58},
    {10448, kValue8,        0,    8788,  1, 0, 0},
    {10449, kCountedString, 50,   8789,  1, 0, 0},
    {10553, kRawBlock,      54,   8840,  3, 54, 54},
    {10877, kSingleBytes,   2,    9033,  1, 0, 0},
    {10879, kRawBlock,      820,  9035,  2, 820, 820},
    {12519, kRawBlock,      656,  10675, 2, 656, 656},
    {13831, kCountedString, 40,   11987, 2, 41, 41},
    {13913, kSingleBytes,   3,    12069, 1, 0, 0},
    {13916, kCountedString, 30,   12072, 1, 0, 0},

    // Ten entries of 221 new and 190 old bytes: entry k is written at
    // kTenNew + 221*k from kTenOld + 190*k; its fields come in another order.
    {kTenNew + 0,   kCountedString, 50, kTenOld + 0,   10, 221, 190},
    {kTenNew + 51,  kCountedString, 50, kTenOld + 31,  10, 221, 190},
    {kTenNew + 102, kCountedString, 24, kTenOld + 62,  10, 221, 190},
    {kTenNew + 127, kCountedString, 24, kTenOld + 87,  10, 221, 190},
    {kTenNew + 152, kRawBlock,      8,  kTenOld + 153, 10, 221, 190},
    {kTenNew + 160, kCountedString, 50, kTenOld + 122, 10, 221, 190},
    {kTenNew + 211, kSingleBytes,   10, kTenOld + 112, 10, 221, 190},

    {16609, kValue8,        0,    14003, 1, 0, 0},
    {16610, kRawBlock,      39,   14004, 1, 0, 0},
    {16649, kValue8,        0,    14043, 1, 0, 0},
    {16650, kConstant,      0,    kNone, 1, 0, 0, 1},
    {16653, kCountedString, 5,    14049, 1, 0, 0},
    {16659, kValue8,        0,    14055, 1, 0, 0},
    {16660, kValue32,       0,    14059, 2, 4, 4},
    {16668, kCountedString, 5,    14067, 1, 0, 0},
    {16674, kValue32,       0,    14073, 1, 0, 0},
    {16690, kValue32,       0,    14045, 1, 0, 0},
    {16697, kValue8,        0,    14058, 1, 0, 0},
    {16698, kValue16,       0,    14056, 1, 0, 0},
    {16701, kValue8,        0,    16720, 1, 0, 0},

    // Eight entries of 60 new and 56 old bytes, with the same field
    // positions in both; new bytes +56 to +59 of each entry are left alone.
    {kEightNew + 0,   kCountedString, 16, kEightOld + 0,   8, 60, 56},
    {kEightNew + 17,  kCountedString, 25, kEightOld + 17,  8, 60, 56},
    {kEightNew + 43,  kSingleBytes,   2,  kEightOld + 43,  8, 60, 56},
    {kEightNew + 45,  kCountedString, 8,  kEightOld + 45,  8, 60, 56},
    {kEightNew + 54,  kSingleBytes,   2,  kEightOld + 54,  8, 60, 56},

    {17182, kValue8,        0,    14717, 1, 0, 0},
    {17183, kValue8,        0,    14719, 1, 0, 0},
    {17184, kSingleBytes,   2,    14721, 1, 0, 0},
    {17186, kCountedString, 45,   14723, 2, 46, 46},
    {17310, kCountedString, 45,   14815, 3, 47, 46},
    {17685, kCountedString, 12,   14953, 1, 0, 0},
    {18388, kSingleBytes,   2,    15226, 1, 0, 0},
    {18390, kCountedString, 46,   15228, 4, 47, 47},
    {18578, kSingleBytes,   3,    15416, 1, 0, 0},
    {18581, kRawBlock,      280,  15419, 1, 0, 0},
    {18861, kCountedString, 40,   15699, 3, 41, 41},
    {18984, kCountedString, 30,   15822, 1, 0, 0},
    {19062, kRawBlock,      12,   15912, 1, 0, 0},
    {19074, kSingleBytes,   4,    15924, 1, 0, 0},
    {19078, kCountedString, 60,   15928, 2, 61, 61},
    {19200, kValue32,       0,    16050, 1, 0, 0},
    {19204, kValue16,       0,    16054, 1, 0, 0},
    {19206, kSingleBytes,   4,    16056, 1, 0, 0},
    {19210, kValue32,       0,    16060, 1, 0, 0},
    {19214, kValue8,        0,    16227, 1, 0, 0},
    {19215, kCountedString, 38,   16065, 1, 0, 0},
    {19254, kValue8,        0,    16064, 1, 0, 0},
    {19255, kCountedString, 16,   16121, 1, 0, 0},
    {19272, kValue8,        0,    16144, 1, 0, 0},
    {19273, kValue16,       0,    16142, 1, 0, 0},
    {19275, kCountedString, 76,   16145, 1, 0, 0},
    {19352, kSingleBytes,   2,    16222, 1, 0, 0},
    {19354, kValue16,       0,    16224, 1, 0, 0},
    {19356, kCountedString, 35,   16104, 1, 0, 0},
    {19395, kValue8,        0,    16139, 1, 0, 0},
    {19396, kValue16,       0,    16140, 1, 0, 0},
    {19398, kValue8,        0,    16138, 1, 0, 0},
    {19399, kValue8,        0,    16226, 1, 0, 0},
    {19400, kCountedString, 12,   16228, 3, 13, 13},
    {19439, kValue16,       0,    16267, 1, 0, 0},
    {19441, kCountedString, 12,   16269, 1, 0, 0},
    {19454, kValue8,        0,    16282, 1, 0, 0},
    {19455, kCountedString, 46,   16283, 3, 47, 47},
    {19596, kCountedString, 12,   16424, 4, 13, 13},
    {19648, kValue8,        0,    16476, 1, 0, 0},
    {19649, kCountedString, 8,    16477, 1, 0, 0},
    {19658, kValue8,        0,    16486, 1, 0, 0},
    {19659, kCountedString, 46,   16487, 1, 0, 0},
    {19747, kSingleBytes,   4,    16534, 1, 0, 0},
    {19751, kCountedString, 30,   16538, 2, 31, 31},
    {19813, kCountedString, 24,   16600, 1, 0, 0},
    {20879, kValue16,       0,    16625, 1, 0, 0},
};
// clang-format on

}  // namespace field_map_high
