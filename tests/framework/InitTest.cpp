// kelInitFramework's checks and the objects it creates; kelDestroyFramework and what is guarded
// afterwards.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The six handles and the config, as kelInitFramework receives them.
struct InitArguments {
  // The members stand in the order of kelInitFramework's parameters, and `arguments` fills them by
  // position, so reordering them breaks its initialiser.
  VkInstance instance;
  VkSurfaceKHR surface;
  VkPhysicalDevice physicalDevice;
  VkDevice device;
  VkQueue queue;
  // Carries the sixth handle, the swapchain, besides the extent and the image details. It is held
  // by value, so a case can alter it without touching another case's copy.
  KelSwapchainConfig config;
};

class FrameworkInit : public KelVulkanTest {
protected:
  // Builds a fresh, valid set on each call, with or without depth details in the compositions; the
  // cases start from it and then break something.
  InitArguments arguments(bool withDepth) const {
    return {instance, surface, physicalDevice, device, queue, swapchainConfig(withDepth)};
  }
};

// The count comes back through the pointer and the names as the return value; the count is
// asserted first because `names[0]` is read next.
TEST_F(FrameworkInit, RequiresOnlyTheDebugUtilsExtension) {
  uint32_t count = 0;
  const char* const* names = kelGetRequiredInstanceExtensions(&count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(names[0], "VK_EXT_debug_utils");
}

// Each row takes valid arguments, spoils one or more fields and names the message that must be
// both thrown and written. Rows that spoil two things pin the order of the checks, since only the
// first failure is reported.
TEST_F(FrameworkInit, EveryInvalidInputIsReportedWithItsOwnMessage) {
  // Some rows alter composition 2, which would lie past the end of the list with fewer than three
  // images.
  ASSERT_GE(swapchainImages.size(), 3u) << "the cases need three swapchain images";
  // The row on differing colour formats spells out this format as the one of composition 0 and
  // sets another one in composition 1.
  ASSERT_EQ(swapchainFormat, VK_FORMAT_B8G8R8A8_UNORM);

  struct Case {
    const char* name;
    bool withDepth;
    // Changes the valid arguments in place, just before they are passed on.
    std::function<void(InitArguments&)> spoil;
    std::string message;
  };
  // Used for sides of 127. A side of 0 is also below the limit but has a message of its own, so
  // the zero check must come first.
  const std::string tooSmall = "VkExtent2D passed to kelInitFramework through "
                               "KelSwapchainConfig::imageExtent are too small (less than 128)";
  // The common start of both depth messages; each row appends which two compositions disagree.
  const std::string depthRule =
      "If one KelSwapchainFramebufferComposition entry has a valid depth image handle set, all "
      "other KelSwapchainFramebufferComposition entries must have valid depth image handles set, "
      "too. However, ";
  const std::vector<Case> cases = {
      {"no instance", true, [](InitArguments& a) { a.instance = VK_NULL_HANDLE; },
       "Invalid VkInstance passed to kelInitFramework"},
      {"no surface", true, [](InitArguments& a) { a.surface = VK_NULL_HANDLE; },
       "Invalid VkSurfaceKHR passed to kelInitFramework"},
      {"no physical device", true, [](InitArguments& a) { a.physicalDevice = VK_NULL_HANDLE; },
       "Invalid VkPhysicalDevice passed to kelInitFramework"},
      {"no device", true, [](InitArguments& a) { a.device = VK_NULL_HANDLE; },
       "Invalid VkDevice passed to kelInitFramework"},
      {"no queue", true, [](InitArguments& a) { a.queue = VK_NULL_HANDLE; },
       "Invalid VkQueue passed to kelInitFramework"},
      {"no swapchain", true, [](InitArguments& a) { a.config.swapchain = VK_NULL_HANDLE; },
       "Invalid VkSwapchainKHR passed to kelInitFramework"},
      {"earlier handle wins", true,
       [](InitArguments& a) {
         // Queue and surface are both missing, yet the surface is reported: the handles are
         // checked in parameter order, where the surface comes second and the queue last.
         a.queue = VK_NULL_HANDLE;
         a.surface = VK_NULL_HANDLE;
       },
       "Invalid VkSurfaceKHR passed to kelInitFramework"},
      {"zero width", true, [](InitArguments& a) { a.config.imageExtent = {0, 600}; },
       "Invalid VkExtent2D passed to kelInitFramework through KelSwapchainConfig::imageExtent"},
      {"zero height", true, [](InitArguments& a) { a.config.imageExtent = {600, 0}; },
       "Invalid VkExtent2D passed to kelInitFramework through KelSwapchainConfig::imageExtent"},
      {"127 wide", true, [](InitArguments& a) { a.config.imageExtent = {127, 600}; }, tooSmall},
      {"127 high", true, [](InitArguments& a) { a.config.imageExtent = {600, 127}; }, tooSmall},
      {"no compositions", true, [](InitArguments& a) { a.config.swapchainImages.clear(); },
       "No data about swapchain images passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages"},
      {"no colour image in composition 2", true,
       [](InitArguments& a) {
         // The index in the message is the position of the composition, here 2, although
         // compositions 0 and 1 are in order.
         a.config.swapchainImages[2].colorAttachmentImageDetails.image = VK_NULL_HANDLE;
       },
       "No/invalid color attachment image details passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages[2]::colorAttachmentImageDetails"},
      {"colour images are checked before formats", true,
       [](InitArguments& a) {
         // Composition 0 has a bad format and composition 1 has no image. The message is about
         // composition 1, so the images of both are looked at before the first format is.
         a.config.swapchainImages[0].colorAttachmentImageDetails.imageFormat =
             VK_FORMAT_UNDEFINED;
         a.config.swapchainImages[1].colorAttachmentImageDetails.image = VK_NULL_HANDLE;
       },
       "No/invalid color attachment image details passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages[1]::colorAttachmentImageDetails"},
      {"no depth format in composition 1", true,
       [](InitArguments& a) {
         // In the message the first index is the composition and the second the attachment:
         // `imageDetails[0]` is colour and `imageDetails[1]` is depth.
         a.config.swapchainImages[1].depthAttachmentImageDetails.imageFormat =
             VK_FORMAT_UNDEFINED;
       },
       "Invalid VkFormat passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages[1]::imageDetails[1]::imageFormat"},
      {"no depth usage in composition 1", true,
       [](InitArguments& a) { a.config.swapchainImages[1].depthAttachmentImageDetails.imageUsage = 0; },
       "Invalid VkImageUsageFlags passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages[1]::imageDetails[1]::imageUsage"},
      {"format is checked before usage", true,
       [](InitArguments& a) {
         // Bound by reference, so that the two changes below reach the arguments and not a copy.
         auto& colour = a.config.swapchainImages[0].colorAttachmentImageDetails;
         colour.imageFormat = VK_FORMAT_UNDEFINED;
         colour.imageUsage = 0;
       },
       "Invalid VkFormat passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages[0]::imageDetails[0]::imageFormat"},
      {"absent depth details are not checked", false,
       [](InitArguments& a) {
         // This row has no depth images, so the undefined depth format in composition 0 must be
         // passed over. Were it checked, it would be reported ahead of the colour format spoiled
         // in composition 1.
         a.config.swapchainImages[0].depthAttachmentImageDetails.imageFormat = VK_FORMAT_UNDEFINED;
         a.config.swapchainImages[1].colorAttachmentImageDetails.imageFormat = VK_FORMAT_UNDEFINED;
       },
       "Invalid VkFormat passed to kelInitFramework through "
       "KelSwapchainConfig::swapchainImages[1]::imageDetails[0]::imageFormat"},
      {"depth only in composition 1", false,
       [this](InitArguments& a) {
         // Composition 0 is the measure for the others. It has no depth image here, so composition
         // 1 is reported for having one, even though its details are complete.
         auto& depth = a.config.swapchainImages[1].depthAttachmentImageDetails;
         depth.image = depthImage;
         depth.imageFormat = depthFormat;
         depth.imageUsage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
       },
       depthRule + "swapchainImages[0] has a invalid handle, while swapchainImages[1]  has a "
                   "valid handle"},
      {"depth missing in composition 2", true,
       [](InitArguments& a) {
         // Clears the handle along with its format and usage. Composition 1 still agrees with
         // composition 0, so the first mismatch is at index 2.
         a.config.swapchainImages[2].depthAttachmentImageDetails = {};
       },
       depthRule + "swapchainImages[0] has a valid handle, while swapchainImages[2]  has a "
                   "invalid handle"},
      {"colour formats differ", true,
       [](InitArguments& a) {
         // Compared with the same attachment of composition 0: element [1, 0] is composition 1,
         // colour, and element [0, 0] is what it should equal.
         a.config.swapchainImages[1].colorAttachmentImageDetails.imageFormat =
             VK_FORMAT_R8G8B8A8_UNORM;
       },
       "Corresponding KelSwapchainImageDetails::imageFormat entries must be set to the same "
       "formats! However, element[1, 0] is set to R8G8B8A8Unorm, while element[0, 0] is set to "
       "B8G8R8A8Unorm"},
      {"colour usages differ", true,
       [](InitArguments& a) {
         // The message lists the set bits from the lowest up, so TransferSrc comes before
         // ColorAttachment whatever the order in this expression.
         a.config.swapchainImages[2].colorAttachmentImageDetails.imageUsage =
             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
       },
       "Corresponding KelSwapchainImageDetails::imageUsage entries must be set to the same "
       "values! However, element[2, 0] is set to { TransferSrc | ColorAttachment }, while "
       "element[0, 0] is set to { ColorAttachment }"},
      {"depth usages differ", true,
       [](InitArguments& a) {
         // Adds a bit to the usage already there, so the message shows both bits for element [1,
         // 1], the depth attachment of composition 1, against one for element [0, 1].
         a.config.swapchainImages[1].depthAttachmentImageDetails.imageUsage |=
             VK_IMAGE_USAGE_SAMPLED_BIT;
       },
       "Corresponding KelSwapchainImageDetails::imageUsage entries must be set to the same "
       "values! However, element[1, 1] is set to { Sampled | DepthStencilAttachment }, while "
       "element[0, 1] is set to { DepthStencilAttachment }"},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set for every row, so what one case spoils never reaches the next.
    InitArguments a = arguments(c.withDepth);
    c.spoil(a);
    const KelCapturedReport report = kelCaptureReport([&] {
      kelInitFramework(a.instance, a.surface, a.physicalDevice, a.device, a.queue, a.config);
    });
    // The failure has to show in three ways: the exception with the row's message, the same
    // message as a report line from Init.cpp, and a framework that does not count as initialised.
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, c.message);
    EXPECT_TRUE(kelIsReportLine(report.output, c.message, "Init.cpp")) << report.output;
    EXPECT_FALSE(kelState().initialized);
    // Whatever the failed attempt created is released before the next case.
    kelDestroyFramework();
  }
}

