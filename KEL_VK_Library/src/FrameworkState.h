// The framework's private state and the operations its files share. Not for the game layer.
#pragma once

#include "kel.h"

#include <glslang/Include/glslang_c_interface.h>
#include <vulkan/vulkan.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

// The messages of the initialisation guards.
inline constexpr const char* kelNotInitializedMessage =
    "Framework not initialized. Ensure to invoke kelInitFramework beforehand!";
inline constexpr const char* kelAlreadyDestroyedMessage =
    "Framework not initialized. Ensure to not invoke kelDestroyFramework beforehand!";

// The GPU runs at most this many frames behind the CPU.
inline constexpr uint32_t kelFramesInFlight = 1;

// The memory behind a buffer made by kelCreateHostCoherentBufferWithBackingMemory.
struct KelBufferMemory {
  vk::UniqueDeviceMemory memory;
  vk::DeviceSize bufferSize = 0;  // what the caller asked for; copies may not exceed it
};

// The layouts made together with one pipeline; they outlive the pipeline.
struct KelPipelineLayoutEntry {
  vk::UniquePipelineLayout pipelineLayout;
  vk::UniqueDescriptorSetLayout descriptorSetLayout;
};

// The built-in test mesh: positions only, drawn as a triangle list.
struct KelBuiltInMesh {
  vk::UniqueBuffer vertexBuffer;
  vk::UniqueDeviceMemory vertexMemory;
  vk::UniqueBuffer indexBuffer;
  vk::UniqueDeviceMemory indexMemory;
  uint32_t indexCount = 0;
};

// What compiling one shader source gave: its SPIR-V, and the messages glslang wrote with it,
// which are written again whenever the source is loaded.
struct KelCompiledSpirv {
  std::vector<uint32_t> spirv;
  std::string messages;
};

// Compiled sources by the SHA-256 (hexadecimal) of their text and their glslang stage.
using KelCompiledSpirvMap = std::map<std::pair<std::string, int>, KelCompiledSpirv>;

// Everything the framework keeps between calls; exactly one per process.
struct KelFrameworkState {
  bool initialized = false;

  // The caller's objects; the framework never destroys these.
  vk::Instance instance;
  vk::SurfaceKHR surface;
  vk::PhysicalDevice physicalDevice;
  vk::Device device;
  vk::Queue queue;
  vk::SwapchainKHR swapchain;
  vk::Extent2D imageExtent;
  std::vector<KelSwapchainFramebufferComposition> swapchainImages;

  // Instance-level entry points for the debug-utils messenger only; every other call goes to the
  // loader's exported functions.
  vk::DispatchLoaderDynamic instanceDispatch;
  vk::UniqueHandle<vk::DebugUtilsMessengerEXT, vk::DispatchLoaderDynamic> debugMessenger;

  // Per composition, one view and one clear value per present attachment, in attachment order.
  std::vector<std::vector<vk::UniqueImageView>> attachmentViews;
  std::vector<std::vector<vk::ClearValue>> clearValues;

  // What the render pass was made from, kept so that it can be inspected.
  std::vector<vk::AttachmentDescription> attachmentDescriptions;
  std::vector<vk::AttachmentReference> colorReferences;
  std::vector<vk::AttachmentReference> depthReferences;
  vk::UniqueRenderPass renderPass;
  bool hasDepthAttachment = false;
  std::vector<vk::UniqueFramebuffer> framebuffers;

  // The masks of the render pass's external-to-subpass dependency. The destination stages are
  // also where the acquired image's semaphore is waited on.
  vk::PipelineStageFlags dependencySrcStageMask;
  vk::PipelineStageFlags dependencyDstStageMask;
  vk::AccessFlags dependencySrcAccessMask;
  vk::AccessFlags dependencyDstAccessMask;

  // Frame pacing, one entry per frame in flight.
  std::vector<vk::UniqueSemaphore> imageAvailableSemaphores;
  std::vector<vk::UniqueSemaphore> renderFinishedSemaphores;
  std::vector<vk::UniqueFence> inFlightFences;
  std::vector<int32_t> imagesInFlight;  // per swapchain image: the frame slot guarding it, or -1
  uint64_t frameCounter = ~uint64_t{0};
  // The program's re-creation of its swapchain (kelSetSwapchainRecreation), and whether the last
  // present found the swapchain out of date.
  void (*recreateSwapchain)(void* user) = nullptr;
  void* recreateSwapchainUser = nullptr;
  bool swapchainOutOfDate = false;
  int32_t currentFrame = -1;
  uint32_t currentImageIndex = 0;

