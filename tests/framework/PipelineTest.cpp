// Graphics pipelines from files and from text, their layouts, their fixed state as seen on the
// screen, and the projection matrix.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include <glm/glm.hpp>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Position (x, y, z) and colour (r, g, b) per vertex.
const char* const colouredVertexShader =
    "#version 450\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec3 colour;\n"
    "layout(location = 0) out vec3 vertexColour;\n"
    "void main() {\n"
    "  vertexColour = colour;\n"
    "  gl_Position = vec4(position, 1.0);\n"
    "}\n";
const char* const colouredFragmentShader =
    "#version 450\n"
    "layout(location = 0) in vec3 vertexColour;\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main() { colour = vec4(vertexColour, 1.0); }\n";
// The colour comes from a uniform buffer at set 0, binding 0, added to the vertices' colour.
const char* const uniformFragmentShader =
    "#version 450\n"
    "layout(set = 0, binding = 0) uniform Tint { vec4 tint; };\n"
    "layout(location = 0) in vec3 vertexColour;\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main() { colour = tint + vec4(vertexColour, 0.0); }\n";

// GLSL declarations of `count` functions f0 ... named `name`<n>, each of which holds a local
// array of `values` floats, and the sum of calls of all of them.
std::pair<std::string, std::string> functionsWithLocalArrays(int count, int values) {
  std::string declarations;
  std::string sum = "0.0";
  for (int n = 0; n < count; ++n) {
    const std::string name = "f" + std::to_string(n);
    declarations += "float " + name + "(int i) {\n  float scratch[" + std::to_string(values) +
                    "];\n  scratch[i] = 1.0;\n  return scratch[0];\n}\n";
    sum += " + " + name + "(int(vertexColour.x))";
  }
  return {declarations, sum};
}

// GLSL declarations of `count` private arrays of `values` floats each, p0 ..., and the sum of
// their first elements.
std::pair<std::string, std::string> privateArrays(int count, int values) {
  std::string declarations;
  std::string sum = "0.0";
  for (int n = 0; n < count; ++n) {
    declarations += "float p" + std::to_string(n) + "[" + std::to_string(values) + "];\n";
    sum += " + p" + std::to_string(n) + "[int(vertexColour.x)]";
  }
  return {declarations, sum};
}

// GLSL declarations of structs S0 ... S<depth - 1>, each holding the one before it and S0 an array
// of `values` floats, a private variable `deep` of the outermost, and the expression of an
// element of its array.
std::pair<std::string, std::string> nestedStructs(int depth, int values) {
  std::string declarations = "struct S0 { float v[" + std::to_string(values) + "]; };\n";
  std::string element = "deep";
  for (int n = 1; n < depth; ++n) {
    declarations += "struct S" + std::to_string(n) + " { S" + std::to_string(n - 1) + " s; };\n";
    element += ".s";
  }
  declarations += "S" + std::to_string(depth - 1) + " deep;\n";
  return {declarations, element + ".v[int(vertexColour.x)]"};
}

// GLSL functions g0 ... g<depth> without parameters, each but the last calling the next twice.
std::string doublingCalls(int depth) {
  std::string declarations =
      "float g" + std::to_string(depth) + "() { return sin(vertexColour.x); }\n";
  for (int n = depth - 1; n >= 0; --n) {
    const std::string next = "g" + std::to_string(n + 1) + "()";
    declarations += "float g" + std::to_string(n) + "() { return " + next + " + " + next + "; }\n";
  }
  return declarations;
}

struct ColouredVertex {
  float position[3];
  float colour[3];
};

// A triangle that covers the whole window at depth z, in one colour. Its winding is clockwise on
// the screen, so with counter-clockwise front faces it shows its back.
std::vector<ColouredVertex> screenTriangle(float z, float r, float g, float b) {
  return {{{-1.0f, -1.0f, z}, {r, g, b}}, {{3.0f, -1.0f, z}, {r, g, b}},
          {{-1.0f, 3.0f, z}, {r, g, b}}};
}

// A polygon and cull mode, and what the centre of the window shows when a red screenTriangle is
// drawn with them.
struct ModeCase {
  const char* name;
  VkPolygonMode polygonMode;
  VkCullModeFlags cullMode;
  uint32_t centre;
};

class FrameworkPipelines : public KelVulkanTest {
protected:
  static std::vector<ModeCase> modeCases() {
    // The triangle shows its back (see screenTriangle).
    return {
        {"filled, not culled", VK_POLYGON_MODE_FILL, VK_CULL_MODE_NONE, 0xFF0000},
        {"back faces culled", VK_POLYGON_MODE_FILL, VK_CULL_MODE_BACK_BIT, clearColorOnScreen},
        {"front faces culled", VK_POLYGON_MODE_FILL, VK_CULL_MODE_FRONT_BIT, 0xFF0000},
        {"wireframe", VK_POLYGON_MODE_LINE, VK_CULL_MODE_NONE, clearColorOnScreen},
    };
  }

