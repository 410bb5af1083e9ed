// Graphics pipelines for the framework's render pass, and the layouts kept for them.
#include "FrameworkState.h"

#include <array>
#include <exception>
#include <memory>
#include <thread>

// Everything one pipeline's creation info points at, made on the framework's thread: the driver
// can then make the pipeline on any thread. Not moved once made: the infos point into it.
struct KelPreparedPipeline {
  KelPipelineConfig config;  // the vertex input descriptions are read from here
  std::array<vk::UniqueShaderModule, 2> modules;
  std::array<vk::PipelineShaderStageCreateInfo, 2> stages;
  vk::PipelineVertexInputStateCreateInfo vertexInput;
  vk::PipelineInputAssemblyStateCreateInfo inputAssembly;
  vk::PipelineViewportStateCreateInfo viewportState;
  std::array<vk::DynamicState, 2> dynamicStates;
  vk::PipelineDynamicStateCreateInfo dynamicState;
  vk::PipelineRasterizationStateCreateInfo rasterization;
  vk::PipelineMultisampleStateCreateInfo multisample;
  vk::PipelineDepthStencilStateCreateInfo depthStencil;
  vk::PipelineColorBlendAttachmentState blendAttachment;
  vk::PipelineColorBlendStateCreateInfo colorBlend;
  KelPipelineLayoutEntry layouts;
  vk::GraphicsPipelineCreateInfo info;
};

struct KelPipelineBatch {
  std::vector<std::unique_ptr<KelPreparedPipeline>> prepared;
  std::vector<VkPipeline> made;  // in the configs' order, as the worker makes them
  std::exception_ptr failure;    // what stopped the worker, if anything did
  vk::Device device;
  vk::PipelineCache cache;
  std::thread worker;

  ~KelPipelineBatch() {
    // A batch nobody finished (its owner stopped on an error): its pipelines are not handed out.
    if (worker.joinable()) worker.join();
    for (VkPipeline pipeline : made) device.destroyPipeline(pipeline);
  }
};

namespace {

// Takes ownership of a stage's module, so that it is destroyed however pipeline creation ends.
vk::UniqueShaderModule ownModule(const VkPipelineShaderStageCreateInfo& stage) {
  return vk::UniqueShaderModule(vk::ShaderModule(stage.module), kelState().device);
}

// Loads or compiles the shaders (which are checked against the config), makes the layouts and
// fills in the creation info.
std::unique_ptr<KelPreparedPipeline> preparePipeline(const KelPipelineConfig& config,
                                                     KelShaderInput input) {
  KelFrameworkState& s = kelState();
  auto made = std::make_unique<KelPreparedPipeline>();
  KelPreparedPipeline& p = *made;
  p.config = config;

  std::array<KelCompiledStage, 2> stages = {};
  if (input == KelShaderInput::files) {
    stages[0] = kelLoadShaderFileStage(config.vertexShaderPath, VK_SHADER_STAGE_VERTEX_BIT);
    p.modules[0] = ownModule(stages[0].info);
    stages[1] = kelLoadShaderFileStage(config.fragmentShaderPath, VK_SHADER_STAGE_FRAGMENT_BIT);
    p.modules[1] = ownModule(stages[1].info);
  } else {
    stages[0] = kelCompileShaderStage(config.vertexShaderPath, "vertex shader from memory",
                                      VK_SHADER_STAGE_VERTEX_BIT);
    p.modules[0] = ownModule(stages[0].info);
    stages[1] = kelCompileShaderStage(config.fragmentShaderPath, "fragment shader from memory",
                                      VK_SHADER_STAGE_FRAGMENT_BIT);
    p.modules[1] = ownModule(stages[1].info);
  }
  // Before the driver sees them: a shader that does not fit its pipeline can crash it.
  kelCheckShaderInterface(stages[0], stages[1], config);
  p.stages = {vk::PipelineShaderStageCreateInfo(stages[0].info),
              vk::PipelineShaderStageCreateInfo(stages[1].info)};

  p.vertexInput.vertexBindingDescriptionCount =
      static_cast<uint32_t>(p.config.vertexInputBindings.size());
  p.vertexInput.pVertexBindingDescriptions =
      reinterpret_cast<const vk::VertexInputBindingDescription*>(
          p.config.vertexInputBindings.data());
  p.vertexInput.vertexAttributeDescriptionCount =
      static_cast<uint32_t>(p.config.vertexInputAttributes.size());
  p.vertexInput.pVertexAttributeDescriptions =
      reinterpret_cast<const vk::VertexInputAttributeDescription*>(
          p.config.vertexInputAttributes.data());

  p.inputAssembly = vk::PipelineInputAssemblyStateCreateInfo({}, vk::PrimitiveTopology::eTriangleList,
                                                             VK_FALSE);

  // Viewport and scissor are set with each frame's render pass, at the swapchain's size of the
  // moment: a re-created swapchain keeps every pipeline.
  p.viewportState = vk::PipelineViewportStateCreateInfo({}, 1, nullptr, 1, nullptr);
  p.dynamicStates = {vk::DynamicState::eViewport, vk::DynamicState::eScissor};
  p.dynamicState = vk::PipelineDynamicStateCreateInfo({}, p.dynamicStates);

  p.rasterization = vk::PipelineRasterizationStateCreateInfo(
      {}, VK_FALSE, VK_FALSE, vk::PolygonMode(config.polygonMode),
      vk::CullModeFlags(config.cullMode), vk::FrontFace::eCounterClockwise, VK_FALSE, 0.0f, 0.0f,
      0.0f, 1.0f);

  p.multisample = vk::PipelineMultisampleStateCreateInfo({}, vk::SampleCountFlagBits::e1, VK_FALSE,
                                                         0.0f, nullptr, VK_FALSE, VK_FALSE);

  // Depth is tested and written whenever the render pass has somewhere to keep it.
  const vk::Bool32 depth = s.hasDepthAttachment ? VK_TRUE : VK_FALSE;
  p.depthStencil = vk::PipelineDepthStencilStateCreateInfo(
      {}, depth, depth, vk::CompareOp::eLess, VK_FALSE, VK_FALSE, {}, {}, 0.0f, 0.0f);

  p.blendAttachment = vk::PipelineColorBlendAttachmentState(
      VK_FALSE, vk::BlendFactor::eZero, vk::BlendFactor::eZero, vk::BlendOp::eAdd,
      vk::BlendFactor::eZero, vk::BlendFactor::eZero, vk::BlendOp::eAdd,
      vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG |
          vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA);
  p.colorBlend = vk::PipelineColorBlendStateCreateInfo({}, VK_FALSE, vk::LogicOp::eClear,
                                                       p.blendAttachment, {0.0f, 0.0f, 0.0f, 0.0f});

  const vk::DescriptorSetLayoutCreateInfo setLayoutInfo(
      {}, static_cast<uint32_t>(config.descriptorLayoutBindings.size()),
      reinterpret_cast<const vk::DescriptorSetLayoutBinding*>(
          config.descriptorLayoutBindings.data()));
  p.layouts.descriptorSetLayout = s.device.createDescriptorSetLayoutUnique(setLayoutInfo);
  p.layouts.pipelineLayout = s.device.createPipelineLayoutUnique({{}, *p.layouts.descriptorSetLayout});

  p.info = vk::GraphicsPipelineCreateInfo(
      {}, p.stages, &p.vertexInput, &p.inputAssembly, nullptr, &p.viewportState, &p.rasterization,
      &p.multisample, &p.depthStencil, &p.colorBlend, &p.dynamicState, *p.layouts.pipelineLayout,
      *s.renderPass, 0, nullptr, 0);
  return made;
}

// Keeps the layouts with the pipeline made from `prepared`; its shader modules go.
void keepLayouts(VkPipeline pipeline, KelPreparedPipeline& prepared) {
  // A handle that is already known gets these layouts; its old ones are destroyed.
  kelState().pipelineLayouts[pipeline] = std::move(prepared.layouts);
  prepared.modules = {};
}

}  // namespace

