// Finding shader files, compiling GLSL with glslang, and what is written when that fails.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include <string>
#include <vector>

namespace {

const char* const vertexSource =
    "#version 450\n"
    "layout(location = 0) in vec3 position;\n"
    "void main() { gl_Position = vec4(position, 1.0); }\n";
const char* const brokenSource =
    "#version 450\n"
    "void main() { gl_Position = vec4(1.0) }\n";  // the semicolon is missing

class FrameworkShaders : public KelVulkanTest {
protected:
  void SetUp() override {
    KelVulkanTest::SetUp();
    if (!HasFatalFailure()) initFramework(false);
  }

  // Destroys the module of a stage made by the framework; the caller owns it.
  void release(const VkPipelineShaderStageCreateInfo& stage) {
    vkDestroyShaderModule(device, stage.module, nullptr);
  }
};

TEST_F(FrameworkShaders, VulkanDirectoryWinsButIsAnnouncedWithAWarning) {
  KelScopedWorkingDirectory workingDirectory;
  // The copy in the preferred directory does not compile, so success proves which one was read.
  workingDirectory.writeFile("assets/shader_vk/both.glsl", vertexSource);
  workingDirectory.writeFile("assets/shader/both.glsl", brokenSource);
  workingDirectory.writeFile("assets/shader_vk/vulkanOnly.glsl", vertexSource);
  workingDirectory.writeFile("assets/shader/preferredOnly.glsl", vertexSource);

  struct Case {
    const char* name;
    std::string announcement;
  };
  const std::vector<Case> cases = {
      {"both.glsl",
       "WARNING: Loading shader file from path[assets/shader_vk/both.glsl], consider storing it in "
       "the directory[assets/shader/]! (in Shaders.cpp at line #"},
      {"vulkanOnly.glsl",
       "WARNING: Loading shader file from path[assets/shader_vk/vulkanOnly.glsl], consider "
       "storing it in the directory[assets/shader/]! (in Shaders.cpp at line #"},
      {"preferredOnly.glsl",
       "INFO: Loading shader file from path[assets/shader/preferredOnly.glsl]. (in Shaders.cpp at "
       "line #"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VkPipelineShaderStageCreateInfo stage = {};
    const KelCapturedReport report =
        kelCaptureReport([&] { stage = kelLoadShaderFile(c.name, VK_SHADER_STAGE_VERTEX_BIT); });
    EXPECT_FALSE(report.thrown) << report.message;
    EXPECT_TRUE(kelEndsWithLocation(report.output, c.announcement)) << report.output;
    EXPECT_NE(stage.module, VK_NULL_HANDLE);
    EXPECT_EQ(stage.stage, VK_SHADER_STAGE_VERTEX_BIT);
    release(stage);
  }
}

TEST_F(FrameworkShaders, MissingFileIsReportedWithTheNameAsPassed) {
  KelScopedWorkingDirectory workingDirectory;
  workingDirectory.writeFile("assets/shader/present.glsl", vertexSource);
  // A directory with a shader's name is not a shader file.
  workingDirectory.writeFile("assets/shader/folder.glsl/inside.txt", "");

  for (const char* name : {"missing.glsl", "sub/missing.glsl", "folder.glsl", ""}) {
    SCOPED_TRACE(name);
    const std::string message = std::string("Unable to load file[") + name + "].";
    const KelCapturedReport report =
        kelCaptureReport([&] { kelLoadShaderFile(name, VK_SHADER_STAGE_FRAGMENT_BIT); });
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, message);
    EXPECT_TRUE(kelIsReportLine(report.output, message, "Shaders.cpp")) << report.output;
  }

  const std::string message = "Invalid shader file name passed to kelLoadShaderFile(...)";
  const KelCapturedReport report =
      kelCaptureReport([] { kelLoadShaderFile(nullptr, VK_SHADER_STAGE_FRAGMENT_BIT); });
  EXPECT_EQ(report.message, message);
  EXPECT_TRUE(kelIsReportLine(report.output, message, "Shaders.cpp")) << report.output;
}

TEST_F(FrameworkShaders, SyntaxErrorWritesTheParseBlockNamingTheStageThenReports) {
  KelScopedWorkingDirectory workingDirectory;
  workingDirectory.writeFile("assets/shader/broken.glsl", brokenSource);

  struct Case {
    VkShaderStageFlagBits stage;
    const char* kind;
  };
  for (const Case& c : {Case{VK_SHADER_STAGE_VERTEX_BIT, "GLSLANG_STAGE_VERTEX"},
                        Case{VK_SHADER_STAGE_FRAGMENT_BIT, "GLSLANG_STAGE_FRAGMENT"}}) {
    SCOPED_TRACE(c.kind);
    const KelCapturedReport report = kelCaptureReport([&] { kelLoadShaderFile("broken.glsl", c.stage); });
    const std::string message = "glslang_shader_parse failed for assets/shader/broken.glsl";
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, message);

    // The INFO line, the block, then the report.
    const std::string& out = report.output;
    const size_t blockStart = out.find("\nERROR:   Failed to parse shader[");
    ASSERT_NE(blockStart, std::string::npos) << out;
    EXPECT_TRUE(kelEndsWithLocation(out.substr(0, blockStart),
                                    "INFO: Loading shader file from path[assets/shader/broken.glsl]. "
                                    "(in Shaders.cpp at line #"))
        << out;
    const std::string head = std::string("\nERROR:   Failed to parse shader[assets/shader/broken.glsl]"
                                         " of kind[") + c.kind + "]\n         Log[";
    ASSERT_EQ(out.compare(blockStart, head.size(), head), 0) << out;
    const size_t debugLog = out.find("]\n         Debug-Log[", blockStart);
    ASSERT_NE(debugLog, std::string::npos) << out;
    const std::string log = out.substr(blockStart + head.size(), debugLog - blockStart - head.size());
    EXPECT_NE(log.find("ERROR: 0:2:"), std::string::npos) << log;  // glslang names the line
    const size_t blockEnd = out.find("]\n", debugLog + 2);
    ASSERT_NE(blockEnd, std::string::npos);
    EXPECT_TRUE(kelIsReportLine(out.substr(blockEnd + 2), message, "Shaders.cpp")) << out;
  }
}

