// The public interface of the KEL rendering framework.
#pragma once

#include <glslang/Include/glslang_c_interface.h>
#include <vulkan/vulkan.h>

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// ---- Diagnostics ------------------------------------------------------------------------------

// What an error report throws: a std::runtime_error carrying the message alone, whose line has
// been written already.
struct KelReportedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes "ERROR: <message> (in <file> at line #<line>)", shuts GLFW down and throws a
// KelReportedError. The game's entry catches it and ends with exit code 1, writing nothing more.
[[noreturn]] void kelReportErrorAt(const char* message, const char* file, int line);

// Reports an error at the calling statement's file and line.
#define kelReportError(message) kelReportErrorAt((message), __FILE__, __LINE__)

// The enumerator name of a VkResult; values without a name come back as signed decimal text in
// one process-wide buffer that the next unnamed value overwrites.
const char* kelVkResultToString(VkResult result);

// Which lines a result check writes.
enum class KelCheckForm {
  errorsOnly,      // an ERROR line for a negative result, nothing otherwise
  errorsAndStatus, // as errorsOnly, plus an INFO line for every other result
};

// Writes the result check's line for `result` at the given call site; never throws.
void kelCheckVkResultAt(VkResult result, KelCheckForm form, const char* file, int line);

// The result check at the calling statement, in its two forms.
#define kelCheckVkResult(result) \
  kelCheckVkResultAt((result), KelCheckForm::errorsOnly, __FILE__, __LINE__)
#define kelCheckVkResultWithStatus(result) \
  kelCheckVkResultAt((result), KelCheckForm::errorsAndStatus, __FILE__, __LINE__)

// The base name of a source path: what follows its last '/' or '\'.
const char* kelSourceBaseName(const char* path);

// The debug-utils messenger callback: one log entry per message, tagged by its highest severity.
VKAPI_ATTR VkBool32 VKAPI_CALL kelDebugMessengerCallback(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
    const VkDebugUtilsMessengerCallbackDataEXT* callbackData, void* userData);

// ---- Initialisation ---------------------------------------------------------------------------

// One attachment image of one swapchain framebuffer.
struct KelSwapchainImageDetails {
  VkImage image = VK_NULL_HANDLE;              // VK_NULL_HANDLE: the attachment is absent
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;  // must be set when image is
  VkImageUsageFlags imageUsage = 0;            // the depth-stencil bit makes it a depth attachment
  VkClearValue clearValue = {};                // what the render pass clears the attachment to
};

// The attachments of one swapchain framebuffer, colour first.
struct KelSwapchainFramebufferComposition {
  KelSwapchainImageDetails colorAttachmentImageDetails = {};  // required
  KelSwapchainImageDetails depthAttachmentImageDetails = {};  // optional
};

// What the framework renders into: entry i of swapchainImages becomes framebuffer i and is used
// whenever swapchain image i is acquired.
struct KelSwapchainConfig {
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkExtent2D imageExtent = {};  // framebuffers, render area, viewport and scissor
  std::vector<KelSwapchainFramebufferComposition> swapchainImages;
};

// Validates the handles and the config, then creates the render pass, views, framebuffers, frame
// pacing objects, command pool, built-in mesh and built-in pipeline. Failures are reported (and
// thrown), so it returns true. The queue must belong to queue family 0.
bool kelInitFramework(VkInstance instance, VkSurfaceKHR surface, VkPhysicalDevice physicalDevice,
                      VkDevice device, VkQueue queue, const KelSwapchainConfig& config);

// Waits for the device to go idle and destroys everything kelInitFramework created, also after a
// failed initialisation; a second call finds nothing to do. Buffers, images and pipelines made
// through the framework must be destroyed before.
void kelDestroyFramework();

// The instance extensions kelInitFramework needs: writes their count and returns their names.
const char* const* kelGetRequiredInstanceExtensions(uint32_t* count);

// Puts a new swapchain in place of the framework's, with the attachments and formats it was
// initialised with: waits for the device, then makes the views and framebuffers again at the
// new extent. Call it between frames, or from the re-creation function below; the old swapchain
// and its depth images are the caller's to destroy afterwards.
void kelRecreateSwapchain(const KelSwapchainConfig& config);

