// Finding GLSL shader files and compiling them to SPIR-V shader stages with glslang.
#include "FrameworkState.h"

#include "files/DataFile.h"
#include "isolation/ChildProcess.h"
#include "isolation/ContentDigest.h"
#include "log/LogSink.h"

#include <glslang/Public/resource_limits_c.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace {

// Which line announces a shader file: the preferred directory gets an INFO line, anywhere else a
// WARNING that suggests moving the file.
enum class shader_load_message_type { info, warning };

constexpr const char* preferredShaderDirectory = "assets/shader/";
constexpr const char* vulkanShaderDirectory = "assets/shader_vk/";

// glslang's published default limits, set up once for the whole process.
const glslang_resource_t* defaultResourceLimits() {
  static const glslang_resource_t* const limits = glslang_default_resource();
  return limits;
}

// Writes a failed step's diagnostic block; the caller reports the failure afterwards.
void writeFailureBlock(const char* step, const std::string& name, glslang_stage_t stage,
                       glslang_shader_t* shader) {
  logSink() << "\nERROR:   Failed to " << step << " shader[" << name << "] of kind["
            << kelGlslangStageName(stage) << "]"
            << "\n         Log[" << glslang_shader_get_info_log(shader) << "]"
            << "\n         Debug-Log[" << glslang_shader_get_info_debug_log(shader) << "]"
            << std::endl;
}

// The largest shader file read.
constexpr std::uintmax_t kelShaderFileCeilingBytes = std::uintmax_t{16} * 1024 * 1024;

// What glslang is given to compile `source` as a shader of `stage`.
glslang_input_t compilerInput(const char* source, glslang_stage_t stage) {
  glslang_input_t input = {};
  input.language = GLSLANG_SOURCE_GLSL;
  input.stage = stage;
  input.client = GLSLANG_CLIENT_VULKAN;
  input.client_version = GLSLANG_TARGET_VULKAN_1_1;
  input.target_language = GLSLANG_TARGET_SPV;
  input.target_language_version = GLSLANG_TARGET_SPV_1_3;
  input.code = source;
  input.default_version = 100;
  input.default_profile = GLSLANG_NO_PROFILE;
  input.force_default_version_and_profile = false;
  input.forward_compatible = false;
  input.messages = GLSLANG_MSG_DEFAULT_BIT;
  input.resource = defaultResourceLimits();
  return input;
}

// glslang sets up the built-in declarations of a stage on its first parse of one, which takes a
// good part of a second, and keeps them for the process. A compiling child's would be lost with
// the child, so the framework sets them up once with a shader of its own, in the GLSL version
// its shaders are written in, before the first child of a stage is made.
void prepareBuiltIns(glslang_stage_t stage) {
  bool& ready = kelState().glslangBuiltInsReady[static_cast<std::size_t>(stage)];
  if (ready) return;
  ready = true;
  const glslang_input_t input = compilerInput("#version 450\nvoid main() {}\n", stage);
  glslang_shader_t* shader = glslang_shader_create(&input);
  if (glslang_shader_preprocess(shader, &input)) glslang_shader_parse(shader, &input);
  glslang_shader_delete(shader);
}

// Limits of the child that compiles one shader: real shaders take milliseconds and a few MiB.
const ChildLimits shaderCompilerLimits = {std::uint64_t{1} << 30, 20, std::chrono::seconds(60)};

// The first byte of the compiling child's result: the length of glslang's messages (4 bytes), the
// messages and the SPIR-V words follow, or the text of the error report for a failed step (whose
// diagnostic block the child has written already).
constexpr char spirvRecord = 'S';
constexpr char failureRecord = 'E';

// Writes the messages glslang gave with a shader's SPIR-V, if it gave any.
void writeMessages(const std::string& messages, const std::string& shaderName,
                   glslang_stage_t stage) {
  if (messages.empty()) return;
  logSink() << messages;
  logSink() << "\nINFO:    Got messages for shader[" << shaderName << "] of kind["
            << kelGlslangStageName(stage) << "]"
            << "\n         Message[" << messages << "]" << std::endl;
}