  vk::UniqueCommandPool commandPool;
  std::deque<vk::UniqueCommandBuffer> commandBuffers;  // oldest first

  std::unordered_map<VkBuffer, KelBufferMemory> bufferMemories;
  std::unordered_map<VkImage, vk::UniqueDeviceMemory> imageMemories;
  std::unordered_map<VkPipeline, KelPipelineLayoutEntry> pipelineLayouts;

  KelBuiltInMesh builtInMesh;
  vk::UniquePipeline builtInPipeline;
  bool glslangProcessStarted = false;
  // The stages whose built-in declarations glslang has set up in this process (see Shaders.cpp).
  std::array<bool, GLSLANG_STAGE_COUNT> glslangBuiltInsReady = {};
  // Which shader sources compile in this process (kelSetTrustedShaderCheck); kept for the
  // process's life, as the sources a program ships do not change with the framework.
  bool (*trustedShaderCheck)(const std::string& source) = nullptr;
  bool compilingOwnShaders = false; // the built-in pipeline's, which compile in this process

  uint32_t glslCompilations = 0;  // glslang runs since initialisation; tests read it
  // Each shader source compiled since initialisation, by the SHA-256 of its text and its stage:
  // a source loaded by several pipelines is compiled once.
  KelCompiledSpirvMap compiledSpirv;
  // The sources the shader cache file at shaderCachePath (kelSetShaderCacheFile; empty: none)
  // holds that this run has not loaded yet, and the file's bytes when it could be trusted. What
  // a load finds here moves to compiledSpirv uncompiled.
  std::string shaderCachePath;
  KelCompiledSpirvMap storedSpirv;
  std::string shaderCacheInitialData;

  // Every pipeline is made through this cache, destroyed before the device. It is kept between
  // runs in the file at pipelineCachePath (kelSetPipelineCacheFile; empty: in memory only), which
  // gave it pipelineCacheInitialData (empty when it was missing or not trusted).
  std::string pipelineCachePath;
  vk::UniquePipelineCache pipelineCache;
  std::string pipelineCacheInitialData;
};

// The process's one framework state.
KelFrameworkState& kelState();

// ---- Swapchain (Swapchain.cpp) ----

// The attachments of one composition: colour, then depth when present.
std::vector<KelSwapchainImageDetails> kelAttachmentsOf(const KelSwapchainFramebufferComposition& c);
// The depth-stencil usage bit, not the slot the details came from, makes an attachment depth.
bool kelIsDepthAttachment(const KelSwapchainImageDetails& details);
// One view and one clear value per attachment of every composition.
void kelCreateAttachmentViews(KelFrameworkState& s);
// One framebuffer per composition, at the swapchain's extent, for the render pass.
void kelCreateFramebuffers(KelFrameworkState& s);

// ---- Memory (Memory.cpp) ----

// The lowest memory type allowed by the requirements that is host-visible and host-coherent.
uint32_t kelFindHostCoherentMemoryType(const vk::MemoryRequirements& requirements,
                                       vk::DeviceSize requestedSize);

// Host-coherent memory of at least the requested size, on the framework's device.
vk::UniqueDeviceMemory kelAllocateHostCoherentMemory(vk::DeviceSize requestedSize,
                                                     const vk::MemoryRequirements& requirements);

// ---- Built-in test mesh (BuiltInMesh.cpp) ----

// The 32 patches of 4x4 positions, patch by patch and row by row, as the table stores them.
std::vector<std::array<float, 3>> kelBuiltInMeshPositionTable();

// Two triangles for every grid cell of every patch.
std::vector<uint32_t> kelBuiltInMeshIndexTable();

void kelCreateBuiltInMesh();
void kelDestroyBuiltInMesh();

// ---- Shaders (Shaders.cpp) ----

// The glslang stage for a Vulkan stage bit; values without one are passed on unchanged.
glslang_stage_t kelGlslangStageFor(VkShaderStageFlagBits stage);

// A glslang stage's enumerator name, or its number when it has none.
std::string kelGlslangStageName(glslang_stage_t stage);

// A shader stage together with the SPIR-V its module was made from and the name it goes by (the
// resolved path of a file).
struct KelCompiledStage {
  VkPipelineShaderStageCreateInfo info = {};
  std::vector<uint32_t> spirv;
  std::string name;
};

