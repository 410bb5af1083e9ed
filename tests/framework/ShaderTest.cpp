// Finding shader files, compiling GLSL with glslang, and what is written when that fails.
#include "VulkanFixture.h"

#include <FrameworkState.h>
#include <files/DataFile.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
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

// Gives each test an initialised framework without a shader cache file, so compilations within a
// test depend only on what that test has loaded. Modules handed out by a load belong to the test
// and go back through release().
class FrameworkShaders : public KelVulkanTest {
protected:
  void SetUp() override {
    KelVulkanTest::SetUp();
    // A failed ASSERT in the base SetUp() only returns from that function, so without this check
    // the framework would be initialised on a fixture that is not ready.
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
  // The same name with text that cannot compile: reading this copy would make the first case
  // throw.
  workingDirectory.writeFile("assets/shader/both.glsl", brokenSource);
  workingDirectory.writeFile("assets/shader_vk/vulkanOnly.glsl", vertexSource);
  workingDirectory.writeFile("assets/shader/preferredOnly.glsl", vertexSource);

  struct Case {
    const char* name;
    // Ends at "line #", so the test does not depend on which line of Shaders.cpp writes the
    // message.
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
    // Zeroed first, so a load that throws leaves a null module and the check below fails instead
    // of reading an unset handle.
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

  // A plain name, a name with a folder in it and an empty name. The empty one must be reported
  // too, as "Unable to load file[].", and not be taken for the shader directory itself.
  for (const char* name : {"missing.glsl", "sub/missing.glsl", ""}) {
    SCOPED_TRACE(name);
    const std::string message = std::string("Unable to load file[") + name + "].";
    const KelCapturedReport report =
        kelCaptureReport([&] { kelLoadShaderFile(name, VK_SHADER_STAGE_FRAGMENT_BIT); });
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, message);
    EXPECT_TRUE(kelIsReportLine(report.output, message, "Shaders.cpp")) << report.output;
  }

  // A null name has a message of its own, since there is no name to put between the brackets.
  const std::string message = "Invalid shader file name passed to kelLoadShaderFile(...)";
  const KelCapturedReport report =
      kelCaptureReport([] { kelLoadShaderFile(nullptr, VK_SHADER_STAGE_FRAGMENT_BIT); });
  EXPECT_EQ(report.message, message);
  EXPECT_TRUE(kelIsReportLine(report.output, message, "Shaders.cpp")) << report.output;
}

// Each case puts something other than a usable file where a shader is looked for. The load must
// announce the path, refuse it with a reason and return promptly, where a plain open or read could
// wait or run on without end.
TEST_F(FrameworkShaders, WhatStandsInAShadersPlaceButIsNoShaderFileIsRefusedByItsPath) {
  KelScopedWorkingDirectory workingDirectory;
  workingDirectory.writeFile("assets/shader/folder.glsl/inside.txt", "");
  // A good copy behind the FIFO in the Vulkan directory: the FIFO is refused, not passed over.
  workingDirectory.writeFile("assets/shader/behind.glsl", vertexSource);
  // Opening a FIFO for reading waits until a writer opens it, and there is none here: a loader
  // that opened it without looking first would hang the test.
  ASSERT_EQ(mkfifo("assets/shader/fifo.glsl", 0644), 0);
  std::filesystem::create_directories("assets/shader_vk");
  ASSERT_EQ(mkfifo("assets/shader_vk/behind.glsl", 0644), 0);
  // Reading /dev/zero never reaches an end. The expected message speaks of a device, so the link
  // is followed before the kind of file is judged.
  std::filesystem::create_symlink("/dev/zero", "assets/shader/zero.glsl");
  // 17 MiB of zeros that take no room on the disk.
  std::ofstream("assets/shader/huge.glsl").close();
  // 17 << 20 is 17825792 bytes, above the limit of 16 MiB, which is 16777216.
  std::filesystem::resize_file("assets/shader/huge.glsl", std::uintmax_t{17} << 20);

  struct Case {
    const char* name;
    std::string path;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"fifo.glsl", "assets/shader/fifo.glsl",
       "Shader file[assets/shader/fifo.glsl]: it is a FIFO, not a file"},
      {"behind.glsl", "assets/shader_vk/behind.glsl",
       "Shader file[assets/shader_vk/behind.glsl]: it is a FIFO, not a file"},
      {"folder.glsl", "assets/shader/folder.glsl",
       "Shader file[assets/shader/folder.glsl]: it is a directory, not a file"},
      {"zero.glsl", "assets/shader/zero.glsl",
       "Shader file[assets/shader/zero.glsl]: it is a device, not a file"},
      {"huge.glsl", "assets/shader/huge.glsl",
       "Shader file[assets/shader/huge.glsl] is larger than 16 MiB, far more than any shader "
       "needs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KelCapturedReport report =
        kelCaptureReport([&] { kelLoadShaderFile(c.name, VK_SHADER_STAGE_VERTEX_BIT); });
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, c.message);
    // The path is announced as for any file found, then refused.
    const size_t lineEnd = report.output.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << report.output;
    EXPECT_NE(report.output.substr(0, lineEnd).find("Loading shader file from path[" + c.path + "]"),
              std::string::npos)
        << report.output;
    // Everything after the first line must be the report, so nothing else may be written between
    // the two or after them.
    EXPECT_TRUE(kelIsReportLine(report.output.substr(lineEnd + 1), c.message, "Shaders.cpp"))
        << report.output;
  }
}

