// The DOS build under DOSBox against the Linux build: for each case, both
// run on identical directories and must print the same bytes, end with the
// same status and leave the same files. A scrambled new record carries a
// seed from the real clock, so it is compared after unscrambling each from
// its own stored seed, and each must carry its correct checksum.
//
// All cases share one DOSBox start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dosbox_session.h"

namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kOldSize = 16777;
constexpr size_t kNewSize = 21482;
constexpr size_t kBodyStart = 14;
constexpr uint32_t kSeedOffset = VANTOREL_SEED_OFFSET;

// The keystream: state = seed + offset, then per byte from offset 14 on
// state = state * 08088405h + 1, and the byte is XORed with bits 16 to 23.
void ApplyKeystream(Bytes& record, uint32_t seed) {
    uint32_t state = seed + kSeedOffset;
    for (size_t i = kBodyStart; i < record.size(); ++i) {
        state = state * 0x08088405u + 1u;
        record[i] ^= static_cast<uint8_t>(state >> 16);
    }
}

// The checksum of a 3.00 record: the complement of the usual CRC-32 of
// bytes 4 onwards, that is the CRC register without its final inversion.
uint32_t ChecksumOf(const Bytes& record) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 4; i < record.size(); ++i) {
        crc ^= record[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

uint32_t LoadU32(const Bytes& bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

Bytes OldRecord(uint8_t scrambleFlag, const char* fingerprint = "QXJ") {
    Bytes record(kOldSize);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    record[4] = scrambleFlag;
    record[5] = 0x5A;
    const uint8_t seed[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(&record[6], seed, 4);
    record[10] = 3;
    std::memcpy(&record[11], fingerprint, 3);
    if (scrambleFlag != 0)
        ApplyKeystream(record, 0x12345678);
    return record;
}

Bytes TemplateRecord(size_t size = kNewSize) {
    Bytes record(size);
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 13 + 0x40);
    if (size >= 14) {
        const uint8_t head[14] = {1, 2, 3, 4, 0, 0x44, 9, 8, 7, 6, 3, 'T', 'P', 'L'};
        std::memcpy(record.data(), head, 14);
    }
    return record;
}

void Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Case {
    const char* name;
    void (*arrange)(const fs::path&);
};

void PlainInputs(const fs::path& dir) {
    Write(dir / "VANTOREL.CFG", OldRecord(0));
    Write(dir / "UPGRADE.CFG", TemplateRecord());
}

const Case kCases[] = {
    {"CompletePlain", PlainInputs},
    {"CompleteScrambled",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", OldRecord(0x80));
         Write(dir / "UPGRADE.CFG", TemplateRecord());
     }},
    {"FingerprintMismatch",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", OldRecord(1, "QXj"));
         Write(dir / "UPGRADE.CFG", TemplateRecord());
     }},
    {"NoConfig", [](const fs::path& dir) { Write(dir / "UPGRADE.CFG", TemplateRecord()); }},
    {"ConfigEmpty",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", {});
         Write(dir / "UPGRADE.CFG", TemplateRecord());
     }},
    {"ConfigOneByteShort",
     [](const fs::path& dir) {
         Bytes old = OldRecord(0);
         old.pop_back();
         Write(dir / "VANTOREL.CFG", old);
         Write(dir / "UPGRADE.CFG", TemplateRecord());
     }},
    {"ConfigAlreadyUpgraded",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", TemplateRecord());
         Write(dir / "UPGRADE.CFG", TemplateRecord());
     }},
    {"ConfigIsDirectory",
     [](const fs::path& dir) {
         fs::create_directory(dir / "VANTOREL.CFG");
         Write(dir / "UPGRADE.CFG", TemplateRecord());
     }},
    {"TemplateMissing", [](const fs::path& dir) { Write(dir / "VANTOREL.CFG", OldRecord(0)); }},
    {"TemplateIsDirectory",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", OldRecord(0));
         fs::create_directory(dir / "UPGRADE.CFG");
     }},
    {"TemplateEmpty",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", OldRecord(0));
         Write(dir / "UPGRADE.CFG", {});
     }},
    {"TemplateOneByteShort",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", OldRecord(0x80));
         Write(dir / "UPGRADE.CFG", TemplateRecord(kNewSize - 1));
     }},
    {"TemplateLonger",
     [](const fs::path& dir) {
         Write(dir / "VANTOREL.CFG", OldRecord(0));
         Write(dir / "UPGRADE.CFG", TemplateRecord(kNewSize + 3000));
     }},
    {"OldExists",
     [](const fs::path& dir) {
         PlainInputs(dir);
         Write(dir / "VANTOREL.OLD", Bytes(100, 0x77));
     }},
    {"OldIsDirectory",
     [](const fs::path& dir) {
         PlainInputs(dir);
         fs::create_directory(dir / "VANTOREL.OLD");
         Write(dir / "VANTOREL.OLD" / "KEEP.TXT", Bytes(10, 'k'));
     }},
    {"NewLeftOver",
     [](const fs::path& dir) {
         PlainInputs(dir);
         Write(dir / "VANTOREL.NEW", Bytes(30000, 0x99));
     }},
};

