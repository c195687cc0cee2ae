// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The row tables as data, for the tools and tests that look at the rows
// themselves. The program applies the plan that field_map.cpp computes from
// the rows and never reads these, so they stay out of its image.
#include "records/field_map.h"
#include "records/field_map_rows_high.h"
#include "records/field_map_rows_low.h"

const FieldMapTable kFieldMapLow = {field_map_low::kRows,
                                    sizeof field_map_low::kRows / sizeof(FieldMapRow)};
const FieldMapTable kFieldMapHigh = {field_map_high::kRows,
                                     sizeof field_map_high::kRows / sizeof(FieldMapRow)};