// Restores the data-file read hook and the trusted-shader check when a test ends.
struct ReadHooksReset {
  ~ReadHooksReset() {
    setDataFileReadHook(nullptr);
    kelSetTrustedShaderCheck(nullptr);
  }
};

// The check is given as a lambda that captures nothing, so it hands the text out through this
// variable and not through a local.
std::string recognisedSource;  // what the trusted-shader check of the next test was given

// The file is read once, and that one text goes to the check and to the compiler. If either read
// the file again it would get the broken text: the check would record it, or the compilation would
// fail.
TEST_F(FrameworkShaders, TheBytesReadAreTheBytesRecognisedAndCompiled) {
  KelScopedWorkingDirectory workingDirectory;
  workingDirectory.writeFile("assets/shader/swapped.glsl", vertexSource);
  // Declared after the working directory and so destroyed before it: the read hook, which writes
  // into that directory, is gone first.
  const ReadHooksReset reset;
  // Right after the framework's read, the file becomes one that does not compile.
  setDataFileReadHook([&](const std::string& path) {
    // Compares the path as the loader builds it, relative to the working directory, so reads of
    // other data files change nothing.
    if (path == "assets/shader/swapped.glsl") workingDirectory.writeFile(path, brokenSource);
  });
  recognisedSource.clear();
  // Returning false says the text is not recognised; the load must go on and compile it all the
  // same.
  kelSetTrustedShaderCheck([](const std::string& source) {
    recognisedSource = source;
    return false;
  });

  VkPipelineShaderStageCreateInfo stage = {};
  const KelCapturedReport report =
      kelCaptureReport([&] { stage = kelLoadShaderFile("swapped.glsl", VK_SHADER_STAGE_VERTEX_BIT); });
  EXPECT_FALSE(report.thrown) << report.message;
  // The disk holds the broken text by now, so equality shows that the check got the bytes of the
  // first read.
  EXPECT_EQ(recognisedSource, vertexSource);
  EXPECT_NE(stage.module, VK_NULL_HANDLE);
  release(stage);
}