struct Outcome {
    bool ran = false;
    int exitStatus = -1;
    std::string output;
};

// Runs the Linux build in `dir`, standard output to a file beside it.
Outcome RunLinux(const fs::path& dir) {
    const fs::path outputFile = dir.parent_path() / (dir.filename().string() + ".out");
    pid_t child = fork();
    if (child == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        execl(VANTOREL_LINUX_PROGRAM, VANTOREL_LINUX_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.ran = WIFEXITED(status);
    outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes bytes = Read(outputFile);
    outcome.output.assign(bytes.begin(), bytes.end());
    return outcome;
}

// Every entry below a directory: a file by its bytes, a directory as such.
std::map<std::string, Bytes> Picture(const fs::path& dir) {
    std::map<std::string, Bytes> picture;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            picture[name + "/"] = {};
        } else {
            picture[name] = Read(entry.path());
        }
    }
    return picture;
}

// A scrambled new record in plain form, after its checksum was verified.
Bytes Unscrambled(Bytes record, const char* build) {
    EXPECT_EQ(LoadU32(record, 0), ChecksumOf(record)) << build << ": checksum";
    const uint32_t seed = LoadU32(record, 6);
    EXPECT_LT(seed, 40000u) << build << ": seed";
    ApplyKeystream(record, seed);
    std::memset(&record[0], 0, 4);  // checksum and seed differ by the clock
    std::memset(&record[6], 0, 4);
    return record;
}

// Both builds over every case, run once for the whole suite.
struct Runs {
    fs::path base;
    std::string missing;  // why the DOS build could not run at all
    std::string problem;
    std::vector<Outcome> linuxRuns, dosRuns;

    Runs() {
        char pattern[] = "/tmp/dos-vs-linux-XXXXXX";
        base = mkdtemp(pattern);
        std::vector<fs::path> dosDirs;
        for (const Case& c : kCases) {
            fs::create_directories(base / c.name / "linux");
            fs::create_directories(base / c.name / "dos");
            c.arrange(base / c.name / "linux");
            c.arrange(base / c.name / "dos");
            linuxRuns.push_back(RunLinux(base / c.name / "linux"));
            dosDirs.push_back(base / c.name / "dos");
        }
        const auto dosbox = dosbox::FindDosBox();
        if (!dosbox) {
            missing = "no dosbox on the PATH (set VANTOREL_DOSBOX or install dosbox)";
            return;
        }
        dosbox::DosSession session = dosbox::RunUnderDosBox(*dosbox, VANTOREL_DOS_PROGRAM, dosDirs);
        problem = session.problem;
        for (const dosbox::DosOutcome& o : session.outcomes)
            dosRuns.push_back(Outcome{o.ran, o.exitStatus, o.output});
    }
    ~Runs() { fs::remove_all(base); }
};

const Runs& AllRuns() {
    static const Runs runs;
    return runs;
}

class DosVsLinux : public testing::TestWithParam<size_t> {};

TEST_P(DosVsLinux, SameOutputStatusAndFiles) {
    const Runs& runs = AllRuns();
    if (!runs.missing.empty()) {
        if (dosbox::UnderCi())
            FAIL() << runs.missing;
        GTEST_SKIP() << runs.missing;
    }
    const size_t index = GetParam();
    const Case& c = kCases[index];
    const Outcome& onLinux = runs.linuxRuns[index];
    const Outcome& onDos = runs.dosRuns[index];
    ASSERT_TRUE(onLinux.ran) << "the Linux build did not run";
    ASSERT_TRUE(onDos.ran) << "the DOS build did not run: " << runs.problem;
    EXPECT_EQ(onDos.exitStatus, onLinux.exitStatus);
    EXPECT_EQ(onDos.output, onLinux.output);

    auto linuxFiles = Picture(runs.base / c.name / "linux");
    auto dosFiles = Picture(runs.base / c.name / "dos");
    for (auto* files : {&linuxFiles, &dosFiles}) {
        auto cfg = files->find("VANTOREL.CFG");
        if (cfg != files->end() && cfg->second.size() == kNewSize && cfg->second[4] != 0)
            cfg->second = Unscrambled(cfg->second, files == &dosFiles ? "DOS" : "Linux");
    }
    for (const auto& [name, bytes] : linuxFiles) {
        auto found = dosFiles.find(name);
        if (found == dosFiles.end()) {
            ADD_FAILURE() << name << " is missing after the DOS run";
            continue;
        }
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
    for (const auto& [name, bytes] : dosFiles) {
        if (!linuxFiles.count(name))
            ADD_FAILURE() << name << " was left only by the DOS run";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DosVsLinux, testing::Range<size_t>(0, std::size(kCases)),
                         [](const testing::TestParamInfo<size_t>& param) {
                             return std::string(kCases[param.param].name);
                         });

}  // namespace