// An extent of 128 on each side is the smallest accepted, next to the 127 refused above. It
// differs from the surface's 320x240, which is written as a warning while the call still returns
// true.
TEST_F(FrameworkInit, MismatchWithTheSurfaceIsOnlyAWarningAndTheSmallestExtentPasses) {
  KelSwapchainConfig config = swapchainConfig(true);
  config.imageExtent = {128, 128};
  bool initialized = false;
  const KelCapturedReport report = kelCaptureReport([&] {
    initialized = kelInitFramework(instance, surface, physicalDevice, device, queue, config);
  });
  EXPECT_FALSE(report.thrown) << report.message;
  EXPECT_TRUE(initialized);
  // The expected text stops just before the line number, so moving code within Init.cpp does not
  // break the test.
  EXPECT_TRUE(kelEndsWithLocation(
      report.output, "WARNING: Swapchain config's extents[128x128] do not match the surface "
                     "capabilities' extents[320x240] (in Init.cpp at line #"))
      << report.output;
  EXPECT_TRUE(kelState().initialized);
}

// The counterpart of the warning test: when the extent fits the surface, the captured output must
// be empty, without even a status line.
TEST_F(FrameworkInit, MatchingExtentInitialisesSilently) {
  bool initialized = false;
  const KelCapturedReport report = kelCaptureReport([&] {
    initialized =
        kelInitFramework(instance, surface, physicalDevice, device, queue, swapchainConfig(true));
  });
  EXPECT_FALSE(report.thrown) << report.message;
  EXPECT_TRUE(initialized);
  EXPECT_EQ(report.output, "");
}