  // A config for coloured vertices; the shader fields are left to the test.
  static KelPipelineConfig colouredConfig() {
    KelPipelineConfig config = {};
    config.vertexInputBindings = {{0, sizeof(ColouredVertex), VK_VERTEX_INPUT_RATE_VERTEX}};
    config.vertexInputAttributes = {
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(ColouredVertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(ColouredVertex, colour)}};
    return config;
  }

  // Writes the coloured shaders as coloured.vert and coloured.frag under assets/shader/ of the
  // working directory and gives a config for coloured vertices that loads them.
  static KelPipelineConfig colouredConfigFromFiles(
      const KelScopedWorkingDirectory& workingDirectory) {
    workingDirectory.writeFile("assets/shader/coloured.vert", colouredVertexShader);
    workingDirectory.writeFile("assets/shader/coloured.frag", colouredFragmentShader);
    KelPipelineConfig config = colouredConfig();
    config.vertexShaderPath = "coloured.vert";
    config.fragmentShaderPath = "coloured.frag";
    return config;
  }

  // Writes the two shaders under assets/shader/ of the working directory and creates a pipeline
  // for coloured vertices from those files, with the bindings; the lookup's lines go to
  // `lookupLines`.
  static VkPipeline pipelineFromFiles(const KelScopedWorkingDirectory& workingDirectory,
                                      const std::pair<std::string, const char*>& vertexShader,
                                      const std::pair<std::string, const char*>& fragmentShader,
                                      const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                      std::string& lookupLines) {
    workingDirectory.writeFile("assets/shader/" + vertexShader.first, vertexShader.second);
    workingDirectory.writeFile("assets/shader/" + fragmentShader.first, fragmentShader.second);
    KelPipelineConfig config = colouredConfig();
    config.vertexShaderPath = vertexShader.first.c_str();
    config.fragmentShaderPath = fragmentShader.first.c_str();
    config.descriptorLayoutBindings = bindings;
    testing::internal::CaptureStdout();
    const VkPipeline pipeline = kelCreateGraphicsPipeline(config);
    lookupLines = testing::internal::GetCapturedStdout();
    return pipeline;
  }

  // A framework vertex buffer holding the vertices.
  static VkBuffer vertexBuffer(const std::vector<ColouredVertex>& vertices) {
    const VkDeviceSize size = vertices.size() * sizeof(ColouredVertex);
    const VkBuffer buffer =
        kelCreateHostCoherentBufferWithBackingMemory(size, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
    kelCopyDataIntoHostCoherentBuffer(buffer, vertices.data(), size);
    return buffer;
  }

  // Releases the tests' own descriptor pools and set layouts before the framework goes.
  void TearDown() override {
    if (device != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device);
      for (VkDescriptorPool pool : pools) vkDestroyDescriptorPool(device, pool, nullptr);
      for (VkDescriptorSetLayout layout : setLayouts) {
        vkDestroyDescriptorSetLayout(device, layout, nullptr);
      }
    }
    KelVulkanTest::TearDown();
  }

  // A descriptor set of the game's making, with a layout of these bindings, from a pool of its
  // own that holds one uniform buffer; both are released at teardown. A null handle when any
  // step fails, the failing call recorded.
  VkDescriptorSet gameDescriptorSet(const std::vector<VkDescriptorSetLayoutBinding>& bindings) {
    VkDescriptorSetLayoutCreateInfo setLayoutInfo = {};
    setLayoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setLayoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    setLayoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    const VkResult laidOut =
        vkCreateDescriptorSetLayout(device, &setLayoutInfo, nullptr, &setLayout);
    EXPECT_EQ(laidOut, VK_SUCCESS);
    if (laidOut != VK_SUCCESS) return VK_NULL_HANDLE;
    setLayouts.push_back(setLayout);
    const VkDescriptorPoolSize poolSize = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1};
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    const VkResult pooled = vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool);
    EXPECT_EQ(pooled, VK_SUCCESS);
    if (pooled != VK_SUCCESS) return VK_NULL_HANDLE;
    pools.push_back(pool);
    VkDescriptorSetAllocateInfo setInfo = {};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = pool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateDescriptorSets(device, &setInfo, &set), VK_SUCCESS);
    return set;
  }

  // Renders a few frames (one per swapchain image and one more), each drawing the first
  // vertexCount vertices with the pipeline, and with the set bound at set 0 when there is one.
  void renderFrames(VkPipeline pipeline, VkBuffer vertices, uint32_t vertexCount,
                    VkDescriptorSet set = VK_NULL_HANDLE) {
    for (size_t frame = 0; frame <= swapchainImages.size(); ++frame) {
      kelWaitForNextSwapchainImage();
      kelStartRecordingCommands();
      const VkCommandBuffer commandBuffer = kelGetCurrentCommandBuffer();
      vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      if (set != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                kelGetPipelineLayout(pipeline), 0, 1, &set, 0, nullptr);
      }
      const VkDeviceSize offset = 0;
      vkCmdBindVertexBuffers(commandBuffer, 0, 1, &vertices, &offset);
      vkCmdDraw(commandBuffer, vertexCount, 1, 0, 0);
      kelEndRecordingCommandsAndSubmit();
      kelPresentSwapchainImage();
    }
    vkDeviceWaitIdle(device);
  }

  uint32_t centrePixel(uint32_t wanted) const {
    return waitForWindowPixel(windowWidth / 2, windowHeight / 2, wanted);
  }

