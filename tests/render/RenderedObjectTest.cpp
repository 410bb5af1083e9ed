// Render objects: serial names, the uniform block and its normal matrix, the model matrix from
// position, scale and angles, and the release of meshes that objects share.
#include "RenderFixture.h"

#include "render/RenderedObject.h"
#include "render/Shapes.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

namespace {

class RenderedObjects : public RenderTest {};

TEST_F(RenderedObjects, NamesAreConsecutiveSerialNumbers) {
  const Mesh box = makeBox(context, {1, 1, 1});
  const int first = nextRenderedObjectSerial();
  std::vector<RenderedObject> objects;
  ReleaseObjectsOnExit release(device, objects);
  objects.push_back(createRenderedObject(box, glm::mat4(1.0f), {1, 1, 1, 1}, {1, 1, 1, 1}, context, false));
  objects.push_back(createOverlayObject(box, glm::mat4(1.0f), {1, 1, 1, 1}, {1, 1, 1, 1}, context, nullptr));
  objects.push_back(createRenderedObject(box, glm::mat4(1.0f), {1, 1, 1, 1}, {1, 1, 1, 1}, context, true));
  EXPECT_EQ(objects[0].name, std::to_string(first));
  EXPECT_EQ(objects[1].name, std::to_string(first + 1));
  EXPECT_EQ(objects[2].name, std::to_string(first + 2));
  EXPECT_EQ(nextRenderedObjectSerial(), first + 3);

  EXPECT_FALSE(objects[0].isOverlay);
  EXPECT_TRUE(objects[1].isOverlay);
  EXPECT_TRUE(objects[0].visible && objects[1].visible && objects[2].visible);
  // The skinned flag chooses the set's layout; the object becomes skinned when bones arrive.
  EXPECT_FALSE(objects[2].skinned);
  EXPECT_EQ(objects[0].normalMatrix, glm::mat4(1.0f));
  EXPECT_EQ(objects[0].texture, nullptr);
}

TEST_F(RenderedObjects, UniformScaleTwoGivesNormalMatrixOfScaleHalf) {
  const Mesh box = makeBox(context, {1, 1, 1});
  std::vector<RenderedObject> objects;
  ReleaseObjectsOnExit release(device, objects);
  objects.push_back(createRenderedObject(box, makeModelMatrix({4, 5, 6}, {2, 2, 2}, {0, 0, 0}),
                                         {0.1f, 0.9f, 0.3f, 10.0f}, {1, 0, 0, 1}, context, false));
  updateObjectUniforms(objects[0], glm::mat4(1.0f), {0, 0, 0, 1}, 0.5f);
  // The translation drops out of the normal matrix's upper 3 x 3 part, which is what lights use.
  const glm::mat3 normal(objects[0].normalMatrix);
  EXPECT_EQ(normal, glm::mat3(0.5f));
}

TEST_F(RenderedObjects, UniformBlockCarriesEveryFieldAtItsOffset) {
  RenderedObject object = {};
  object.material = {0.1f, 0.2f, 0.3f, 0.4f};
  object.modelMatrix = glm::translate(glm::mat4(1.0f), {1, 2, 3});
  object.specularColor = {0.5f, 0.6f, 0.7f, 1.0f};
  object.normalMatrix = glm::scale(glm::mat4(1.0f), {7, 8, 9});
  object.reachingLights = secondPointLightReaches | spotLightReaches;
  const glm::mat4 viewProjection = glm::scale(glm::mat4(1.0f), {2, 3, 4});
  const ObjectUniforms uniforms = objectUniformsOf(object, viewProjection, {9, 8, 7, 1}, 0.75f);

  const auto* bytes = reinterpret_cast<const unsigned char*>(&uniforms);
  const auto expectBytes = [&](std::size_t offset, const void* value, std::size_t size) {
    EXPECT_EQ(std::memcmp(bytes + offset, value, size), 0) << "at offset " << offset;
  };
  const glm::vec4 eye = {9, 8, 7, 1};
  const float brightness = 0.75f;
  const float zeros[2] = {0, 0};
  expectBytes(0, &object.material, 16);
  expectBytes(16, &eye, 16);
  expectBytes(32, &object.modelMatrix, 64);
  expectBytes(96, &viewProjection, 64);
  expectBytes(160, &object.specularColor, 16);
  expectBytes(176, &object.normalMatrix, 64);
  expectBytes(240, &brightness, 4);
  expectBytes(244, &object.reachingLights, 4);
  expectBytes(248, zeros, 8);
}

// Column vectors: translate, then rotate, then scale, applied right to left.
TEST(ModelMatrix, TranslatesRotatesAndScalesInThatOrder) {
  const glm::mat4 model = makeModelMatrix({10, 0, 0}, {2, 1, 1}, {0, 0, 1.5707964f});
  const glm::vec4 moved = model * glm::vec4(1, 0, 0, 1);
  // (1, 0, 0) scaled to (2, 0, 0), turned a quarter about z to (0, 2, 0), moved by 10 along x.
  EXPECT_NEAR(moved.x, 10.0f, 1e-5f);
  EXPECT_NEAR(moved.y, 2.0f, 1e-5f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-5f);
}

// Objects share meshes by value. Releasing both must destroy each buffer and memory once: a
// second destroy is reported by the validation layer, a missing one by the leak check.
TEST_F(RenderedObjects, SharedMeshIsReleasedOnceWithItsObjects) {
  const Mesh shared = makeSphere(context, 8, 4, 1.0f);
  std::vector<RenderedObject> objects;
  objects.push_back(createRenderedObject(shared, glm::mat4(1.0f), {1, 1, 1, 1}, {1, 1, 1, 1}, context, false));
  objects.push_back(createOverlayObject(shared, glm::mat4(1.0f), {1, 1, 1, 1}, {1, 1, 1, 1}, context, nullptr));
  EXPECT_EQ(objects[0].mesh.vertexBuffer, objects[1].mesh.vertexBuffer);
  for (RenderedObject& object : objects) destroyRenderedObject(device, object);
  EXPECT_EQ(objects[0].uniformBuffer, static_cast<VkBuffer>(VK_NULL_HANDLE));
}

// Releasing a mesh again is a no-op: a second vkDestroyBuffer of the same handle would be
// reported by the validation layer.
TEST_F(RenderedObjects, ReleasingAMeshAgainDoesNothing) {
  const Mesh box = makeBox(context, {1, 1, 1});
  destroyMeshOnce(device, box);
  destroyMeshOnce(device, box);
}

} // namespace
