// The keyboard, wheel and mouse through the input layer to the player's intent, applied with
// GLFW's key codes on a real window (on a private X server) to a real character in a real physics
// world.
#include "../world/WorldTestSupport.h"
#include "GlfwOnXvfb.h"
#include "input/Input.h"
#include "main/Controls.h"
#include "render/Pipelines.h"
#include "world/CharacterObject.h"
#include "world/Physics.h"
#include "world/Player.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// A window on a private X server, the level's ground and the player standing on it.
class ControlsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    glfw = std::make_unique<GlfwOnXvfb>();
    ASSERT_TRUE(glfw->initialised());
  }
  static void TearDownTestSuite() { glfw.reset(); }

  void SetUp() override {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    window = glfwCreateWindow(320, 240, "controls", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    wireframe = false;
    cullIndex = 0;

    physics = makeWorldWithGround();
    character = createCharacter(*physics, GameObject("Player", {}), 1.0, 0.5, 0.25, 0.15);
    physics->dynamics()->addCollisionObject(character->ghost, 1, -1);
    physics->dynamics()->addAction(character->controller);
    player = character.get();
    character->vfx.push_back(&effect);
    runFrames(60); // stand on the ground
  }
  void TearDown() override {
    destroyWorldQuietly(physics);
    character.reset();
    player = nullptr;
    glfwDestroyWindow(window);
  }

  // One frame of input: what the window's keys and wheel gave since the last, and the cursor.
  void applyFrame() {
    applyIntent(input.takeIntent(cursor), window, controls, playerSide);
  }
  void key(int code, int action) {
    input.key(code, action);
    applyFrame();
  }
  void look(double x, double y) {
    cursor = {x, y};
    applyFrame();
  }
  void scroll(double steps) {
    input.wheel(steps);
    applyFrame();
  }
  void press(int code) { key(code, GLFW_PRESS); }
  void release(int code) { key(code, GLFW_RELEASE); }

  void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      physics->step(frameSeconds);
      character->step(frameSeconds);
    }
  }

  // How far the player moves in half a second.
  float distanceWalked() {
    const glm::vec3 before = character->position;
    runFrames(30);
    return glm::distance(before, character->position);
  }

  static std::unique_ptr<GlfwOnXvfb> glfw;
  GLFWwindow* window = nullptr;
  InputLayer input;
  ControlState controls;
  WalkAxes axes;
  glm::dvec2 cursor = {0.0, 0.0};
  const PlayerSide playerSide = {[this](const ActionEvent& event) { playerAct(event, axes); },
                                 [](float radians) { playerTurn(radians); },
                                 [](glm::vec2 stick, bool drives) {
                                   if (drives) playerWalkBy(stick.x, stick.y);
                                 }};
  std::unique_ptr<PhysicsWorld> physics;
  std::unique_ptr<CharacterObject> character;
  CountingEffect effect;
};

std::unique_ptr<GlfwOnXvfb> ControlsTest::glfw;

} // namespace

