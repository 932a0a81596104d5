// A scratch directory for the platform tests, removed at the end, and the
// Windows-form names of paths in it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/lumo_test.h"

class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_scratch_folder("lumo-platform");
    }
    void TearDown() override { remove_scratch_folder(dir); }
    // The Windows form of a path below the scratch directory.
    std::string win(const std::string& relative) const { return to_windows_path((dir / relative).string()); }

    fs::path dir;
};