private:
  std::vector<VkDescriptorPool> pools;
  std::vector<VkDescriptorSetLayout> setLayouts;
};

TEST_F(FrameworkPipelines, PipelineFromFilesDrawsWithItsDescriptorSet) {
  initFramework();
  const KelScopedWorkingDirectory workingDirectory;
  const VkDescriptorSetLayoutBinding tintBinding = {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                                    VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  std::string lookupLines;
  const VkPipeline pipeline =
      pipelineFromFiles(workingDirectory, {"coloured.vert", colouredVertexShader},
                        {"tinted.frag", uniformFragmentShader}, {tintBinding}, lookupLines);
  ASSERT_NE(pipeline, VK_NULL_HANDLE);
  EXPECT_NE(lookupLines.find("assets/shader/coloured.vert"), std::string::npos) << lookupLines;
  EXPECT_NE(lookupLines.find("assets/shader/tinted.frag"), std::string::npos) << lookupLines;
  const VkPipelineLayout layout = kelGetPipelineLayout(pipeline);
  ASSERT_NE(layout, VK_NULL_HANDLE);
  EXPECT_EQ(kelState().pipelineLayouts.size(), 2u);  // with the built-in one

  // A descriptor set of the game's making, bound with the framework's layout.
  const VkDescriptorSet set = gameDescriptorSet({tintBinding});
  ASSERT_NE(set, static_cast<VkDescriptorSet>(VK_NULL_HANDLE));

  const float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
  const VkBuffer tint =
      kelCreateHostCoherentBufferWithBackingMemory(sizeof magenta, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  kelCopyDataIntoHostCoherentBuffer(tint, magenta, sizeof magenta);
  const VkDescriptorBufferInfo tintInfo = {tint, 0, sizeof magenta};
  VkWriteDescriptorSet write = {};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  write.pBufferInfo = &tintInfo;
  vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  const VkBuffer vertices = vertexBuffer(screenTriangle(0.5f, 0.0f, 0.0f, 0.0f));
  renderFrames(pipeline, vertices, 3, set);
  EXPECT_EQ(centrePixel(0xFF00FF), 0xFF00FFu);

  // The layout outlives its pipeline.
  kelDestroyGraphicsPipeline(pipeline);
  EXPECT_EQ(kelGetPipelineLayout(pipeline), layout);

  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);
  kelDestroyHostCoherentBufferAndItsBackingMemory(tint);
}

TEST_F(FrameworkPipelines, PipelinesLoadingTheSameFilesCompileThemOnceAndAnnounceEveryLoad) {
  initFramework();
  const KelScopedWorkingDirectory workingDirectory;
  const uint32_t before = kelState().glslCompilations;
  std::vector<VkPipeline> pipelines;
  for (int made = 0; made < 3; ++made) {
    SCOPED_TRACE(made);
    std::string lookupLines;
    pipelines.push_back(pipelineFromFiles(workingDirectory, {"coloured.vert", colouredVertexShader},
                                          {"coloured.frag", colouredFragmentShader}, {},
                                          lookupLines));
    ASSERT_NE(pipelines.back(), VK_NULL_HANDLE);
    for (const char* file : {"coloured.vert", "coloured.frag"}) {
      EXPECT_NE(lookupLines.find("INFO: Loading shader file from path[assets/shader/" +
                                 std::string(file) + "]."),
                std::string::npos)
          << lookupLines;
    }
  }
  EXPECT_EQ(kelState().glslCompilations - before, 2u);

  // Each pipeline draws with its own modules of the one compilation.
  const VkBuffer vertices = vertexBuffer(screenTriangle(0.5f, 0.0f, 1.0f, 1.0f));
  for (const VkPipeline pipeline : pipelines) {
    renderFrames(pipeline, vertices, 3);
    EXPECT_EQ(centrePixel(0x00FFFF), 0x00FFFFu);
    kelDestroyGraphicsPipeline(pipeline);
  }
  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);
}

