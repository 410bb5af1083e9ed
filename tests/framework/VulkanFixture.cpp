// The framework tests' Vulkan setup on the software driver, under the validation layer.
#include "VulkanFixture.h"

#include "XvfbServer.h"

#include <FrameworkState.h>

#include <GLFW/glfw3.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The first swapchain-capable X server of the process, shared by its tests.
const XvfbServer& xServer() {
  // The server is told to write its display number to descriptor 3. When the pipe that carries it
  // is itself given descriptor 3, the rig's child closes the write end it has just moved there
  // and the number never arrives; holding descriptor 3 for the whole process avoids that.
  static const int heldDescriptor = open("/dev/null", O_RDONLY);
  (void)heldDescriptor;
  // Made after the descriptor is held, since function statics are initialised in the order they
  // are reached. The first test to ask starts the server, later tests reuse it, and it goes away
  // when the process exits.
  static const std::unique_ptr<XvfbServer> server = std::make_unique<XvfbServer>();
  return *server;
}

// Stops the test at once with the failing call's name.
void check(VkResult result, const char* call) {
  // Anything but VK_SUCCESS throws, including codes that are not errors such as VK_INCOMPLETE, so
  // a call that may return one of those has to test its result itself.
  if (result != VK_SUCCESS) {
    throw std::runtime_error(std::string(call) + " failed with " + kelVkResultToString(result));
  }
}

// Keeps the layer's warnings and errors. Its status message at instance creation is an INFO
// message and never arrives here.
VKAPI_ATTR VkBool32 VKAPI_CALL recordFinding(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data,
                                             void* userData) {
  // The pointer is the one SetUp stores in pUserData. The vector has to outlive the messenger and
  // the instance, because both can still report while they are being destroyed.
  auto* findings = static_cast<std::vector<std::string>*>(userData);
  // Both strings may be null and then count as empty: a message without an id is kept as "[]
  // text".
  findings->push_back(std::string("[") + (data->pMessageIdName ? data->pMessageIdName : "") +
                      "] " + (data->pMessage ? data->pMessage : ""));
  // VK_FALSE lets the Vulkan call that caused the message go ahead; VK_TRUE would make it fail.
  return VK_FALSE;
}

}  // namespace

// The X11 side of the fixture together with the collected layer messages. The null defaults
// matter: TearDown reads display and messenger to learn how far SetUp got.
struct KelVulkanTest::Platform {
  Display* display = nullptr;
  Window window = 0;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  // Filled by recordFinding and emptied by takeValidationMessages; whatever is left at the end of
  // TearDown fails the test.
  std::vector<std::string> findings;
};

