// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
/* The durable I/O floor of a complete scrambled upgrade: a program that
 * does the upgrade's input and output, and the least of its file calls that
 * keeps the same promise, and none of its computation or checks.
 * bench/measure.sh counts its instructions and its system calls beside the
 * upgrade's and times the two in paired runs, so that what the upgrade
 * spends on top of that floor shows as a ratio.
 *
 * In the order of the upgrade, it opens the directory and holds it
 * (flock), reads VANTOREL.CFG (16,777 bytes) through a handle that it keeps
 * under a read lease, reads UPGRADE.CFG (21,482 bytes), copies the old
 * record into the new one once and writes the messages of the first part
 * of the run. Then it flushes the old file, gives it the second name
 * VANTOREL.OL~ through its descriptor (a hard link), writes the new record
 * to VANTOREL.NEW, gives it the old file's permission bits, flushes it,
 * makes the kept file VANTOREL.OLD and swaps VANTOREL.NEW with
 * VANTOREL.CFG, removes the old file's name VANTOREL.NEW, flushes the
 * directory and writes the remaining messages. Its standard output is the
 * upgrade's, byte for byte. It leaves out what the upgrade does to keep
 * other programs out and to survive failures: the look-up of the names in
 * any case, the checks of the files and their stamps, the sharing locks,
 * the clearing of what an interrupted run left, the extended attributes and
 * the owner, and the clock for the new seed.
 * When the upgrade's own sequence of file calls changes, change the
 * sequence below to match: each call is one step of main().
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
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

static int open_read(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        _exit(1);
    return fd;
}

static void read_all(int fd, unsigned char* bytes, size_t size) {
    if (read(fd, bytes, size) != (ssize_t)size)
        _exit(1);
}

static void write_out(const char* text, size_t size) {
    if (write(STDOUT_FILENO, text, size) < 0)
        _exit(1);
}

int main(void) {
    int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0 || flock(directory, LOCK_EX | LOCK_NB) != 0)
        _exit(1);
    int old = open_read("VANTOREL.CFG");
    if (fcntl(old, F_SETLEASE, F_RDLCK) != 0)
        _exit(1);
    read_all(old, old_record, sizeof old_record);
    int template_file = open_read("UPGRADE.CFG");
    read_all(template_file, new_record, sizeof new_record);
    close(template_file);
    memcpy(new_record + kFirstCopied, old_record + kFirstCopied, kOldSize - kFirstCopied);
    write_out(kBeforeRename, sizeof kBeforeRename - 1);

    char path[32];
    snprintf(path, sizeof path, "/proc/self/fd/%d", old);
    if (fsync(old) != 0 || linkat(AT_FDCWD, path, AT_FDCWD, "VANTOREL.OL~", AT_SYMLINK_FOLLOW) != 0)
        _exit(1);
    struct stat old_status;
    if (fstat(old, &old_status) != 0)
        _exit(1);
    int fd = open("VANTOREL.NEW", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, new_record, sizeof new_record) != (ssize_t)sizeof new_record ||
        fchmod(fd, old_status.st_mode & 07777) != 0 || fsync(fd) != 0)
        _exit(1);
    close(fd);
    if (renameat2(AT_FDCWD, "VANTOREL.OL~", AT_FDCWD, "VANTOREL.OLD", RENAME_NOREPLACE) != 0 ||
        renameat2(AT_FDCWD, "VANTOREL.NEW", AT_FDCWD, "VANTOREL.CFG", RENAME_EXCHANGE) != 0 ||
        unlink("VANTOREL.NEW") != 0 || fsync(directory) != 0)
        _exit(1);
    close(old);
    close(directory);

    write_out(kAfterRename, sizeof kAfterRename - 1);
    return 0;
}
