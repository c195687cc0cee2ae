// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
/* The I/O floor of a complete scrambled upgrade: a program that does the
 * upgrade's input and output and none of its computation. tools/measure.sh
 * counts its instructions beside those of the upgrade, so that what the
 * upgrade spends on top of its I/O shows as a ratio.
 *
 * In the order of the upgrade, it reads VANTOREL.CFG (16,777 bytes) and
 * UPGRADE.CFG (21,482 bytes), copies the old record into the new one once,
 * writes the messages of the first part of the run, keeps VANTOREL.CFG as
 * VANTOREL.OLD by a second name (a hard link), writes the new record to
 * VANTOREL.NEW, gives it the old file's permission bits, flushes it to the
 * disk, renames it over VANTOREL.CFG, flushes the directory and writes the
 * remaining messages: the least a crash-safe replacement needs. Its
 * standard output is the upgrade's, byte for byte. It checks nothing and
 * leaves out what the upgrade does to keep other runs out and to survive
 * failures (the checks of the files, the locks, the clearing of old files,
 * the extended attributes and the owner).
 * When the upgrade's own sequence of file calls changes, change the
 * sequence below to match: each call is one step of main().
 */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kOldSize = 16777, kNewSize = 21482, kFirstCopied = 14 };

static unsigned char old_record[kOldSize];
static unsigned char new_record[kNewSize];

static const char kBeforeRename[] =
    "\n\nVantorel configfile updater from version 1.51 -> 3.00\n\r\n"
    "Reading old CFG\r\n"
    "Decrypting old configfile\r\n"
    "Reading defaults\r\n"
    "Converting\r\n";
static const char kAfterRename[] =
    "Renaming VANTOREL.CFG -=> VANTOREL.OLD\r\n"
    "Saving new config file\r\n"
    "When you have upgraded, delete UPGRADE.BAT and 151TO300.EXE\n\r\n";

static void read_file(const char* name, unsigned char* bytes, size_t size) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (read(fd, bytes, size) < 0)
        _exit(1);
    close(fd);
}

static void write_out(const char* text, size_t size) {
    if (write(STDOUT_FILENO, text, size) < 0)
        _exit(1);
}

int main(void) {
    read_file("VANTOREL.CFG", old_record, sizeof old_record);
    read_file("UPGRADE.CFG", new_record, sizeof new_record);
    memcpy(new_record + kFirstCopied, old_record + kFirstCopied, kOldSize - kFirstCopied);
    write_out(kBeforeRename, sizeof kBeforeRename - 1);

    if (link("VANTOREL.CFG", "VANTOREL.OLD") != 0)
        _exit(1);
    struct stat old_status;
    stat("VANTOREL.CFG", &old_status);
    int fd = open("VANTOREL.NEW", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (write(fd, new_record, sizeof new_record) < 0)
        _exit(1);
    fchmod(fd, old_status.st_mode & 07777);
    fsync(fd);
    close(fd);
    rename("VANTOREL.NEW", "VANTOREL.CFG");
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    fsync(directory);
    close(directory);

    write_out(kAfterRename, sizeof kAfterRename - 1);
    return 0;
}