TEST_F(FrameworkPipelines, PipelineFromTextUsesTheTextsAndTheirMemoryNames) {
  initFramework();
  KelPipelineConfig config = colouredConfig();
  config.vertexShaderPath = colouredVertexShader;
  config.fragmentShaderPath = colouredFragmentShader;
  const VkPipeline pipeline = kelBuildGraphicsPipeline(config, KelShaderInput::text);
  ASSERT_NE(pipeline, VK_NULL_HANDLE);
  EXPECT_NE(kelGetPipelineLayout(pipeline), VK_NULL_HANDLE);

  const VkBuffer vertices = vertexBuffer(screenTriangle(0.5f, 0.0f, 1.0f, 0.0f));
  renderFrames(pipeline, vertices, 3);
  EXPECT_EQ(centrePixel(0x00FF00), 0x00FF00u);
  kelDestroyGraphicsPipeline(pipeline);
  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);

  // Texts are named after their stage in messages.
  struct Case {
    bool breakVertex;
    std::string name;
    const char* kind;
  };
  for (const Case& c : {Case{true, "vertex shader from memory", "GLSLANG_STAGE_VERTEX"},
                        Case{false, "fragment shader from memory", "GLSLANG_STAGE_FRAGMENT"}}) {
    SCOPED_TRACE(c.name);
    KelPipelineConfig broken = colouredConfig();
    broken.vertexShaderPath = c.breakVertex ? "#version 450\nvoid main() {" : colouredVertexShader;
    broken.fragmentShaderPath = c.breakVertex ? colouredFragmentShader : "#version 450\nvoid main() {";
    const KelCapturedReport report =
        kelCaptureReport([&] { kelBuildGraphicsPipeline(broken, KelShaderInput::text); });
    EXPECT_EQ(report.message, "glslang_shader_parse failed for " + c.name);
    EXPECT_NE(report.output.find("Failed to parse shader[" + c.name + "] of kind[" + c.kind + "]"),
              std::string::npos)
        << report.output;
  }
  // A failed build leaves no layouts behind; the vertex module of the second case is destroyed
  // (the validation layer would report it at device destruction otherwise).
  EXPECT_EQ(kelState().pipelineLayouts.size(), 2u);
}

