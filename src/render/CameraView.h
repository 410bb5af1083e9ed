// What the camera gives the picture each frame: the view, the view-projection and the eye.
#pragma once

#include <glm/glm.hpp>

struct CameraView {
  glm::mat4 view = glm::mat4(1.0f);
  glm::mat4 viewProjection = glm::mat4(1.0f);
  glm::vec4 eyePosition = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f); // w = 1
};
