#pragma once
// The fixture of the game start's tests on every system: RunProgram moves the whole process into
// the game's folder, and every test gets its own back.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"
#include "updater/game_launch.h"

class GameFolder : public testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = std::filesystem::current_path();
    base_ = std::filesystem::canonical(dir_.path()) / "Korvhal client";
  }
  void TearDown() override { std::filesystem::current_path(savedFolder_); }
  // The refusal's text; a start that happened fails the test.
  std::string ExpectRefused(const std::filesystem::path& path) {
    try {
      RunProgram(Utf8Of(path));
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    ADD_FAILURE() << path << " was started";
    return std::string();
  }

  TempDir dir_;
  std::filesystem::path base_;
  std::filesystem::path savedFolder_;
};
