// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// Checks the DOS services behind os.h from inside DOS. Runs in an empty
// scratch directory that holds B.DAT and a directory SUB, with standard
// output redirected to a file; prints one line per check and exits with the
// number of failed checks. Expected numbers are DOS's own error numbers.
#include <stdint.h>

#include "check_report.h"
#include "platform/os.h"

namespace {

using dos_check::gFailures;
using dos_check::Put;

void PutNumber(uint32_t value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[12];
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Put(text);
}

void Check(const char* what, uint32_t got, uint32_t want) {
    dos_check::Begin(what, got == want);
    if (got != want) {
        Put(": got ");
        PutNumber(got);
        Put(", want ");
        PutNumber(want);
    }
    Put("\r\n");
}

// A service's result: the DOS number wanted, and no error of the system's
// own beside it, since DOS's errors are the DOS numbers themselves.
void Check(const char* what, OsResult got, uint32_t want) {
    Check(what, got.number, want);
    if (got.native != 0)
        Check("no native error on DOS", got.native, 0);
}

uint8_t gBuffer[600];

void CheckFiles() {
    for (uint16_t i = 0; i < 300; ++i) gBuffer[i] = static_cast<uint8_t>(i);
    OsHandle file = {0};
    FirstLook first = {};
    uint16_t done = 0;
    Check("create", OsCreate("A.DAT", &file), 0);
    Check("write", OsWrite(file, gBuffer, 300, &done), 0);
    Check("write count", done, 300);
    Check("write of nothing", OsWrite(file, gBuffer, 0, &done), 0);
    Check("write of nothing count", done, 0);
    Check("commit", OsCommit(file), 0);
    Check("close", OsClose(file), 0);
    Check("close of a closed handle", OsClose(file), 6);

    Check("open", OsOpenExisting("A.DAT", 0xA0, &file, &first), 0);
    // DOS looks at nothing while it opens: the looks ask DOS itself.
    Check("first look left to the looks", first.taken, 0);
    Check("read", OsRead(file, gBuffer + 300, 100, &done), 0);
    Check("read count", done, 100);
    uint64_t length = 0;
    Check("length", OsFileLength(file, &length), 0);
    Check("length after a write of nothing", static_cast<uint32_t>(length), 300);
    Check("length high half", static_cast<uint32_t>(length >> 32), 0);
    Check("read after length", OsRead(file, gBuffer + 300, 100, &done), 0);
    Check("position kept by length", gBuffer[300], 100);
    Check("read past the end", OsRead(file, gBuffer + 300, 200, &done), 0);
    Check("read past the end count", done, 100);
    Check("read at the end", OsRead(file, gBuffer + 300, 10, &done), 0);
    Check("read at the end count", done, 0);
    Check("close after reading", OsClose(file), 0);

    Check("create new over a file", OsCreateNew("A.DAT", &file), 80);
    Check("create new over a directory", OsCreateNew("SUB", &file), 80);
    Check("rename onto a file", OsRename("A.DAT", "B.DAT"), 5);
    Check("source kept by a failed rename", OsOpenExisting("A.DAT", 0xA0, &file, &first), 0);
    Check("close of the kept source", OsClose(file), 0);
    Check("rename", OsRename("A.DAT", "C.DAT"), 0);
    Check("open of the old name", OsOpenExisting("A.DAT", 0xA0, &file, &first), 2);
    Check("delete", OsDelete("C.DAT"), 0);
    Check("delete of a missing file", OsDelete("C.DAT"), 2);
    Check("create new", OsCreateNew("D.DAT", &file), 0);
    Check("close of the new file", OsClose(file), 0);
    Check("delete of the new file", OsDelete("D.DAT"), 0);
    // DOS keeps one name per file, swaps and replaces none, and moves no
    // open file: the run renames the old file once it has let go of it.
    Check("open for a second name", OsOpenExisting("B.DAT", 0xA0, &file, &first), 0);
    Check("second name", OsLink(file, "E.DAT"), dos_error::kInvalidFunction);
    Check("name of the open file", OsNameIs("B.DAT", file, &first), 0);
    Check("close after the second name", OsClose(file), 0);
    Check("no second name made", OsOpenExisting("E.DAT", 0xA0, &file, &first), 2);
    Check("names replaced in one step", OsReplacesNames(), 0);
    Check("names swapped", OsExchange("B.DAT", "SUB"), dos_error::kInvalidFunction);
    Check("open files moved", OsMovesOpenFiles(), 0);
    Check("a plain file may be removed", OsMayReplace("B.DAT"), 0);
    Check("a directory may not be removed", OsMayReplace("SUB"), 5);
    Check("a missing name may be taken", OsMayReplace("F.DAT"), 0);
    OsHandle directory = {0};
    Check("hold of the directory", OsHoldDirectory(&directory), 0);
    Check("flush of the directory", OsFlushDirectory(directory, "B.DAT"), 0);
    OsReleaseDirectory(directory);

    Check("open of the NUL device", OsOpenExisting("NUL", 0xA0, &file, &first), 5);
    Check("open of the CON device", OsOpenExisting("CON", 0xA0, &file, &first), 5);
    Check("open of a directory fails",
          static_cast<bool>(OsOpenExisting("SUB", 0xA0, &file, &first)), 1);
    Check("standard output is a file", OsStdoutIsDevice(), 0);
}

// DOS names have no case: a name is taken as it is given. Standard output
// goes to a file on the runner's own drive, none of these.
void CheckNames() {
    char found[13] = "xxxxxxxxxxxx";
    char cut[13] = "xxxxxxxxxxxx";
    NameLookup lookups[] = {
        {"b.Dat", found, sizeof found, 0xFFFF},
        {"VANTOREL.CFG", cut, 5, 0xFFFF},
    };
    bool outputIsOneOfThem = true;
    Check("find the names", OsFindNames(lookups, 2, &outputIsOneOfThem), 0);
    Check("standard output is not B.DAT", outputIsOneOfThem, 0);
    Check("find a name", lookups[0].result, 0);
    Check("found as given", found[0] == 'b' && found[2] == 'D' && found[5] == '\0', 1);
    Check("find a name that does not fit", lookups[1].result, 3);
    Check("cut short", cut[4] == '\0', 1);
}

void CheckHandlers() {
    // Ctrl-C only notes the request.
    Check("no interrupt at start", OsInterruptRequested(), 0);
    asm volatile("int $0x23" : : : "memory");
    Check("interrupt noted", OsInterruptRequested(), 1);
    // A critical error is answered with "fail" (3).
    uint16_t answer = 0;
    asm volatile("int $0x24" : "=a"(answer) : "D"(static_cast<uint16_t>(2)) : "memory");
    Check("critical error answered with fail", answer & 0xFF, 3);
}

void CheckClock() {
    TimeOfDay time = {99, 99, 99, 199};
    OsTimeOfDay(&time);
    Check("hours in range", time.hours < 24, 1);
    Check("minutes in range", time.minutes < 60, 1);
    Check("seconds in range", time.seconds < 60, 1);
    Check("hundredths in range", time.hundredths < 100, 1);
}

}  // namespace

int main() {
    OsStart();
    CheckFiles();
    CheckNames();
    CheckHandlers();
    CheckClock();
    OsRestore();
    OsExit(static_cast<uint8_t>(gFailures));
}
