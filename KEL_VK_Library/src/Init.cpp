// The framework's state, its initialisation from the application's swapchain, and its teardown.
#include "FrameworkState.h"

#include "log/LogSink.h"

#include <algorithm>
#include <cstring>
#include <string>

// The state is never destroyed: buffers the game forgot to give back must not be freed against a
// device that no longer exists while the process exits.
KelFrameworkState& kelState() {
  static KelFrameworkState* const state = new KelFrameworkState();
  return *state;
}

const char* const* kelGetRequiredInstanceExtensions(uint32_t* count) {
  // Initialisation always creates a debug-utils messenger.
  static const char* const extensions[] = {"VK_EXT_debug_utils"};
  if (count != nullptr) *count = 1;
  return extensions;
}

namespace {

// Rejects the handles and config before anything is stored or created.
void validateInitArguments(VkInstance instance, VkSurfaceKHR surface,
                           VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue,
                           const KelSwapchainConfig& config) {
  if (instance == VK_NULL_HANDLE) kelReportError("Invalid VkInstance passed to kelInitFramework");
  if (surface == VK_NULL_HANDLE) kelReportError("Invalid VkSurfaceKHR passed to kelInitFramework");
  if (physicalDevice == VK_NULL_HANDLE) {
    kelReportError("Invalid VkPhysicalDevice passed to kelInitFramework");
  }
  if (device == VK_NULL_HANDLE) kelReportError("Invalid VkDevice passed to kelInitFramework");
  if (queue == VK_NULL_HANDLE) kelReportError("Invalid VkQueue passed to kelInitFramework");
  if (config.swapchain == VK_NULL_HANDLE) {
    kelReportError("Invalid VkSwapchainKHR passed to kelInitFramework");
  }

  const VkExtent2D extent = config.imageExtent;
  if (extent.width == 0 || extent.height == 0) {
    kelReportError(
        "Invalid VkExtent2D passed to kelInitFramework through KelSwapchainConfig::imageExtent");
  }
  if (extent.width < kelSmallestImageExtent || extent.height < kelSmallestImageExtent) {
    kelReportError("VkExtent2D passed to kelInitFramework through KelSwapchainConfig::imageExtent "
                   "are too small (less than 128)");
  }

  if (config.swapchainImages.empty()) {
    kelReportError("No data about swapchain images passed to kelInitFramework through "
                   "KelSwapchainConfig::swapchainImages");
  }
  for (size_t i = 0; i < config.swapchainImages.size(); ++i) {
    if (config.swapchainImages[i].colorAttachmentImageDetails.image == VK_NULL_HANDLE) {
      const std::string message =
          "No/invalid color attachment image details passed to kelInitFramework through "
          "KelSwapchainConfig::swapchainImages[" +
          std::to_string(i) + "]::colorAttachmentImageDetails";
      kelReportError(message.c_str());
    }
  }
  for (size_t i = 0; i < config.swapchainImages.size(); ++i) {
    const KelSwapchainFramebufferComposition& composition = config.swapchainImages[i];
    const KelSwapchainImageDetails* details[] = {&composition.colorAttachmentImageDetails,
                                                 &composition.depthAttachmentImageDetails};
    for (size_t j = 0; j < 2; ++j) {
      if (details[j]->image == VK_NULL_HANDLE) continue;
      const std::string where = "KelSwapchainConfig::swapchainImages[" + std::to_string(i) +
                                "]::imageDetails[" + std::to_string(j) + "]";
      if (details[j]->imageFormat == VK_FORMAT_UNDEFINED) {
        const std::string message =
            "Invalid VkFormat passed to kelInitFramework through " + where + "::imageFormat";
        kelReportError(message.c_str());
      }
      if (details[j]->imageUsage == 0) {
        const std::string message =
            "Invalid VkImageUsageFlags passed to kelInitFramework through " + where +
            "::imageUsage";
        kelReportError(message.c_str());
      }
    }
  }
}

// The debug-utils messenger relays the implementation's validation messages to the log.
void createDebugMessenger(KelFrameworkState& s) {
  s.instanceDispatch = vk::DispatchLoaderDynamic(s.instance, vkGetInstanceProcAddr);
  const vk::DebugUtilsMessengerCreateInfoEXT info(
      {},
      vk::DebugUtilsMessageSeverityFlagBitsEXT::eInfo |
          vk::DebugUtilsMessageSeverityFlagBitsEXT::eWarning |
          vk::DebugUtilsMessageSeverityFlagBitsEXT::eError,
      vk::DebugUtilsMessageTypeFlagBitsEXT::eValidation, kelDebugMessengerCallback);
  const vk::DebugUtilsMessengerEXT messenger =
      s.instance.createDebugUtilsMessengerEXT(info, nullptr, s.instanceDispatch);
  s.debugMessenger = vk::UniqueHandle<vk::DebugUtilsMessengerEXT, vk::DispatchLoaderDynamic>(
      messenger, vk::ObjectDestroy<vk::Instance, vk::DispatchLoaderDynamic>(s.instance, nullptr,
                                                                           s.instanceDispatch));
}

// A mismatch with the surface is allowed (the game sizes its swapchain from its settings), but
// worth a line in the log.
void warnAboutExtentMismatch(const KelFrameworkState& s) {
  const vk::SurfaceCapabilitiesKHR capabilities =
      s.physicalDevice.getSurfaceCapabilitiesKHR(s.surface);
  const vk::Extent2D current = capabilities.currentExtent;
  if (s.imageExtent.width != current.width || s.imageExtent.height != current.height) {
    logSink() << "WARNING: Swapchain config's extents[" << s.imageExtent.width << "x"
              << s.imageExtent.height << "] do not match the surface capabilities' extents["
              << current.width << "x" << current.height << "]"
              << " (in " << kelSourceBaseName(__FILE__) << " at line #" << __LINE__ << ")"
              << '\n';
  }
}

// Either every composition has a depth attachment or none has.
void checkDepthMatchesFirstComposition(size_t j, const std::vector<KelSwapchainImageDetails>& ours,
                                  const std::vector<KelSwapchainImageDetails>& first) {
  const bool oursHasDepth = ours.size() > 1;
  const bool firstHasDepth = first.size() > 1;
  if (oursHasDepth != firstHasDepth) {
    const std::string message =
        std::string("If one KelSwapchainFramebufferComposition entry has a valid depth image "
                    "handle set, all other KelSwapchainFramebufferComposition entries must have "
                    "valid depth image handles set, too. However, swapchainImages[0] has a ") +
        (firstHasDepth ? "valid" : "invalid") + " handle, while swapchainImages[" +
        std::to_string(j) + "]  has a " + (oursHasDepth ? "valid handle" : "invalid handle");
    kelReportError(message.c_str());
  }
}

// Attachment k of composition j must have the format and usage of attachment k of composition 0.
void checkAttachmentMatchesFirst(size_t j, size_t k, const KelSwapchainImageDetails& ours,
                                 const KelSwapchainImageDetails& first) {
  const std::string element = "element[" + std::to_string(j) + ", " + std::to_string(k) + "]";
  const std::string firstElement = "element[0, " + std::to_string(k) + "]";
  if (ours.imageFormat != first.imageFormat) {
    const std::string message =
        "Corresponding KelSwapchainImageDetails::imageFormat entries must be set to the same "
        "formats! However, " +
        element + " is set to " + vk::to_string(vk::Format(ours.imageFormat)) + ", while " +
        firstElement + " is set to " + vk::to_string(vk::Format(first.imageFormat));
    kelReportError(message.c_str());
  }
  if (ours.imageUsage != first.imageUsage) {
    const std::string message =
        "Corresponding KelSwapchainImageDetails::imageUsage entries must be set to the same "
        "values! However, " +
        element + " is set to " + vk::to_string(vk::ImageUsageFlags(ours.imageUsage)) +
        ", while " + firstElement + " is set to " +
        vk::to_string(vk::ImageUsageFlags(first.imageUsage));
    kelReportError(message.c_str());
  }
}

// Composition 0 describes the render pass's attachments; the others only have to match it.
void describeAttachment(KelFrameworkState& s, const KelSwapchainImageDetails& a) {
  const bool depth = kelIsDepthAttachment(a);
  const uint32_t index = static_cast<uint32_t>(s.attachmentDescriptions.size());
  s.attachmentDescriptions.emplace_back(
      vk::AttachmentDescriptionFlags(), vk::Format(a.imageFormat), vk::SampleCountFlagBits::e1,
      vk::AttachmentLoadOp::eClear,
      depth ? vk::AttachmentStoreOp::eDontCare : vk::AttachmentStoreOp::eStore,
      vk::AttachmentLoadOp::eLoad, vk::AttachmentStoreOp::eStore, vk::ImageLayout::eUndefined,
      depth ? vk::ImageLayout::eDepthStencilAttachmentOptimal : vk::ImageLayout::ePresentSrcKHR);
  if (depth) {
    s.depthReferences.emplace_back(index, vk::ImageLayout::eDepthStencilAttachmentOptimal);
  } else {
    s.colorReferences.emplace_back(index, vk::ImageLayout::eColorAttachmentOptimal);
  }
}

// One subpass drawing into all attachments, cleared on load; colour ends ready for presenting.
void createRenderPass(KelFrameworkState& s) {
  s.hasDepthAttachment = !s.depthReferences.empty();

  // The frame waits for the acquired image at the destination stages of this dependency, so
  // they must include the colour output stage where the clear writes the image; otherwise the
  // clear is not ordered after the image's layout transition. The source stages include it too,
  // so that the transition itself waits for that semaphore wait.
  const vk::PipelineStageFlags fragmentTests = vk::PipelineStageFlagBits::eEarlyFragmentTests |
                                               vk::PipelineStageFlagBits::eLateFragmentTests;
  s.dependencySrcStageMask = vk::PipelineStageFlagBits::eTransfer;
  s.dependencyDstStageMask = vk::PipelineStageFlagBits::eFragmentShader |
                             vk::PipelineStageFlagBits::eColorAttachmentOutput;
  s.dependencySrcAccessMask = vk::AccessFlagBits::eTransferWrite;
  s.dependencyDstAccessMask =
      vk::AccessFlagBits::eShaderRead | vk::AccessFlagBits::eColorAttachmentWrite;
  if (s.hasDepthAttachment) {
    s.dependencySrcStageMask |= fragmentTests;
    s.dependencyDstStageMask |= fragmentTests;
    s.dependencySrcAccessMask |= vk::AccessFlagBits::eDepthStencilAttachmentWrite;
    s.dependencyDstAccessMask |= vk::AccessFlagBits::eDepthStencilAttachmentRead |
                                 vk::AccessFlagBits::eDepthStencilAttachmentWrite;
  } else {
    s.dependencySrcStageMask |= vk::PipelineStageFlagBits::eColorAttachmentOutput;
  }

  const vk::SubpassDescription subpass(
      {}, vk::PipelineBindPoint::eGraphics, {}, s.colorReferences, {},
      s.hasDepthAttachment ? &s.depthReferences.front() : nullptr, {});
  const std::array<vk::SubpassDependency, 2> dependencies = {
      vk::SubpassDependency(VK_SUBPASS_EXTERNAL, 0, s.dependencySrcStageMask,
                            s.dependencyDstStageMask, s.dependencySrcAccessMask,
                            s.dependencyDstAccessMask, {}),
      vk::SubpassDependency(0, VK_SUBPASS_EXTERNAL,
                            vk::PipelineStageFlagBits::eColorAttachmentOutput,
                            vk::PipelineStageFlagBits::eBottomOfPipe,
                            vk::AccessFlagBits::eColorAttachmentWrite, {}, {}),
  };
  const vk::RenderPassCreateInfo info({}, s.attachmentDescriptions, subpass, dependencies);
  s.renderPass = s.device.createRenderPassUnique(info);
}

// The built-in pipeline draws the built-in mesh: positions only, filled, not culled.
void createBuiltInPipeline(KelFrameworkState& s) {
  KelPipelineConfig config = {};
  config.vertexShaderPath =
      "#version 450\n"
      "layout(location = 0) in vec3 position;\n"
      "void main() {\n"
      "    gl_Position = vec4(position.x, -position.y, position.z, 1);\n"
      "}\n";
  config.fragmentShaderPath =
      "#version 450\n"
      "layout(location = 0) out vec4 color; \n"
      "void main() {  \n"
      "    color = vec4(1, 0, 0, 1); \n"
      "}\n";
  config.vertexInputBindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}};
  config.vertexInputAttributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
  config.polygonMode = VK_POLYGON_MODE_FILL;
  config.cullMode = VK_CULL_MODE_NONE;
  // The framework's own shaders compile in its process, as a program's shipped ones do.
  struct OwnShaders {
    OwnShaders() { kelState().compilingOwnShaders = true; }
    ~OwnShaders() { kelState().compilingOwnShaders = false; }
  } ownShaders;
  s.builtInPipeline =
      vk::UniquePipeline(kelBuildGraphicsPipeline(config, KelShaderInput::text), s.device);
}

}  // namespace