TEST_F(FrameworkShaders, SourceWithoutVersionLineIsTakenAsVersion100) {
  // Version 100 is an ES version, and SPIR-V for Vulkan needs ES 310 or later: glslang refuses
  // the source while preprocessing, naming the version rule. With a version line it compiles.
  const KelCapturedReport report = kelCaptureReport([] {
    kelCompileGlslToSpirv("void main() { gl_Position = vec4(1.0); }\n", "unversioned",
                          GLSLANG_STAGE_VERTEX);
  });
  EXPECT_TRUE(report.thrown);
  EXPECT_EQ(report.message, "glslang_shader_preprocess failed for unversioned");
  const std::string head =
      "\nERROR:   Failed to preprocess shader[unversioned] of kind[GLSLANG_STAGE_VERTEX]\n"
      "         Log[";
  EXPECT_EQ(report.output.rfind(head, 0), 0u) << report.output;
  EXPECT_NE(report.output.find("ES shaders for SPIR-V require version 310 or higher"),
            std::string::npos)
      << report.output;

  const KelCapturedReport explicit100 = kelCaptureReport([] {
    kelCompileGlslToSpirv("#version 100\nvoid main() { gl_Position = vec4(1.0); }\n", "v100",
                          GLSLANG_STAGE_VERTEX);
  });
  EXPECT_NE(explicit100.output.find("ES shaders for SPIR-V require version 310 or higher"),
            std::string::npos);

  const std::vector<uint32_t> words = kelCompileGlslToSpirv(
      "#version 450\nvoid main() { gl_Position = vec4(1.0); }\n", "v450", GLSLANG_STAGE_VERTEX);
  EXPECT_FALSE(words.empty());
}

TEST_F(FrameworkShaders, LinkFailureWritesTheLinkBlockThenReports) {
  const KelCapturedReport report = kelCaptureReport([] {
    kelCompileGlslToSpirv("#version 450\nvoid notMain() {}\n", "no entry", GLSLANG_STAGE_FRAGMENT);
  });
  EXPECT_TRUE(report.thrown);
  EXPECT_EQ(report.message, "glslang_program_link failed for no entry");
  const std::string head =
      "\nERROR:   Failed to link shader[no entry] of kind[GLSLANG_STAGE_FRAGMENT]\n         Log[";
  EXPECT_EQ(report.output.rfind(head, 0), 0u) << report.output;
  EXPECT_NE(report.output.find("\n         Debug-Log["), std::string::npos);
  EXPECT_NE(report.output.find("ERROR: glslang_program_link failed for no entry (in Shaders.cpp"),
            std::string::npos)
      << report.output;
}