TEST_F(ControlsTest, KeyEventsSetTogglesAndAxes) {
  struct Step {
    int key;
    int action;
    int forward;
    int sideways;
  };
  const Step steps[] = {
      {GLFW_KEY_W, GLFW_PRESS, -1, 0},   {GLFW_KEY_S, GLFW_PRESS, 1, 0},
      {GLFW_KEY_S, GLFW_RELEASE, 0, 0},  // W still held, yet the axis is 0
      {GLFW_KEY_A, GLFW_PRESS, 0, -1},   {GLFW_KEY_D, GLFW_PRESS, 0, 1},
      {GLFW_KEY_A, GLFW_RELEASE, 0, 0},  {GLFW_KEY_W, GLFW_REPEAT, 0, 0},
      {GLFW_KEY_S, GLFW_PRESS, 1, 0},    {GLFW_KEY_W, GLFW_RELEASE, 0, 0},
  };
  for (const auto& step : steps) {
    key(step.key, step.action);
    EXPECT_EQ(axes.forward, step.forward) << step.key << " " << step.action;
    EXPECT_EQ(axes.sideways, step.sideways) << step.key << " " << step.action;
  }

  const int cullSequence[] = {1, 2, 0, 1};
  for (int expected : cullSequence) {
    press(GLFW_KEY_F2);
    EXPECT_EQ(cullIndex, expected);
  }
  press(GLFW_KEY_F1);
  EXPECT_TRUE(wireframe);
  press(GLFW_KEY_F3);
  press(GLFW_KEY_F4);
  press(GLFW_KEY_M);
  EXPECT_TRUE(controls.freeCamera);
  EXPECT_TRUE(controls.invertHor);
  EXPECT_TRUE(controls.lightCycle);
  release(GLFW_KEY_F1); // releases and repeats of toggle keys change nothing
  key(GLFW_KEY_F3, GLFW_REPEAT);
  EXPECT_TRUE(wireframe);
  EXPECT_TRUE(controls.freeCamera);
}

TEST_F(ControlsTest, RepeatStillWalksWithTheCurrentAxes) {
  press(GLFW_KEY_W);
  EXPECT_GT(distanceWalked(), 0.5f);
  character->controller->setWalkDirection(btVector3(0, 0, 0));
  EXPECT_LT(distanceWalked(), 1e-3f);
  key(GLFW_KEY_W, GLFW_REPEAT);
  EXPECT_GT(distanceWalked(), 0.5f);
  release(GLFW_KEY_W);
  EXPECT_LT(distanceWalked(), 1e-3f);
}

// A pad's stick pushed half way walks half as far as one pushed all the way.
TEST_F(ControlsTest, StickWalksAsFarAsItIsPushed) {
  PlayerIntent intent;
  intent.cursor = cursor;
  intent.padDrives = true;
  intent.stickWalk = {0.0f, -1.0f};
  applyIntent(intent, window, controls, playerSide);
  const float full = distanceWalked();
  intent.stickWalk = {0.0f, -0.5f};
  applyIntent(intent, window, controls, playerSide);
  const float half = distanceWalked();
  EXPECT_GT(full, 0.5f);
  EXPECT_NEAR(half, full / 2, full * 0.05f);
}

// A pad's look turns the yaw and the player by its radians, with the mouse's inversions.
TEST_F(ControlsTest, StickLooksByItsRadiansWithTheMousesInversions) {
  PlayerIntent intent;
  intent.cursor = cursor;
  intent.stickLook = {0.1f, 0.0f};
  applyIntent(intent, window, controls, playerSide);
  EXPECT_NEAR(character->yaw, -0.1, 1e-6);
  EXPECT_NEAR(controls.yaw, 3.1415926 / 2 - 0.1, 1e-6);
  press(GLFW_KEY_F4);
  applyIntent(intent, window, controls, playerSide);
  EXPECT_NEAR(character->yaw, 0.0, 1e-6);
  intent.stickLook = {0.0f, 10.0f}; // far down: the pitch stops at its limit
  applyIntent(intent, window, controls, playerSide);
  EXPECT_EQ(static_cast<float>(controls.pitch), controls.minPitch);
}

// A key the player binds to an action does it, and the key the action had no longer does.
TEST_F(ControlsTest, ReboundKeyDoesTheActionAndTheOldKeyNoLonger) {
  input.useBindings(readBindings({{"jump", "J", 1}, {"light_cycle", "SPACE", 2}}, "rebound.ini"));
  press(GLFW_KEY_J); // standing: the jump plays the first effect
  EXPECT_EQ(effect.triggers, 1);
  EXPECT_FALSE(controls.lightCycle);
  press(GLFW_KEY_SPACE);
  EXPECT_EQ(effect.triggers, 1);
  EXPECT_TRUE(controls.lightCycle);
  press(GLFW_KEY_M); // the light cycle's old key is bound to nothing now
  EXPECT_TRUE(controls.lightCycle);
}