TEST_F(FrameworkShaders, SyntaxErrorWritesTheParseBlockNamingTheStageThenReports) {
  KelScopedWorkingDirectory workingDirectory;
  workingDirectory.writeFile("assets/shader/broken.glsl", brokenSource);

  struct Case {
    VkShaderStageFlagBits stage;
    const char* kind;
  };
  // One text is compiled as two stages, so the stage in the block must come from the argument and
  // not from the file's name or content.
  for (const Case& c : {Case{VK_SHADER_STAGE_VERTEX_BIT, "GLSLANG_STAGE_VERTEX"},
                        Case{VK_SHADER_STAGE_FRAGMENT_BIT, "GLSLANG_STAGE_FRAGMENT"}}) {
    SCOPED_TRACE(c.kind);
    const KelCapturedReport report = kelCaptureReport([&] { kelLoadShaderFile("broken.glsl", c.stage); });
    const std::string message = "glslang_shader_parse failed for assets/shader/broken.glsl";
    EXPECT_TRUE(report.thrown);
    EXPECT_EQ(report.message, message);

    // The INFO line, the block, then the report.
    const std::string& out = report.output;
    // The block begins with a newline of its own, which is part of the search. What lies before
    // this position is the announcement alone.
    const size_t blockStart = out.find("\nERROR:   Failed to parse shader[");
    ASSERT_NE(blockStart, std::string::npos) << out;
    EXPECT_TRUE(kelEndsWithLocation(out.substr(0, blockStart),
                                    "INFO: Loading shader file from path[assets/shader/broken.glsl]. "
                                    "(in Shaders.cpp at line #"))
        << out;
    // Includes the opening bracket of the log, so that the log text begins right after it.
    const std::string head = std::string("\nERROR:   Failed to parse shader[assets/shader/broken.glsl]"
                                         " of kind[") + c.kind + "]\n         Log[";
    ASSERT_EQ(out.compare(blockStart, head.size(), head), 0) << out;
    // The closing bracket of the first log is part of the searched text, so its position is where
    // that log ends.
    const size_t debugLog = out.find("]\n         Debug-Log[", blockStart);
    ASSERT_NE(debugLog, std::string::npos) << out;
    // From the end of the head up to the bracket that closes the log. With the block at 100, a
    // head of 90 characters and the bracket at 250, the log starts at 190 and is 60 long.
    const std::string log = out.substr(blockStart + head.size(), debugLog - blockStart - head.size());
    EXPECT_NE(log.find("ERROR: 0:2:"), std::string::npos) << log;  // glslang names the line
    // debugLog itself points at a "]" and newline, the end of the first log. Searching from there
    // would find that pair again, so the search starts two characters later and finds the end of
    // the debug log.
    const size_t blockEnd = out.find("]\n", debugLog + 2);
    ASSERT_NE(blockEnd, std::string::npos);
    // Skips the bracket and newline that close the block; the rest must be exactly the report.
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
  // rfind() with position 0 can match only at the start, so this asks whether the output begins
  // with the head. No announcement comes first, as no file is loaded.
  EXPECT_EQ(report.output.rfind(head, 0), 0u) << report.output;
  EXPECT_NE(report.output.find("ES shaders for SPIR-V require version 310 or higher"),
            std::string::npos)
      << report.output;

  // Writing version 100 out must lead to the same refusal, which shows that the missing line is
  // indeed taken as that version.
  const KelCapturedReport explicit100 = kelCaptureReport([] {
    kelCompileGlslToSpirv("#version 100\nvoid main() { gl_Position = vec4(1.0); }\n", "v100",
                          GLSLANG_STAGE_VERTEX);
  });
  EXPECT_NE(explicit100.output.find("ES shaders for SPIR-V require version 310 or higher"),
            std::string::npos);

  // The same body with version 450 compiles, so the version alone caused the two refusals above.
  const std::vector<uint32_t> words = kelCompileGlslToSpirv(
      "#version 450\nvoid main() { gl_Position = vec4(1.0); }\n", "v450", GLSLANG_STAGE_VERTEX);
  EXPECT_FALSE(words.empty());
}

// A shader without main() is valid to parse and is missed only when the program is linked, which
// takes the compilation past the parse step to the link step.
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
  // OpEntryPoint in the SPIR-V instruction set. The walk starts at word 5 because a module opens
  // with a header of five words.
  constexpr uint32_t opEntryPoint = 15;
  for (size_t at = 5; at < words.size();) {
    // The first word of an instruction holds the opcode in its low half and the length in words,
    // itself included, in its high half: 0x0005000F is an OpEntryPoint of 5 words.
    const uint32_t opcode = words[at] & 0xFFFFu;
    const uint32_t length = words[at] >> 16;
    // The execution model is the first operand of the instruction.
    if (opcode == opEntryPoint) return words[at + 1];
    // A length of 0 would leave `at` where it is and the loop would not end.
    if (length == 0) break;
    at += length;
  }
  // No stage has this number, so a module without an entry point fails the comparison in the test.
  return ~0u;
}

TEST_F(FrameworkShaders, EachVulkanStageCompilesAsItsGlslangStageIntoSpirv13) {
  struct Case {
    VkShaderStageFlagBits stage;
    const char* source;
    uint32_t executionModel;  // SPIR-V's number for the stage
  };
  // Each source has only the layout its stage needs to compile. The models run from 0 to 5, so a
  // stage mapped to a neighbour is noticed by its number even if the source happens to compile
  // there.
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
    // An ASSERT, because the next lines index the words: a module of five words or fewer would be
    // a header and no instructions.
    ASSERT_GT(words.size(), 5u);
    EXPECT_EQ(words[0], 0x07230203u);  // the SPIR-V magic number
    EXPECT_EQ(words[1], 0x00010300u);  // version 1.3
    EXPECT_EQ(entryPointExecutionModel(words), c.executionModel);
  }
}