// The execution model of a SPIR-V module's first entry point.
uint32_t entryPointExecutionModel(const std::vector<uint32_t>& words) {
  constexpr uint32_t opEntryPoint = 15;
  for (size_t at = 5; at < words.size();) {
    const uint32_t opcode = words[at] & 0xFFFFu;
    const uint32_t length = words[at] >> 16;
    if (opcode == opEntryPoint) return words[at + 1];
    if (length == 0) break;
    at += length;
  }
  return ~0u;
}

TEST_F(FrameworkShaders, EachVulkanStageCompilesAsItsGlslangStageIntoSpirv13) {
  struct Case {
    VkShaderStageFlagBits stage;
    const char* source;
    uint32_t executionModel;  // SPIR-V's number for the stage
  };
  const std::vector<Case> cases = {
      {VK_SHADER_STAGE_VERTEX_BIT, "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n", 0},
      {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT,
       "#version 450\nlayout(vertices = 3) out;\nvoid main() {}\n", 1},
      {VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT,
       "#version 450\nlayout(triangles) in;\nvoid main() {}\n", 2},
      {VK_SHADER_STAGE_GEOMETRY_BIT,
       "#version 450\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
       "void main() {}\n",
       3},
      {VK_SHADER_STAGE_FRAGMENT_BIT,
       "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n", 4},
      {VK_SHADER_STAGE_COMPUTE_BIT, "#version 450\nlayout(local_size_x = 1) in;\nvoid main() {}\n",
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stage);
    const std::vector<uint32_t> words =
        kelCompileGlslToSpirv(c.source, "stage test", kelGlslangStageFor(c.stage));
    ASSERT_GT(words.size(), 5u);
    EXPECT_EQ(words[0], 0x07230203u);  // the SPIR-V magic number
    EXPECT_EQ(words[1], 0x00010300u);  // version 1.3
    EXPECT_EQ(entryPointExecutionModel(words), c.executionModel);
  }
}

TEST_F(FrameworkShaders, StagesAreNamedAsGlslangNamesThem) {
  struct Case {
    VkShaderStageFlagBits stage;
    const char* name;
  };
  const std::vector<Case> cases = {
      {VK_SHADER_STAGE_VERTEX_BIT, "GLSLANG_STAGE_VERTEX"},
      {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, "GLSLANG_STAGE_TESSCONTROL"},
      {VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, "GLSLANG_STAGE_TESSEVALUATION"},
      {VK_SHADER_STAGE_GEOMETRY_BIT, "GLSLANG_STAGE_GEOMETRY"},
      {VK_SHADER_STAGE_FRAGMENT_BIT, "GLSLANG_STAGE_FRAGMENT"},
      {VK_SHADER_STAGE_COMPUTE_BIT, "GLSLANG_STAGE_COMPUTE"},
      {VK_SHADER_STAGE_TASK_BIT_NV, "GLSLANG_STAGE_TASK_NV"},
      {VK_SHADER_STAGE_MESH_BIT_NV, "GLSLANG_STAGE_MESH_NV"},
      {VK_SHADER_STAGE_RAYGEN_BIT_KHR, "GLSLANG_STAGE_RAYGEN_NV"},
      {VK_SHADER_STAGE_ANY_HIT_BIT_KHR, "GLSLANG_STAGE_ANYHIT_NV"},
      {VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, "GLSLANG_STAGE_CLOSESTHIT_NV"},
      {VK_SHADER_STAGE_MISS_BIT_KHR, "GLSLANG_STAGE_MISS_NV"},
      {VK_SHADER_STAGE_INTERSECTION_BIT_KHR, "GLSLANG_STAGE_INTERSECT_NV"},
      {VK_SHADER_STAGE_CALLABLE_BIT_KHR, "GLSLANG_STAGE_CALLABLE_NV"},
      {static_cast<VkShaderStageFlagBits>(16384), "16384"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelGlslangStageName(kelGlslangStageFor(c.stage)), c.name) << c.stage;
  }
}