// The SPIR-V and the messages of a record of success, read without going past its end.
KelCompiledSpirv readSpirvRecord(const std::string& record) {
  KelCompiledSpirv compiled;
  uint32_t messageBytes = 0;
  if (record.size() < 1 + sizeof messageBytes) return compiled;
  std::memcpy(&messageBytes, record.data() + 1, sizeof messageBytes);
  const size_t messagesAt = 1 + sizeof messageBytes;
  const size_t messagesEnd =
      messagesAt + std::min<size_t>(messageBytes, record.size() - messagesAt);
  compiled.messages = record.substr(messagesAt, messagesEnd - messagesAt);
  compiled.spirv.resize((record.size() - messagesEnd) / sizeof(uint32_t));
  if (!compiled.spirv.empty()) {
    std::memcpy(compiled.spirv.data(), record.data() + messagesEnd,
                compiled.spirv.size() * sizeof(uint32_t));
  }
  return compiled;
}

// Preprocesses, parses and links the shader and generates its SPIR-V, writing the diagnostic block
// of a failed step; the record of the result.
std::string compileToRecord(const char* source, const std::string& shaderName,
                            glslang_stage_t stage) {
  const glslang_input_t input = compilerInput(source, stage);

  glslang_shader_t* shader = glslang_shader_create(&input);
  if (!glslang_shader_preprocess(shader, &input)) {
    writeFailureBlock("preprocess", shaderName, stage, shader);
    glslang_shader_delete(shader);
    const std::string message = "glslang_shader_preprocess failed for " + shaderName;
    return failureRecord + message;
  }
  if (!glslang_shader_parse(shader, &input)) {
    writeFailureBlock("parse", shaderName, stage, shader);
    glslang_shader_delete(shader);
    const std::string message = "glslang_shader_parse failed for " + shaderName;
    return failureRecord + message;
  }

  glslang_program_t* program = glslang_program_create();
  glslang_program_add_shader(program, shader);
  if (!glslang_program_link(program, GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT)) {
    writeFailureBlock("link", shaderName, stage, shader);
    glslang_program_delete(program);
    glslang_shader_delete(shader);
    const std::string message = "glslang_program_link failed for " + shaderName;
    return failureRecord + message;
  }

  glslang_program_SPIRV_generate(program, stage);
  const char* messages = glslang_program_SPIRV_get_messages(program);
  const std::string messageText = messages != nullptr ? messages : "";

  const uint32_t* words = glslang_program_SPIRV_get_ptr(program);
  std::string record(1, spirvRecord);
  const auto messageBytes = static_cast<uint32_t>(messageText.size());
  record.append(reinterpret_cast<const char*>(&messageBytes), sizeof messageBytes);
  record += messageText;
  record.append(reinterpret_cast<const char*>(words),
                glslang_program_SPIRV_get_size(program) * sizeof(uint32_t));
  glslang_program_delete(program);
  glslang_shader_delete(shader);
  return record;
}

}  // namespace

glslang_stage_t kelGlslangStageFor(VkShaderStageFlagBits stage) {
  switch (stage) {
    case VK_SHADER_STAGE_VERTEX_BIT: return GLSLANG_STAGE_VERTEX;
    case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT: return GLSLANG_STAGE_TESSCONTROL;
    case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT: return GLSLANG_STAGE_TESSEVALUATION;
    case VK_SHADER_STAGE_GEOMETRY_BIT: return GLSLANG_STAGE_GEOMETRY;
    case VK_SHADER_STAGE_FRAGMENT_BIT: return GLSLANG_STAGE_FRAGMENT;
    case VK_SHADER_STAGE_COMPUTE_BIT: return GLSLANG_STAGE_COMPUTE;
    case VK_SHADER_STAGE_TASK_BIT_NV: return GLSLANG_STAGE_TASK_NV;
    case VK_SHADER_STAGE_MESH_BIT_NV: return GLSLANG_STAGE_MESH_NV;
    case VK_SHADER_STAGE_RAYGEN_BIT_KHR: return GLSLANG_STAGE_RAYGEN_NV;
    case VK_SHADER_STAGE_ANY_HIT_BIT_KHR: return GLSLANG_STAGE_ANYHIT_NV;
    case VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR: return GLSLANG_STAGE_CLOSESTHIT_NV;
    case VK_SHADER_STAGE_MISS_BIT_KHR: return GLSLANG_STAGE_MISS_NV;
    case VK_SHADER_STAGE_INTERSECTION_BIT_KHR: return GLSLANG_STAGE_INTERSECT_NV;
    case VK_SHADER_STAGE_CALLABLE_BIT_KHR: return GLSLANG_STAGE_CALLABLE_NV;
    default: return static_cast<glslang_stage_t>(stage);
  }
}

