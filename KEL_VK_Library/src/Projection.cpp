// The projection matrix that matches the framework's pipelines.
#include "kel.h"

#include <glm/mat4x4.hpp>

#include <cmath>

glm::mat4 kelCreatePerspectiveProjectionMatrix(float fovy, float aspect, float zNear, float zFar) {
  const float f = static_cast<float>(1.0 / std::tan(static_cast<double>(fovy / 2.0f)));

  // A right-handed projection with depth 0 at zNear and 1 at zFar, looking along +z ...
  glm::mat4 projection(0.0f);  // [column][row]
  projection[0][0] = f / aspect;
  projection[1][1] = f;
  projection[2][2] = zFar / (zFar - zNear);
  projection[2][3] = 1.0f;
  projection[3][2] = -zNear * zFar / (zFar - zNear);

  // ... turned to look along -z with y pointing down, as Vulkan's clip space has it.
  static const glm::mat4 flipYAndZ(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f),
                                   glm::vec4(0.0f, -1.0f, 0.0f, 0.0f),
                                   glm::vec4(0.0f, 0.0f, -1.0f, 0.0f),
                                   glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  return projection * flipYAndZ;
}