TEST_F(FrameworkPipelines, ShaderThatDoesNotFitItsPipelineIsRefusedBeforeTheDriverSeesIt) {
  initFramework();
  // The coloured pipeline with one uniform buffer at binding 0, visible to every stage.
  const auto withUniformBuffer = [] {
    KelPipelineConfig config = colouredConfig();
    config.descriptorLayoutBindings = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}};
    return config;
  };
  const auto fragmentWith = [](const std::string& declarations, const std::string& colour) {
    return "#version 450\n" + declarations +
           "layout(location = 0) in vec3 vertexColour;\n"
           "layout(location = 0) out vec4 colour;\n"
           "void main() { colour = " + colour + "; }\n";
  };
  // The same with the declarations after the inputs and outputs, which they may use.
  const auto fragmentUsing = [](const std::string& declarations, const std::string& colour) {
    return "#version 450\n#extension GL_EXT_control_flow_attributes : require\n"
           "layout(location = 0) in vec3 vertexColour;\n"
           "layout(location = 0) out vec4 colour;\n" + declarations +
           "void main() { colour = " + colour + "; }\n";
  };
  const auto [manyFunctions, manyFunctionsSum] = functionsWithLocalArrays(64, 65536);
  const auto [oneFunction, oneFunctionCall] = functionsWithLocalArrays(1, 64);
  const auto [manyPrivates, manyPrivatesSum] = privateArrays(64, 65536);
  const auto [deepStructs, deepElement] = nestedStructs(70, 4000000);
  // A loop marked for unrolling, of `iterations`.
  const auto unrolled = [](const std::string& mark, int iterations) {
    return "float sum() {\n  float total = 0.0;\n  " + mark + " for (int i = 0; i < " +
           std::to_string(iterations) + "; ++i) total += sin(float(i) * vertexColour.x);\n"
           "  return total;\n}\n";
  };
  const std::string allLocals =
      "its local variables hold more than 512 values in all, more than any shader needs";
  const std::string oneLocal =
      "a local variable holds more than 65536 values, more than any shader needs";
  const std::string unrolling =
      "it asks for a loop to be unrolled ([[unroll]]), which the game does not allow";
  struct Case {
    const char* name;
    std::string vertex;
    std::string fragment;
    std::string problem; // after "Shader[<name>] does not fit its pipeline: "
    bool vertexRefused = false;
  };
  const Case cases[] = {
      {"sampler where the buffer is", colouredVertexShader,
       fragmentWith("layout(set = 0, binding = 0) uniform sampler2D picture;\n",
                    "texture(picture, vertexColour.xy)"),
       "set 0, binding 0 is a combined image sampler; the pipeline expects a uniform buffer there"},
      {"a binding the layout lacks", colouredVertexShader,
       fragmentWith("layout(set = 0, binding = 3) uniform Tint { vec4 tint; };\n", "tint"),
       "set 0, binding 3 is a uniform buffer; the pipeline has no such binding"},
      {"storage buffer where the uniform buffer is", colouredVertexShader,
       fragmentWith("layout(set = 0, binding = 0) buffer Tint { vec4 tint; };\n", "tint"),
       "set 0, binding 0 is a storage buffer; the pipeline expects a uniform buffer there"},
      {"another set", colouredVertexShader,
       fragmentWith("layout(set = 1, binding = 0) uniform Tint { vec4 tint; };\n", "tint"),
       "set 1, binding 0 is a uniform buffer; the pipeline has only set 0"},
      {"an array of buffers", colouredVertexShader,
       fragmentWith("layout(set = 0, binding = 0) uniform Tint { vec4 tint; } tints[4];\n",
                    "tints[1].tint"),
       "set 0, binding 0 is an array of 4; the pipeline holds 1"},
      {"push constants", colouredVertexShader,
       fragmentWith("layout(push_constant) uniform Tint { vec4 tint; };\n", "tint"),
       "it uses push constants, and the pipeline has none"},
      {"an input no attribute feeds",
       "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 2) in vec3 extra;\n"
       "layout(location = 0) out vec3 vertexColour;\n"
       "void main() { vertexColour = extra; gl_Position = vec4(position, 1.0); }\n",
       colouredFragmentShader, "vertex input location 2 has no attribute in the pipeline", true},
      {"an integer input fed floats",
       "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 1) in ivec3 colour;\n"
       "layout(location = 0) out vec3 vertexColour;\n"
       "void main() { vertexColour = vec3(colour); gl_Position = vec4(position, 1.0); }\n",
       colouredFragmentShader,
       "vertex input location 1 is 32-bit signed integer; the pipeline feeds it R32G32B32Sfloat",
       true},
      {"a fragment input nobody writes", colouredVertexShader,
       "#version 450\nlayout(location = 0) in vec3 vertexColour;\nlayout(location = 4) in vec2 uv;\n"
       "layout(location = 0) out vec4 colour;\nvoid main() { colour = vec4(uv, vertexColour.x, 1); }\n",
       "fragment input location 4 is not written by the vertex shader"},
      {"a second colour output", colouredVertexShader,
       "#version 450\nlayout(location = 0) in vec3 vertexColour;\n"
       "layout(location = 1) out vec4 colour;\nvoid main() { colour = vec4(vertexColour, 1); }\n",
       "fragment output location 1 has no colour attachment; the render pass has one, at location 0"},
      // What the check does not know is refused by name: pointers into memory the pipeline
      // never bound, a resource it has no kind of descriptor for, sizes the pipeline could change.
      {"a buffer reference", colouredVertexShader,
       fragmentWith("#extension GL_EXT_buffer_reference : require\n"
                    "layout(buffer_reference) buffer Colours { vec4 c; };\n"
                    "layout(set = 0, binding = 0) uniform Tint { Colours colours; };\n",
                    "colours.c"),
       "it declares the capability PhysicalStorageBufferAddresses"},
      {"an acceleration structure in another set", colouredVertexShader,
       fragmentWith("#extension GL_EXT_ray_query : require\n"
                    "layout(set = 1, binding = 0) uniform accelerationStructureEXT scene;\n",
                    "vec4(vertexColour, 1)"),
       "it declares the capability RayQueryKHR"},
      {"an array sized by a specialization constant", colouredVertexShader,
       fragmentWith("layout(constant_id = 0) const int count = 4;\n"
                    "layout(set = 0, binding = 0) uniform Tint { vec4 tints[count]; };\n",
                    "tints[1]"),
       "an array's length is set by a specialization constant"},
      {"a huge local array", colouredVertexShader,
       "#version 450\nlayout(location = 0) in vec3 vertexColour;\n"
       "layout(location = 0) out vec4 colour;\nvec4 big[100000];\n"
       "void main() { big[int(vertexColour.x)] = vec4(1); colour = big[3]; }\n",
       oneLocal},
      // What would keep the driver compiling for minutes, counted whole.
      {"a huge array inside 70 nested structs", colouredVertexShader,
       fragmentUsing(deepStructs, "vec4(" + deepElement + ")"), oneLocal},
      {"a private array of arrays", colouredVertexShader,
       fragmentUsing("float grid[300][300];\n", "vec4(grid[int(vertexColour.x)][2])"), oneLocal},
      {"64 functions with a large local array each", colouredVertexShader,
       fragmentUsing(manyFunctions, "vec4(" + manyFunctionsSum + ")"), allLocals},
      {"64 large private arrays", colouredVertexShader,
       fragmentUsing(manyPrivates, "vec4(" + manyPrivatesSum + ")"), allLocals},
      {"a function with a local array called from 16 places", colouredVertexShader,
       fragmentUsing(oneFunction, "vec4(" + [&] {
         std::string calls = oneFunctionCall;
         for (int n = 1; n < 16; ++n) calls += " + " + oneFunctionCall;
         return calls;
       }() + ")"),
       allLocals},
      {"calls that double 17 times", colouredVertexShader,
       fragmentUsing(doublingCalls(17), "vec4(g0())"),
       "with every call inlined it has more than 65536 instructions, more than any shader needs"},
      {"a loop of 10 000 to unroll", colouredVertexShader,
       fragmentUsing(unrolled("[[unroll]]", 10000), "vec4(sum())"), unrolling},
      {"a loop of 1 000 000 to unroll", colouredVertexShader,
       fragmentUsing(unrolled("[[unroll]]", 1000000), "vec4(sum())"), unrolling},
      {"a short loop to unroll", colouredVertexShader,
       fragmentUsing(unrolled("[[unroll, dependency_infinite]]", 4), "vec4(sum())"), unrolling},
      {"a second colour for dual-source blending", colouredVertexShader,
       "#version 450\nlayout(location = 0) in vec3 vertexColour;\n"
       "layout(location = 0, index = 0) out vec4 colour;\n"
       "layout(location = 0, index = 1) out vec4 second;\n"
       "void main() { colour = vec4(vertexColour, 1); second = colour; }\n",
       "an output has index 1, for dual-source blending, which the pipeline does not use"},
      {"outputs past every device's locations",
       "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 1) in vec3 colour;\n"
       "layout(location = 0) out vec3 vertexColour;\nlayout(location = 1) out vec4 many[70];\n"
       "void main() { vertexColour = colour; many[int(colour.x)] = vec4(1);\n"
       "  gl_Position = vec4(position, 1.0); }\n",
       colouredFragmentShader, "vertex output location 1 takes 70 locations, past the 64 any device has",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KelPipelineConfig config = withUniformBuffer();
    config.vertexShaderPath = c.vertex.c_str();
    config.fragmentShaderPath = c.fragment.c_str();
    const KelCapturedReport report =
        kelCaptureReport([&] { kelBuildGraphicsPipeline(config, KelShaderInput::text); });
    EXPECT_TRUE(report.thrown);
    const std::string shader = c.vertexRefused ? "vertex shader from memory" : "fragment shader from memory";
    EXPECT_EQ(report.message, "Shader[" + shader + "] does not fit its pipeline: " + c.problem);
  }

  // What fits is built: the buffer may be read by either stage, or not at all; an array written
  // whole may be read element by element, and elements written one by one read as an array.
  const auto vertexWriting = [](const std::string& declarations, const std::string& writes) {
    return "#version 450\nlayout(location = 0) in vec3 position;\n"
           "layout(location = 1) in vec3 colour;\nlayout(location = 0) out vec3 vertexColour;\n" +
           declarations + "void main() {\n  vertexColour = colour;\n" + writes +
           "  gl_Position = vec4(position, 1.0);\n}\n";
  };
  const auto fragmentReading = [](const std::string& declarations, const std::string& extra) {
    return "#version 450\nlayout(location = 0) in vec3 vertexColour;\n" + declarations +
           "layout(location = 0) out vec4 colour;\n"
           "void main() { colour = " + extra + " + vec4(vertexColour, 0); }\n";
  };
  const auto [smallDeepStructs, smallDeepElement] = nestedStructs(70, 4);
  const std::pair<std::string, std::string> fitting[] = {
      {colouredVertexShader, uniformFragmentShader},
      {colouredVertexShader, colouredFragmentShader},
      // A colour output of index 0 is the plain one; a loop may ask not to be unrolled; small
      // local storage is counted whole however deep it is; calls of a function may repeat.
      {colouredVertexShader,
       "#version 450\nlayout(location = 0) in vec3 vertexColour;\n"
       "layout(location = 0, index = 0) out vec4 colour;\n"
       "void main() { colour = vec4(vertexColour, 1); }\n"},
      {colouredVertexShader, fragmentUsing(unrolled("[[dont_unroll]]", 10000), "vec4(sum())")},
      {colouredVertexShader,
       fragmentUsing(smallDeepStructs, "vec4(" + smallDeepElement + ")")},
      {colouredVertexShader,
       fragmentUsing(oneFunction, "vec4(" + oneFunctionCall + " + " + oneFunctionCall + ")")},
      {colouredVertexShader, fragmentUsing(doublingCalls(10), "vec4(g0())")},
      {vertexWriting("layout(location = 1) out vec4 extra[2];\n",
                     "  extra[0] = vec4(1);\n  extra[1] = vec4(0.5);\n"),
       fragmentReading("layout(location = 1) in vec4 first;\nlayout(location = 2) in vec4 second;\n",
                       "first + second")},
      {vertexWriting("layout(location = 1) out vec4 first;\nlayout(location = 2) out vec4 second;\n",
                     "  first = vec4(1);\n  second = vec4(0.5);\n"),
       fragmentReading("layout(location = 1) in vec4 extra[2];\n", "extra[0] + extra[1]")},
  };
  for (const auto& [vertex, fragment] : fitting) {
    KelPipelineConfig config = withUniformBuffer();
    config.vertexShaderPath = vertex.c_str();
    config.fragmentShaderPath = fragment.c_str();
    const KelCapturedReport report = kelCaptureReport([&] {
      kelDestroyGraphicsPipeline(kelBuildGraphicsPipeline(config, KelShaderInput::text));
    });
    EXPECT_FALSE(report.thrown) << report.message;
  }
}

