// The fixture of end-to-end tests: one private X server for the suite, a fresh game session per
// test, and no finding of the validation layer or of a sanitizer allowed in any of them.
#pragma once

#include "GameSession.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <memory>

class GameTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { server_ = std::make_unique<XvfbServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override { game_ = std::make_unique<GameSession>(*server_); }
  void TearDown() override {
    // Findings are read before the session ends, so its log is still at hand.
    for (const auto& finding : game_->validationFindings()) {
      ADD_FAILURE() << "validation layer: " << finding;
    }
    for (const auto& finding : game_->sanitizerFindings()) {
      ADD_FAILURE() << "sanitizer: " << finding;
    }
    game_.reset();
  }

  GameSession& game() { return *game_; }

  static std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<GameSession> game_;
};

inline std::unique_ptr<XvfbServer> GameTest::server_;
