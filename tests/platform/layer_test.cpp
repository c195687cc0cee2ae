// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// The platform layer's rules, on the real system services in a scratch
// directory, and the ends of the process while it holds its interrupts.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/console.h"
#include "platform/file.h"
#include "platform/os.h"
#include "platform/process.h"
#include "platform/record_file.h"
#include "scratch_test.h"
#include "upgrade/upgrade_run.h"

namespace fs = std::filesystem;

namespace {

// Files open as the run opens them (kReadDenyWrite: read only, deny write,
// not inherited, given at each open); the process's own settings are put
// back afterwards.
class LayerTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // A lease that another process breaks announces itself with SIGIO,
        // which would end the test; the program's start blocks it.
        previousSigio_ = signal(SIGIO, SIG_IGN);
    }
    void TearDown() override {
        signal(SIGIO, previousSigio_);
        ScratchTest::TearDown();
    }

  private:
    sighandler_t previousSigio_ = SIG_DFL;
};

TEST_F(LayerTest, OperationsOnAFileThatIsNotOpenStore103) {
    RecordFile record;
    record.Bind("missing/OLD.CFG");
    record.OpenExisting(4, kReadDenyWrite);
    EXPECT_NE(TakeIoResult(), 0);  // no such directory
    char buffer[4];
    record.ReadRecord(buffer);
    EXPECT_EQ(TakeIoResult(), 103);
    record.Close();
    EXPECT_EQ(TakeIoResult(), 103);
    EXPECT_EQ(record.RecordCount(), 0u);
    EXPECT_EQ(TakeIoResult(), 103);

    // Below the run, the same failures are results, and nothing is pending.
    File file;
    const OsResult created = file.CreateNew("missing/NEW.CFG");
    EXPECT_EQ(created.number, dos_error::kFileNotFound);
    EXPECT_EQ(created.native, static_cast<unsigned>(ENOENT)) << "the system's own error beside it";
    EXPECT_EQ(file.Write("abcd", 4).number, 103);
    EXPECT_EQ(file.Commit().number, 103);
    EXPECT_EQ(file.Close().number, 103);
    EXPECT_EQ(file.Close().native, 0u) << "a failure found without the system";
    EXPECT_EQ(PendingIoResult, 0);
}

