// Game objects: transforms, the hierarchy, effects and visibility.
#include "world/GameObject.h"

#include "render/RenderedObject.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// About 1.5e-7 short of a true half turn, so sines that should be 0 come out near 1.5e-7, far
// inside the 1e-5 tolerance used below.
constexpr float pi = 3.1415925f;

// The tolerance is absolute and applied per component. Floats near 20, the largest coordinate
// checked here, are about 2e-6 apart, so a few rounding steps still pass.
void expectNear(glm::vec3 actual, glm::vec3 expected, const char* what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " [" << i << "]";
}

// Bullet's scalar is float or double depending on how it is built; the casts suit both.
glm::vec3 toGlm(const btVector3& v) {
  return glm::vec3(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

// An effect that counts how it is used, standing in for a particle object.
class CountingEffect : public GameObject {
public:
  // The tag matters: a child of this type is expected in its owner's `vfx` list as well as in
  // `children`.
  CountingEffect() { type = ObjectType::Particles; }
  void step(float dt) override {
    ++steps;
    lastStep = dt;
  }
  void triggerVfx() override { ++triggers; }
  int steps = 0;
  int triggers = 0;
  float lastStep = 0.0f;
};

} // namespace

TEST(GameObject, DefaultObjectHasTheIdentityMatrixDespiteItsZeroQuaternion) {
  const GameObject object;
  EXPECT_EQ(object.name, "New GameObject");
  EXPECT_EQ(object.rotation.w, 0.0f);
  // Exact comparison works because a quaternion of zeros makes every product in the rotation
  // matrix 0, leaving ones on the diagonal.
  EXPECT_EQ(object.modelMatrix, glm::mat4(1.0f));
  expectNear(toGlm(object.forward), {0, 0, 1}, "forward");
  expectNear(toGlm(object.right), {1, 0, 0}, "right");
}

TEST(GameObject, HalfTurnAboutXFlipsForward) {
  const GameObject object("Bird", {}, glm::vec3(0, 5, 20), glm::vec3(pi, 0, 0), glm::vec3(1));
  // Turning (0, 0, 1) by pi about x gives (0, -sin pi, cos pi), which is (0, 0, -1).
  expectNear(toGlm(object.forward), {0, 0, -1}, "forward");
  expectNear(glm::vec3(object.modelMatrix[1]), {0, -1, 0}, "up column");
  expectNear(glm::vec3(object.modelMatrix[3]), {0, 5, 20}, "translation");
}

TEST(GameObject, ChildFollowsTheParentsMatrixButSumsLocalPositions) {
  GameObject parent("Parent", {}, glm::vec3(5, 0, 0), glm::vec3(0, pi / 2, 0), glm::vec3(1));
  GameObject below("Below", {}, glm::vec3(0, -4, 0), glm::vec3(0), glm::vec3(1));
  GameObject beside("Beside", {}, glm::vec3(1, 0, 0), glm::vec3(0), glm::vec3(1));
  parent.addChild(&below);
  parent.addChild(&beside);
  parent.updateTransform(glm::mat4(1.0f), glm::vec3(0), glm::vec3(1), glm::quat(0, 0, 0, 0));

  // This child lies on the parent's turning axis, so the matrix and the summed positions agree.
  expectNear(glm::vec3(below.modelMatrix[3]), {5, -4, 0}, "below's matrix");
  expectNear(below.getWorldPosition(), {5, -4, 0}, "below's world position");
  // The quarter turn about y takes the offset (1, 0, 0) to (0, 0, -1), giving (5, 0, -1). The
  // world position ignores that turn and just adds (5, 0, 0) and (1, 0, 0).
  expectNear(glm::vec3(beside.modelMatrix[3]), {5, 0, -1}, "beside's matrix");
  expectNear(beside.getWorldPosition(), {6, 0, 0}, "beside's world position");
  EXPECT_EQ(below.parent, &parent);
}

TEST(GameObject, RenderObjectsReceiveTheWorldMatrixAndVisibilityReachesChildren) {
  RenderedObject own = {}, childs = {};
  // The null entry checks that transform and visibility updates skip missing render objects.
  GameObject parent("Parent", {&own, nullptr}, glm::vec3(1, 2, 3), glm::vec3(0), glm::vec3(2));
  GameObject child("Child", {&childs}, glm::vec3(0, 1, 0), glm::vec3(0), glm::vec3(1));
  parent.addChild(&child);
  parent.updateTransform(glm::mat4(1.0f), glm::vec3(0), glm::vec3(1), glm::quat(0, 0, 0, 0));
  EXPECT_EQ(own.modelMatrix, parent.modelMatrix);
  EXPECT_EQ(childs.modelMatrix, child.modelMatrix);
  // The parent's scale applies to the child's offset: 2 * (0, 1, 0) + (1, 2, 3) = (1, 4, 3).
  expectNear(glm::vec3(childs.modelMatrix[3]), {1, 4, 3}, "child's translation under scale 2");

  parent.setVisible(false);
  EXPECT_FALSE(own.visible);
  EXPECT_FALSE(childs.visible);
  EXPECT_FALSE(parent.isVisible());
  // Visibility spreads downwards only, and a child can be shown again while its parent stays
  // hidden.
  child.setVisible(true);
  EXPECT_FALSE(parent.isVisible());
  EXPECT_TRUE(child.isVisible());
}

TEST(GameObject, ParticleChildIsAlsoAnEffectAndStaysOneWhenRemoved) {
  GameObject owner;
  CountingEffect effect;
  owner.addChild(&effect);
  ASSERT_EQ(owner.children.size(), 1u);
  ASSERT_EQ(owner.vfx.size(), 1u);
  // `updateChildren` takes no time argument; the step an effect receives comes from this field.
  owner.lastDeltaTime = 0.25f;
  owner.updateChildren();
  // Though listed in both `children` and `vfx`, the effect is stepped once per update, not twice.
  EXPECT_EQ(effect.steps, 1);
  EXPECT_EQ(effect.lastStep, 0.25f);

  owner.removeChild(&effect);
  EXPECT_TRUE(owner.children.empty());
  EXPECT_EQ(effect.parent, nullptr);
  // The `vfx` entry still points at the effect, so a removed effect must outlive any later update
  // or `playVfx` of its former owner.
  ASSERT_EQ(owner.vfx.size(), 1u);
  owner.updateChildren();
  EXPECT_EQ(effect.steps, 2); // still stepped as an effect
  owner.playVfx(0);
  EXPECT_EQ(effect.triggers, 1);
}

TEST(GameObject, PlayingAMissingEffectWarnsAndTriggersNothing) {
  GameObject sword("Sword", {});
  CaptureStdout();
  sword.playVfx(0);
  EXPECT_EQ(GetCapturedStdout(), "[WARNING] GameObject Sword does not have a VFX at index: 0!\n");
}

TEST(GameObject, BaseStepAndTriggerOnlyWriteTheirLines) {
  GameObject object;
  CaptureStdout();
  object.step(0.1f);
  object.triggerVfx();
  EXPECT_EQ(GetCapturedStdout(),
            "I am stepping wow!\nYou should not be able to see this message.\n");
}

TEST(GameObject, LocalToWorldTakesTheObjectAsARoot) {
  GameObject parent("Parent", {}, glm::vec3(10, 0, 0), glm::vec3(0), glm::vec3(1));
  GameObject child("Child", {}, glm::vec3(0, -4, 15), glm::vec3(0, 0, pi), glm::vec3(1));
  parent.addChild(&child);
  // The parent's 10 along x is left out, otherwise this would be (10, -4, 15).
  expectNear(child.localToWorld(glm::vec3(0)), {0, -4, 15}, "origin");
  // The child's own half turn about z takes (1, 0, 0) to (-1, 0, 0) before its position is added.
  expectNear(child.localToWorld(glm::vec3(1, 0, 0)), {-1, -4, 15}, "rolled x axis");
}

TEST(GameObject, DetachingUnlinksBothSides) {
  GameObject parent, child;
  parent.addChild(&child);
  child.detachFromParent();
  EXPECT_TRUE(parent.children.empty());
  EXPECT_EQ(child.parent, nullptr);
  child.detachFromParent(); // no parent: nothing happens
}