// What the render pass is expected to be made of, with or without the depth attachment.
struct RenderPassCase {
  bool withDepth;
  // These four masks describe the render pass's dependency: which stages and accesses have to
  // finish first, and which of the later ones wait for them.
  VkPipelineStageFlags srcStages;
  VkPipelineStageFlags dstStages;
  VkAccessFlags srcAccess;
  VkAccessFlags dstAccess;
};

class FrameworkRenderPass : public KelVulkanTest,
                            public ::testing::WithParamInterface<RenderPassCase> {};

TEST_P(FrameworkRenderPass, IsBuiltFromCompositionZeroWithOneViewPerAttachment) {
  const RenderPassCase& c = GetParam();
  initFramework(c.withDepth);
  const KelFrameworkState& s = kelState();
  // Colour is always attachment 0; depth, when there is one, is attachment 1.
  const size_t attachmentCount = c.withDepth ? 2 : 1;

  // Each attachment in order: what it is made of and the one reference the subpass has to it.
  struct Attachment {
    const char* name;
    vk::Format format;
    vk::AttachmentStoreOp storeOp;
    vk::ImageLayout finalLayout;
    // Refers to the list inside the framework's state and copies nothing. A reference member rules
    // out assignment, but filling the vector only needs copy construction.
    const std::vector<vk::AttachmentReference>& references;
    vk::ImageLayout subpassLayout;
  };
  std::vector<Attachment> attachments = {
      {"colour", vk::Format(swapchainFormat), vk::AttachmentStoreOp::eStore,
       vk::ImageLayout::ePresentSrcKHR, s.colorReferences,
       vk::ImageLayout::eColorAttachmentOptimal}};
  if (c.withDepth) {
    // The depth contents are dropped at the end of the pass, unlike the colour, which is stored to
    // be presented. The final layout is the one the subpass already uses, so depth needs no change
    // of layout after it.
    attachments.push_back({"depth", vk::Format(depthFormat), vk::AttachmentStoreOp::eDontCare,
                           vk::ImageLayout::eDepthStencilAttachmentOptimal, s.depthReferences,
                           vk::ImageLayout::eDepthStencilAttachmentOptimal});
  } else {
    EXPECT_TRUE(s.depthReferences.empty());
  }
  // Asserted, not just expected, because the loop below indexes the descriptions by attachment
  // number.
  ASSERT_EQ(s.attachmentDescriptions.size(), attachmentCount);
  for (uint32_t index = 0; index < attachments.size(); ++index) {
    const Attachment& expected = attachments[index];
    SCOPED_TRACE(expected.name);
    const vk::AttachmentDescription& made = s.attachmentDescriptions[index];
    EXPECT_EQ(made.format, expected.format);
    EXPECT_EQ(made.loadOp, vk::AttachmentLoadOp::eClear);
    EXPECT_EQ(made.storeOp, expected.storeOp);
    // An undefined initial layout lets the old contents be discarded, which fits the clear on
    // load.
    EXPECT_EQ(made.initialLayout, vk::ImageLayout::eUndefined);
    EXPECT_EQ(made.finalLayout, expected.finalLayout);
    // Guards the access to element 0 on the next line.
    ASSERT_EQ(expected.references.size(), 1u);
    // The reference must carry the attachment's own index, so the order colour, then depth is
    // checked here as well.
    EXPECT_EQ(expected.references[0], vk::AttachmentReference(index, expected.subpassLayout));
  }
  // The rest of the colour attachment's record.
  const vk::AttachmentDescription& colour = s.attachmentDescriptions[0];
  EXPECT_EQ(colour.samples, vk::SampleCountFlagBits::e1);
  // Vulkan ignores the stencil operations for a colour format; the test pins the recorded values
  // all the same.
  EXPECT_EQ(colour.stencilLoadOp, vk::AttachmentLoadOp::eLoad);
  EXPECT_EQ(colour.stencilStoreOp, vk::AttachmentStoreOp::eStore);
  EXPECT_EQ(s.hasDepthAttachment, c.withDepth);

  // The state keeps the masks as vk:: flags, so the plain Vulkan values of the case are converted
  // before they are compared.
  EXPECT_EQ(s.dependencySrcStageMask, vk::PipelineStageFlags(c.srcStages));
  EXPECT_EQ(s.dependencyDstStageMask, vk::PipelineStageFlags(c.dstStages));
  EXPECT_EQ(s.dependencySrcAccessMask, vk::AccessFlags(c.srcAccess));
  EXPECT_EQ(s.dependencyDstAccessMask, vk::AccessFlags(c.dstAccess));

  // Every composition has its own views, also of the one shared depth image.
  ASSERT_EQ(s.attachmentViews.size(), swapchainImages.size());
  ASSERT_EQ(s.framebuffers.size(), swapchainImages.size());
  ASSERT_EQ(s.clearValues.size(), swapchainImages.size());
  std::vector<VkImageView> allViews;
  for (size_t j = 0; j < swapchainImages.size(); ++j) {
    ASSERT_EQ(s.attachmentViews[j].size(), attachmentCount);
    for (const vk::UniqueImageView& view : s.attachmentViews[j]) {
      EXPECT_TRUE(view);
      // Compares each view with all the ones before it, across compositions. Three images with
      // depth give six views, and sharing one depth view between compositions would fail here.
      for (VkImageView earlier : allViews) EXPECT_NE(earlier, static_cast<VkImageView>(*view));
      allViews.push_back(*view);
    }
    ASSERT_EQ(s.clearValues[j].size(), attachmentCount);
    EXPECT_EQ(s.clearValues[j][0].color.float32[0], clearColor.float32[0]);
    EXPECT_EQ(s.clearValues[j][0].color.float32[1], clearColor.float32[1]);
    if (c.withDepth) {
      // 1.0 is the far end of Vulkan's usual depth range, so the buffer starts out as far away as
      // it can be.
      EXPECT_EQ(s.clearValues[j][1].depthStencil.depth, 1.0f);
    }
  }
}