TEST_F(FrameworkShaders, InputsGlslangCannotTakeAreReportedInsteadOfReachingIt) {
  struct Case {
    const char* name;
    const char* source;
    VkShaderStageFlagBits stage;
    std::string message;
  };
  const std::vector<Case> cases = {
      // glslang crashes while linking a shader of a stage it does not know.
      {"unknown stage", "#version 450\nvoid main() {}\n", static_cast<VkShaderStageFlagBits>(16384),
       "Can't compile shader[odd] of unsupported kind[16384]"},
      {"no source", nullptr, VK_SHADER_STAGE_VERTEX_BIT,
       "Invalid GLSL source passed for shader[odd]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelCapturedReport report =
        kelCaptureReport([&] { kelCreateShaderStageFromSource(c.source, "odd", c.stage); });
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, c.message);
    EXPECT_TRUE(kelIsReportLine(report.output, c.message, "Shaders.cpp")) << report.output;
  }
}

TEST_F(FrameworkShaders, StageFromSourceRunsMainOfANewModule) {
  const VkPipelineShaderStageCreateInfo stage =
      kelCreateShaderStageFromSource(vertexSource, "vertex text", VK_SHADER_STAGE_VERTEX_BIT);
  EXPECT_EQ(stage.sType, VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  EXPECT_EQ(stage.pNext, nullptr);
  EXPECT_EQ(stage.flags, 0u);
  EXPECT_EQ(stage.stage, VK_SHADER_STAGE_VERTEX_BIT);
  EXPECT_NE(stage.module, VK_NULL_HANDLE);
  EXPECT_STREQ(stage.pName, "main");
  EXPECT_EQ(stage.pSpecializationInfo, nullptr);
  release(stage);
}

TEST_F(FrameworkShaders, EveryLoadOfAFileCompilesItAgainAndAnnouncesIt) {
  KelScopedWorkingDirectory workingDirectory;
  const char* const fragmentSource =
      "#version 450\n"
      "layout(location = 0) out vec4 colour;\n"
      "void main() { colour = vec4(1.0); }\n";
  workingDirectory.writeFile("assets/shader/shared.vert.glsl", vertexSource);
  workingDirectory.writeFile("assets/shader/shared.frag.glsl", fragmentSource);
  const KelFrameworkState& s = kelState();
  const uint32_t before = s.glslCompilations;

  // Three pipelines' worth of loads of the same two files: nothing is kept between loads.
  for (int pipeline = 0; pipeline < 3; ++pipeline) {
    SCOPED_TRACE(pipeline);
    for (const auto& [name, stageBit] :
         {std::pair{"shared.vert.glsl", VK_SHADER_STAGE_VERTEX_BIT},
          std::pair{"shared.frag.glsl", VK_SHADER_STAGE_FRAGMENT_BIT}}) {
      VkPipelineShaderStageCreateInfo stage = {};
      const KelCapturedReport report = kelCaptureReport([&] { stage = kelLoadShaderFile(name, stageBit); });
      EXPECT_FALSE(report.thrown) << report.message;
      EXPECT_TRUE(kelEndsWithLocation(
          report.output, std::string("INFO: Loading shader file from path[assets/shader/") + name +
                             "]. (in Shaders.cpp at line #"))
          << report.output;
      // Every load hands out a module of its own, which its caller destroys.
      EXPECT_NE(stage.module, VK_NULL_HANDLE);
      EXPECT_EQ(stage.stage, stageBit);
      release(stage);
    }
  }
  EXPECT_EQ(s.glslCompilations - before, 6u);

  // A file broken after a good load fails on the next load.
  workingDirectory.writeFile("assets/shader/shared.vert.glsl", brokenSource);
  const KelCapturedReport broken = kelCaptureReport(
      [&] { release(kelLoadShaderFile("shared.vert.glsl", VK_SHADER_STAGE_VERTEX_BIT)); });
  EXPECT_TRUE(broken.thrown);
  EXPECT_NE(broken.output.find("Failed to parse shader[assets/shader/shared.vert.glsl]"),
            std::string::npos)
      << broken.output;
}

}  // namespace