// Builds everything in order of dependence: display and window, instance, messenger, surface,
// device, swapchain, command pool. A failed ASSERT returns from here and a failed check throws;
// GoogleTest then skips the test body but still runs TearDown, which looks at the handles to see
// what there is to destroy.
void KelVulkanTest::SetUp() {
  // Comes first because TearDown reads platform without testing it for null.
  platform = new Platform();

  // Always the software driver, whatever else is installed.
  setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
  // Has to be set before glfwInit, which on X11 connects to the display this variable names.
  setenv("DISPLAY", xServer().display().c_str(), 1);
  // The framework measures its waits with GLFW's clock.
  ASSERT_EQ(glfwInit(), GLFW_TRUE);

  // The window is made with Xlib, not GLFW: the framework's error report terminates GLFW, and the
  // swapchain must outlive that to be torn down cleanly.
  platform->display = XOpenDisplay(xServer().display().c_str());
  ASSERT_NE(platform->display, nullptr);
  // The last three zeros are border width, border colour and background, so a window that has not
  // been presented to reads back as 0.
  platform->window = XCreateSimpleWindow(platform->display, DefaultRootWindow(platform->display),
                                         0, 0, windowWidth, windowHeight, 0, 0, 0);
  XMapWindow(platform->display, platform->window);
  // Sends the queued requests and waits until the server has handled them, so the window exists
  // before a surface is made for it. False keeps pending events in the queue.
  XSync(platform->display, False);

  // Used twice: chained into the instance's creation below, and again for the messenger that
  // covers the time between creation and destruction.
  VkDebugUtilsMessengerCreateInfoEXT findingsInfo = {};
  findingsInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  findingsInfo.messageSeverity =
      VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  findingsInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                             VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                             VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  findingsInfo.pfnUserCallback = recordFinding;
  findingsInfo.pUserData = &platform->findings;

  // Synchronization validation is off by default in the layer; with it, missing barriers between
  // commands are reported as findings too.
  const VkValidationFeatureEnableEXT enabledChecks[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT validationFeatures = {};
  validationFeatures.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  validationFeatures.pNext = &findingsInfo;  // also sees instance creation and destruction
  validationFeatures.enabledValidationFeatureCount = 1;
  validationFeatures.pEnabledValidationFeatures = enabledChecks;

  // Copied into a vector so that the surface extensions can be added. VK_EXT_debug_utils is not
  // among those added here, so the messenger below depends on the framework's own list naming it.
  uint32_t frameworkExtensionCount = 0;
  const char* const* frameworkExtensions = kelGetRequiredInstanceExtensions(&frameworkExtensionCount);
  std::vector<const char*> extensions(frameworkExtensions,
                                      frameworkExtensions + frameworkExtensionCount);
  extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
  extensions.push_back(VK_KHR_XLIB_SURFACE_EXTENSION_NAME);
  const char* layers[] = {"VK_LAYER_KHRONOS_validation"};

  VkApplicationInfo application = {};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "kel framework tests";
  application.apiVersion = VK_API_VERSION_1_2;
  VkInstanceCreateInfo instanceInfo = {};
  instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // The chain runs from here through validationFeatures to findingsInfo, so all three structures
  // have to stay alive until vkCreateInstance returns.
  instanceInfo.pNext = &validationFeatures;
  instanceInfo.pApplicationInfo = &application;
  instanceInfo.enabledLayerCount = 1;
  instanceInfo.ppEnabledLayerNames = layers;
  instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  instanceInfo.ppEnabledExtensionNames = extensions.data();
  check(vkCreateInstance(&instanceInfo, nullptr, &instance), "vkCreateInstance");
  // The loader unloads the driver and the layer with the last instance, orphaning their own
  // allocations; keeping both loaded lets leak checkers name them apart from leaks of ours.
  dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  // RTLD_NOLOAD loads nothing new: it only finds a library that is already in the process, and
  // RTLD_NODELETE then pins it. Both calls therefore come after vkCreateInstance, and a library
  // that is not found is simply left alone.
  dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);

  // An extension function, so its address is asked of the instance instead of being linked; the
  // lookup gives null unless the extension was enabled above.
  auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
  check(createMessenger(instance, &findingsInfo, nullptr, &platform->messenger),
        "vkCreateDebugUtilsMessengerEXT");

  VkXlibSurfaceCreateInfoKHR surfaceInfo = {};
  surfaceInfo.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  // The surface keeps using this connection and window, so TearDown closes the display only after
  // the surface and the instance are gone.
  surfaceInfo.dpy = platform->display;
  surfaceInfo.window = platform->window;
  check(vkCreateXlibSurfaceKHR(instance, &surfaceInfo, nullptr, &surface), "vkCreateXlibSurfaceKHR");

  // On input the count is the room available, here one handle. With more devices installed the
  // call fills that one and returns VK_INCOMPLETE, which is acceptable here but would make check
  // throw. With no device the count comes back as 0 and the second assertion stops the test.
  uint32_t deviceCount = 1;
  const VkResult enumerated = vkEnumeratePhysicalDevices(instance, &deviceCount, &physicalDevice);
  ASSERT_TRUE(enumerated == VK_SUCCESS || enumerated == VK_INCOMPLETE);
  ASSERT_EQ(deviceCount, 1u);
  VkPhysicalDeviceProperties deviceProperties = {};
  vkGetPhysicalDeviceProperties(physicalDevice, &deviceProperties);
  // Confirms that the VK_DRIVER_FILES setting took effect, so that a test never runs on a hardware
  // driver unnoticed.
  ASSERT_NE(std::string(deviceProperties.deviceName).find("llvmpipe"), std::string::npos)
      << deviceProperties.deviceName;
  // The framework records on queue family 0, which must present too.
  VkBool32 presents = VK_FALSE;
  check(vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, 0, surface, &presents),
        "vkGetPhysicalDeviceSurfaceSupportKHR");
  ASSERT_EQ(presents, VK_TRUE);

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo = {};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = 0;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkPhysicalDeviceFeatures features = {};
  features.fillModeNonSolid = VK_TRUE;  // wireframe pipelines
  const char* deviceExtensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  VkDeviceCreateInfo deviceInfo = {};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = 1;
  deviceInfo.ppEnabledExtensionNames = deviceExtensions;
  deviceInfo.pEnabledFeatures = &features;
  check(vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device), "vkCreateDevice");
  vkGetDeviceQueue(device, 0, 0, &queue);

  VkSurfaceCapabilitiesKHR capabilities = {};
  check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities),
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  // An X11 surface reports the window's real size here, and a swapchain has to be made in exactly
  // that size. Checking it first separates a window of the wrong size from a failure in
  // makeSwapchain.
  ASSERT_EQ(capabilities.currentExtent.width, windowWidth);
  ASSERT_EQ(capabilities.currentExtent.height, windowHeight);
  uint32_t formatCount = 0;
  // The first call only gives the number of formats, the second fills the array made to that size.
  check(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, nullptr),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
  std::vector<VkSurfaceFormatKHR> formats(formatCount);
  check(vkGetPhysicalDeviceSurfaceFormatsKHR(physicalDevice, surface, &formatCount, formats.data()),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
  ASSERT_FALSE(formats.empty());
  // UNORM, so that colours come out on the screen as they were written.
  VkSurfaceFormatKHR chosen = formats.front();
  // Without a match the first format on offer stays chosen; with several matches the last one
  // wins.
  for (const VkSurfaceFormatKHR& format : formats) {
    if (format.format == VK_FORMAT_B8G8R8A8_UNORM) chosen = format;
  }
  // Kept in members because makeSwapchain uses them again for every later swapchain. The framework
  // refuses a replacement with other formats, so they must not change between two swapchains of
  // one test.
  swapchainFormat = chosen.format;
  swapchainColorSpace = chosen.colorSpace;

  makeSwapchain({windowWidth, windowHeight}, VK_NULL_HANDLE);

  // No reset flag is needed: runCommands allocates a new command buffer each time and frees it
  // afterwards.
  VkCommandPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.queueFamilyIndex = 0;
  check(vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool), "vkCreateCommandPool");
}