// kelCreateShaderStageFromSource and kelLoadShaderFile, keeping the SPIR-V.
KelCompiledStage kelCompileShaderStage(const char* source, const char* name,
                                       VkShaderStageFlagBits stage);
KelCompiledStage kelLoadShaderFileStage(const char* name, VkShaderStageFlagBits stage);

// ---- Shader interfaces (ShaderInterface.cpp) ----

// Reports the first thing the two stages ask of the pipeline that the config does not give them
// (descriptors of set 0, vertex attributes, the link between the stages, the colour output),
// naming the shader, the binding or location and what the pipeline has there.
void kelCheckShaderInterface(const KelCompiledStage& vertex, const KelCompiledStage& fragment,
                             const KelPipelineConfig& config);

// What the check finds wrong in a SPIR-V module on its own, before any pipeline (a word past the
// module, an unknown capability, local storage past its ceiling, ...), as the text after
// "does not fit its pipeline: "; empty when nothing is.
std::string kelSpirvProblem(const std::vector<uint32_t>& words);

// ---- Pipelines (Pipelines.cpp) ----

// What the two shader fields of a KelPipelineConfig hold.
enum class KelShaderInput { files, text };

// Builds a pipeline for the framework's render pass and records its layouts.
VkPipeline kelBuildGraphicsPipeline(const KelPipelineConfig& config, KelShaderInput input);

// ---- Pipeline cache (PipelineCache.cpp) ----

// The largest pipeline cache file that is read.
inline constexpr std::uintmax_t kelPipelineCacheCeilingBytes = std::uintmax_t{64} * 1024 * 1024;

// Why `bytes` cannot be a pipeline cache of `device` (cut short, a header of another length or
// version, made by another vendor, device or driver), as the text after "': " of the WARNING line;
// empty when the header matches the device exactly.
std::string kelPipelineCacheHeaderProblem(const std::string& bytes,
                                          const vk::PhysicalDeviceProperties& device);

// What reading a pipeline cache file gave: its bytes when they can be trusted; otherwise why not,
// or that nothing is there.
struct KelPipelineCacheFile {
  bool missing = false;
  std::string problem;
  std::string bytes;
};

// Reads the file at `path` once (a regular file of at most `ceilingBytes`) and checks its header.
KelPipelineCacheFile kelReadPipelineCacheFile(
    const std::string& path, const vk::PhysicalDeviceProperties& device,
    std::uintmax_t ceilingBytes = kelPipelineCacheCeilingBytes);

// Puts a file holding `bytes` at `path` in one rename, making its folders (for the user alone)
// where missing; why it could not, or empty.
std::string kelWriteCacheFile(const std::string& path, const std::string& bytes);

// Writes `bytes` to the cache file at `path` unless they are what it held at start
// (`readAtStart`); a failure is one WARNING line under `tag`: "Could not write the <what> ...".
void kelUpdateCacheFile(const std::string& path, const std::string& bytes,
                        const std::string& readAtStart, const char* tag, const char* what);

// Makes the framework's pipeline cache from its file, when that is trusted (a WARNING line says
// why not), or empty.
void kelCreatePipelineCache(KelFrameworkState& s);

// Writes the cache's data to its file (a WARNING line when it cannot) and destroys the cache.
void kelDestroyPipelineCache(KelFrameworkState& s);

// ---- Shader cache (ShaderCache.cpp) ----

// The largest shader cache file that is read.
inline constexpr std::uintmax_t kelShaderCacheCeilingBytes = std::uintmax_t{16} * 1024 * 1024;

// The compiler and the options that made the SPIR-V: a file written under another is not used.
std::string kelShaderCompilerIdentity();

// The file's bytes for `compiled`.
std::string kelShaderCacheBytes(const KelCompiledSpirvMap& compiled);

// Reads a shader cache file's bytes into `entries`; why they cannot be trusted (not a shader
// cache, a checksum that does not match, another format or compiler, a broken entry), as the text
// after "': " of the WARNING line, or empty. `entries` is left empty unless all is well.
std::string kelParseShaderCache(const std::string& bytes, KelCompiledSpirvMap& entries);

// Reads the shader cache file into storedSpirv, when it can be trusted (a WARNING line says why
// not); a missing file is a first start.
void kelReadShaderCache(KelFrameworkState& s);

// Writes what this run compiled or took from the file to the shader cache file (a WARNING line
// when it cannot) unless the file holds just that already, and forgets the path.
void kelWriteShaderCache(KelFrameworkState& s);
