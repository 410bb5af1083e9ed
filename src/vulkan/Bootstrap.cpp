// The game's own Vulkan objects, created in the order the framework needs them.
#include "vulkan/Bootstrap.h"

#include "files/ShippedFiles.h"
#include "log/Log.h"
#include "log/LogSink.h"
#include "vulkan/DeviceChoice.h"
#include "vulkan/SwapchainSetup.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <string>

namespace {

// The instance, with the window system's surface extensions and the framework's debug-utils.
VkInstance createInstance() {
  VkApplicationInfo application = {};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = "KEL_VK_Solution";
  // The version macro applied to 2021.1.1 and 2021.1.0: the major number overflows its bits.
  application.applicationVersion = 0xF9401001;
  application.pEngineName = "KEL_VK_Library";
  application.engineVersion = 0xF9401000;
  application.apiVersion = VK_API_VERSION_1_2;

  std::uint32_t windowExtensionCount = 0;
  const char** windowExtensions = glfwGetRequiredInstanceExtensions(&windowExtensionCount);
  // Copies the names' pointers into a list that can grow, because the array GLFW returns belongs
  // to GLFW. When GLFW finds no usable surface extensions it returns null with a count of 0, which
  // makes an empty range here.
  std::vector<const char*> extensions(windowExtensions, windowExtensions + windowExtensionCount);
  std::uint32_t frameworkExtensionCount = 0;
  const char* const* frameworkExtensions = kelGetRequiredInstanceExtensions(&frameworkExtensionCount);
  extensions.insert(extensions.end(), frameworkExtensions,
                    frameworkExtensions + frameworkExtensionCount);

  VkInstanceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  // Vulkan reads the application record and the extension list through these pointers, so both
  // locals must stay alive and unchanged until vkCreateInstance returns.
  info.pApplicationInfo = &application;
  info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();

  VkInstance instance = VK_NULL_HANDLE;
  logSink() << "Checking results!!" << std::endl;
  const VkResult result = vkCreateInstance(&info, nullptr, &instance);
  logSink() << "Checking results!!" << std::endl;
  kelCheckVkResultWithStatus(result);
  stopUnlessCreated(result, "Vulkan instance");
  return instance;
}

// The logical device with one queue of `family`; wireframe pipelines need non-solid fill.
VkDevice createDevice(VkPhysicalDevice physicalDevice, std::uint32_t family) {
  // Queue priorities run from 0.0 to 1.0. The create info keeps only the address, so this must
  // outlive vkCreateDevice.
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo = {};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = family;
  // One queue is enough because the family is chosen to handle both graphics and presentation;
  // bootstrapVulkan fetches it as index 0.
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;

  VkPhysicalDeviceFeatures features = {};
  // Features left at zero stay off, and one not enabled here cannot be used by a pipeline later.
  // On a device without this feature vkCreateDevice returns an error.
  features.fillModeNonSolid = VK_TRUE;
  // A named variable, because the create info wants the address of an array of names; this pointer
  // serves as an array of one.
  const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;

  VkDeviceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queueInfo;
  info.enabledExtensionCount = 1;
  info.ppEnabledExtensionNames = &swapchainExtension;
  info.pEnabledFeatures = &features;
  VkDevice device = VK_NULL_HANDLE;
  const VkResult result = vkCreateDevice(physicalDevice, &info, nullptr, &device);
  kelCheckVkResultWithStatus(result);
  stopUnlessCreated(result, "Vulkan device");
  return device;
}

// The swapchain's size: the settings' size (the window's, not the surface's current extent),
// brought into what the surface supports with a warning, since a swapchain outside those bounds is
// invalid. Fatal when even that is more than the device can render.
VkExtent2D chooseSwapchainExtent(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                 const Settings& settings) {
  VkSurfaceCapabilitiesKHR capabilities = {};
  kelCheckVkResult(
      vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities));
  const VkExtent2D extent = clampSwapchainExtent(settings.width, settings.height, capabilities);
  // Compared as 64-bit signed values so that a negative setting cannot wrap round and match. With
  // a surface maximum of 3840x2160, a setting of 5000x1080 becomes 3840x1080 and is logged.
  if (static_cast<std::int64_t>(extent.width) != settings.width ||
      static_cast<std::int64_t>(extent.height) != settings.height) {
    logLine(LogLevel::warning, "WINDOW",
            "Swapchain size " + std::to_string(settings.width) + "x" +
                std::to_string(settings.height) + " is outside what the surface supports; using " +
                std::to_string(extent.width) + "x" + std::to_string(extent.height));
  }
  VkPhysicalDeviceProperties properties = {};
  vkGetPhysicalDeviceProperties(physicalDevice, &properties);
  const VkPhysicalDeviceLimits& limits = properties.limits;
  // The surface's bounds and the device's rendering limits are separate, so an extent that passed
  // the clamp can still fail here.
  if (!extentFitsDevice(extent, limits)) {
    // Each side is bound by the smaller of two limits, the same ones extentFitsDevice tests. An
    // image limit of 16384 with a framebuffer width limit of 8192 reports a width of 8192.
    const std::string largest =
        std::to_string(std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth)) + "x" +
        std::to_string(std::min(limits.maxImageDimension2D, limits.maxFramebufferHeight));
    const std::string message = "Swapchain size " + std::to_string(extent.width) + "x" +
                                std::to_string(extent.height) +
                                " is larger than the device can render (at most " + largest +
                                "); lower the window size in " + settings.path;
    kelReportError(message.c_str());
  }
  return extent;
}