// Makes a swapchain and a depth image of the same size and overwrites the members that hold them.
// Nothing old is released here, so a caller replacing a swapchain has to save the previous handles
// first, as recreateSwapchain does. The extent has to match the window's size at the time of the
// call.
void KelVulkanTest::makeSwapchain(VkExtent2D extent, VkSwapchainKHR oldSwapchain) {
  VkSurfaceCapabilitiesKHR capabilities = {};
  check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities),
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  swapchainExtent = extent;
  VkSwapchainCreateInfoKHR swapchainInfo = {};
  swapchainInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  swapchainInfo.surface = surface;
  // At least two images, or more if the surface asks for them: a minimum of 1 gives 2, a minimum
  // of 3 stays 3. The driver may still create more, which is why the real count is read back
  // below.
  swapchainInfo.minImageCount = std::max(capabilities.minImageCount, 2u);
  swapchainInfo.imageFormat = swapchainFormat;
  swapchainInfo.imageColorSpace = swapchainColorSpace;
  swapchainInfo.imageExtent = extent;
  swapchainInfo.imageArrayLayers = 1;
  // The images can only be rendered to, not copied from, so tests read the picture from the X
  // window instead.
  swapchainInfo.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  swapchainInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  swapchainInfo.preTransform = capabilities.currentTransform;
  swapchainInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  // FIFO is the one present mode that every implementation has to support, so there is no need to
  // query the modes.
  swapchainInfo.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  swapchainInfo.clipped = VK_TRUE;
  // A window can have only one active swapchain. Naming the old one here retires it in favour of
  // the new one, but it still has to be destroyed separately.
  swapchainInfo.oldSwapchain = oldSwapchain;
  check(vkCreateSwapchainKHR(device, &swapchainInfo, nullptr, &swapchain), "vkCreateSwapchainKHR");
  uint32_t imageCount = 0;
  // These images belong to the swapchain and disappear with it; they are never destroyed one by
  // one.
  check(vkGetSwapchainImagesKHR(device, swapchain, &imageCount, nullptr), "vkGetSwapchainImagesKHR");
  swapchainImages.resize(imageCount);
  check(vkGetSwapchainImagesKHR(device, swapchain, &imageCount, swapchainImages.data()),
        "vkGetSwapchainImagesKHR");

  // The depth image has memory of the fixture's own, so that tests that never get the framework
  // running can still release it.
  VkImageCreateInfo depthInfo = {};
  depthInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  depthInfo.imageType = VK_IMAGE_TYPE_2D;
  depthInfo.format = depthFormat;
  depthInfo.extent = {extent.width, extent.height, 1};
  depthInfo.mipLevels = 1;
  depthInfo.arrayLayers = 1;
  depthInfo.samples = VK_SAMPLE_COUNT_1_BIT;
  depthInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
  depthInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  depthInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  check(vkCreateImage(device, &depthInfo, nullptr, &depthImage), "vkCreateImage");
  VkMemoryRequirements depthRequirements = {};
  vkGetImageMemoryRequirements(device, depthImage, &depthRequirements);
  // The image has this allocation to itself, so it is bound at offset 0 and the memory is freed
  // along with it.
  depthMemory = allocateMemory(depthRequirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  check(vkBindImageMemory(device, depthImage, depthMemory, 0), "vkBindImageMemory");
}

