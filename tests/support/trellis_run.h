// A fixture for the tests of the trellis program: a fresh directory to run the program of this
// build in, and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/tool_files.h"

class TrellisRun : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = tool_files::trellisBinary();
        ASSERT_TRUE(std::filesystem::exists(binary_)) << "the trellis program is missing: " << binary_;
        char pattern[] = "/tmp/trellis-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }

    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Exit status of `trellis ARGS` run in the directory; out_ and err_ hold what it printed.
    // Standard input is empty; redirections in ARGS take the place of these defaults.
    int run(const std::string& args) {
        const std::string command = "cd '" + dir_.string() + "' && '" + binary_.string() +
                                    "' </dev/null >.out 2>.err " + args;
        const int status = std::system(command.c_str());
        out_ = tool_files::readText(dir_ / ".out");
        err_ = tool_files::readText(dir_ / ".err");
        std::filesystem::remove(dir_ / ".out");
        std::filesystem::remove(dir_ / ".err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The names in the directory, sorted: a failure must leave no stray file.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path binary_;
    std::filesystem::path dir_;
    std::string out_;
    std::string err_;
};
