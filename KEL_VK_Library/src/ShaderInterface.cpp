// What a compiled shader expects of its pipeline, read from its SPIR-V, and the check that the
// pipeline gives it that. A shader that compiles can still ask for a descriptor the layout does
// not have, or of another type, or a vertex attribute the pipeline does not feed: the driver may
// then crash while creating the pipeline or draw nothing at all, so such a shader is refused.
#include "FrameworkState.h"

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// SPIR-V opcodes, decorations and storage classes the check reads.
enum Op : uint32_t {
  OpTypeBool = 20, OpTypeInt = 21, OpTypeFloat = 22, OpTypeVector = 23, OpTypeMatrix = 24,
  OpTypeImage = 25, OpTypeSampler = 26, OpTypeSampledImage = 27, OpTypeArray = 28,
  OpTypeRuntimeArray = 29, OpTypeStruct = 30, OpTypePointer = 32, OpConstant = 43,
  OpVariable = 59, OpDecorate = 71,
};
enum Decoration : uint32_t {
  Block = 2, BufferBlock = 3, BuiltIn = 11, Location = 30, Binding = 33, DescriptorSet = 34,
};
enum StorageClass : uint32_t {
  UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, PushConstant = 9, StorageBuffer = 12,
};
constexpr uint32_t spirvMagic = 0x07230203;
constexpr uint32_t dimBuffer = 5;
constexpr uint32_t dimSubpassData = 6;

// One SPIR-V instruction: its opcode and operands.
struct Instruction {
  uint32_t opcode = 0;
  std::vector<uint32_t> operands;
};

// The numeric kind of an interface value or a vertex format.
enum class NumberKind { floating, signedInteger, unsignedInteger, other };

// The type of an interface variable, reduced to what the pipeline must match.
struct ValueType {
  NumberKind kind = NumberKind::other;
  uint32_t bits = 32;
  uint32_t components = 1;  // of one location
  uint32_t locations = 1;   // consecutive locations it takes (matrix columns, array elements)
};

// The types and decorations of one SPIR-V module.
class Module {
public:
  explicit Module(const std::vector<uint32_t>& words) {
    for (size_t at = 5; at < words.size();) {
      const uint32_t count = words[at] >> 16;
      if (count == 0 || at + count > words.size()) break;
      Instruction instruction = {words[at] & 0xFFFF, {words.begin() + at + 1, words.begin() + at + count}};
      read(instruction);
      at += count;
    }
  }

  // Variables of one storage class: id and pointee type id.
  std::vector<std::pair<uint32_t, uint32_t>> variables(uint32_t storageClass) const {
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const auto& [id, variable] : variables_) {
      if (variable.first == storageClass) found.emplace_back(id, variable.second);
    }
    return found;
  }

  std::optional<uint32_t> decoration(uint32_t id, uint32_t which) const {
    const auto found = decorations_.find(id);
    if (found == decorations_.end()) return std::nullopt;
    const auto value = found->second.find(which);
    if (value == found->second.end()) return std::nullopt;
    return value->second;
  }

  const Instruction* type(uint32_t id) const {
    const auto found = types_.find(id);
    return found == types_.end() ? nullptr : &found->second;
  }

  // The element type below any arrays, and how many elements the arrays hold (0: unsized).
  std::pair<uint32_t, uint32_t> stripArrays(uint32_t typeId) const {
    uint32_t elements = 1;
    for (const Instruction* t = type(typeId); t != nullptr; t = type(typeId)) {
      if (t->opcode == OpTypeArray && t->operands.size() >= 3) {
        elements *= constantValue(t->operands[2]);
        typeId = t->operands[1];
      } else if (t->opcode == OpTypeRuntimeArray && t->operands.size() >= 2) {
        elements = 0;
        typeId = t->operands[1];
      } else {
        break;
      }
    }
    return {typeId, elements};
  }

  // The type of an input or output variable, as locations see it.
  ValueType valueType(uint32_t typeId) const {
    const auto [element, elements] = stripArrays(typeId);
    ValueType value = {};
    value.locations = std::max<uint32_t>(elements, 1);
    const Instruction* t = type(element);
    if (t != nullptr && t->opcode == OpTypeMatrix && t->operands.size() >= 3) {
      value.locations *= t->operands[2];
      t = type(t->operands[1]);
    }
    if (t != nullptr && t->opcode == OpTypeVector && t->operands.size() >= 3) {
      value.components = t->operands[2];
      t = type(t->operands[1]);
    }
    if (t != nullptr && t->opcode == OpTypeFloat && t->operands.size() >= 2) {
      value.kind = NumberKind::floating;
      value.bits = t->operands[1];
    } else if (t != nullptr && t->opcode == OpTypeInt && t->operands.size() >= 3) {
      value.kind = t->operands[2] != 0 ? NumberKind::signedInteger : NumberKind::unsignedInteger;
      value.bits = t->operands[1];
    }
    return value;
  }