// Changes the window alone and leaves the swapchain at its old size until recreateSwapchain is
// called. The XSync makes sure that the server knows the new size before the surface is next
// queried.
void KelVulkanTest::resizeWindow(uint32_t width, uint32_t height) {
  XResizeWindow(platform->display, platform->window, width, height);
  XSync(platform->display, False);
}

// Replaces the swapchain and depth image while the framework is running. The order matters: save
// the old handles, make the new objects, hand them to the framework, and only then destroy the old
// ones, which the framework's framebuffers refer to until it has switched. The window should
// already have the given size, and withDepth should match the value given to initFramework.
void KelVulkanTest::recreateSwapchain(VkExtent2D extent, bool withDepth) {
  const VkSwapchainKHR oldSwapchain = swapchain;
  const VkImage oldDepthImage = depthImage;
  const VkDeviceMemory oldDepthMemory = depthMemory;
  makeSwapchain(extent, oldSwapchain);
  kelRecreateSwapchain(swapchainConfig(withDepth));
  vkDestroySwapchainKHR(device, oldSwapchain, nullptr);
  vkDestroyImage(device, oldDepthImage, nullptr);
  vkFreeMemory(device, oldDepthMemory, nullptr);
}

// Destroys in the reverse order of SetUp. Device, instance and display are tested separately
// because SetUp may have stopped between any two of them.
void KelVulkanTest::TearDown() {
  if (device != VK_NULL_HANDLE) {
    // Objects still in use by submitted work must not be destroyed, so the device finishes first.
    vkDeviceWaitIdle(device);
    // Runs whether or not the test started the framework, and before the swapchain and depth image
    // it was given are destroyed.
    kelDestroyFramework();
    vkDestroyCommandPool(device, commandPool, nullptr);
    vkDestroyImage(device, depthImage, nullptr);
    vkFreeMemory(device, depthMemory, nullptr);
    vkDestroySwapchainKHR(device, swapchain, nullptr);
    vkDestroyDevice(device, nullptr);
  }
  if (instance != VK_NULL_HANDLE) {
    vkDestroySurfaceKHR(instance, surface, nullptr);
    // Stays null if SetUp stopped before the messenger was made, and then there is nothing to look
    // up or destroy.
    if (platform->messenger != VK_NULL_HANDLE) {
      auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
      destroyMessenger(instance, platform->messenger, nullptr);
    }
    // With the messenger gone, findings of this last call still arrive through the structure
    // chained in at instance creation.
    vkDestroyInstance(instance, nullptr);
  }
  if (platform->display != nullptr) {
    XDestroyWindow(platform->display, platform->window);
    XCloseDisplay(platform->display);
  }
  // Does nothing if GLFW is not initialised, for example after an error report has already
  // terminated it.
  glfwTerminate();

  // Read only after device and instance are destroyed, so that objects left undestroyed count as
  // well. ADD_FAILURE does not stop the loop, so each message is listed. A test that provokes
  // messages on purpose has to take them out with takeValidationMessages first.
  for (const std::string& finding : platform->findings) {
    ADD_FAILURE() << "validation layer: " << finding;
  }
  delete platform;
  platform = nullptr;
}

