// A fixture for the tests of the trellis program: a fresh directory to run the program of this
// build in, and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/shell_command.h"
#include "tests/support/tool_files.h"

class TrellisRun : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = tool_files::trellisBinary();
        ASSERT_TRUE(std::filesystem::exists(binary_)) << "the trellis program is missing: " << binary_;
        dir_ = shell_command::makeTemporaryDirectory("trellis-test");
        ASSERT_FALSE(dir_.empty());
    }

    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // Exit status of `trellis ARGS` run in the directory; out_ and err_ hold what it printed.
    // Standard input is empty; redirections in ARGS take the place of these defaults.
    // `shellFirst` runs in the same shell before trellis, e.g. "ulimit -f 2 && ".
    int run(const std::string& args, const std::string& shellFirst = "") {
        using namespace shell_command;
        const std::string command = inDirectory(dir_) + shellFirst + quoted(binary_) + defaultInput(args) +
                                    " >.out 2>.err " + arguments(args);
        const int status = std::system(command.c_str());
        out_ = tool_files::readText(dir_ / ".out");
        err_ = tool_files::readText(dir_ / ".err");
        std::filesystem::remove(dir_ / ".out");
        std::filesystem::remove(dir_ / ".err");
        return shell_command::exitStatus(status);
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
