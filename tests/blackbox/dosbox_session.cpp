// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
#include "dosbox_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

extern char** environ;

namespace dosbox {
namespace fs = std::filesystem;

namespace {

// Drives D: to W: for the runs; C: is the runner's own.
constexpr char kFirstDrive = 'D';
constexpr size_t kDrivesPerStart = 20;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// DOS batch files and text want CR LF.
void WriteDosText(const fs::path& path, const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    std::ofstream(path, std::ios::binary) << out;
}

// RC.BAT X: writes the exit status of the program that ran last to
// C:\OUT\X.RC. IF ERRORLEVEL n holds for every status of at least n, so
// the chain tests from the top down.
std::string StatusBatch() {
    std::ostringstream out;
    out << "@ECHO OFF\n";
    for (int n = 255; n >= 1; --n) out << "IF ERRORLEVEL " << n << " GOTO E" << n << "\n";
    for (int n = 0; n <= 255; ++n)
        out << ":E" << n << "\nECHO " << n << " > C:\\OUT\\%1.RC\nGOTO END\n";
    out << ":END\n";
    return out.str();
}

std::string Quoted(const fs::path& path) {
    std::string quoted(1, '"');
    quoted.append(path.string());
    quoted.push_back('"');
    return quoted;
}

// One DOSBox start over at most kDrivesPerStart directories.
std::string RunOneStart(const fs::path& dosbox, const fs::path& program,
                        const std::vector<DosRun>& runs, std::chrono::seconds timeout,
                        const std::string& setup, std::vector<DosOutcome>& outcomes) {
    char pattern[] = "/tmp/dosbox-runner-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return "cannot make the runner's directory";
    const fs::path work = pattern;
    fs::create_directory(work / "C");
    fs::create_directory(work / "C" / "OUT");
    fs::copy_file(program, work / "C" / "151TO300.EXE");
    WriteDosText(work / "C" / "RC.BAT", StatusBatch());

    std::ostringstream run;
    run << "@ECHO OFF\n";
    std::ostringstream config;
    config << "[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\ncycles=max\n"
           << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n"
           << "mount c " << Quoted(work / "C") << "\n";
    for (size_t i = 0; i < runs.size(); ++i) {
        const char drive = static_cast<char>(kFirstDrive + i);
        config << "mount " << drive << " " << Quoted(fs::absolute(runs[i].directory)) << "\n";
        run << drive << ":\nC:\\151TO300.EXE";
        for (const std::string& argument : runs[i].arguments) run << " " << argument;
        if (runs[i].appendTo.empty()) {
            run << " > C:\\OUT\\" << drive << ".TXT\n";
        } else {
            run << " >> " << runs[i].appendTo << "\n";
        }
        run << "CALL C:\\RC.BAT " << drive << "\n";
    }
    config << setup;
    if (!setup.empty() && setup.back() != '\n')
        config << "\n";
    config << "c:\ncall C:\\RUN.BAT\nexit\n";
    WriteDosText(work / "C" / "RUN.BAT", run.str());
    std::ofstream(work / "dosbox.conf") << config.str();

    // DOSBox keeps its own settings under $HOME: give it the runner's
    // directory, so that nothing outside is touched.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string item = *entry;
        if (item.rfind("HOME=", 0) == 0 || item.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
            item.rfind("SDL_AUDIODRIVER=", 0) == 0)
            continue;
        environment.push_back(item);
    }
    environment.push_back("HOME=" + work.string());
    environment.push_back("SDL_VIDEODRIVER=dummy");
    environment.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);

    const std::string dosboxPath = dosbox.string();
    const std::string configPath = (work / "dosbox.conf").string();
    const std::string logPath = (work / "dosbox.log").string();
    std::vector<std::string> arguments = {dosboxPath, "-conf", configPath, "-noconsole"};
    std::vector<char*> argv;
    for (std::string& item : arguments) argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = -1;
    int spawned =
        posix_spawn(&child, dosboxPath.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return "cannot start " + dosboxPath;

    std::string problem;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            problem = "DOSBox did not finish within " + std::to_string(timeout.count()) + " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    for (size_t i = 0; i < runs.size(); ++i) {
        const std::string drive(1, static_cast<char>(kFirstDrive + i));
        DosOutcome outcome;
        const fs::path statusFile = work / "C" / "OUT" / (drive + ".RC");
        if (fs::exists(statusFile)) {
            outcome.ran = true;
            outcome.exitStatus = std::atoi(ReadAll(statusFile).c_str());
            if (runs[i].appendTo.empty())
                outcome.output = ReadAll(work / "C" / "OUT" / (drive + ".TXT"));
        }
        outcomes.push_back(outcome);
    }
    if (problem.empty()) {
        fs::remove_all(work);
    } else {
        problem += "; its files stay in " + work.string();
    }
    return problem;
}

}  // namespace

std::optional<fs::path> FindDosBox() {
    if (const char* chosen = std::getenv("VANTOREL_DOSBOX"); chosen != nullptr && *chosen != '\0')
        return fs::path(chosen);
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        fs::path candidate = fs::path(folder) / "dosbox";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

DosSession RunUnderDosBox(const fs::path& dosbox, const fs::path& program,
                          const std::vector<fs::path>& directories,
                          std::chrono::seconds timeoutPerStart, const std::string& setup) {
    std::vector<DosRun> runs;
    for (const fs::path& directory : directories) runs.push_back(DosRun{directory, {}, ""});
    return RunUnderDosBox(dosbox, program, runs, timeoutPerStart, setup);
}

DosSession RunUnderDosBox(const fs::path& dosbox, const fs::path& program,
                          const std::vector<DosRun>& runs, std::chrono::seconds timeoutPerStart,
                          const std::string& setup) {
    DosSession session;
    for (size_t first = 0; first < runs.size(); first += kDrivesPerStart) {
        size_t count = std::min(kDrivesPerStart, runs.size() - first);
        std::vector<DosRun> group(runs.begin() + static_cast<ptrdiff_t>(first),
                                  runs.begin() + static_cast<ptrdiff_t>(first + count));
        std::string problem =
            RunOneStart(dosbox, program, group, timeoutPerStart, setup, session.outcomes);
        if (!problem.empty())
            session.problem += (session.problem.empty() ? "" : "\n") + problem;
    }
    return session;
}

}  // namespace dosbox