// Describes the current swapchain to the framework, with one composition for each swapchain image.
// All of them share the single depth image; without depth those details stay zeroed. The result
// holds plain handles, so it is out of date once makeSwapchain has run again.
KelSwapchainConfig KelVulkanTest::swapchainConfig(bool withDepth) const {
  KelSwapchainConfig config = {};
  config.swapchain = swapchain;
  config.imageExtent = swapchainExtent;
  for (VkImage image : swapchainImages) {
    KelSwapchainFramebufferComposition composition = {};
    composition.colorAttachmentImageDetails.image = image;
    composition.colorAttachmentImageDetails.imageFormat = swapchainFormat;
    composition.colorAttachmentImageDetails.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    composition.colorAttachmentImageDetails.clearValue.color = clearColor;
    if (withDepth) {
      composition.depthAttachmentImageDetails.image = depthImage;
      composition.depthAttachmentImageDetails.imageFormat = depthFormat;
      composition.depthAttachmentImageDetails.imageUsage =
          VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
      // 1.0 is the far end of Vulkan's depth range.
      composition.depthAttachmentImageDetails.clearValue.depthStencil = {1.0f, 0};
    }
    config.swapchainImages.push_back(composition);
  }
  return config;
}

// The choice of withDepth holds for the rest of the test: a framework started with depth refuses a
// later configuration without it, as ASwapchainOfOtherFormatsIsRefused expects.
void KelVulkanTest::initFramework(bool withDepth) {
  ASSERT_TRUE(
      kelInitFramework(instance, surface, physicalDevice, device, queue, swapchainConfig(withDepth)));
}

// Records with the given function, submits, and returns only when the queue has finished, so
// results can be read straight afterwards. Uses the same queue as the framework, so the wait
// covers the framework's submitted work too.
void KelVulkanTest::runCommands(const std::function<void(VkCommandBuffer)>& record) {
  VkCommandBufferAllocateInfo allocateInfo = {};
  allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocateInfo.commandPool = commandPool;
  allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocateInfo.commandBufferCount = 1;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  check(vkAllocateCommandBuffers(device, &allocateInfo, &commandBuffer), "vkAllocateCommandBuffers");
  VkCommandBufferBeginInfo beginInfo = {};
  beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(commandBuffer, &beginInfo), "vkBeginCommandBuffer");
  record(commandBuffer);
  check(vkEndCommandBuffer(commandBuffer), "vkEndCommandBuffer");
  VkSubmitInfo submitInfo = {};
  submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submitInfo.commandBufferCount = 1;
  submitInfo.pCommandBuffers = &commandBuffer;
  check(vkQueueSubmit(queue, 1, &submitInfo, VK_NULL_HANDLE), "vkQueueSubmit");
  // Takes the place of a fence, and has to come before the command buffer is freed, which is not
  // allowed while it is still executing.
  check(vkQueueWaitIdle(queue), "vkQueueWaitIdle");
  vkFreeCommandBuffers(device, commandPool, 1, &commandBuffer);
}