TEST_F(ControlsTest, ShiftMultipliesAndDividesTheWalkSpeedByFour) {
  press(GLFW_KEY_LEFT_SHIFT);
  EXPECT_DOUBLE_EQ(character->walkSpeed, 0.6);
  release(GLFW_KEY_LEFT_SHIFT);
  EXPECT_DOUBLE_EQ(character->walkSpeed, 0.15);
  release(GLFW_KEY_LEFT_SHIFT); // without a press
  EXPECT_DOUBLE_EQ(character->walkSpeed, 0.0375);
}

TEST_F(ControlsTest, F5FlipsVerticalInversionAndPlaysTheFirstEffect) {
  press(GLFW_KEY_F5);
  EXPECT_TRUE(controls.invertVert);
  EXPECT_EQ(effect.triggers, 1);
  press(GLFW_KEY_SPACE); // standing: the jump plays the effect as well
  EXPECT_EQ(effect.triggers, 2);
}

TEST_F(ControlsTest, LeftAltTwiceReturnsToTheCapturedCursor) {
  press(GLFW_KEY_LEFT_ALT);
  EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_NORMAL);
  press(GLFW_KEY_LEFT_ALT);
  EXPECT_EQ(glfwGetInputMode(window, GLFW_CURSOR), GLFW_CURSOR_DISABLED);
}

TEST_F(ControlsTest, EscapeAsksTheWindowToClose) {
  EXPECT_FALSE(glfwWindowShouldClose(window));
  press(GLFW_KEY_ESCAPE);
  EXPECT_TRUE(glfwWindowShouldClose(window));
}

TEST_F(ControlsTest, PitchStaysBetweenAQuarterAndAHalfTurn) {
  const double moves[] = {-5000, 10000, -300, 40};
  double y = 0;
  for (double dy : moves) {
    y += dy;
    look(0, y);
    const float pitch = static_cast<float>(controls.pitch);
    EXPECT_GE(pitch, controls.minPitch) << y;
    EXPECT_LE(pitch, controls.maxPitch) << y;
  }
  look(0, y - 100000);
  EXPECT_EQ(static_cast<float>(controls.pitch), controls.maxPitch);
  look(0, y + 100000);
  EXPECT_EQ(static_cast<float>(controls.pitch), controls.minPitch);
}

TEST_F(ControlsTest, HorizontalInversionTurnsThePlayerButNotTheYaw) {
  const double radiansPerPixel = controls.horizontalSensitivity * controls.horizontalLookScale;
  look(100, 0);
  EXPECT_NEAR(character->yaw, -100 * radiansPerPixel, 1e-6);
  const double yawAfterFirst = controls.yaw;
  EXPECT_NEAR(yawAfterFirst, 3.1415926 / 2 - 100 * radiansPerPixel, 1e-6);

  press(GLFW_KEY_F4);
  look(200, 0);
  EXPECT_NEAR(character->yaw, 0.0, 1e-6); // turned back the other way
  EXPECT_NEAR(controls.yaw, yawAfterFirst - 100 * radiansPerPixel, 1e-6);

  press(GLFW_KEY_F3); // the free camera turns the yaw only
  look(300, 0);
  EXPECT_NEAR(character->yaw, 0.0, 1e-6);
  EXPECT_NEAR(controls.yaw, yawAfterFirst - 200 * radiansPerPixel, 1e-6);
}

TEST_F(ControlsTest, ScrollZoomsByTenPercentAStepWithoutLimits) {
  scroll(1);
  EXPECT_DOUBLE_EQ(controls.cameraDistance, 4.5);
  scroll(-1);
  EXPECT_DOUBLE_EQ(controls.cameraDistance, 4.95);
  scroll(10);
  EXPECT_DOUBLE_EQ(controls.cameraDistance, 0.0);
  scroll(-3);
  EXPECT_DOUBLE_EQ(controls.cameraDistance, 0.0);
}
