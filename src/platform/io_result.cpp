// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "platform/io_result.h"

uint16_t PendingIoResult = 0;

void StoreIoResult(uint16_t number) {
    if (number != 0)
        PendingIoResult = number;
}

uint16_t TakeIoResult() {
    uint16_t number = PendingIoResult;
    PendingIoResult = 0;
    return number;
}
