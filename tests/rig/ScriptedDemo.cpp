// A demo written by a test.
#include "ScriptedDemo.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

// The fixed step of the end-to-end tests.
constexpr float stepSeconds = 1.0f / 60.0f;

} // namespace

ScriptedDemo::ScriptedDemo() : cursorX_(640.0), cursorY_(384.0) {
  // Version 1, the window's raw keys replayed through the game's default bindings: the tests'
  // scripts are keys, and a test that damages a written demo counts version 1's bytes.
  header_.formatVersion = 1;
  header_.gameVersion = "test";
  header_.timeStep = TimeStepRule::fixed;
  header_.fixedStepSeconds = stepSeconds;
  header_.seeds = {11, 22, 33};
}

void ScriptedDemo::frame(std::vector<InputEvent> events) {
  DemoFrame next = {};
  next.formatVersion = 1;
  next.deltaSeconds = stepSeconds;
  next.intent.cursor = {cursorX_, cursorY_};
  next.events = std::move(events);
  frames_.push_back(std::move(next));
}

void ScriptedDemo::idle(int frames) {
  for (int i = 0; i < frames; ++i) frame({});
}

void ScriptedDemo::keyDown(int key) { frame({keyEvent(key, 0, GLFW_PRESS, 0)}); }

void ScriptedDemo::keyUp(int key) { frame({keyEvent(key, 0, GLFW_RELEASE, 0)}); }

void ScriptedDemo::tap(int key) {
  keyDown(key);
  keyUp(key);
}

void ScriptedDemo::moveCursorBy(double dx, double dy) {
  cursorX_ += dx;
  cursorY_ += dy;
  frame({});
}

void ScriptedDemo::scroll(double steps) {
  frame({scrollEvent(0.0, steps)});
}

void ScriptedDemo::write(const std::filesystem::path& path) const {
  DemoWriter writer;
  std::string error;
  ASSERT_TRUE(writer.open(path.string(), header_, error)) << error;
  for (const DemoFrame& each : frames_) ASSERT_TRUE(writer.addVersion1Frame(each, error)) << error;
  ASSERT_TRUE(writer.finish(static_cast<std::uint32_t>(frames_.size()), error)) << error;
}