VkPipeline kelBuildGraphicsPipeline(const KelPipelineConfig& config, KelShaderInput input) {
  KelFrameworkState& s = kelState();
  const std::unique_ptr<KelPreparedPipeline> prepared = preparePipeline(config, input);
  const VkPipeline pipeline = s.device.createGraphicsPipeline(*s.pipelineCache, prepared->info).value;
  keepLayouts(pipeline, *prepared);
  return pipeline;
}

void KelPipelineBatchDeleter::operator()(KelPipelineBatch* batch) const { delete batch; }

KelPipelineBatchHandle kelStartGraphicsPipelines(const std::vector<KelPipelineConfig>& configs) {
  KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelNotInitializedMessage);
  KelPipelineBatchHandle batch(new KelPipelineBatch);
  for (const KelPipelineConfig& config : configs) {
    batch->prepared.push_back(preparePipeline(config, KelShaderInput::files));
  }
  // The worker touches no framework state: the device and the cache (which the driver keeps
  // safe to use from several threads) are its own copies of the handles.
  batch->device = s.device;
  batch->cache = *s.pipelineCache;
  KelPipelineBatch& work = *batch;
  batch->worker = std::thread([&work] {
    try {
      for (const auto& prepared : work.prepared) {
        work.made.push_back(work.device.createGraphicsPipeline(work.cache, prepared->info).value);
      }
    } catch (...) {
      work.failure = std::current_exception();
    }
  });
  return batch;
}

std::vector<VkPipeline> kelFinishGraphicsPipelines(KelPipelineBatchHandle batch) {
  batch->worker.join();
  if (!kelState().initialized) kelReportError(kelAlreadyDestroyedMessage);
  // A failure hands out nothing; the pipelines made before it go with the batch.
  if (batch->failure) std::rethrow_exception(batch->failure);
  std::vector<VkPipeline> pipelines = std::move(batch->made);
  for (std::size_t i = 0; i < pipelines.size(); ++i) keepLayouts(pipelines[i], *batch->prepared[i]);
  return pipelines;
}

VkPipeline kelCreateGraphicsPipeline(const KelPipelineConfig& config) {
  if (!kelState().initialized) kelReportError(kelNotInitializedMessage);
  return kelBuildGraphicsPipeline(config, KelShaderInput::files);
}

void kelDestroyGraphicsPipeline(VkPipeline pipeline) {
  const KelFrameworkState& s = kelState();
  if (!s.initialized) kelReportError(kelAlreadyDestroyedMessage);
  s.device.destroyPipeline(pipeline);
}

VkPipelineLayout kelGetPipelineLayout(VkPipeline pipeline) {
  const KelFrameworkState& s = kelState();
  const auto found = s.pipelineLayouts.find(pipeline);
  if (found == s.pipelineLayouts.end()) {
    kelReportError("Couldn't find the VkPipeline passed to kelBindDescriptorSetToPipeline. Is it a "
                   "valid handle and has it been created with kelCreateGraphicsPipeline(...)?");
  }
  return *found->second.pipelineLayout;
}
