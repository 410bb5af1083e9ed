// The camera: the view and the eye, made each frame from the controls' state and the level's
// camera rig.
#pragma once

#include <glm/glm.hpp>

class GameObject;

// The camera rig the view follows while the free camera is off; set by the level, not owned.
struct CameraRig {
  GameObject* parent = nullptr; // "CAMERAPARENT": pitches the camera
  GameObject* camera = nullptr; // "CAMERA": the eye
};
extern CameraRig cameraRig;

// What the camera update yields each frame.
struct CameraView {
  glm::mat4 view = glm::mat4(1.0f);
  glm::mat4 viewProjection = glm::mat4(1.0f);
  glm::vec4 eyePosition = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f); // w = 1
};

// Offsets the camera by pitch, yaw and distance, pitches the rig, and builds the view.
CameraView updateCamera(const glm::mat4& projection);