// Whether the surface's swapchain images can be made with `usage`.
bool surfaceSupportsUsage(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                          VkImageUsageFlags usage) {
  VkSurfaceCapabilitiesKHR capabilities = {};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities) != VK_SUCCESS) {
    // A failed query counts as unsupported, so start-up goes on without the extra usage.
    return false;
  }
  // Every requested bit must be present. Asking for bits 0b011 where 0b001 is supported leaves
  // 0b001, which differs from the request and gives false.
  return (capabilities.supportedUsageFlags & usage) == usage;
}

} // namespace

// Each step feeds the next: the instance makes the surface, the surface decides which device and
// queue family qualify, and these give the logical device, whose swapchain and queue go to the
// framework. Moving a step up would hand it a null handle.
VulkanSetup bootstrapVulkan(GLFWwindow* window, const Settings& settings, bool readableFrames) {
  VulkanSetup setup = {};
  // A reference into the result, so handles stored through it are returned with the setup.
  RenderContext& context = setup.context;
  context.window = window;
  context.instance = createInstance();
  const VkResult surfaceCreated =
      glfwCreateWindowSurface(context.instance, window, nullptr, &context.surface);
  kelCheckVkResultWithStatus(surfaceCreated);
  stopUnlessCreated(surfaceCreated, "window surface");

  // The usual two calls: the first asks only for the count, the second fills a list of that size.
  std::uint32_t deviceCount = 0;
  kelCheckVkResultWithStatus(vkEnumeratePhysicalDevices(context.instance, &deviceCount, nullptr));
  logSink() << "Dev count: " << deviceCount << std::endl;
  std::vector<VkPhysicalDevice> devices(deviceCount);
  const VkResult fetched = vkEnumeratePhysicalDevices(context.instance, &deviceCount, devices.data());
  // The second call writes back how many handles it filled in. Trimming to that number keeps null
  // handles out of the device choice.
  devices.resize(deviceCount);
  // The choice is an index into this same list, so the list must keep its order until the handle
  // is read.
  context.physicalDevice = devices[choosePhysicalDevice(devices, context.surface)];
  kelCheckVkResultWithStatus(fetched);

  setup.queueFamily = chooseQueueFamily(context.physicalDevice, context.surface);
  logSink() << "Family: " << setup.queueFamily << std::endl;
  context.device = createDevice(context.physicalDevice, setup.queueFamily);
  vkGetDeviceQueue(context.device, setup.queueFamily, 0, &context.queue);

  setup.surfaceFormat = chooseSurfaceFormat(context.physicalDevice, context.surface);
  const VkSurfaceTransformFlagBitsKHR transform =
      readCurrentTransform(context.physicalDevice, context.surface);
  setup.swapchainExtent =
      chooseSwapchainExtent(context.physicalDevice, context.surface, settings);
  // The surface is asked only when the caller wants readable frames, and the field records what
  // was granted, not what was wanted. It has to be settled before the swapchain exists, since
  // image usage is fixed at creation.
  setup.framesReadable =
      readableFrames && surfaceSupportsUsage(context.physicalDevice, context.surface,
                                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  createSwapchainObjects(setup, transform, VK_NULL_HANDLE, true);

  // The shipped shaders compile in the game's process; any other shader compiles in a child.
  kelSetTrustedShaderCheck(isShippedFile);
  if (!kelInitFramework(context.instance, context.surface, context.physicalDevice, context.device,
                        context.queue, setup.swapchainConfig)) {
    kelReportError("Failed to init framework");
  }
  return setup;
}

// Children go before their parents: the swapchain needs both the device and the surface, and the
// surface needs the instance. The caller must already have let the GPU finish and destroyed
// everything else made from the device, as neither happens here. The physical device and the queue
// have no destroy call of their own.
void destroyVulkan(const RenderContext& context) {
  vkDestroySwapchainKHR(context.device, context.swapchain, nullptr);
  vkDestroyDevice(context.device, nullptr);
  vkDestroySurfaceKHR(context.instance, context.surface, nullptr);
  vkDestroyInstance(context.instance, nullptr);
}