// Sends each Vulkan stage bit through both functions, kelGlslangStageFor() and then
// kelGlslangStageName(), so an error in either one shows in the name.
TEST_F(FrameworkShaders, StagesAreNamedAsGlslangNamesThem) {
  struct Case {
    VkShaderStageFlagBits stage;
    const char* name;
  };
  // The KHR ray tracing bits have the same values as the older NV ones, hence the NV names
  // expected for them. The last value has no glslang stage: it must come through both functions as
  // its plain number, which error messages then show.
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

// Both inputs must be stopped before glslang is called, and reported under the name the caller
// gave, here "odd".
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

// Checks each field of the result, because callers hand it to pipeline creation as it is: an unset
// pointer or flag there would be read by Vulkan.
TEST_F(FrameworkShaders, StageFromSourceRunsMainOfANewModule) {
  const VkPipelineShaderStageCreateInfo stage =
      kelCreateShaderStageFromSource(vertexSource, "vertex text", VK_SHADER_STAGE_VERTEX_BIT);
  EXPECT_EQ(stage.sType, VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  EXPECT_EQ(stage.pNext, nullptr);
  EXPECT_EQ(stage.flags, 0u);
  EXPECT_EQ(stage.stage, VK_SHADER_STAGE_VERTEX_BIT);
  EXPECT_NE(stage.module, VK_NULL_HANDLE);
  // Compares the text and not the pointer; the name has to match the entry point in the compiled
  // module.
  EXPECT_STREQ(stage.pName, "main");
  EXPECT_EQ(stage.pSpecializationInfo, nullptr);
  release(stage);
}

// Compiled SPIR-V is kept by source text and stage for the length of one initialisation. The steps
// change one thing at a time, the name, the stage, the text and then the framework, and count the
// compilations each load takes.
TEST_F(FrameworkShaders, EverySourceCompilesOnceButEveryLoadIsAnnounced) {
  KelScopedWorkingDirectory workingDirectory;
  const char* const fragmentSource =
      "#version 450\n"
      "layout(location = 0) out vec4 colour;\n"
      "void main() { colour = vec4(1.0); }\n";
  workingDirectory.writeFile("assets/shader/shared.vert.glsl", vertexSource);
  workingDirectory.writeFile("assets/shader/shared.frag.glsl", fragmentSource);
  // The same text under another name, and a text that is a shader of either stage.
  workingDirectory.writeFile("assets/shader/copy.vert.glsl", vertexSource);
  // An empty main uses nothing that belongs to one stage, so the same text compiles as vertex and
  // as fragment shader.
  workingDirectory.writeFile("assets/shader/empty.glsl", "#version 450\nvoid main() {}\n");
  // This reference is used again after the framework is destroyed and initialised anew, so
  // kelState() has to go on naming the same object.
  const KelFrameworkState& s = kelState();

  // Loads one file, checking its announcement, and returns how many compilations it took.
  const auto load = [&](const std::string& name, VkShaderStageFlagBits stageBit) {
    SCOPED_TRACE(name);
    // The counter covers the whole run, so the difference gives what this one load added.
    const uint32_t before = s.glslCompilations;
    VkPipelineShaderStageCreateInfo stage = {};
    const KelCapturedReport report =
        kelCaptureReport([&] { stage = kelLoadShaderFile(name.c_str(), stageBit); });
    EXPECT_FALSE(report.thrown) << report.message;
    EXPECT_TRUE(kelEndsWithLocation(report.output, "INFO: Loading shader file from path[assets/shader/" +
                                                       name + "]. (in Shaders.cpp at line #"))
        << report.output;
    // Every load hands out a module of its own, which its caller destroys.
    EXPECT_NE(stage.module, VK_NULL_HANDLE);
    EXPECT_EQ(stage.stage, stageBit);
    release(stage);
    return s.glslCompilations - before;
  };

  // Three pipelines' worth of loads of the same two files: each is compiled by the first.
  for (int pipeline = 0; pipeline < 3; ++pipeline) {
    SCOPED_TRACE(pipeline);
    // The first round compiles both files, the two later rounds neither: 2 compilations for 6
    // loads.
    EXPECT_EQ(load("shared.vert.glsl", VK_SHADER_STAGE_VERTEX_BIT), pipeline == 0 ? 1u : 0u);
    EXPECT_EQ(load("shared.frag.glsl", VK_SHADER_STAGE_FRAGMENT_BIT), pipeline == 0 ? 1u : 0u);
  }
  // No compilation, although the name is new: the text is what counts.
  EXPECT_EQ(load("copy.vert.glsl", VK_SHADER_STAGE_VERTEX_BIT), 0u);
  // The same text is another shader in another stage.
  EXPECT_EQ(load("empty.glsl", VK_SHADER_STAGE_VERTEX_BIT), 1u);
  // A compilation although the text is known: the stage is part of the key. The next load repeats
  // both text and stage and takes none.
  EXPECT_EQ(load("empty.glsl", VK_SHADER_STAGE_FRAGMENT_BIT), 1u);
  EXPECT_EQ(load("empty.glsl", VK_SHADER_STAGE_FRAGMENT_BIT), 0u);

  // A file broken after a good load is another text, and fails on the next load, every time.
  workingDirectory.writeFile("assets/shader/shared.vert.glsl", brokenSource);
  // The second attempt shows that a failure is not kept as a result: it must throw and write the
  // whole parse block again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const KelCapturedReport broken = kelCaptureReport(
        [&] { release(kelLoadShaderFile("shared.vert.glsl", VK_SHADER_STAGE_VERTEX_BIT)); });
    EXPECT_TRUE(broken.thrown);
    EXPECT_NE(broken.output.find("Failed to parse shader[assets/shader/shared.vert.glsl]"),
              std::string::npos)
        << broken.output;
  }

  // A new initialisation compiles anew.
  kelDestroyFramework();
  initFramework(false);
  // The file is unchanged and was compiled earlier in this test, so the 1 shows that teardown
  // dropped what was kept.
  EXPECT_EQ(load("shared.frag.glsl", VK_SHADER_STAGE_FRAGMENT_BIT), 1u);
}