std::string kelGlslangStageName(glslang_stage_t stage) {
  switch (stage) {
    case GLSLANG_STAGE_VERTEX: return "GLSLANG_STAGE_VERTEX";
    case GLSLANG_STAGE_TESSCONTROL: return "GLSLANG_STAGE_TESSCONTROL";
    case GLSLANG_STAGE_TESSEVALUATION: return "GLSLANG_STAGE_TESSEVALUATION";
    case GLSLANG_STAGE_GEOMETRY: return "GLSLANG_STAGE_GEOMETRY";
    case GLSLANG_STAGE_FRAGMENT: return "GLSLANG_STAGE_FRAGMENT";
    case GLSLANG_STAGE_COMPUTE: return "GLSLANG_STAGE_COMPUTE";
    case GLSLANG_STAGE_TASK_NV: return "GLSLANG_STAGE_TASK_NV";
    case GLSLANG_STAGE_MESH_NV: return "GLSLANG_STAGE_MESH_NV";
    case GLSLANG_STAGE_RAYGEN_NV: return "GLSLANG_STAGE_RAYGEN_NV";
    case GLSLANG_STAGE_ANYHIT_NV: return "GLSLANG_STAGE_ANYHIT_NV";
    case GLSLANG_STAGE_CLOSESTHIT_NV: return "GLSLANG_STAGE_CLOSESTHIT_NV";
    case GLSLANG_STAGE_MISS_NV: return "GLSLANG_STAGE_MISS_NV";
    case GLSLANG_STAGE_INTERSECT_NV: return "GLSLANG_STAGE_INTERSECT_NV";
    case GLSLANG_STAGE_CALLABLE_NV: return "GLSLANG_STAGE_CALLABLE_NV";
    default: return std::to_string(static_cast<int>(stage));
  }
}

std::vector<uint32_t> kelCompileGlslToSpirv(const char* source, const char* name,
                                            glslang_stage_t stage) {
  const std::string shaderName = name != nullptr ? name : "";
  if (!kelState().glslangProcessStarted) kelReportError(kelNotInitializedMessage);
  if (source == nullptr) {
    const std::string message = "Invalid GLSL source passed for shader[" + shaderName + "]";
    kelReportError(message.c_str());
  }
  // glslang crashes while linking a shader of a stage it does not know.
  if (static_cast<int>(stage) < 0 || static_cast<int>(stage) >= GLSLANG_STAGE_COUNT) {
    const std::string message = "Can't compile shader[" + shaderName + "] of unsupported kind[" +
                                kelGlslangStageName(stage) + "]";
    kelReportError(message.c_str());
  }

  // The same text of the same stage gives the same SPIR-V: a source is compiled once however many
  // pipelines load it, and what glslang wrote with it is written again for every load.
  auto& compiledSpirv = kelState().compiledSpirv;
  const std::pair<std::string, int> key = {sha256Hex(source), static_cast<int>(stage)};
  auto compiled = compiledSpirv.find(key);
  // A source an earlier run compiled comes from the shader cache file, as it was made then.
  if (compiled == compiledSpirv.end()) {
    if (auto stored = kelState().storedSpirv.extract(key); !stored.empty()) {
      compiled = compiledSpirv.insert(std::move(stored)).position;
    }
  }
  if (compiled != compiledSpirv.end()) {
    writeMessages(compiled->second.messages, shaderName, stage);
    return compiled->second.spirv;
  }

  std::string record;
  const auto isTrusted = kelState().trustedShaderCheck;
  if (kelState().compilingOwnShaders || (isTrusted != nullptr && isTrusted(source))) {
    record = compileToRecord(source, shaderName, stage);
  } else {
    // glslang is a large parser fed with files that modders change: a shader it crashes on,
    // loops on or grows without end on must not take the program down, so it compiles in a child.
    prepareBuiltIns(stage);
    const ChildOutcome outcome = runIsolated(
        [&](int result) {
          const std::string compiled = compileToRecord(source, shaderName, stage);
          return writeResult(result, compiled.data(), compiled.size()) ? 0 : 1;
        },
        shaderCompilerLimits);
    std::string ending = describeChildEnd(outcome, shaderCompilerLimits, "the shader compiler");
    if (ending.empty() && (outcome.output.empty() || outcome.exitCode != 0)) {
      ending = "the shader compiler stopped without a result (exit code " +
               std::to_string(outcome.exitCode) + ")";
    }
    if (!ending.empty()) {
      const std::string message = "Failed to compile shader[" + shaderName + "]: " + ending;
      kelReportError(message.c_str());
    }
    record = outcome.output;
  }
  if (record[0] != spirvRecord) {
    const std::string message = record.substr(1);
    kelReportError(message.c_str());
  }
  ++kelState().glslCompilations;
  const KelCompiledSpirv& kept = compiledSpirv.emplace(key, readSpirvRecord(record)).first->second;
  writeMessages(kept.messages, shaderName, stage);
  return kept.spirv;
}