bool kelInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice,
                      VkDevice device, VkQueue queue, const KelSwapchainConfig& config) {
  KelFrameworkState& s = kelState();
  // A second initialisation would orphan every object of the first one.
  if (s.initialized) {
    kelReportError("Framework already initialized. Ensure to invoke kelDestroyFramework before "
                   "invoking kelInitFramework again!");
  }
  validateInitArguments(instance, surface, physicalDevice, device, queue, config);

  s.instance = instance;
  s.surface = surface;
  s.physicalDevice = physicalDevice;
  s.device = device;
  s.queue = queue;
  s.swapchain = config.swapchain;
  s.imageExtent = config.imageExtent;
  s.swapchainImages = config.swapchainImages;

  createDebugMessenger(s);
  warnAboutExtentMismatch(s);

  // Every list starts empty, also when an earlier initialisation was torn down.
  s.attachmentDescriptions.clear();
  s.colorReferences.clear();
  s.depthReferences.clear();
  const std::vector<KelSwapchainImageDetails> firstAttachments =
      kelAttachmentsOf(s.swapchainImages.front());
  for (size_t j = 0; j < s.swapchainImages.size(); ++j) {
    const std::vector<KelSwapchainImageDetails> attachments = kelAttachmentsOf(s.swapchainImages[j]);
    checkDepthMatchesFirstComposition(j, attachments, firstAttachments);
    for (size_t k = 0; k < attachments.size(); ++k) {
      checkAttachmentMatchesFirst(j, k, attachments[k], firstAttachments[k]);
    }
  }
  kelCreateAttachmentViews(s);
  for (const KelSwapchainImageDetails& attachment : kelAttachmentsOf(s.swapchainImages.front())) {
    describeAttachment(s, attachment);
  }
  createRenderPass(s);
  kelCreateFramebuffers(s);

  s.imageAvailableSemaphores.clear();
  s.renderFinishedSemaphores.clear();
  s.inFlightFences.clear();
  for (uint32_t slot = 0; slot < kelFramesInFlight; ++slot) {
    s.imageAvailableSemaphores.push_back(s.device.createSemaphoreUnique({}));
    s.renderFinishedSemaphores.push_back(s.device.createSemaphoreUnique({}));
    // Signalled, so that the first frame does not wait for a frame that never ran.
    s.inFlightFences.push_back(s.device.createFenceUnique({vk::FenceCreateFlagBits::eSignaled}));
  }

  s.imagesInFlight.assign(s.framebuffers.size(), -1);
  s.frameCounter = ~uint64_t{0};  // the first frame increments it to 0
  s.currentFrame = -1;
  s.currentImageIndex = 0;

  kelCreateBuiltInMesh();
  glslang_initialize_process();
  s.glslangProcessStarted = true;
  kelCreatePipelineCache(s);
  kelReadShaderCache(s);
  createBuiltInPipeline(s);

  // Command buffers are allocated fresh every frame and recorded once.
  s.commandPool = s.device.createCommandPoolUnique({vk::CommandPoolCreateFlagBits::eTransient, 0});

  s.initialized = true;
  return true;
}