// The program's way to make a new swapchain for the surface and hand it over with
// kelRecreateSwapchain. The framework calls it when acquiring an image finds the swapchain out of
// date, or before the frame after a present that found it so, and then acquires again. It holds
// until kelDestroyFramework. Without one, an out-of-date swapchain is an error, as it always was.
void kelSetSwapchainRecreation(void (*recreate)(void* user), void* user);

// ---- Frames -----------------------------------------------------------------------------------

// Starts a frame: waits until the previous frame has finished and acquires the next swapchain
// image, re-creating the swapchain first where it is out of date (kelSetSwapchainRecreation).
// Returns the seconds spent in the call.
double kelWaitForNextSwapchainImage();

// Allocates and begins this frame's command buffer and begins the render pass on the acquired
// image's framebuffer.
void kelStartRecordingCommands();

// The command buffer of the frame being recorded.
VkCommandBuffer kelGetCurrentCommandBuffer();

// Ends the render pass and the command buffer and submits it.
void kelEndRecordingCommandsAndSubmit();

// Marks the end of the frame's GPU work and presents the acquired image.
void kelPresentSwapchainImage();

// The index, in the swapchain's image list, of the image the current frame acquired.
uint32_t kelGetAcquiredSwapchainImageIndex();

// ---- Buffers, images and device memory --------------------------------------------------------

// A buffer backed by host-visible, host-coherent memory that the framework owns.
VkBuffer kelCreateHostCoherentBufferWithBackingMemory(VkDeviceSize size, VkBufferUsageFlags usage);

// Copies byteCount bytes from data to the start of a buffer made by the framework. Zero bytes copy
// nothing; missing data or more bytes than the buffer holds are reported.
void kelCopyDataIntoHostCoherentBuffer(VkBuffer buffer, const void* data, size_t byteCount);

// Frees the buffer's memory, then destroys the buffer. A buffer the framework does not know (made
// elsewhere, or destroyed already) is only warned about and left alone.
void kelDestroyHostCoherentBufferAndItsBackingMemory(VkBuffer buffer);

// A 2D image backed by device-local memory, made on the given devices; usable before
// kelInitFramework (the depth image is made this way).
VkImage kelCreateImageWithBackingMemory(VkPhysicalDevice physicalDevice, VkDevice device,
                                        uint32_t width, uint32_t height, VkFormat format,
                                        VkImageUsageFlags usage);

// A 2D image backed by device-local memory, made on the framework's devices.
VkImage kelCreateImageWithBackingMemory(uint32_t width, uint32_t height, VkFormat format,
                                        VkImageUsageFlags usage);

// Frees the image's memory, then destroys the image; unknown images as for buffers.
void kelDestroyImageAndItsBackingMemory(VkImage image);

// The built-in test mesh: 512 positions (three floats each) and 1728 triangle-list indices.
// Null handles and 0 while the framework is not initialised.
VkBuffer kelGetBuiltInMeshVertexBuffer();
VkBuffer kelGetBuiltInMeshIndexBuffer();
uint32_t kelGetBuiltInMeshIndexCount();

// ---- Shaders ----------------------------------------------------------------------------------

// Finds a GLSL file in "assets/shader_vk/" or "assets/shader/" (in that order) and compiles it
// into a shader stage with entry point "main". The caller owns the stage's module.
VkPipelineShaderStageCreateInfo kelLoadShaderFile(const char* name, VkShaderStageFlagBits stage);

// Compiles GLSL text into a shader stage; name is only used in messages.
VkPipelineShaderStageCreateInfo kelCreateShaderStageFromSource(const char* source, const char* name,
                                                               VkShaderStageFlagBits stage);

// Compiles GLSL to SPIR-V 1.3 for Vulkan 1.1; name is only used in messages. glslang runs in a
// child process with limits, so that a source it crashes on, loops on or grows without end on
// ends in an error report instead of taking the program down; sources the program vouches for
// (kelSetTrustedShaderCheck) compile in its own process, without the child's cost.
std::vector<uint32_t> kelCompileGlslToSpirv(const char* source, const char* name,
                                            glslang_stage_t stage);

