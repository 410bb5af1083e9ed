// The picture as the game's entry sees it: start-up, the steps of a frame and the release, with
// the scene the world builds into (Scene.h), and the display toggles the keys flip. Vulkan and
// the framework stay behind it.
#pragma once

#include "render/AssetFailure.h"
#include "render/CameraView.h"

#include <glm/glm.hpp>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class Picture;
struct GLFWwindow;
struct RendererParts;
struct Settings;

class Renderer {
public:
  Renderer();
  // Releases everything start() and the scene made, in order, with the shutdown's lines.
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Every Vulkan object of the game up to the framework, the scene pipelines, the projection
  // from the settings and the descriptor pool, in that order. The scene pipelines' shaders are
  // loaded here; the driver makes the pipelines on a thread of its own while the level loads,
  // and the first beginFrame takes them. With `readableFrames` the frames can be written to
  // pictures.
  void start(GLFWwindow* window, const Settings& settings, bool readableFrames);
  // Before the level's first object: the textures, the overlay and particle pipelines.
  void prepareScene();
  // After the ground: the set-up's shapes and the overlay, whose objects follow it in the
  // all-objects list. A broken picture is reported and stops the start-up (AssetLoadError).
  void addOverlay();
  // The picture the world builds into and shows itself through: the scene the renderer draws.
  Picture& picture();
  const glm::mat4& projection() const;

  // The first step of a frame: whether the window can show a picture, not while it is iconified
  // nor while it is smaller than the framework draws into. Reads the window's size for the frame.
  bool canDraw();

  // A frame, in its order: the scene pipelines taken from their thread (the first frame), the
  // swapchain fitted to the window when its size changed, the wait
  // for the next image and the animation (beginFrame), the objects' uniforms from the camera
  // (placeObjects), the particles' upload of what the world's step changed and the draws
  // (draw), the pictures the command line asked for (capture), and the present.
  void beginFrame(double elapsedSeconds, bool lightCycleOn);
  void placeObjects(const CameraView& view);
  void draw();
  void capture(const std::vector<std::string>& paths);
  void present();

private:
  // The release, when the renderer goes: first, after the device is idle, the textures, the
  // descriptor pool and the depth image; then the particle systems' buffers, the render objects,
  // the lights, the pipelines, the framework and the Vulkan objects. Each writes its lines; a
  // start-up that stopped early is released as far as it went.
  void releaseSharedObjects();
  void release();

  std::unique_ptr<RendererParts> parts_;
};

// Whether a failure has been reported by the framework's error report already: its line is
// written and GLFW is shut down, so the game ends with 1 and writes nothing more.
bool reportedAlready(const std::exception& failure);

// The display toggles: the settings' wireframe at start, F1 flips it, F2 steps the cull mode.
void setWireframe(bool on);
void toggleWireframe();
void stepCullMode();