TEST_F(LayerTest, ShortReadsStore100AndKeepWhatArrived) {
    WriteAll("A.CFG", "xyz");
    RecordFile file;
    file.Bind("A.CFG");
    file.OpenExisting(5, kReadDenyWrite);
    ASSERT_EQ(TakeIoResult(), 0);
    char buffer[5] = {'.', '.', '.', '.', '.'};
    file.ReadRecord(buffer);
    EXPECT_EQ(TakeIoResult(), 100);
    EXPECT_EQ(std::string(buffer, 5), "xyz..");
    file.ReadRecord(buffer);  // nothing left at all
    EXPECT_EQ(TakeIoResult(), 100);
    file.Close();
    EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(LayerTest, LongerFileYieldsItsFirstRecord) {
    WriteAll("A.CFG", "abcdefgh");
    RecordFile file;
    file.Bind("A.CFG");
    file.OpenExisting(3, kReadDenyWrite);
    EXPECT_EQ(file.RecordCount(), 2u);
    char buffer[3];
    file.ReadRecord(buffer);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    file.Close();
    EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(LayerTest, SuccessNeverClearsAnEarlierFailure) {
    WriteAll("A.CFG", "abc");
    RecordFile missing;
    missing.Bind("NONE.CFG");
    missing.OpenExisting(1, kReadDenyWrite);
    RecordFile file;
    file.Bind("A.CFG");
    file.OpenExisting(1, kReadDenyWrite);
    file.Close();
    EXPECT_EQ(PendingIoResult, 2);
    EXPECT_EQ(TakeIoResult(), 2);
    EXPECT_EQ(TakeIoResult(), 0);
}

TEST_F(LayerTest, RenameOntoAnExistingNameFailsAndChangesNothing) {
    WriteAll("A.CFG", "old");
    WriteAll("A.OLD", "older");
    const OsResult refused = OsRename("A.CFG", "A.OLD");
    EXPECT_EQ(refused.number, 5);
    EXPECT_EQ(refused.native, static_cast<unsigned>(EEXIST));
    EXPECT_EQ(ReadAll("A.CFG"), "old");
    EXPECT_EQ(ReadAll("A.OLD"), "older");
    fs::remove("A.OLD");
    EXPECT_FALSE(OsRename("A.CFG", "A.OLD"));
    EXPECT_EQ(ReadAll("A.OLD"), "old");
}

TEST_F(LayerTest, CreateNewRefusesATakenNameAndNeverFollowsALink) {
    WriteAll("target", "keep");
    fs::create_symlink("target", "A.NEW");
    File file;
    const OsResult taken = file.CreateNew("A.NEW");
    EXPECT_EQ(taken.number, 80);
    EXPECT_EQ(taken.native, static_cast<unsigned>(EEXIST));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadAll("target"), "keep");
    EXPECT_FALSE(OsDelete("A.NEW"));  // removes the link, not its target
    EXPECT_EQ(ReadAll("target"), "keep");
    ASSERT_FALSE(file.CreateNew("A.NEW"));
    EXPECT_FALSE(file.Write("data", 4));
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(ReadAll("A.NEW"), "data");
}

TEST_F(LayerTest, OnlyRegularFilesOpen) {
    fs::create_directory("DIR.CFG");
    ASSERT_EQ(mkfifo("FIFO.CFG", 0600), 0);
    for (const char* name : {"DIR.CFG", "FIFO.CFG", "/dev/null"}) {
        File file;
        // A FIFO must not block here.
        EXPECT_EQ(file.OpenExisting(name, kReadDenyWrite).number, 5) << name;
        EXPECT_FALSE(file.IsOpen());
    }
}

// Runs `child` in a forked process and returns its exit status.
template <typename Child>
int InChild(Child child) {
    int status = EndOf(child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LayerTest, DenyWriteRefusesAnotherProcessesWriteLock) {
    WriteAll("A.CFG", "abc");
    RecordFile file;
    file.Bind("A.CFG");
    file.OpenExisting(1, kReadDenyWrite);
    ASSERT_EQ(TakeIoResult(), 0);
    // Where the handle holds a lease, the open for writing is what is
    // refused; without a wait, so that the test is not held up by it.
    int refused = InChild([] {
        int fd = open("A.CFG", O_RDWR | O_NONBLOCK);
        if (fd < 0)
            return errno == EWOULDBLOCK ? 1 : 2;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        return fcntl(fd, F_SETLK, &lock) == -1 ? 1 : 0;
    });
    EXPECT_EQ(refused, 1);
    file.Close();
    EXPECT_EQ(TakeIoResult(), 0);
}

// A writer that takes no lock: one that has the file open for writing makes
// a deny-write open a sharing violation, and one that opens it afterwards
// is seen. Where no lease is to be had (the file of another user, as an
// ordinary user), neither is seen, and the test has nothing to show.
TEST_F(LayerTest, DenyWriteSeesAWriterThatTakesNoLock) {
    WriteAll("A.CFG", "abc");
    int writer = open("A.CFG", O_RDWR);
    ASSERT_GE(writer, 0);
    File file;
    EXPECT_EQ(file.OpenExisting("A.CFG", kReadDenyWrite).number, 32)
        << "a file open for writing elsewhere was opened deny-write";
    close(writer);

    ASSERT_FALSE(file.OpenExisting("A.CFG", kReadDenyWrite));
    EXPECT_FALSE(file.WritersSeen());
    int opened = InChild([] {
        int fd = open("A.CFG", O_WRONLY | O_NONBLOCK);
        return fd < 0 && errno == EWOULDBLOCK ? 1 : 0;
    });
    EXPECT_EQ(opened, 1) << "the writer's open was not held back";
    EXPECT_TRUE(file.WritersSeen());
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.WritersSeen());
}

// Every deny-write open for reading that succeeds is watched for writers:
// where the layer has no room to remember one more lease, the open is
// refused (36) instead of going unwatched, and a handle that closes makes
// room again.
TEST_F(LayerTest, ADenyWriteOpenThatCannotBeWatchedIsRefused) {
    WriteAll("A.CFG", "abc");
    constexpr int kTried = 32;
    OsHandle handles[kTried];
    int opened = 0;
    OsResult refused;
    for (; opened < kTried; ++opened) {
        FirstLook first;
        refused = OsOpenExisting("A.CFG", kReadDenyWrite, &handles[opened], &first);
        if (refused)
            break;
    }
    ASSERT_GT(opened, 0) << "not even one deny-write open: " << refused.number;
    EXPECT_EQ(refused.number, dos_error::kSharingBufferExceeded)
        << "as many deny-write opens as tried, and none refused";
    for (int i = 0; i < opened; ++i) {
        EXPECT_EQ(fcntl(static_cast<int>(handles[i].value), F_GETLEASE), F_RDLCK)
            << "open " << i << " went unwatched";
    }
    EXPECT_FALSE(OsClose(handles[0]));
    FirstLook first;
    EXPECT_FALSE(OsOpenExisting("A.CFG", kReadDenyWrite, &handles[0], &first))
        << "a closed handle's room was not given to the next open";
    for (int i = 0; i < opened; ++i) EXPECT_FALSE(OsClose(handles[i]));
}

// An open hands back what it found of the file: the stamp and the length
// that the looks would give at that moment, and the identity by which a
// name is told to stand for the file.
TEST_F(LayerTest, AnOpenHandsBackItsFirstLook) {
    WriteAll("A.CFG", "abc");
    WriteAll("B.CFG", "abc");
    OsHandle handle;
    FirstLook first;
    ASSERT_FALSE(OsOpenExisting("A.CFG", kReadDenyWrite, &handle, &first));
    EXPECT_TRUE(first.taken);
    EXPECT_EQ(first.length, 3u);
    FileStamp now = {};  // the bytes that the system has nothing for stay zero
    ASSERT_FALSE(OsFileStamp(handle, &now));
    EXPECT_EQ(std::memcmp(first.stamp.bytes, now.bytes, sizeof now.bytes), 0);
    EXPECT_EQ(first.stamp.accessed, now.accessed);
    EXPECT_FALSE(OsNameIs("A.CFG", handle, &first));
    EXPECT_EQ(OsNameIs("B.CFG", handle, &first).number, 32);
    EXPECT_EQ(OsNameIs("NONE.CFG", handle, &first).number, 32);
    // The identity is the first look's: one that names another file says so.
    FirstLook other = first;
    other.stamp.bytes[8] ^= 1;  // the inode number's lowest byte
    EXPECT_EQ(OsNameIs("A.CFG", handle, &other).number, 32);
    EXPECT_FALSE(OsNameIs("A.CFG", handle, nullptr));
    EXPECT_FALSE(OsClose(handle));
}

// A file answers its looks from the first look until more than a read or
// a look is asked of it: the file as the caller first saw it. A look at a
// name is more, and the next stamp takes the file as it stands then.
TEST_F(LayerTest, TheFirstLookAnswersUntilMoreThanAReadIsAsked) {
    WriteAll("A.CFG", "abc");
    constexpr uint8_t kDenyNone =
        open_mode::kAccessRead | open_mode::kShareDenyNone | open_mode::kNoInherit;
    File file;
    ASSERT_FALSE(file.OpenExisting("A.CFG", kDenyNone));
    FileStamp first;
    ASSERT_FALSE(file.Stamp(&first));
    int writer = open("A.CFG", O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "defg", 4), 4);
    close(writer);
    uint8_t byte = 0;
    ASSERT_FALSE(file.Read(&byte, 1));
    FileStamp again;
    uint64_t length = 0;
    ASSERT_FALSE(file.Stamp(&again));
    ASSERT_FALSE(file.Length(&length));
    EXPECT_EQ(std::memcmp(first.bytes, again.bytes, sizeof again.bytes), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_TRUE(file.StandsUnder("A.CFG"));
    ASSERT_FALSE(file.Stamp(&again));
    ASSERT_FALSE(file.Length(&length));
    EXPECT_NE(std::memcmp(first.bytes, again.bytes, sizeof again.bytes), 0);
    EXPECT_EQ(length, 7u);
    file.Drop();
}

// The directory is held through the handle that the hold gives: another
// hold is refused while it stands, the flush goes through it, and its
// release lets the next hold in.
TEST_F(LayerTest, TheDirectoryIsHeldThroughTheHandleTheHoldGives) {
    WriteAll("A.CFG", "abc");
    OsHandle held;
    ASSERT_FALSE(OsHoldDirectory(&held));
    OsHandle other;
    EXPECT_EQ(OsHoldDirectory(&other).number, 32);
    EXPECT_FALSE(OsFlushDirectory(held, "A.CFG"));
    OsReleaseDirectory(held);
    ASSERT_FALSE(OsHoldDirectory(&other)) << "the release left the directory held";
    OsReleaseDirectory(other);
}

TEST_F(LayerTest, AWriteLockHeldElsewhereMakesTheOpenASharingViolation) {
    WriteAll("A.CFG", "abc");
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open("A.CFG", O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        fcntl(fd, F_SETLK, &lock);
        char c = 'r';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    RecordFile file;
    file.Bind("A.CFG");
    file.OpenExisting(1, kReadDenyWrite);
    EXPECT_EQ(TakeIoResult(), 32);
    EXPECT_FALSE(file.IsOpen());
    (void)!write(release[1], &c, 1);
    waitpid(pid, nullptr, 0);
}

TEST_F(LayerTest, AModeGivenToTheOpenHoldsForThatOpenAlone) {
    WriteAll("A.CFG", "abc");
    RecordFile guard;
    guard.Bind("A.CFG");
    guard.OpenExisting(1,
                       open_mode::kAccessRead | open_mode::kShareDenyAll | open_mode::kNoInherit);
    ASSERT_EQ(TakeIoResult(), 0);
    RecordFile reader;
    reader.Bind("A.CFG");
    reader.OpenExisting(1, kReadDenyWrite);  // refused while the other denies all
    EXPECT_EQ(TakeIoResult(), 32);
    guard.Close();
    reader.OpenExisting(1, kReadDenyWrite);
    EXPECT_EQ(TakeIoResult(), 0);
    reader.Close();
    EXPECT_EQ(TakeIoResult(), 0);
}

// A delivery that fails is returned, with the system's error beside it,
// and ends the text it was part of; the console goes on afterwards.
TEST_F(LayerTest, ConsoleReturnsAFailedDeliveryAndDropsTheRestOfItsText) {
    int status = InChild([] {
        int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
        StartConsole(nullptr);
        const std::string text(200, 'y');
        const OsResult failed = WriteText(text.c_str());  // the first 128 bytes find no room
        if (failed.number != dos_error::kShortWrite || failed.native != ENOSPC)
            return 1;
        int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        if (WriteText("one") || EndLine())
            return 2;
        if (WriteNumber(-2147483648LL) || WriteText(" ") || WriteNumber(4294983673LL) || EndLine())
            return 3;
        return FlushConsole() ? 4 : 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll("out.txt"), "one\r\n-2147483648 4294983673\r\n");
}

// The step that the process gives the console runs after each delivery the
// run's output causes (here a full buffer), and not after the flush at the
// end.
TEST_F(LayerTest, ConsoleRunsItsAfterDeliveryStepForTheRunsDeliveriesOnly) {
    int status = InChild([] {
        int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        static int deliveries = 0;
        StartConsole([] { ++deliveries; });
        const std::string text(200, 'x');
        static_cast<void>(WriteText(text.c_str()));  // 128 bytes delivered, 72 kept
        if (deliveries != 1)
            return 10 + deliveries;
        static_cast<void>(EndLine());  // a file: no delivery at the line end
        if (FlushConsole())
            return 2;
        return deliveries == 1 ? 0 : 20 + deliveries;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadAll("out.txt"), std::string(200, 'x') + "\r\n");
}

TEST_F(LayerTest, RuntimeErrorReportFollowsEarlierOutput) {
    struct Case {
        uint16_t code;
        CodeLocation where;
        const char* report;
    };
    const Case cases[] = {
        {2, {0x000E, 0x0001}, "Runtime error 002 at 000E:0001.\r\n"},
        {100, {0xABCD, 0x00F0}, "Runtime error 100 at ABCD:00F0.\r\n"},
        {162, {0, 0}, "Runtime error 162 at 0000:0000.\r\n"},
    };
    for (const Case& c : cases) {
        int status = InChild([&c] {
            int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            StartProcess();
            static_cast<void>(WriteText("before"));
            static_cast<void>(EndLine());
            StoreIoResult(c.code);
            CheckIo(c.where);
            return 0;
        });
        EXPECT_EQ(status, c.code);
        EXPECT_EQ(ReadAll("out.txt"), std::string("before\r\n") + c.report);
    }
}

// A Ctrl-C that waited while interrupts were held ends a runtime error stop
// as Ctrl-C does: status 255, the output before it delivered, no report.
TEST_F(LayerTest, ACtrlCThatWaitedEndsARuntimeErrorStopWithoutItsReport) {
    int status = InChild([] {
        int fd = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        StartProcess();
        static_cast<void>(WriteText("before"));
        static_cast<void>(EndLine());
        HoldInterrupts();
        kill(getpid(), SIGINT);
        RuntimeErrorStop(101, {0x0017, 0x0003});
        return 0;
    });
    EXPECT_EQ(status, 255);
    EXPECT_EQ(ReadAll("out.txt"), "before\r\n");
}

TEST(Endings, RequestsToEndWaitWhileHeldAndTakeEffectAtTheRelease) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        int status = EndOf([&] {
            OsStart();
            HoldInterrupts();
            raise(signal);
            (void)!write(pipeEnds[1], "held", 4);  // still alive
            ReleaseInterrupts();
            return 0;
        });
        close(pipeEnds[1]);
        char said[8] = {};
        EXPECT_EQ(read(pipeEnds[0], said, sizeof said), 4);
        close(pipeEnds[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    }
}

// Ctrl-Z waits while held as the requests to end do, and stops the process
// at the release; a SIGTSTP that the caller ignored or blocked stays so.
TEST(Endings, CtrlZWaitsWhileHeldAndStopsTheProcessAtTheRelease) {
    struct Case {
        const char* name;
        void (*disposition)(int);  // the caller's
        bool blocked;              // by the caller
        bool stops;
    } const kCases[] = {
        {"left at its default", SIG_DFL, false, true},
        {"ignored by the caller", SIG_IGN, false, false},
        {"blocked by the caller", SIG_DFL, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int said[2];
        ASSERT_EQ(pipe(said), 0);
        pid_t pid = fork();
        if (pid == 0) {
            // A group of its own, which its parent in another group of the
            // session keeps from being orphaned: Linux discards Ctrl-Z in
            // an orphaned group.
            setpgid(0, 0);
            signal(SIGTSTP, c.disposition);
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, SIGTSTP);
            if (c.blocked)
                sigprocmask(SIG_BLOCK, &stop, nullptr);
            OsStart();
            HoldInterrupts();
            raise(SIGTSTP);
            (void)!write(said[1], "held", 4);  // not stopped yet
            ReleaseInterrupts();
            sigset_t blocked;
            sigprocmask(SIG_SETMASK, nullptr, &blocked);
            _exit(sigismember(&blocked, SIGTSTP) ? 1 : 0);
        }
        close(said[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        fcntl(said[0], F_SETFL, O_NONBLOCK);
        char text[8] = {};
        EXPECT_EQ(read(said[0], text, sizeof text), 4) << "stopped while held";
        close(said[0]);
        if (c.stops) {
            EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
            kill(pid, SIGCONT);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.blocked ? 1 : 0) << "SIGTSTP blocked after the release";
    }
}

// What a child whose standard output takes nothing more (a terminal whose
// output is stopped, here a full pipe that no one reads) made of its write
// there: how it ended, and what it said through its own pipe ("freed" when
// the write came back with a failure, "wrote" when it went through).
struct WaitingWrite {
    int status = 0;
    std::string said;
};

// Runs body(saidEnd) in a child, after the start of the process and with
// its standard output full; body writes its word to saidEnd.
template <typename Body>
WaitingWrite WithStandardOutputFull(Body body) {
    int output[2];
    int said[2];
    WaitingWrite result;
    if (pipe(output) != 0 || pipe(said) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return result;
    }
    result.status = EndOf([&] {
        OsStart();
        dup2(output[1], STDOUT_FILENO);
        fcntl(STDOUT_FILENO, F_SETFL, O_NONBLOCK);
        static char fill[4096];
        while (write(STDOUT_FILENO, fill, sizeof fill) > 0) {
        }
        fcntl(STDOUT_FILENO, F_SETFL, 0);
        return body(said[1]);
    });
    close(said[1]);
    char text[8] = {};
    const ssize_t got = read(said[0], text, sizeof text - 1);
    result.said.assign(text, got > 0 ? static_cast<size_t>(got) : 0);
    close(said[0]);
    close(output[0]);
    close(output[1]);
    return result;
}

// The write waits until a signal comes, sent 200 ms on by another process.
OsResult WriteWhileSignalled(int signal) {
    pid_t self = getpid();
    if (fork() == 0) {
        usleep(200 * 1000);
        kill(self, signal);
        _exit(0);
    }
    uint16_t done = 0;
    return OsWriteStdout("line\r\n", 6, &done);
}

// While held, a request to end ends a write to standard output that waits
// with a failure instead of waiting with it, and takes effect at the
// release.
TEST(Endings, ARequestToEndFreesAWriteToStandardOutputThatWaits) {
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const WaitingWrite write = WithStandardOutputFull([signal](int said) {
            HoldInterrupts();
            OsResult failure = WriteWhileSignalled(signal);
            (void)!::write(said, failure ? "freed" : "wrote", 5);
            ReleaseInterrupts();
            return signal == SIGINT ? 255 : 0;
        });
        EXPECT_EQ(write.said, "freed");
        if (signal == SIGINT) {
            EXPECT_TRUE(WIFEXITED(write.status) && WEXITSTATUS(write.status) == 255)
                << write.status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(write.status) && WTERMSIG(write.status) == signal)
                << write.status;
        }
    }
}

// Outside the hold too, Ctrl-C ends a write to standard output that waits:
// the system does not make the write again once the signal is handled, so
// the run gets to stop. A write that goes on waiting ends the child by
// SIGALRM.
TEST(Endings, CtrlCFreesAWriteToStandardOutputThatWaitsOutsideTheHold) {
    const WaitingWrite write = WithStandardOutputFull([](int said) {
        alarm(5);
        OsResult failure = WriteWhileSignalled(SIGINT);
        alarm(0);
        (void)!::write(said, failure ? "freed" : "wrote", 5);
        return 0;
    });
    EXPECT_EQ(write.said, "freed");
    EXPECT_TRUE(WIFEXITED(write.status) && WEXITSTATUS(write.status) == 0) << write.status;
}

// The child hands the write's result to the parent through a pipe, and the
// parent judges it: a check made in the child would not reach the test.
TEST(Endings, AWriteBeyondTheFileSizeLimitFailsInsteadOfEndingTheProcess) {
    char pattern[] = "/tmp/size-limit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string name = std::string(pattern) + "/BIG.DAT";
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    int status = EndOf([&] {
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        OsStart();
        File file;
        if (file.CreateNew(name.c_str()))
            return 1;
        static char bytes[200];
        const OsResult written = file.Write(bytes, sizeof bytes);
        file.Drop();
        return write(said[1], &written, sizeof written) == sizeof written ? 0 : 2;
    });
    close(said[1]);
    OsResult written;
    const ssize_t got = read(said[0], &written, sizeof written);
    close(said[0]);
    fs::remove_all(pattern);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: the file could not be created, 2: nor the result sent";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof written));
    EXPECT_EQ(written.number, dos_error::kShortWrite);
    EXPECT_EQ(written.native, static_cast<unsigned>(EFBIG)) << "the system's own error beside it";
}

}  // namespace
