// What the world may change of an object the renderer draws: where it is, whether it shows, its
// material and which animation it plays. Plain data without Vulkan: the render object
// (RenderedObject.h) is one, with the GPU's part beside it.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

struct SceneObject {
  glm::mat4 modelMatrix = glm::mat4(1.0f); // world transform; overlay objects: the placement
  glm::vec4 material = {0.0f, 0.0f, 0.0f, 0.0f}; // Phong factors; overlay objects: the tint
  bool visible = true;
  // The root node's transform for this object: the file's, which the level may adjust per model
  // (the pose walk takes it in place of the shared root's own).
  glm::mat4 rootTransformation = glm::mat4(1.0f);
  int animationIndex = 0;
};

// translate(position) x rotation(quaternion of the Euler angles, radians) x scale(scale).
glm::mat4 makeModelMatrix(glm::vec3 position, glm::vec3 scale, glm::vec3 eulerAngles);