// Copies the buffer into a temporary host-visible one, since the source may lie in memory the host
// cannot map. The source needs transfer-source usage and at least byteCount bytes, and byteCount
// must not be 0.
std::vector<uint8_t> KelVulkanTest::readBuffer(VkBuffer buffer, VkDeviceSize byteCount) {
  const HostBuffer readback = createHostBuffer(byteCount, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  runCommands([&](VkCommandBuffer commandBuffer) {
    const VkBufferCopy region = {0, 0, byteCount};
    vkCmdCopyBuffer(commandBuffer, buffer, readback.buffer, 1, &region);
    // The host reads the copy after the queue has gone idle.
    VkMemoryBarrier toHost = {};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    // Waiting for the queue does not by itself make the copied bytes visible to the host; this
    // barrier does.
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                         0, 1, &toHost, 0, nullptr, 0, nullptr);
  });

  std::vector<uint8_t> bytes(byteCount);
  void* mapped = nullptr;
  // createHostBuffer asks for coherent memory, so the mapped range needs no invalidation before it
  // is read.
  check(vkMapMemory(device, readback.memory, 0, byteCount, 0, &mapped), "vkMapMemory");
  std::memcpy(bytes.data(), mapped, byteCount);
  vkUnmapMemory(device, readback.memory);
  destroyHostBuffer(readback);
  return bytes;
}

uint32_t KelVulkanTest::windowPixel(int x, int y) const {
  XImage* image = XGetImage(platform->display, platform->window, x, y, 1, 1, AllPlanes, ZPixmap);
  // A failed read cannot pass for a colour: real pixels are cut to 24 bits and never exceed
  // 0xFFFFFF.
  if (image == nullptr) return 0xFFFFFFFFu;
  // Drops whatever the server keeps in the top byte: 0xFFFF0000 becomes 0xFF0000.
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
  XDestroyImage(image);
  return pixel;
}

// Fetches the picture in one request, so all pixels come from the same moment. Rows follow each
// other from the top, with pixel (x, y) at index y * windowWidth + x. The area is that of the
// first window size, even after resizeWindow. A failed read gives an empty vector.
std::vector<uint32_t> KelVulkanTest::windowPixels() const {
  XImage* image = XGetImage(platform->display, platform->window, 0, 0, windowWidth, windowHeight,
                            AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  std::vector<uint32_t> pixels;
  pixels.reserve(windowWidth * windowHeight);
  for (uint32_t y = 0; y < windowHeight; ++y) {
    for (uint32_t x = 0; x < windowWidth; ++x) {
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, static_cast<int>(x), static_cast<int>(y))) & 0xFFFFFFu);
    }
  }
  XDestroyImage(image);
  return pixels;
}

// Looks every 10 milliseconds until the colour appears or 5 seconds have passed, and returns the
// last colour seen. Callers compare the result themselves, so a failure shows what was on the
// screen. A pixel that already has the wanted colour returns at once.
uint32_t KelVulkanTest::waitForWindowPixel(int x, int y, uint32_t wanted) const {
  // Presentation reaches the X server asynchronously.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  uint32_t seen = windowPixel(x, y);
  while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    seen = windowPixel(x, y);
  }
  return seen;
}

std::vector<std::string> KelVulkanTest::takeValidationMessages() {
  std::vector<std::string> taken;
  // The swap leaves the stored list empty, so TearDown no longer fails the test for messages
  // handed out here.
  taken.swap(platform->findings);
  return taken;
}

// Returns the first memory type that the resource allows and that has all the wanted properties.
// Bit i of typeBits stands for type i: with typeBits 5 (binary 101) and the wanted flags on types
// 1 and 2, type 0 lacks the flags, type 1 is not allowed, and 2 is returned.
uint32_t KelVulkanTest::memoryTypeIndex(uint32_t typeBits, VkMemoryPropertyFlags wanted) const {
  VkPhysicalDeviceMemoryProperties properties = {};
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if ((typeBits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & wanted) == wanted) {
      return i;
    }
  }
  throw std::runtime_error("no suitable memory type");
}

VkDeviceMemory KelVulkanTest::allocateMemory(const VkMemoryRequirements& requirements,
                                             VkMemoryPropertyFlags wanted) const {
  VkMemoryAllocateInfo allocation = {};
  allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The required size can be larger than the size the resource was created with, so it is taken
  // from the requirements.
  allocation.allocationSize = requirements.size;
  allocation.memoryTypeIndex = memoryTypeIndex(requirements.memoryTypeBits, wanted);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  check(vkAllocateMemory(device, &allocation, nullptr, &memory), "vkAllocateMemory");
  return memory;
}

