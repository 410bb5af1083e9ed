// The unit the renderer draws: a mesh with its world transform, material, 256-byte uniform
// block and descriptor set, plus the skeleton of skinned meshes.
#pragma once

#include "render/LightReach.h"
#include "render/Mesh.h"
#include "render/SceneObject.h"
#include "render/Skeleton.h"
#include "render/Textures.h"
#include "render/UniformArray.h"
#include "vulkan/RenderContext.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The world's part of it (where it is, whether it shows, its material and animation) is the
// SceneObject it is; the rest is the renderer's.
struct RenderedObject : SceneObject {
  std::string name;  // serial number, for imported objects followed by a blank and the path
  Mesh mesh = {};    // handles possibly shared with other objects
  VkBuffer uniformBuffer = VK_NULL_HANDLE;       // this object's ObjectUniforms
  VkDescriptorSet descriptorSet = VK_NULL_HANDLE; // freed with the pool
  glm::vec4 specularColor = {0.0f, 0.0f, 0.0f, 1.0f};
  const Texture* texture = nullptr; // overlay objects only; not owned
  glm::mat4 normalMatrix = glm::mat4(1.0f); // transpose of the inverse of modelMatrix
  bool isOverlay = false;
  bool skinned = false;
  // The mesh's box in model space (known when the mesh has its vertices on the CPU), and the
  // lights that reach the object this frame (the bits of LightReach.h), worked out as the
  // objects are placed.
  bool hasBounds = false;
  glm::vec3 boundsMin = {0.0f, 0.0f, 0.0f};
  glm::vec3 boundsMax = {0.0f, 0.0f, 0.0f};
  std::uint32_t reachingLights = everyLightReaches;
  std::vector<glm::mat4> boneMatrices = std::vector<glm::mat4>(maxBones, glm::mat4(1.0f));
  std::vector<std::unique_ptr<BoneInfo>> bones = std::vector<std::unique_ptr<BoneInfo>>(maxBones);
  std::map<std::string, int> boneIndexByName;
  // The model's animations and node tree, shared by every object of the model; null for objects
  // not made from a model.
  std::shared_ptr<const std::vector<Animation>> animations;
  std::shared_ptr<const SkeletonNode> nodeTree;
  UniformArray<glm::mat4> boneUpload = {}; // skinned objects only: the buffer behind binding 4
};

// The uniform block every scene and overlay shader reads at binding 0, written whole each frame.
struct ObjectUniforms {
  glm::vec4 material = {0.0f, 0.0f, 0.0f, 0.0f};
  glm::vec4 cameraPosition = {0.0f, 0.0f, 0.0f, 1.0f};
  glm::mat4 modelMatrix = glm::mat4(1.0f);
  glm::mat4 viewProjection = glm::mat4(1.0f);
  glm::vec4 specularColor = {0.0f, 0.0f, 0.0f, 1.0f};
  glm::mat4 normalMatrix = glm::mat4(1.0f);
  float brightness = 0.5f;
  std::uint32_t reachingLights = everyLightReaches; // the lit shaders shade only these
  float padding[2] = {0.0f, 0.0f};
};
static_assert(sizeof(ObjectUniforms) == 256);
static_assert(offsetof(ObjectUniforms, material) == 0);
static_assert(offsetof(ObjectUniforms, cameraPosition) == 16);
static_assert(offsetof(ObjectUniforms, modelMatrix) == 32);
static_assert(offsetof(ObjectUniforms, viewProjection) == 96);
static_assert(offsetof(ObjectUniforms, specularColor) == 160);
static_assert(offsetof(ObjectUniforms, normalMatrix) == 176);
static_assert(offsetof(ObjectUniforms, brightness) == 240);
static_assert(offsetof(ObjectUniforms, reachingLights) == 244);

// A scene object: its own uniform buffer and a descriptor set of the object (or skinned) layout
// with the buffer at binding 0. Lights and bones are bound later, by the scene set-up.
RenderedObject createRenderedObject(const Mesh& mesh, const glm::mat4& modelMatrix,
                                    glm::vec4 material, glm::vec4 specularColor,
                                    const RenderContext& context, bool skinned);

// An overlay object: as above with the overlay layout, the texture kept for its binding 1.
RenderedObject createOverlayObject(const Mesh& mesh, const glm::mat4& placement, glm::vec4 colour,
                                   glm::vec4 secondColour, const RenderContext& context,
                                   const Texture* texture);


// Recomputes the normal matrix and writes the object's whole uniform block.
void updateObjectUniforms(RenderedObject& object, const glm::mat4& viewProjection,
                          glm::vec4 cameraPosition, float brightness);

// The uniform block updateObjectUniforms writes, without writing it.
ObjectUniforms objectUniformsOf(const RenderedObject& object, const glm::mat4& viewProjection,
                                glm::vec4 cameraPosition, float brightness);

// Releases the mesh (each shared handle once), the uniform buffer and, for skinned objects,
// the bone buffer. The descriptor set goes with the pool.
void destroyRenderedObject(VkDevice device, RenderedObject& object);

// The serial number the next created object gets.
int nextRenderedObjectSerial();