TEST_F(FrameworkPipelines, EmptyBindingListStillGivesOneEmptySetLayout) {
  initFramework();
  const KelScopedWorkingDirectory workingDirectory;
  std::string lookupLines;
  const VkPipeline pipeline =
      pipelineFromFiles(workingDirectory, {"coloured.vert", colouredVertexShader},
                        {"coloured.frag", colouredFragmentShader}, {}, lookupLines);
  ASSERT_TRUE(kelState().pipelineLayouts.at(pipeline).descriptorSetLayout);

  // Binding an empty set at set 0 is valid only if the layout has a set 0.
  const VkDescriptorSet set = gameDescriptorSet({});
  ASSERT_NE(set, static_cast<VkDescriptorSet>(VK_NULL_HANDLE));

  const VkBuffer vertices = vertexBuffer(screenTriangle(0.5f, 0.0f, 0.0f, 1.0f));
  renderFrames(pipeline, vertices, 3, set);
  EXPECT_EQ(centrePixel(0x0000FF), 0x0000FFu);

  kelDestroyGraphicsPipeline(pipeline);
  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);
}

TEST_F(FrameworkPipelines, LayoutOfAPipelineNotMadeHereIsReported) {
  initFramework();
  const std::string message =
      "Couldn't find the VkPipeline passed to kelBindDescriptorSetToPipeline. Is it a valid handle "
      "and has it been created with kelCreateGraphicsPipeline(...)?";
  for (VkPipeline unknown : {VkPipeline(VK_NULL_HANDLE), reinterpret_cast<VkPipeline>(0x1234)}) {
    const KelCapturedReport report = kelCaptureReport([&] { kelGetPipelineLayout(unknown); });
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, message);
    EXPECT_TRUE(kelIsReportLine(report.output, message, "Pipelines.cpp")) << report.output;
  }
}

