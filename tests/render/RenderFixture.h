// The renderer's tests on the software driver under the validation layer: the framework test
// fixture with the framework running, plus the game's descriptor pool and layouts gathered in a
// RenderContext, and the repository as working directory so that shaders and models are found.
#pragma once

#include "ScratchDirectory.h"
#include "VulkanFixture.h"

#include "render/Lights.h"
#include "render/Mesh.h"
#include "render/RenderedObject.h"
#include "render/Textures.h"
#include "vulkan/RenderContext.h"

#include <glm/glm.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class RenderTest : public KelVulkanTest {
protected:
  void SetUp() override;
  // Releases the pool and layouts, then hands over to the framework fixture, which fails the test
  // on any finding of the validation layer, leaks included.
  void TearDown() override;

  // Records one frame through the framework's four frame operations, with `draw` inside the
  // render pass.
  void renderFrame(const std::function<void()>& draw);

  // Waits (up to a few seconds) until the window's pixel is within `tolerance` of `wanted` on
  // every channel; returns the last pixel seen (0xRRGGBB).
  std::uint32_t waitForPixelNear(int x, int y, std::uint32_t wanted, int tolerance) const;

  // Draws `draw` for a few frames, waits until the window holds the last of them and returns the
  // window's pixels (0xRRGGBB, row by row). A frame of sky alone is shown first, so a picture
  // that the X server has not received yet is never taken for the new one.
  std::vector<std::uint32_t> pictureOf(const std::function<void()>& draw);

  // Polls the window (up to a few seconds) until `done` accepts its pixels.
  bool settlesOn(const std::function<bool(const std::vector<std::uint32_t>&)>& done) const;

  static constexpr std::uint32_t sky = clearColorOnScreen; // what the scene draws over

  // The view-projection of a camera at `eye` looking at `target` (up is +y), with a 60 degree
  // vertical field of view over the test window, near 0.1 and far 100.
  glm::mat4 viewProjectionLookingAt(glm::vec3 eye, glm::vec3 target) const;

  // A fresh file path under the test's own scratch directory.
  std::filesystem::path scratchPath(const std::string& name) const;

  RenderContext context = {};

  // Descriptor sets the test pool holds of each kind.
  static constexpr std::uint32_t setsPerKind = 64;

private:
  std::filesystem::path previousDirectory;
  const ScratchDirectory scratch{"kel-render-test"};
};

// The renderer's fixture with the picture loader ready, as the overlay needs it.
class PictureRenderTest : public RenderTest {
protected:
  // The renderer's fixture, then the picture loader's pool, fence and sampler.
  void SetUp() override;
  // Releases every picture loaded, then hands over to the renderer's fixture.
  void TearDown() override;

  // Draws the picture on `quad` through the overlay pipeline, placed by `placement` (see
  // placementMatrix), for a few frames, and waits until the GPU is done with them.
  void drawPicture(const Texture& texture, const std::vector<Vertex>& quad,
                   const glm::mat4& placement);
};

// Releases the scene's light lists in the order shutdown does; returns what that wrote.
std::string releaseLights(SceneLights& lights);

// Releases render objects when the test leaves the scope, also after a failed assertion, so
// that the leak check at teardown reports only what the code under test leaked.
class ReleaseObjectsOnExit {
public:
  ReleaseObjectsOnExit(VkDevice device, std::vector<RenderedObject>& objects)
      : device(device), objects(objects) {}
  ~ReleaseObjectsOnExit() { releaseNow(); }
  // Releases the objects held so far; the list may be filled again afterwards.
  void releaseNow() {
    for (RenderedObject& object : objects) destroyRenderedObject(device, object);
    objects.clear();
  }
  ReleaseObjectsOnExit(const ReleaseObjectsOnExit&) = delete;
  ReleaseObjectsOnExit& operator=(const ReleaseObjectsOnExit&) = delete;

private:
  VkDevice device;
  std::vector<RenderedObject>& objects;
};

// The RGB of a window pixel packed as 0xRRGGBB.
struct Rgb {
  int r = 0, g = 0, b = 0;
};
Rgb unpackRgb(std::uint32_t pixel);