private:
  void read(const Instruction& instruction) {
    const std::vector<uint32_t>& operands = instruction.operands;
    switch (instruction.opcode) {
      case OpDecorate:
        if (operands.size() >= 2) decorations_[operands[0]][operands[1]] = operands.size() >= 3 ? operands[2] : 0;
        break;
      case OpVariable:
        if (operands.size() >= 3) {
          const Instruction* pointer = type(operands[0]);
          const uint32_t pointee =
              pointer != nullptr && pointer->operands.size() >= 3 ? pointer->operands[2] : 0;
          variables_[operands[1]] = {operands[2], pointee};
        }
        break;
      case OpConstant:
        if (operands.size() >= 3) constants_[operands[1]] = operands[2];
        break;
      case OpTypeBool: case OpTypeInt: case OpTypeFloat: case OpTypeVector: case OpTypeMatrix:
      case OpTypeImage: case OpTypeSampler: case OpTypeSampledImage: case OpTypeArray:
      case OpTypeRuntimeArray: case OpTypeStruct: case OpTypePointer:
        if (!operands.empty()) types_[operands[0]] = instruction;
        break;
      default: break;
    }
  }

  uint32_t constantValue(uint32_t id) const {
    const auto found = constants_.find(id);
    return found == constants_.end() ? 1 : found->second;
  }

  std::unordered_map<uint32_t, Instruction> types_;
  std::unordered_map<uint32_t, uint32_t> constants_;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> variables_;  // id: storage class, pointee
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> decorations_;
};