// Which colour shows where a near green triangle is drawn before a far blue one.
struct DepthCase {
  bool withDepth;
  uint32_t expected;
};

class FrameworkPipelineDepth : public FrameworkPipelines,
                               public ::testing::WithParamInterface<DepthCase> {};

TEST_P(FrameworkPipelineDepth, DepthIsTestedExactlyWhenTheRenderPassHasADepthAttachment) {
  initFramework(GetParam().withDepth);
  KelPipelineConfig config = colouredConfig();
  config.vertexShaderPath = colouredVertexShader;
  config.fragmentShaderPath = colouredFragmentShader;
  const VkPipeline pipeline = kelBuildGraphicsPipeline(config, KelShaderInput::text);

  std::vector<ColouredVertex> triangles = screenTriangle(0.2f, 0.0f, 1.0f, 0.0f);
  const std::vector<ColouredVertex> far = screenTriangle(0.8f, 0.0f, 0.0f, 1.0f);
  triangles.insert(triangles.end(), far.begin(), far.end());
  const VkBuffer vertices = vertexBuffer(triangles);
  renderFrames(pipeline, vertices, 6);
  EXPECT_EQ(centrePixel(GetParam().expected), GetParam().expected);

  kelDestroyGraphicsPipeline(pipeline);
  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDepth, FrameworkPipelineDepth,
                         ::testing::Values(DepthCase{true, 0x00FF00}, DepthCase{false, 0x0000FF}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                           return info.param.withDepth ? "WithDepth" : "WithoutDepth";
                         });

TEST_F(FrameworkPipelines, PolygonAndCullModesComeFromTheRecord) {
  initFramework();
  const std::vector<ModeCase> cases = modeCases();
  const VkBuffer vertices = vertexBuffer(screenTriangle(0.5f, 1.0f, 0.0f, 0.0f));
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    KelPipelineConfig config = colouredConfig();
    config.vertexShaderPath = colouredVertexShader;
    config.fragmentShaderPath = colouredFragmentShader;
    config.polygonMode = c.polygonMode;
    config.cullMode = c.cullMode;
    const VkPipeline pipeline = kelBuildGraphicsPipeline(config, KelShaderInput::text);
    renderFrames(pipeline, vertices, 3);
    EXPECT_EQ(centrePixel(c.centre), c.centre);
    kelDestroyGraphicsPipeline(pipeline);
  }
  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);
}