// One SPIR-V instruction: its word count and opcode, then its operands.
std::vector<uint32_t> op(uint32_t opcode, const std::vector<uint32_t>& operands) {
  // The length counts the first word too, hence the + 1: op(19, {2}) is 0x00020013 followed by 2,
  // an instruction of two words.
  std::vector<uint32_t> words = {(static_cast<uint32_t>(operands.size() + 1) << 16) | opcode};
  words.insert(words.end(), operands.begin(), operands.end());
  return words;
}

// The first letter sits in the lowest byte: 0x6D is m, then 0x61, 0x69 and 0x6E.
constexpr uint32_t mainName = 0x6E69616D;  // "main"; its terminating zero is the next word

// A fragment shader with an empty main (%4, returning %2 of function type %3, its label %5):
// `declarations` start at word 23, `body` follows the label, at word 30.
std::vector<uint32_t> fragmentModule(uint32_t bound,
                                     const std::vector<std::vector<uint32_t>>& declarations,
                                     const std::vector<std::vector<uint32_t>>& body = {}) {
  // Word positions follow from the lengths: header 0 to 4, then instructions at 5, 7, 10, 15, 18
  // and 20, the last of them three words long, so declarations begin at 23. The tests change words
  // and expect messages by these numbers; an instruction added or resized here shifts them all.
  std::vector<std::vector<uint32_t>> instructions = {
      op(17, {1}),                     // OpCapability Shader
      op(14, {0, 1}),                  // OpMemoryModel Logical GLSL450
      op(15, {4, 4, mainName, 0}),     // OpEntryPoint Fragment %4 "main"
      op(16, {4, 7}),                  // OpExecutionMode %4 OriginUpperLeft
      op(19, {2}),                     // %2 = OpTypeVoid
      op(33, {3, 2}),                  // %3 = OpTypeFunction %2
  };
  instructions.insert(instructions.end(), declarations.begin(), declarations.end());
  // Five words at 23 when there are no declarations; the label takes 28 and 29, which puts the
  // body at 30. With neither declarations nor body the module is 32 words long.
  instructions.push_back(op(54, {2, 4, 0, 3}));  // %4 = OpFunction %2 None %3
  instructions.push_back(op(248, {5}));          // %5 = OpLabel
  instructions.insert(instructions.end(), body.begin(), body.end());
  instructions.push_back(op(253, {}));  // OpReturn
  instructions.push_back(op(56, {}));   // OpFunctionEnd
  // Magic number, version 1.3, generator, bound and schema. The bound must be greater than every
  // id in use: the ids here go up to 5, so 6 is the smallest that fits, and a case that adds id 6
  // passes 7.
  std::vector<uint32_t> words = {0x07230203u, 0x00010300u, 0u, bound, 0u};
  for (const std::vector<uint32_t>& instruction : instructions) {
    words.insert(words.end(), instruction.begin(), instruction.end());
  }
  return words;
}