// The descriptor type a resource variable needs, if it is one the check knows.
std::optional<VkDescriptorType> descriptorTypeOf(const Module& module, uint32_t storageClass,
                                                 uint32_t element) {
  const Instruction* t = module.type(element);
  if (t == nullptr) return std::nullopt;
  if (storageClass == StorageBuffer) return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  if (storageClass == Uniform) {
    if (module.decoration(element, BufferBlock)) return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  if (t->opcode == OpTypeSampledImage) return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  if (t->opcode == OpTypeSampler) return VK_DESCRIPTOR_TYPE_SAMPLER;
  if (t->opcode == OpTypeImage && t->operands.size() >= 7) {
    const uint32_t dim = t->operands[2];
    const bool storage = t->operands[6] == 2;
    if (dim == dimSubpassData) return VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
    if (dim == dimBuffer) {
      return storage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    }
    return storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  }
  return std::nullopt;
}

// A descriptor type as a reader of the log knows it.
std::string describe(VkDescriptorType type) {
  switch (type) {
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER: return "a uniform buffer";
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER: return "a storage buffer";
    case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER: return "a combined image sampler";
    case VK_DESCRIPTOR_TYPE_SAMPLER: return "a sampler";
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE: return "a sampled image";
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE: return "a storage image";
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER: return "a uniform texel buffer";
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER: return "a storage texel buffer";
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT: return "an input attachment";
    default: return "descriptor type " + std::to_string(static_cast<int>(type));
  }
}

// The numeric kind and width a vertex format hands to the shader.
std::pair<NumberKind, uint32_t> formatKind(VkFormat format) {
  const std::string name = vk::to_string(vk::Format(format));
  const bool wide = name.rfind("R64", 0) == 0;
  const auto endsWith = [&](const char* suffix) {
    const std::string text = suffix;
    return name.size() >= text.size() && name.compare(name.size() - text.size(), text.size(), text) == 0;
  };
  if (endsWith("Uint")) return {NumberKind::unsignedInteger, wide ? 64u : 32u};
  if (endsWith("Sint")) return {NumberKind::signedInteger, wide ? 64u : 32u};
  for (const char* suffix : {"Sfloat", "Ufloat", "Unorm", "Snorm", "Uscaled", "Sscaled", "Srgb"}) {
    if (endsWith(suffix)) return {NumberKind::floating, wide ? 64u : 32u};
  }
  return {NumberKind::other, 32};
}

const char* describe(NumberKind kind) {
  switch (kind) {
    case NumberKind::floating: return "floating-point";
    case NumberKind::signedInteger: return "signed integer";
    case NumberKind::unsignedInteger: return "unsigned integer";
    default: return "non-numeric";
  }
}

// Stops with the error report: the shader file and what does not fit.
[[noreturn]] void refuse(const std::string& name, const std::string& problem) {
  const std::string message = "Shader[" + name + "] does not fit its pipeline: " + problem;
  kelReportError(message.c_str());
}

// Every descriptor the stage uses must be in set 0 of the layout, with its type and count.
void checkDescriptors(const Module& module, const KelCompiledStage& stage,
                      const KelPipelineConfig& config) {
  if (!module.variables(PushConstant).empty()) {
    refuse(stage.name, "it uses push constants, and the pipeline has none");
  }
  for (const uint32_t storageClass : {UniformConstant, Uniform, StorageBuffer}) {
    for (const auto& [id, pointee] : module.variables(storageClass)) {
      const auto [element, elements] = module.stripArrays(pointee);
      const std::optional<VkDescriptorType> type = descriptorTypeOf(module, storageClass, element);
      if (!type) continue;
      const uint32_t set = module.decoration(id, DescriptorSet).value_or(0);
      const uint32_t binding = module.decoration(id, Binding).value_or(0);
      const std::string where = "set " + std::to_string(set) + ", binding " + std::to_string(binding);
      if (set != 0) refuse(stage.name, where + " is " + describe(*type) + "; the pipeline has only set 0");
      const VkDescriptorSetLayoutBinding* expected = nullptr;
      for (const VkDescriptorSetLayoutBinding& candidate : config.descriptorLayoutBindings) {
        if (candidate.binding == binding) expected = &candidate;
      }
      if (expected == nullptr) {
        refuse(stage.name, where + " is " + describe(*type) + "; the pipeline has no such binding");
      }
      if (expected->descriptorType != *type) {
        refuse(stage.name, where + " is " + describe(*type) + "; the pipeline expects " +
                               describe(expected->descriptorType) + " there");
      }
      if (elements == 0 || elements > expected->descriptorCount) {
        refuse(stage.name, where + " is an array of " +
                               (elements == 0 ? std::string("unknown size") : std::to_string(elements)) +
                               "; the pipeline holds " + std::to_string(expected->descriptorCount));
      }
      if ((expected->stageFlags & stage.info.stage) == 0) {
        refuse(stage.name, where + " is not visible to this stage in the pipeline");
      }
    }
  }
}

// Every vertex input location must be fed by an attribute of the same numeric kind.
void checkVertexInputs(const Module& module, const KelCompiledStage& stage,
                       const KelPipelineConfig& config) {
  for (const auto& [id, pointee] : module.variables(Input)) {
    if (module.decoration(id, BuiltIn)) continue;
    const std::optional<uint32_t> location = module.decoration(id, Location);
    if (!location) continue;
    const ValueType value = module.valueType(pointee);
    for (uint32_t at = *location; at < *location + value.locations; ++at) {
      const VkVertexInputAttributeDescription* attribute = nullptr;
      for (const VkVertexInputAttributeDescription& candidate : config.vertexInputAttributes) {
        if (candidate.location == at) attribute = &candidate;
      }
      const std::string where = "vertex input location " + std::to_string(at);
      if (attribute == nullptr) refuse(stage.name, where + " has no attribute in the pipeline");
      const auto [kind, bits] = formatKind(attribute->format);
      if (kind != value.kind || bits != value.bits) {
        refuse(stage.name, where + " is " + std::to_string(value.bits) + "-bit " +
                               describe(value.kind) + "; the pipeline feeds it " +
                               vk::to_string(vk::Format(attribute->format)));
      }
    }
  }
}

// Every fragment input must be written by the vertex stage with the same type, and the fragment
// stage writes its colour to location 0, the render pass's one colour attachment.
void checkStageLink(const Module& vertex, const Module& fragment, const KelCompiledStage& stage) {
  std::map<uint32_t, ValueType> written;
  for (const auto& [id, pointee] : vertex.variables(Output)) {
    const std::optional<uint32_t> location = vertex.decoration(id, Location);
    if (location && !vertex.decoration(id, BuiltIn)) written[*location] = vertex.valueType(pointee);
  }
  for (const auto& [id, pointee] : fragment.variables(Input)) {
    const std::optional<uint32_t> location = fragment.decoration(id, Location);
    if (!location || fragment.decoration(id, BuiltIn)) continue;
    const ValueType read = fragment.valueType(pointee);
    const auto found = written.find(*location);
    const std::string where = "fragment input location " + std::to_string(*location);
    if (found == written.end()) refuse(stage.name, where + " is not written by the vertex shader");
    const ValueType& given = found->second;
    if (given.kind != read.kind || given.bits != read.bits || given.components < read.components ||
        given.locations < read.locations) {
      refuse(stage.name, where + " does not have the type the vertex shader writes there");
    }
  }
  for (const auto& [id, pointee] : fragment.variables(Output)) {
    const std::optional<uint32_t> location = fragment.decoration(id, Location);
    if (!location || fragment.decoration(id, BuiltIn)) continue;
    const ValueType colour = fragment.valueType(pointee);
    if (*location != 0 || colour.locations != 1) {
      refuse(stage.name, "fragment output location " + std::to_string(*location) +
                             " has no colour attachment; the render pass has one, at location 0");
    }
    if (colour.kind != NumberKind::floating || colour.bits != 32) {
      refuse(stage.name, "fragment output location 0 is not floating-point, as the colour "
                         "attachment is");
    }
  }
}

}  // namespace

void kelCheckShaderInterface(const KelCompiledStage& vertex, const KelCompiledStage& fragment,
                             const KelPipelineConfig& config) {
  for (const KelCompiledStage* stage : {&vertex, &fragment}) {
    if (stage->spirv.size() < 5 || stage->spirv[0] != spirvMagic) {
      refuse(stage->name, "its SPIR-V cannot be read");
    }
  }
  const Module vertexModule(vertex.spirv);
  const Module fragmentModule(fragment.spirv);
  checkDescriptors(vertexModule, vertex, config);
  checkDescriptors(fragmentModule, fragment, config);
  checkVertexInputs(vertexModule, vertex, config);
  checkStageLink(vertexModule, fragmentModule, fragment);
}