TEST_P(FrameworkRenderPass, FramePacingStartsIdleWithTheFenceSignalled) {
  initFramework(GetParam().withDepth);
  const KelFrameworkState& s = kelState();
  // No image is tied to a frame slot yet, which -1 stands for.
  EXPECT_EQ(s.imagesInFlight, std::vector<int32_t>(swapchainImages.size(), -1));
  ASSERT_EQ(s.inFlightFences.size(), 1u);
  // The first frame waits on this fence before anything has been submitted; created unsignalled,
  // it would never be signalled and the wait could not end.
  EXPECT_EQ(vkGetFenceStatus(device, *s.inFlightFences[0]), VK_SUCCESS);
  EXPECT_EQ(s.imageAvailableSemaphores.size(), 1u);
  EXPECT_EQ(s.renderFinishedSemaphores.size(), 1u);
  // All bits set, so that adding one wraps round to 0 and the first frame gets number 0.
  EXPECT_EQ(s.frameCounter, ~uint64_t{0});
  // Like the counter, it stands one before the first frame.
  EXPECT_EQ(s.currentFrame, -1);
  EXPECT_TRUE(s.commandPool);
  // The pool is made, and will be destroyed, with the driver's own host memory.
  EXPECT_EQ(static_cast<const vk::AllocationCallbacks*>(s.commandPool.getAllocator()), nullptr);
  EXPECT_TRUE(s.commandBuffers.empty());
  EXPECT_TRUE(s.debugMessenger);
  // The built-in pipeline is the only one so far, registered like any other.
  EXPECT_TRUE(s.builtInPipeline);
  ASSERT_EQ(s.pipelineLayouts.size(), 1u);
  // The layouts are kept by pipeline handle, so the built-in pipeline's layout is found the same
  // way as that of a created one.
  EXPECT_EQ(s.pipelineLayouts.count(*s.builtInPipeline), 1u);
  EXPECT_TRUE(s.initialized);
}