// Hands kelSpirvProblem() modules with one fault each and compares the whole message, including
// the word or id it names. It needs no device, hence a plain TEST. A wrong position in a message
// would mean that the reader had lost its place.
TEST(FrameworkSpirvReader, MalformedWordsAreRefusedWithoutReadingPastTheModule) {
  // The unchanged module must be accepted first, or a refusal below could come from the module
  // they all share.
  ASSERT_EQ(kelSpirvProblem(fragmentModule(6, {})), "");

  // The same module with one word changed.
  const auto changed = [](size_t at, uint32_t value) {
    std::vector<uint32_t> words = fragmentModule(6, {});
    // at() throws for a position outside the module, so a mistaken word number cannot write past
    // the vector.
    words.at(at) = value;
    return words;
  };
  std::vector<uint32_t> unended = fragmentModule(6, {});
  // The last word is the whole of OpFunctionEnd, so the module still ends between two instructions
  // and only the function is left open.
  unended.pop_back();
  std::vector<uint32_t> overrunning = fragmentModule(6, {});
  // The first word claims 3 words and only 2 follow in all, starting at word 32: the instruction
  // would reach to word 34, but the module ends at 33.
  overrunning.insert(overrunning.end(), {(3u << 16) | 19u, 6u});

  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::string problem;
  };
  const std::string unreadable = "its SPIR-V cannot be read";
  // The numbers in the messages come from the layout above. changed(12, 5) replaces the id in the
  // entry point instruction, which starts at word 10, and changed(14, mainName) overwrites the
  // zero that ends its name. An added declaration sits at 23, so a variable after a float type of
  // three words is at 26. A bound of 6 admits ids 1 to 5, so both 0 and 6 are refused.
  const std::vector<Case> cases = {
      {"no header", {0x07230203u, 0x00010300u}, unreadable},
      {"another magic number", changed(0, 0x03022307u), unreadable},
      {"a word count of 0", fragmentModule(6, {{19u}}),
       unreadable + ": the instruction at word 23 has a length of 0"},
      {"an instruction past the end", overrunning,
       unreadable + ": the instruction at word 32 runs past the end of the module"},
      {"a name without its end", fragmentModule(6, {op(5, {4, mainName})}),
       unreadable + ": the string of the instruction at word 23 has no end"},
      {"an entry point name without its end", changed(14, mainName),
       unreadable + ": the string of the instruction at word 10 has no end"},
      {"an id at the bound", fragmentModule(6, {op(19, {6})}),
       unreadable + ": id 6 is outside the module's bound of 6"},
      {"id 0", fragmentModule(6, {op(19, {0})}),
       unreadable + ": id 0 is outside the module's bound of 6"},
      {"a type id far past the bound", fragmentModule(7, {op(32, {6, 6, 0xFFFFFFF0u})}),
       unreadable + ": id 4294967280 is outside the module's bound of 7"},
      {"a pointer to a label", fragmentModule(7, {op(32, {6, 6, 5})}),
       unreadable + ": id 5 names no type"},
      {"a variable of a number type", fragmentModule(8, {op(22, {6, 32}), op(59, {6, 7, 6})}),
       unreadable + ": the variable at word 26 is of no pointer type"},
      {"a type declared twice", fragmentModule(6, {op(19, {2})}),
       unreadable + ": id 2 is defined twice"},
      {"a vector without its size", fragmentModule(7, {op(23, {6, 2})}),
       unreadable + ": the instruction at word 23 (opcode 23) is too short"},
      {"an entry point that is a label", changed(12, 5),
       unreadable + ": its entry point 5 is no function"},
      {"a function without its end", unended, unreadable + ": its last function has no end"},
      {"a function inside another", fragmentModule(7, {}, {op(54, {2, 6, 0, 3})}),
       unreadable + ": the function at word 30 begins inside another"},
      {"a call of a label", fragmentModule(7, {}, {op(57, {2, 6, 5})}),
       unreadable + ": function 4 calls id 5, which is no function"},
      {"a function that calls itself", fragmentModule(7, {}, {op(57, {2, 6, 4})}),
       "a function calls itself, directly or through others"},
      // 2^32 by 2^32 floats: a count that wraps to 0 in 64 bits.
      {"a size past 64 bits",
       fragmentModule(13, {op(22, {6, 32}), op(21, {7, 64, 0}), op(43, {7, 8, 0, 1}),
                           op(28, {9, 6, 8}), op(28, {10, 9, 8}), op(32, {11, 6, 10}),
                           op(59, {11, 12, 6})}),
       "a local variable holds more than 65536 values, more than any shader needs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelSpirvProblem(c.words), c.problem) << c.name;
  }
}

