// Graphics pipelines for the framework's render pass, and the layouts kept for them.
#include "FrameworkState.h"

#include <array>

namespace {

// Takes ownership of a stage's module, so that it is destroyed however pipeline creation ends.
vk::UniqueShaderModule ownModule(const VkPipelineShaderStageCreateInfo& stage) {
  return vk::UniqueShaderModule(vk::ShaderModule(stage.module), kelState().device);
}

}  // namespace

VkPipeline kelBuildGraphicsPipeline(const KelPipelineConfig& config, KelShaderInput input) {
  KelFrameworkState& s = kelState();

  std::array<KelCompiledStage, 2> stages = {};
  std::array<vk::UniqueShaderModule, 2> modules;
  if (input == KelShaderInput::files) {
    stages[0] = kelLoadShaderFileStage(config.vertexShaderPath, VK_SHADER_STAGE_VERTEX_BIT);
    modules[0] = ownModule(stages[0].info);
    stages[1] = kelLoadShaderFileStage(config.fragmentShaderPath, VK_SHADER_STAGE_FRAGMENT_BIT);
    modules[1] = ownModule(stages[1].info);
  } else {
    stages[0] = kelCompileShaderStage(config.vertexShaderPath, "vertex shader from memory",
                                      VK_SHADER_STAGE_VERTEX_BIT);
    modules[0] = ownModule(stages[0].info);
    stages[1] = kelCompileShaderStage(config.fragmentShaderPath, "fragment shader from memory",
                                      VK_SHADER_STAGE_FRAGMENT_BIT);
    modules[1] = ownModule(stages[1].info);
  }
  // Before the driver sees them: a shader that does not fit its pipeline can crash it.
  kelCheckShaderInterface(stages[0], stages[1], config);

  vk::PipelineVertexInputStateCreateInfo vertexInput = {};
  vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(config.vertexInputBindings.size());
  vertexInput.pVertexBindingDescriptions =
      reinterpret_cast<const vk::VertexInputBindingDescription*>(config.vertexInputBindings.data());
  vertexInput.vertexAttributeDescriptionCount =
      static_cast<uint32_t>(config.vertexInputAttributes.size());
  vertexInput.pVertexAttributeDescriptions =
      reinterpret_cast<const vk::VertexInputAttributeDescription*>(
          config.vertexInputAttributes.data());

  const vk::PipelineInputAssemblyStateCreateInfo inputAssembly(
      {}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);

  // Viewport and scissor are set with each frame's render pass, at the swapchain's size of the
  // moment: a re-created swapchain keeps every pipeline.
  const vk::PipelineViewportStateCreateInfo viewportState({}, 1, nullptr, 1, nullptr);
  const std::array<vk::DynamicState, 2> dynamicStates = {vk::DynamicState::eViewport,
                                                         vk::DynamicState::eScissor};
  const vk::PipelineDynamicStateCreateInfo dynamicState({}, dynamicStates);

  const vk::PipelineRasterizationStateCreateInfo rasterization(
      {}, VK_FALSE, VK_FALSE, vk::PolygonMode(config.polygonMode),
      vk::CullModeFlags(config.cullMode), vk::FrontFace::eCounterClockwise, VK_FALSE, 0.0f, 0.0f,
      0.0f, 1.0f);

  const vk::PipelineMultisampleStateCreateInfo multisample({}, vk::SampleCountFlagBits::e1,
                                                           VK_FALSE, 0.0f, nullptr, VK_FALSE,
                                                           VK_FALSE);

  // Depth is tested and written whenever the render pass has somewhere to keep it.
  const vk::Bool32 depth = s.hasDepthAttachment ? VK_TRUE : VK_FALSE;
  const vk::PipelineDepthStencilStateCreateInfo depthStencil(
      {}, depth, depth, vk::CompareOp::eLess, VK_FALSE, VK_FALSE, {}, {}, 0.0f, 0.0f);

  const vk::PipelineColorBlendAttachmentState blendAttachment(
      VK_FALSE, vk::BlendFactor::eZero, vk::BlendFactor::eZero, vk::BlendOp::eAdd,
      vk::BlendFactor::eZero, vk::BlendFactor::eZero, vk::BlendOp::eAdd,
      vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG |
          vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA);
  const vk::PipelineColorBlendStateCreateInfo colorBlend({}, VK_FALSE, vk::LogicOp::eClear,
                                                         blendAttachment, {0.0f, 0.0f, 0.0f, 0.0f});

  const vk::DescriptorSetLayoutCreateInfo setLayoutInfo(
      {}, static_cast<uint32_t>(config.descriptorLayoutBindings.size()),
      reinterpret_cast<const vk::DescriptorSetLayoutBinding*>(
          config.descriptorLayoutBindings.data()));
  KelPipelineLayoutEntry layouts = {};
  layouts.descriptorSetLayout = s.device.createDescriptorSetLayoutUnique(setLayoutInfo);
  layouts.pipelineLayout =
      s.device.createPipelineLayoutUnique({{}, *layouts.descriptorSetLayout});

  const std::array<vk::PipelineShaderStageCreateInfo, 2> stageInfos = {
      vk::PipelineShaderStageCreateInfo(stages[0].info), vk::PipelineShaderStageCreateInfo(stages[1].info)};
  const vk::GraphicsPipelineCreateInfo info(
      {}, stageInfos, &vertexInput, &inputAssembly, nullptr, &viewportState, &rasterization,
      &multisample, &depthStencil, &colorBlend, &dynamicState, *layouts.pipelineLayout, *s.renderPass, 0,
      nullptr, 0);
  const VkPipeline pipeline = s.device.createGraphicsPipeline(*s.pipelineCache, info).value;

  modules[0].reset();
  modules[1].reset();

  // A handle that is already known gets these layouts; its old ones are destroyed.
  s.pipelineLayouts[pipeline] = std::move(layouts);
  return pipeline;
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
