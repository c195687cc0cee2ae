// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// What a run's output and files must look like when it keeps its promise,
// shared by the fault suite and the fuzz targets.
#pragma once

#include <stdint.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace promise {

inline bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The messages of the run's own stops, each ending the output.
inline constexpr const char* kOwnStops[] = {
    "VANTOREL.CFG could not be found\r\n",
    "Could not read VANTOREL.CFG\r\n",
    "Run VANTOREL /UPG first\r\n",
};

inline bool EndsWithOwnStop(const std::string& output) {
    for (const char* stop : kOwnStops)
        if (EndsWith(output, stop))
            return true;
    return false;
}

// The output ends with the report of a stop with this status:
// "Runtime error NNN at SSSS:OOOO.\r\n" (33 bytes), or the rename message.
inline bool ReportMatches(const std::string& output, int status) {
    char report[24];
    std::snprintf(report, sizeof report, "Runtime error %03d at ", status);
    size_t at = output.rfind(report);
    if (at != std::string::npos && output.size() == at + 33)
        return true;
    return EndsWith(output, "Error renaming old config\r\n");
}

// A complete 3.00 record: 21,482 bytes whose checksum verifies, the CRC-32
// of bytes 4 to 21481 XOR FFFFFFFF, little-endian in bytes 0 to 3.
inline bool IsCompleteNewRecord(const uint8_t* bytes, size_t size) {
    if (size != 21482)
        return false;
    uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes + 4, 21482 - 4)) ^ 0xFFFFFFFFu;
    uint32_t stored = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                      (static_cast<uint32_t>(bytes[2]) << 16) |
                      (static_cast<uint32_t>(bytes[3]) << 24);
    return crc == stored;
}

}  // namespace promise
