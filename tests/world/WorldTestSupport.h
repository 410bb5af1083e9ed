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
#include <memory>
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

// A transform at `origin`, unrotated.
inline btTransform placedAt(const btVector3& origin) {
  btTransform transform;
  transform.setIdentity();
  transform.setOrigin(origin);
  return transform;
}

// A physics world with the level's ground: a static box of the given half width whose top is at
// y = -4.75.
inline std::unique_ptr<PhysicsWorld> makeWorldWithGround(double halfWidth = 25) {
  auto physics = std::make_unique<PhysicsWorld>();
  auto* groundShape = physics->makeShape<btBoxShape>(btVector3(halfWidth, 0.25, halfWidth));
  physics->dynamics()->addRigidBody(
      physics->makeRigidBody(0.0, groundShape, placedAt(btVector3(0, -5, 0))));
  return physics;
}

// Releases the world, if there is one, without its log lines.
inline void destroyWorldQuietly(std::unique_ptr<PhysicsWorld>& physics) {
  if (physics == nullptr) return;
  testing::internal::CaptureStdout();
  physics.reset();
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
