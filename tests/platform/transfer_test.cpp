// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Whole reads and writes over a scripted system: each call of OsRead,
// OsWrite or OsWriteStdout moves at most the bytes that the next step of the
// script allows, or fails with its number after moving them.
#include "platform/transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Step {
    uint16_t moves;
    uint16_t failure;
};

std::vector<Step> gScript;
size_t gCalls = 0;
const std::string kSource = "0123456789abcdef";
size_t gReadAt = 0;
std::string gWritten;

// The system's own error that the script gives with a DOS number.
unsigned NativeOf(uint16_t number) {
    return 1000u + number;
}

// The next step, cut to what was asked; a call past the script's end moves
// nothing.
Step Next(uint16_t count) {
    Step step = gCalls < gScript.size() ? gScript[gCalls] : Step{0, 0};
    ++gCalls;
    if (step.moves > count)
        step.moves = count;
    return step;
}

// A failure comes with a native error of its own, which must reach the
// caller beside its number.
OsResult Result(const Step& step) {
    return OsResult{step.failure, step.failure != 0 ? NativeOf(step.failure) : 0u};
}

OsResult Write(const void* buffer, uint16_t count, uint16_t* done) {
    Step step = Next(count);
    gWritten.append(static_cast<const char*>(buffer), step.moves);
    *done = step.moves;
    return Result(step);
}

}  // namespace

OsResult OsRead(OsHandle, void* buffer, uint16_t count, uint16_t* done) {
    Step step = Next(count);
    std::memcpy(buffer, kSource.data() + gReadAt, step.moves);
    gReadAt += step.moves;
    *done = step.moves;
    return Result(step);
}

OsResult OsWrite(OsHandle, const void* buffer, uint16_t count, uint16_t* done) {
    return Write(buffer, count, done);
}

OsResult OsWriteStdout(const void* buffer, uint16_t count, uint16_t* done) {
    return Write(buffer, count, done);
}

namespace {

struct Case {
    const char* what;
    std::vector<Step> script;
    uint16_t count;
    uint16_t done;
    uint16_t failure;
    size_t calls;
};

const Case kCases[] = {
    {"all at once", {{10, 0}}, 10, 10, 0, 1},
    {"in pieces until all has moved", {{3, 0}, {3, 0}, {4, 0}, {9, 0}}, 10, 10, 0, 3},
    {"a call that moves nothing ends it", {{4, 0}, {0, 0}, {6, 0}}, 10, 4, 0, 2},
    {"a failure ends it, counting what its call moved", {{4, 0}, {2, 101}, {4, 0}}, 10, 6, 101, 2},
    {"a failure before anything moved", {{0, 5}}, 10, 0, 5, 1},
    {"nothing asked, no call", {{4, 0}}, 0, 0, 0, 0},
};

void Reset(const Case& c) {
    gScript = c.script;
    gCalls = 0;
    gReadAt = 0;
    gWritten.clear();
}

TEST(TransferTest, RepeatsSingleTransfersUntilDoneEmptyOrFailed) {
    using Transfer = OsResult (*)(char* buffer, uint16_t count, uint16_t* done);
    const std::pair<const char*, Transfer> kTransfers[] = {
        {"ReadFully", [](char* buffer, uint16_t count,
                         uint16_t* done) { return ReadFully(OsHandle{3}, buffer, count, done); }},
        {"WriteFully", [](char* buffer, uint16_t count,
                          uint16_t* done) { return WriteFully(OsHandle{3}, buffer, count, done); }},
        {"WriteStdoutFully", [](char* buffer, uint16_t count,
                                uint16_t* done) { return WriteStdoutFully(buffer, count, done); }},
    };
    for (const auto& [name, transfer] : kTransfers) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(name) + ": " + c.what);
            Reset(c);
            const bool reads = std::string(name) == "ReadFully";
            char buffer[16];
            std::memcpy(buffer, reads ? "................" : kSource.data(), sizeof buffer);
            uint16_t done = 99;
            const OsResult result = transfer(buffer, c.count, &done);
            EXPECT_EQ(result.number, c.failure);
            EXPECT_EQ(result.native, c.failure != 0 ? NativeOf(c.failure) : 0u);
            EXPECT_EQ(done, c.done);
            EXPECT_EQ(gCalls, c.calls);
            // The pieces land one after the other, each where the last ended.
            const std::string moved = reads ? std::string(buffer, c.done) : gWritten;
            EXPECT_EQ(moved, kSource.substr(0, c.done));
            if (reads) {
                EXPECT_EQ(std::string(buffer + c.done, sizeof buffer - c.done),
                          std::string(sizeof buffer - c.done, '.'));
            }
        }
    }
}

}  // namespace