// Makes a buffer the host can map, with memory of its own. The caller releases both through
// destroyHostBuffer, as readBuffer does.
KelVulkanTest::HostBuffer KelVulkanTest::createHostBuffer(VkDeviceSize byteCount,
                                                          VkBufferUsageFlags usage) const {
  VkBufferCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = byteCount;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  HostBuffer made = {};
  check(vkCreateBuffer(device, &info, nullptr, &made.buffer), "vkCreateBuffer");
  VkMemoryRequirements requirements = {};
  vkGetBufferMemoryRequirements(device, made.buffer, &requirements);
  made.memory = allocateMemory(
      requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  check(vkBindBufferMemory(device, made.buffer, made.memory, 0), "vkBindBufferMemory");
  return made;
}

// The queue must be done with the buffer by now; runCommands guarantees that for work recorded
// through it.
void KelVulkanTest::destroyHostBuffer(const HostBuffer& hostBuffer) const {
  vkDestroyBuffer(device, hostBuffer.buffer, nullptr);
  vkFreeMemory(device, hostBuffer.memory, nullptr);
}

// Runs the operation and keeps what it printed to standard output, whether or not it threw. Only
// std::runtime_error and types derived from it are turned into a report; without one, thrown stays
// false and message empty. GoogleTest allows one capture at a time, so calls cannot be nested.
KelCapturedReport kelCaptureReport(const std::function<void()>& operation) {
  KelCapturedReport report = {};
  testing::internal::CaptureStdout();
  try {
    operation();
  } catch (const std::runtime_error& error) {
    report.thrown = true;
    report.message = error.what();
  }
  report.output = testing::internal::GetCapturedStdout();
  return report;
}

// True only if the text is the prefix, then one or more digits, then ")" and a newline, with
// nothing after. With the prefix "line #", "line #42)\n" leaves "42)\n" and then "42", which
// passes; "line #)\n" is one character short of the minimum of prefix plus 3.
bool kelEndsWithLocation(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size() + 3 || text.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = text.substr(prefix.size());
  if (rest.size() < 3 || rest.substr(rest.size() - 2) != ")\n") return false;
  const std::string number = rest.substr(0, rest.size() - 2);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

// Expects the whole output to be this one report: message "m" and file "f.cpp" match "ERROR: m (in
// f.cpp at line #7)\n" for any line number, but extra text before or after fails.
bool kelIsReportLine(const std::string& text, const std::string& message, const std::string& file) {
  return kelEndsWithLocation(text, "ERROR: " + message + " (in " + file + " at line #");
}

// Moves the process into a new, empty temporary directory until the object is destroyed. The
// working directory belongs to the whole process, so nested objects have to end in reverse order.
KelScopedWorkingDirectory::KelScopedWorkingDirectory() {
  previous = std::filesystem::current_path().string();
  std::string pattern = (std::filesystem::temp_directory_path() / "kel-framework-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory = pattern;
  std::filesystem::current_path(directory);
}

KelScopedWorkingDirectory::~KelScopedWorkingDirectory() {
  // Goes back first, so that the process is not left standing in a deleted directory.
  std::filesystem::current_path(previous);
  std::error_code ignored;
  // The overload with an error code does not throw on a failed removal, which would end the
  // process from inside a destructor.
  std::filesystem::remove_all(directory, ignored);
}

void KelScopedWorkingDirectory::writeFile(const std::string& relativePath,
                                          const std::string& text) const {
  const std::filesystem::path path = std::filesystem::path(directory) / relativePath;
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  // An existing file is overwritten.
  std::ofstream(path) << text;
}

// Records into the framework's current command buffer, so it belongs between
// kelStartRecordingCommands and kelEndRecordingCommandsAndSubmit.
void drawBuiltInMesh() {
  const VkCommandBuffer commandBuffer = kelGetCurrentCommandBuffer();
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, *kelState().builtInPipeline);
  const VkBuffer vertexBuffer = kelGetBuiltInMeshVertexBuffer();
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &vertexBuffer, &offset);
  vkCmdBindIndexBuffer(commandBuffer, kelGetBuiltInMeshIndexBuffer(), 0, VK_INDEX_TYPE_UINT32);
  vkCmdDrawIndexed(commandBuffer, kelGetBuiltInMeshIndexCount(), 1, 0, 0, 0);
}