// Both stages are named because depth can be tested and written before or after the fragment
// shader.
const VkPipelineStageFlags fragmentTests =
    VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;

// Depth changes both sides of the dependency. On the source side the fragment-test stages replace
// colour output and depth writes join the transfer writes. On the destination side the
// fragment-test stages are added to shader and colour output, and depth reads and writes to the
// accesses.
INSTANTIATE_TEST_SUITE_P(
    WithAndWithoutDepth, FrameworkRenderPass,
    ::testing::Values(
        RenderPassCase{false,
                       VK_PIPELINE_STAGE_TRANSFER_BIT |
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_ACCESS_TRANSFER_WRITE_BIT,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
        RenderPassCase{true, VK_PIPELINE_STAGE_TRANSFER_BIT | fragmentTests,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | fragmentTests |
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                           VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                           VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT}),
    [](const ::testing::TestParamInfo<RenderPassCase>& info) {
      return info.param.withDepth ? "WithDepth" : "WithoutDepth";
    });

class FrameworkLifecycle : public KelVulkanTest {};

// The second call must fail before it changes anything: the flag stays set and the framebuffers of
// the first call are still there, one per image.
TEST_F(FrameworkLifecycle, SecondInitialisationIsRefusedAndTheFirstStaysUsable) {
  initFramework();
  const KelCapturedReport report = kelCaptureReport([&] { initFramework(); });
  const std::string message = "Framework already initialized. Ensure to invoke kelDestroyFramework "
                              "before invoking kelInitFramework again!";
  EXPECT_TRUE(report.thrown);
  EXPECT_EQ(report.message, message);
  EXPECT_TRUE(kelIsReportLine(report.output, message, "Init.cpp")) << report.output;
  EXPECT_TRUE(kelState().initialized);
  EXPECT_EQ(kelState().framebuffers.size(), swapchainImages.size());
}

// Starts with depth and then goes without it, so that leftovers would show.
TEST_F(FrameworkLifecycle, InitialisingAgainAfterTeardownStartsFromScratch) {
  initFramework(true);
  kelDestroyFramework();
  EXPECT_FALSE(kelState().initialized);
  // A second teardown finds nothing left to destroy.
  kelDestroyFramework();

  initFramework(false);
  const KelFrameworkState& s = kelState();
  // If teardown had left the old lists in place, these sizes would be too large: twice the image
  // count for clear values and framebuffers, and more than one attachment description and pipeline
  // layout.
  EXPECT_EQ(s.clearValues.size(), swapchainImages.size());
  EXPECT_EQ(s.framebuffers.size(), swapchainImages.size());
  EXPECT_EQ(s.attachmentDescriptions.size(), 1u);
  EXPECT_FALSE(s.hasDepthAttachment);
  EXPECT_EQ(s.pipelineLayouts.size(), 1u);
  // The mesh is made anew by the second initialisation, as teardown sets its index count to 0.
  EXPECT_EQ(kelGetBuiltInMeshIndexCount(), 1728u);
}

TEST_F(FrameworkLifecycle, TeardownReleasesWhatInitialisationMade) {
  initFramework();
  kelDestroyFramework();
  // The state object itself outlives teardown, so it can still be read; only what it held is gone.
  const KelFrameworkState& s = kelState();
  EXPECT_FALSE(s.initialized);
  EXPECT_TRUE(s.commandBuffers.empty());
  EXPECT_TRUE(s.pipelineLayouts.empty());
  EXPECT_FALSE(s.commandPool);
  EXPECT_FALSE(s.builtInPipeline);
  EXPECT_FALSE(s.glslangProcessStarted);
  EXPECT_TRUE(s.imagesInFlight.empty());
  EXPECT_TRUE(s.inFlightFences.empty());
  EXPECT_TRUE(s.framebuffers.empty());
  EXPECT_FALSE(s.renderPass);
  EXPECT_TRUE(s.attachmentViews.empty());
  EXPECT_FALSE(s.debugMessenger);
  // The mesh getters do not throw after teardown. They return null handles and, for the count, 0.
  EXPECT_EQ(kelGetBuiltInMeshVertexBuffer(), VK_NULL_HANDLE);
  EXPECT_EQ(kelGetBuiltInMeshIndexBuffer(), VK_NULL_HANDLE);
  EXPECT_EQ(kelGetBuiltInMeshIndexCount(), 0u);
}

// Makes real resources, releases them, tears the framework down and then calls each operation
// once. Every call must throw and write a report from its own source file.
TEST_F(FrameworkLifecycle, EveryGuardedOperationReportsAfterTeardown) {
  initFramework();
  // Created while the framework is alive, so the calls after teardown get handles that were once
  // valid and fail for the missing framework, not for a null argument.
  const VkBuffer buffer =
      kelCreateHostCoherentBufferWithBackingMemory(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  const VkImage image =
      kelCreateImageWithBackingMemory(16, 16, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
  // Copied out now because teardown empties `builtInPipeline`; read afterwards it would be a null
  // handle.
  const VkPipeline builtIn = *kelState().builtInPipeline;
  // The caller's resources go first, as they must.
  kelDestroyHostCoherentBufferAndItsBackingMemory(buffer);
  kelDestroyImageAndItsBackingMemory(image);
  kelDestroyFramework();

  // Operations that create or use something ask for initialisation, while the destroying ones say
  // that the framework is already gone.
  const std::string invoke = kelNotInitializedMessage;
  const std::string destroyed = kelAlreadyDestroyedMessage;
  const std::string noCommandBuffers =
      "There are no command buffers. Have you called kelStartRecordingCommands beforehand?";
  // The layout lookup has no message about initialisation: the table of layouts is empty after
  // teardown, so the handle is simply not found.
  const std::string unknownPipeline =
      "Couldn't find the VkPipeline passed to kelBindDescriptorSetToPipeline. Is it a valid handle "
      "and has it been created with kelCreateGraphicsPipeline(...)?";
  const uint32_t data = 7;
  KelPipelineConfig config = {};
  // No such files are needed. The expected message shows that the framework's state is checked
  // before a shader is read.
  config.vertexShaderPath = "any.vert";
  config.fragmentShaderPath = "any.frag";

  struct Case {
    const char* name;
    std::function<void()> operation;
    std::string message;
    // The source file the report line must name, which differs by group: frames, memory, pipelines
    // and shaders.
    const char* file;
  };
  const std::vector<Case> cases = {
      {"wait", [] { kelWaitForNextSwapchainImage(); }, invoke, "Frame.cpp"},
      {"start", [] { kelStartRecordingCommands(); }, invoke, "Frame.cpp"},
      {"current", [] { kelGetCurrentCommandBuffer(); }, noCommandBuffers, "Frame.cpp"},
      {"end", [] { kelEndRecordingCommandsAndSubmit(); }, invoke, "Frame.cpp"},
      {"present", [] { kelPresentSwapchainImage(); }, invoke, "Frame.cpp"},
      {"create buffer",
       [] { kelCreateHostCoherentBufferWithBackingMemory(64, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT); },
       invoke, "Memory.cpp"},
      {"copy", [&] { kelCopyDataIntoHostCoherentBuffer(buffer, &data, sizeof data); }, invoke,
       "Memory.cpp"},
      {"destroy buffer", [&] { kelDestroyHostCoherentBufferAndItsBackingMemory(buffer); },
       destroyed, "Memory.cpp"},
      {"create image",
       [] {
         kelCreateImageWithBackingMemory(16, 16, VK_FORMAT_R8G8B8A8_UNORM,
                                         VK_IMAGE_USAGE_SAMPLED_BIT);
       },
       invoke, "Memory.cpp"},
      {"destroy image", [&] { kelDestroyImageAndItsBackingMemory(image); }, destroyed,
       "Memory.cpp"},
      {"create pipeline", [&] { kelCreateGraphicsPipeline(config); }, invoke, "Pipelines.cpp"},
      {"destroy pipeline", [&] { kelDestroyGraphicsPipeline(builtIn); }, destroyed,
       "Pipelines.cpp"},
      {"layouts went with the framework", [&] { kelGetPipelineLayout(builtIn); }, unknownPipeline,
       "Pipelines.cpp"},
      {"load shader", [] { kelLoadShaderFile("any.vert", VK_SHADER_STAGE_VERTEX_BIT); }, invoke,
       "Shaders.cpp"},
      {"shader from text",
       [] {
         // The text is a complete shader, so the failure comes from the missing framework and not
         // from compiling it.
         kelCreateShaderStageFromSource("#version 450\nvoid main() {}\n", "text",
                                        VK_SHADER_STAGE_VERTEX_BIT);
       },
       invoke, "Shaders.cpp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Catches the exception, so one row's failure does not keep the remaining operations from
    // being tried.
    const KelCapturedReport report = kelCaptureReport(c.operation);
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, c.message);
    EXPECT_TRUE(kelIsReportLine(report.output, c.message, c.file)) << report.output;
  }
}

}  // namespace