TEST_F(FrameworkPipelines, ABatchMakesItsPipelinesWhileTheCallerGoesOn) {
  initFramework();
  const KelScopedWorkingDirectory workingDirectory;
  const KelPipelineConfig fromFiles = colouredConfigFromFiles(workingDirectory);
  const std::vector<ModeCase> cases = modeCases();
  std::vector<KelPipelineConfig> configs;
  for (const ModeCase& c : cases) {
    KelPipelineConfig config = fromFiles;
    config.polygonMode = c.polygonMode;
    config.cullMode = c.cullMode;
    configs.push_back(config);
  }
  // What making them one by one says.
  std::string oneByOne;
  for (const KelPipelineConfig& config : configs) {
    testing::internal::CaptureStdout();
    const VkPipeline pipeline = kelCreateGraphicsPipeline(config);
    oneByOne += testing::internal::GetCapturedStdout();
    kelDestroyGraphicsPipeline(pipeline);
  }

  testing::internal::CaptureStdout();
  KelPipelineBatchHandle batch = kelStartGraphicsPipelines(configs);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), oneByOne) << "the same lines, in the same order";
  // The caller goes on with the framework while the driver makes the pipelines.
  const VkBuffer vertices = vertexBuffer(screenTriangle(0.5f, 1.0f, 0.0f, 0.0f));
  const std::vector<VkPipeline> pipelines = kelFinishGraphicsPipelines(std::move(batch));

  ASSERT_EQ(pipelines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NE(kelGetPipelineLayout(pipelines[i]), VK_NULL_HANDLE);
    renderFrames(pipelines[i], vertices, 3);
    EXPECT_EQ(centrePixel(cases[i].centre), cases[i].centre);
    kelDestroyGraphicsPipeline(pipelines[i]);
  }
  kelDestroyHostCoherentBufferAndItsBackingMemory(vertices);
}

TEST_F(FrameworkPipelines, ABatchThatCannotStartOrIsDroppedLeavesNothingBehind) {
  // The validation layer names any pipeline, module or layout left at the device's end.
  initFramework();
  const KelScopedWorkingDirectory workingDirectory;
  const KelPipelineConfig config = colouredConfigFromFiles(workingDirectory);
  KelPipelineConfig missing = config;
  missing.fragmentShaderPath = "missing.frag";

  // A shader that cannot be loaded is reported by the start, on the caller's thread.
  const KelCapturedReport report =
      kelCaptureReport([&] { kelStartGraphicsPipelines({config, missing}); });
  EXPECT_TRUE(report.thrown);
  EXPECT_EQ(report.message, "Unable to load file[missing.frag].");

  // Dropped unfinished: the batch waits for the driver and destroys what it made.
  kelStartGraphicsPipelines({config, config, config}).reset();
}

TEST(FrameworkProjection, ColumnsForAQuarterTurnFieldOfView) {
  const glm::mat4 p = kelCreatePerspectiveProjectionMatrix(3.14159265f / 2.0f, 2.0f, 1.0f, 3.0f);
  const glm::vec4 expected[4] = {
      {0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.5f, -1.0f},
      {0.0f, 0.0f, -1.5f, 0.0f}};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      EXPECT_FLOAT_EQ(p[column][row], expected[column][row]) << column << ", " << row;
    }
  }
}

TEST(FrameworkProjection, ColumnsForAnotherFrustum) {
  // f = 1 / tan(pi / 6) = sqrt(3)
  const glm::mat4 p = kelCreatePerspectiveProjectionMatrix(3.14159265f / 3.0f, 1.5f, 0.1f, 100.0f);
  const glm::vec4 expected[4] = {{1.1547005f, 0.0f, 0.0f, 0.0f},
                                 {0.0f, -1.7320508f, 0.0f, 0.0f},
                                 {0.0f, 0.0f, -100.0f / 99.9f, -1.0f},
                                 {0.0f, 0.0f, -10.0f / 99.9f, 0.0f}};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      EXPECT_NEAR(p[column][row], expected[column][row], 1e-5f) << column << ", " << row;
    }
  }
}

TEST(FrameworkProjection, MapsTheViewFrustumToVulkanClipSpace) {
  const glm::mat4 p = kelCreatePerspectiveProjectionMatrix(1.0f, 1.25f, 0.5f, 40.0f);
  // Depth after the perspective divide of a point on the view axis.
  const auto depthAt = [&](float viewZ) {
    const glm::vec4 clip = p * glm::vec4(0.0f, 0.0f, viewZ, 1.0f);
    return clip.z / clip.w;
  };
  EXPECT_NEAR(depthAt(-0.5f), 0.0f, 1e-6f);
  EXPECT_NEAR(depthAt(-40.0f), 1.0f, 1e-6f);
  EXPECT_LT(depthAt(-2.0f), depthAt(-20.0f));

  // Up in view space is up on the screen, which is negative y in Vulkan's clip space.
  const glm::vec4 above = p * glm::vec4(0.0f, 1.0f, -10.0f, 1.0f);
  EXPECT_GT(above.w, 0.0f);
  EXPECT_LT(above.y, 0.0f);
  const glm::vec4 right = p * glm::vec4(1.0f, 0.0f, -10.0f, 1.0f);
  EXPECT_GT(right.x, 0.0f);
}

}  // namespace
