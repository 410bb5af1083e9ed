// The camera's view and eye.
#include "main/Camera.h"

#include "main/Controls.h"
#include "world/GameObject.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>

CameraRig cameraRig;

namespace {

// Pi as the camera maths narrows it.
constexpr float floatPi = 3.1415925f;

} // namespace

CameraView updateCamera(ControlState& controls, const glm::mat4& projection) {
  const double d = controls.cameraDistance;
  controls.cameraOffset = glm::vec3(static_cast<float>(std::sin(controls.pitch) * d * std::cos(controls.yaw)),
                                    static_cast<float>(std::cos(controls.pitch) * d),
                                    static_cast<float>(std::sin(controls.pitch) * d * std::sin(controls.yaw)));

  // The pivot pitches about x; its world matrix follows in the player's update.
  const float pivotAngle = -(static_cast<float>(controls.pitch) - floatPi / 2);
  cameraRig.parent->rotation = glm::quat(std::cos(pivotAngle / 2), std::sin(pivotAngle / 2), 0, 0);

  const glm::mat4 identity(1.0f);
  const glm::mat4 freeRotation =
      glm::rotate(identity, static_cast<float>(controls.pitch - floatPi / 2), glm::vec3(1, 0, 0)) *
      glm::rotate(identity, static_cast<float>(-(controls.yaw - floatPi / 2)), glm::vec3(0, 1, 0));
  const glm::mat4 freeTranslation = glm::translate(identity, controls.cameraOffset);

  if (!controls.freeCamera) controls.freeCameraTarget = glm::vec3(0.0f);
  CameraView result = {};
  // The rig's "CAMERA" object is the eye: the view takes the world into its frame, so it is the
  // inverse of the object's world matrix.
  result.view = glm::translate(identity, controls.freeCameraTarget) *
                (controls.freeCamera ? freeRotation * freeTranslation
                                     : glm::inverse(cameraRig.camera->modelMatrix));
  result.viewProjection = projection * result.view;
  // Lighting takes the eye the view uses: the translation of the object's world matrix. Its
  // getWorldPosition sums the rig's local positions instead, about 16 units from that eye.
  const glm::vec3 eye = controls.freeCamera ? controls.cameraOffset + controls.freeCameraTarget
                                            : glm::vec3(cameraRig.camera->modelMatrix[3]);
  result.eyePosition = glm::vec4(eye, 1.0f);
  return result;
}