void kelSetTrustedShaderCheck(bool (*isTrusted)(const std::string& source)) {
  kelState().trustedShaderCheck = isTrusted;
}

KelCompiledStage kelCompileShaderStage(const char* source, const char* name,
                                       VkShaderStageFlagBits stage) {
  const KelFrameworkState& s = kelState();
  // The module is made on the framework's device.
  if (!s.device) kelReportError(kelNotInitializedMessage);

  KelCompiledStage compiled = {};
  compiled.name = name != nullptr ? name : "";
  compiled.spirv = kelCompileGlslToSpirv(source, name, kelGlslangStageFor(stage));
  const vk::ShaderModule module = s.device.createShaderModule({{}, compiled.spirv});
  const vk::PipelineShaderStageCreateInfo info({}, vk::ShaderStageFlagBits(stage), module, "main");
  compiled.info = static_cast<VkPipelineShaderStageCreateInfo>(info);
  return compiled;
}

VkPipelineShaderStageCreateInfo kelCreateShaderStageFromSource(const char* source, const char* name,
                                                               VkShaderStageFlagBits stage) {
  return kelCompileShaderStage(source, name, stage).info;
}

KelCompiledStage kelLoadShaderFileStage(const char* name, VkShaderStageFlagBits stage) {
  if (!kelState().device) kelReportError(kelNotInitializedMessage);
  if (name == nullptr) kelReportError("Invalid shader file name passed to kelLoadShaderFile(...)");

  const std::pair<shader_load_message_type, std::string> candidates[] = {
      {shader_load_message_type::warning, std::string(vulkanShaderDirectory) + name},
      {shader_load_message_type::info, std::string(preferredShaderDirectory) + name},
  };
  // One read of each candidate: what is checked is what is opened, and the bytes read are the
  // bytes recognised, compiled and used.
  DataFile file;
  std::string path;
  for (const auto& [messageType, candidate] : candidates) {
    if (name[0] == '\0') break;  // an empty name names no file, not the directories themselves
    file = readDataFile(candidate, kelShaderFileCeilingBytes);
    if (file.missing) continue;
    path = candidate;
    if (messageType == shader_load_message_type::info) {
      logSink() << "INFO: Loading shader file from path[" << path << "]."
                << " (in " << kelSourceBaseName(__FILE__) << " at line #" << __LINE__ << ")"
                << std::endl;
    } else {
      logSink() << "WARNING: Loading shader file from path[" << path
                << "], consider storing it in the directory[" << preferredShaderDirectory << "]!"
                << " (in " << kelSourceBaseName(__FILE__) << " at line #" << __LINE__ << ")"
                << std::endl;
    }
    break;
  }
  if (path.empty()) {
    const std::string message = std::string("Unable to load file[") + name + "].";
    kelReportError(message.c_str());
  }
  // Something that is there but is no shader file (a FIFO, a folder, a device), or is far too
  // large to be one, is refused by its path; a huge file would take all memory before glslang
  // saw a line of it.
  if (file.problem.rfind("it is larger than", 0) == 0) {
    const std::string message = "Shader file[" + path + "] is larger than " +
                                std::to_string(kelShaderFileCeilingBytes / (1024 * 1024)) +
                                " MiB, far more than any shader needs";
    kelReportError(message.c_str());
  }
  if (!file.usable()) {
    const std::string message = "Shader file[" + path + "]: " + file.problem;
    kelReportError(message.c_str());
  }
  return kelCompileShaderStage(file.bytes.c_str(), path.c_str(), stage);
}

VkPipelineShaderStageCreateInfo kelLoadShaderFile(const char* name, VkShaderStageFlagBits stage) {
  return kelLoadShaderFileStage(name, stage).info;
}
