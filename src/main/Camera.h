// The camera: the view and the eye, made each frame from the controls' state and the level's
// camera rig.
#pragma once

#include "render/CameraView.h"

#include <glm/glm.hpp>

class GameObject;
struct ControlState;

// The camera rig the view follows while the free camera is off; set by the level, not owned.
struct CameraRig {
  GameObject* parent = nullptr; // "CAMERAPARENT": pitches the camera
  GameObject* camera = nullptr; // "CAMERA": the eye
};
extern CameraRig cameraRig;

// Offsets the camera by pitch, yaw and distance, pitches the rig, and builds the view.
CameraView updateCamera(ControlState& controls, const glm::mat4& projection);
