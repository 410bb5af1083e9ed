// A real Vulkan setup for the framework's tests: the software driver with the validation layer
// (synchronisation checks included), a window on a private X server, a swapchain and a D16 depth
// image. Any warning or error from the layer fails the test.
#pragma once

#include <kel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KelVulkanTest : public ::testing::Test {
protected:
  void SetUp() override;
  // Tears the framework down (whatever state it is in), then everything the fixture made, and
  // fails the test if the validation layer said anything.
  void TearDown() override;

  // One composition per swapchain image, with the shared depth image when withDepth is set.
  KelSwapchainConfig swapchainConfig(bool withDepth) const;

  // kelInitFramework with the fixture's objects.
  void initFramework(bool withDepth = true);

  // Resizes the window, as a window manager would.
  void resizeWindow(uint32_t width, uint32_t height);

  // A new swapchain and depth image of `extent` in place of the old ones, handed to the
  // framework with kelRecreateSwapchain; the old ones are destroyed after it let go of them.
  void recreateSwapchain(VkExtent2D extent, bool withDepth = true);

  // Records commands into a one-time command buffer of the fixture's own and waits for them.
  void runCommands(const std::function<void(VkCommandBuffer)>& record);

  // The first byteCount bytes of a buffer that allows transfers from it, copied by the GPU.
  std::vector<uint8_t> readBuffer(VkBuffer buffer, VkDeviceSize byteCount);

  // The window's pixel as 0xRRGGBB, as the X server shows it.
  uint32_t windowPixel(int x, int y) const;

  // Every pixel of the window as 0xRRGGBB, row by row.
  std::vector<uint32_t> windowPixels() const;

  // Waits (up to a few seconds) until the window's pixel shows the wanted colour; returns the
  // last colour seen.
  uint32_t waitForWindowPixel(int x, int y, uint32_t wanted) const;

  // The layer's warnings and errors so far, handed over: the test takes responsibility for them.
  std::vector<std::string> takeValidationMessages();

  // The first memory type allowed by typeBits that has all the wanted property flags.
  uint32_t memoryTypeIndex(uint32_t typeBits, VkMemoryPropertyFlags wanted) const;

  // Memory for the requirements from the first type with the wanted property flags.
  VkDeviceMemory allocateMemory(const VkMemoryRequirements& requirements,
                                VkMemoryPropertyFlags wanted) const;

  // A buffer in host-visible, coherent memory that the fixture makes itself, the framework
  // knowing nothing of it.
  struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };

  // Makes a host buffer of byteCount bytes for the given uses.
  HostBuffer createHostBuffer(VkDeviceSize byteCount, VkBufferUsageFlags usage) const;

  // Destroys a host buffer and frees its memory.
  void destroyHostBuffer(const HostBuffer& hostBuffer) const;

  static constexpr uint32_t windowWidth = 320;
  static constexpr uint32_t windowHeight = 240;
  static constexpr VkFormat depthFormat = VK_FORMAT_D16_UNORM;
  static constexpr VkClearColorValue clearColor = {{0.8f, 1.0f, 1.0f, 1.0f}};
  // The clear colour as the UNORM window shows it, 0xRRGGBB.
  static constexpr uint32_t clearColorOnScreen = 0xCCFFFF;

  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkExtent2D swapchainExtent = {};
  VkFormat swapchainFormat = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR swapchainColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  std::vector<VkImage> swapchainImages;
  VkImage depthImage = VK_NULL_HANDLE;

private:
  // The swapchain and depth image at `extent`, retiring `oldSwapchain` (null at first).
  void makeSwapchain(VkExtent2D extent, VkSwapchainKHR oldSwapchain);

  struct Platform;  // the X window and the messenger; kept out of this header
  Platform* platform = nullptr;
  VkDeviceMemory depthMemory = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;
};

// Draws the built-in mesh with the built-in pipeline into the frame being recorded.
void drawBuiltInMesh();

// What an operation wrote to standard output and the text of the runtime error it threw, if any.
struct KelCapturedReport {
  std::string output;
  bool thrown = false;
  std::string message;
};

// Runs an operation with standard output captured, catching the error report's exception.
KelCapturedReport kelCaptureReport(const std::function<void()>& operation);

// True when text is exactly the error report's line for message, made in the given source file:
// "ERROR: <message> (in <file> at line #<number>)\n".
bool kelIsReportLine(const std::string& text, const std::string& message, const std::string& file);

// True when text is "<prefix><number>)\n" with a decimal line number; for lines that end with
// a source location.
bool kelEndsWithLocation(const std::string& text, const std::string& prefix);

// Makes a fresh directory, enters it, and returns to the previous working directory (removing
// the directory) when it ends.
class KelScopedWorkingDirectory {
public:
  KelScopedWorkingDirectory();
  ~KelScopedWorkingDirectory();
  KelScopedWorkingDirectory(const KelScopedWorkingDirectory&) = delete;
  KelScopedWorkingDirectory& operator=(const KelScopedWorkingDirectory&) = delete;

  // Writes a text file at a path relative to the directory, creating its folders.
  void writeFile(const std::string& relativePath, const std::string& text) const;

private:
  std::string previous;
  std::string directory;
};