TEST(FrameworkSpirvReader, LoopsMayNotAskToBeUnrolledInWholeOrInPart) {
  // OpLoopMerge of a loop with the label as merge block and continue target.
  const auto loop = [](uint32_t control, std::vector<uint32_t> parameters) {
    // Label %5 serves as both targets only to fill the operands; the test is about the control
    // word and what follows it.
    std::vector<uint32_t> operands = {5, 5, control};
    operands.insert(operands.end(), parameters.begin(), parameters.end());
    return fragmentModule(6, {}, {op(246, operands)});
  };
  const std::string refused =
      "it asks for a loop to be unrolled ([[unroll]]), which the game does not allow";
  struct Case {
    const char* name;
    uint32_t control;
    std::vector<uint32_t> parameters;
    std::string problem;
  };
  // The control word is a set of bits: 0x1 asks for unrolling, 0x2 against it, 0x4 and 0x8
  // describe dependencies, 0x80 and 0x100 ask for peeling and partial unrolling. 0x9 is 0x1 with
  // 0x8, so the check must test bits and not compare the whole value. The bits 0x8, 0x80 and 0x100
  // each bring one parameter.
  const std::vector<Case> cases = {
      {"no request", 0x0, {}, ""},
      {"don't unroll", 0x2, {}, ""},
      {"an infinite dependency distance", 0x4, {}, ""},
      {"a dependency length", 0x8, {3}, ""},
      {"unroll", 0x1, {}, refused},
      {"unroll, with a dependency length", 0x9, {3}, refused},
      {"peel a count", 0x80, {1000000}, refused},
      {"unroll a part", 0x100, {10000}, refused},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kelSpirvProblem(loop(c.control, c.parameters)), c.problem) << c.name;
  }
}

// Cuts a real module at each place inside an instruction. The reader has to check an instruction's
// length against the end of the module before it looks at operands, or a cut name, for example,
// would be reported as a string without its end.
TEST_F(FrameworkShaders, AModuleCutWithinAnInstructionIsRefusedAtThatInstruction) {
  // The uniform block, the input and the output bring names, decorations, types and variables into
  // the module, so many kinds of instruction are cut.
  const std::vector<uint32_t> words = kelCompileGlslToSpirv(
      "#version 450\n"
      "layout(set = 0, binding = 0) uniform Tint { vec4 tint; };\n"
      "layout(location = 0) in vec3 vertexColour;\n"
      "layout(location = 0) out vec4 colour;\n"
      "void main() { colour = tint + vec4(vertexColour, 0.0); }\n",
      "cut", GLSLANG_STAGE_FRAGMENT);
  // Accepting the whole module also guarantees that no length is 0, which the loop below needs in
  // order to move on.
  ASSERT_EQ(kelSpirvProblem(words), "");
  size_t cuts = 0;
  for (size_t at = 5; at < words.size(); at += words[at] >> 16) {
    // Starts after the first word, so the length is still readable, and stops short of the full
    // instruction. An instruction of 4 words gives 3 cuts, one of a single word none. Cuts between
    // instructions are left out, since they would be refused for other reasons or at another
    // place.
    for (size_t cut = at + 1; cut < at + (words[at] >> 16); ++cut) {
      const std::vector<uint32_t> prefix(words.begin(), words.begin() + static_cast<long>(cut));
      EXPECT_EQ(kelSpirvProblem(prefix), "its SPIR-V cannot be read: the instruction at word " +
                                             std::to_string(at) + " runs past the end of the module")
          << "cut at word " << cut;
      ++cuts;
    }
  }
  // Keeps the test from passing with hardly any cuts made, as it would if the module came out
  // nearly empty.
  EXPECT_GT(cuts, 100u);
}

}  // namespace