// Names the shader sources that compile in the program's own process: those for which
// `isTrusted` is true (a program's own shipped shaders, recognised by content). Null, as at
// start, trusts none.
void kelSetTrustedShaderCheck(bool (*isTrusted)(const std::string& source));

// ---- Pipelines --------------------------------------------------------------------------------

// What a graphics pipeline differs in; everything else is fixed by the framework.
struct KelPipelineConfig {
  const char* vertexShaderPath = nullptr;    // a file name looked up by kelLoadShaderFile
  const char* fragmentShaderPath = nullptr;  // a file name looked up by kelLoadShaderFile
  std::vector<VkVertexInputBindingDescription> vertexInputBindings;
  std::vector<VkVertexInputAttributeDescription> vertexInputAttributes;
  VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
  VkCullModeFlags cullMode = VK_CULL_MODE_NONE;
  std::vector<VkDescriptorSetLayoutBinding> descriptorLayoutBindings;  // descriptor set 0
};

// The smallest framebuffer width and height the framework draws into.
inline constexpr uint32_t kelSmallestImageExtent = 128;

// A graphics pipeline for the framework's render pass; its layouts stay with the framework.
VkPipeline kelCreateGraphicsPipeline(const KelPipelineConfig& config);

// Pipelines made while the caller goes on. kelStartGraphicsPipelines loads and checks every
// config's shaders and makes its layouts as kelCreateGraphicsPipeline does, on the calling thread
// and writing the same lines, then has a thread of its own ask the driver for the pipelines.
// kelFinishGraphicsPipelines waits for that thread and hands them out in the configs' order, or
// throws what stopped it (the pipelines made before that are destroyed). A batch dropped
// unfinished waits for its thread and destroys its pipelines; either is done before
// kelDestroyFramework. Between the two calls the caller may go on with any framework call.
struct KelPipelineBatch;
struct KelPipelineBatchDeleter {
  void operator()(KelPipelineBatch* batch) const;
};
using KelPipelineBatchHandle = std::unique_ptr<KelPipelineBatch, KelPipelineBatchDeleter>;
KelPipelineBatchHandle kelStartGraphicsPipelines(const std::vector<KelPipelineConfig>& configs);
std::vector<VkPipeline> kelFinishGraphicsPipelines(KelPipelineBatchHandle batch);

// Destroys a pipeline made by kelCreateGraphicsPipeline; its layout lives until
// kelDestroyFramework.
void kelDestroyGraphicsPipeline(VkPipeline pipeline);

// The pipeline layout made with a pipeline, for binding its descriptor set 0.
VkPipelineLayout kelGetPipelineLayout(VkPipeline pipeline);

// The file the framework's pipeline cache is kept in between runs, so that a later run makes its
// pipelines faster. Set it before kelInitFramework, which reads it: a file that is damaged, too
// large, not a regular file or made by another device or driver is ignored with a WARNING line,
// a missing one silently. kelDestroyFramework writes the cache in its place (in one rename,
// making its folders where missing) and forgets the path. Empty, as at start: no file.
void kelSetPipelineCacheFile(const std::string& path);

// The file the SPIR-V of compiled shaders is kept in between runs: a later run that loads the
// same source text for the same stage takes its SPIR-V, and what glslang wrote with it, from the
// file instead of compiling it. Read by kelInitFramework (a damaged, foreign, too large or
// non-regular file is ignored with a WARNING line, a missing one silently) and written by
// kelDestroyFramework like the pipeline cache, with the sources that run loaded. Empty, as at
// start: no file.
void kelSetShaderCacheFile(const std::string& path);

// A projection from right-handed view space (looking along -z) to Vulkan clip space: y down,
// depth 0 at zNear and 1 at zFar. fovy is the vertical field of view in radians.
glm::mat4 kelCreatePerspectiveProjectionMatrix(float fovy, float aspect, float zNear, float zFar);
