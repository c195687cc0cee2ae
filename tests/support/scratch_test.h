// SPDX-FileCopyrightText: 2026 the 151TO300 authors
// SPDX-License-Identifier: MIT
// A test that runs in a fresh scratch directory of its own, as the current
// directory, with no failure pending before or after it; the directory is
// removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"

class ScratchTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/unit-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch_);
        TakeIoResult();
    }
    void TearDown() override {
        TakeIoResult();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(scratch_);
    }

    static std::string ReadAll(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Mode 0644, whatever the umask of the test.
    static void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::permissions(path, std::filesystem::perms(0644));
    }

    std::filesystem::path scratch_;
    std::filesystem::path previous_;
};

// Runs child in a forked process, which exits with what it returns; the
// process's wait status.
template <typename Child>
int EndOf(Child child) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}