void kelDestroyFramework() {
  KelFrameworkState& s = kelState();
  // Nothing was stored yet, or everything is gone already.
  if (!s.device) return;

  s.device.waitIdle();
  s.initialized = false;

  s.commandBuffers.clear();
  for (auto& [pipeline, entry] : s.pipelineLayouts) {
    entry.descriptorSetLayout.reset();
    entry.pipelineLayout.reset();
  }
  s.pipelineLayouts.clear();
  s.commandPool.reset();

  s.builtInPipeline.reset();
  // Every pipeline is gone by now, so the cache holds all this run made.
  kelDestroyPipelineCache(s);
  kelWriteShaderCache(s);
  s.glslCompilations = 0;
  s.compiledSpirv.clear();
  if (s.glslangProcessStarted) {
    glslang_finalize_process();
    s.glslangProcessStarted = false;
    s.glslangBuiltInsReady = {};
  }
  kelDestroyBuiltInMesh();

  s.imagesInFlight.clear();
  s.recreateSwapchain = nullptr;
  s.recreateSwapchainUser = nullptr;
  s.swapchainOutOfDate = false;
  s.inFlightFences.clear();
  s.renderFinishedSemaphores.clear();
  s.imageAvailableSemaphores.clear();
  s.framebuffers.clear();
  s.renderPass.reset();
  s.attachmentViews.clear();
  s.debugMessenger.reset();

  // The device may be destroyed by the caller from now on; a second teardown finds nothing.
  s.device = vk::Device();
}
