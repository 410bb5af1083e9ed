// What tests of the world's rules share: a physics world with the level's ground, an effect
// that counts how it is used, and a working directory for the scripts the tests write.
#pragma once

#include "world/GameObject.h"
#include "world/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// One frame at 60 frames a second.
inline constexpr float frameSeconds = 1.0f / 60.0f;

// An effect that counts its triggers, standing in for the jump particles.
class CountingEffect : public GameObject {
public:
  void triggerVfx() override { ++triggers; }
  void step(float) override {}
  int triggers = 0;
};

// A physics world with the level's ground: a static box of the given half width whose top is at
// y = -4.75.
inline btDiscreteDynamicsWorld* createWorldWithGround(double halfWidth = 25) {
  btDiscreteDynamicsWorld* world = createPhysicsWorld();
  auto* groundShape = new btBoxShape(btVector3(halfWidth, 0.25, halfWidth));
  collisionShapes.push_back(groundShape);
  btTransform start;
  start.setIdentity();
  start.setOrigin(btVector3(0, -5, 0));
  world->addRigidBody(createRigidBody(0.0, groundShape, start));
  return world;
}

// Tears the world down without its log lines.
inline void destroyWorldQuietly() {
  testing::internal::CaptureStdout();
  destroyPhysicsWorld();
  testing::internal::GetCapturedStdout();
}

// How often `part` stands in `text`, overlapping matches included.
inline int countOf(const std::string& text, const std::string& part) {
  int found = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// A fresh working directory with an assets/lua/ folder for the scripts a test writes, entered
// for the test's lifetime; the previous one comes back, and the directory goes, at its end.
class ScriptFolder {
public:
  // The directory is named after the prefix, the process and the running test.
  explicit ScriptFolder(const std::string& prefix)
      : previous(std::filesystem::current_path()),
        directory(std::filesystem::temp_directory_path() /
                  (prefix + "-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(directory / "assets" / "lua");
    std::filesystem::current_path(directory);
  }
  ~ScriptFolder() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(directory);
  }
  ScriptFolder(const ScriptFolder&) = delete;
  ScriptFolder& operator=(const ScriptFolder&) = delete;

  // Writes (or replaces) assets/lua/<file> with the text.
  void write(const std::string& file, const std::string& text) const {
    std::ofstream(directory / "assets" / "lua" / file, std::ios::trunc) << text;
  }

private:
  std::filesystem::path previous;
  std::filesystem::path directory;
};
