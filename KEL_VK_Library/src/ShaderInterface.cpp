// What a compiled shader expects of its pipeline, read from its SPIR-V, and the check that the
// pipeline gives it that. A shader that compiles can still ask for a descriptor the layout does
// not have, or of another type, or a vertex attribute the pipeline does not feed: the driver may
// then crash while creating the pipeline or draw nothing at all, so such a shader is refused.
// Shaders come from files anyone can edit, so the check allows only what it knows: a capability,
// type, storage class or decoration outside its lists is refused by name, never passed.
#include "FrameworkState.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// SPIR-V opcodes, decorations and storage classes the check reads.
enum Op : uint32_t {
  OpCapability = 17, OpTypeVoid = 19,
  OpTypeBool = 20, OpTypeInt = 21, OpTypeFloat = 22, OpTypeVector = 23, OpTypeMatrix = 24,
  OpTypeImage = 25, OpTypeSampler = 26, OpTypeSampledImage = 27, OpTypeArray = 28,
  OpTypeRuntimeArray = 29, OpTypeStruct = 30, OpTypeOpaque = 31, OpTypePointer = 32,
  OpTypeFunction = 33, OpTypeForwardPointer = 39, OpConstant = 43, OpSpecConstantTrue = 48,
  OpSpecConstantFalse = 49, OpSpecConstant = 50, OpSpecConstantComposite = 51,
  OpSpecConstantOp = 52, OpVariable = 59, OpDecorate = 71, OpMemberDecorate = 72,
  OpTypePipeStorage = 322, OpTypeNamedBarrier = 327, OpDecorateId = 332,
  OpTypeCooperativeMatrixKHR = 4456, OpTypeRayQueryKHR = 4472, OpTypeHitObjectNV = 5281,
  OpTypeAccelerationStructureKHR = 5341, OpTypeCooperativeMatrixNV = 5358,
  OpDecorateString = 5632, OpMemberDecorateString = 5633,
};
enum Decoration : uint32_t {
  Block = 2, BufferBlock = 3, BuiltIn = 11, Location = 30, Binding = 33, DescriptorSet = 34,
};
enum StorageClass : uint32_t {
  UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, Private = 6, Function = 7,
  PushConstant = 9, StorageBuffer = 12,
};

// The capabilities a graphics shader may declare: those that need no device feature the
// framework does not enable. Shader implies Matrix.
const std::set<uint32_t> allowedCapabilities = {
    0 /*Matrix*/, 1 /*Shader*/, 43 /*Sampled1D*/, 44 /*Image1D*/, 46 /*SampledBuffer*/,
    47 /*ImageBuffer*/, 49 /*StorageImageExtendedFormats*/, 50 /*ImageQuery*/,
    51 /*DerivativeControl*/,
};

// Names of capabilities a refusal may have to give; others are given by number.
const std::map<uint32_t, const char*> capabilityNames = {
    {4, "Addresses"}, {5, "Linkage"}, {6, "Kernel"}, {9, "Float16"}, {10, "Float64"},
    {11, "Int64"}, {22, "Int16"}, {32, "ClipDistance"}, {33, "CullDistance"},
    {35, "SampleRateShading"}, {39, "Int8"}, {40, "InputAttachment"}, {42, "MinLod"},
    {61, "GroupNonUniform"}, {4472, "RayQueryKHR"}, {4479, "RayTracingKHR"},
    {5347, "PhysicalStorageBufferAddresses"},
};

// The decorations the check understands; a shader with any other is refused.
const std::set<uint32_t> allowedDecorations = {
    0 /*RelaxedPrecision*/, 1 /*SpecId*/, 2 /*Block*/, 3 /*BufferBlock*/, 4 /*RowMajor*/,
    5 /*ColMajor*/, 6 /*ArrayStride*/, 7 /*MatrixStride*/, 11 /*BuiltIn*/, 13 /*NoPerspective*/,
    14 /*Flat*/, 16 /*Centroid*/, 18 /*Invariant*/, 19 /*Restrict*/, 20 /*Aliased*/,
    21 /*Volatile*/, 23 /*Coherent*/, 24 /*NonWritable*/, 25 /*NonReadable*/, 30 /*Location*/,
    31 /*Component*/, 33 /*Binding*/, 34 /*DescriptorSet*/, 35 /*Offset*/, 42 /*NoContraction*/,
};

// The type declarations the check understands; any other type is refused.
const std::set<uint32_t> knownTypes = {
    OpTypeVoid, OpTypeBool, OpTypeInt, OpTypeFloat, OpTypeVector, OpTypeMatrix, OpTypeImage,
    OpTypeSampler, OpTypeSampledImage, OpTypeArray, OpTypeRuntimeArray, OpTypeStruct,
    OpTypePointer, OpTypeFunction,
};
// Type declarations besides those; each needs a capability outside the allowed list, and is
// refused by name in case a module declares one without it.
const std::map<uint32_t, const char*> otherTypes = {
    {OpTypeOpaque, "an opaque type"}, {34, "an event"}, {35, "a device event"},
    {36, "a reserve id"}, {37, "a queue"}, {38, "a pipe"},
    {OpTypeForwardPointer, "a pointer to a physical storage buffer"},
    {OpTypePipeStorage, "pipe storage"}, {OpTypeNamedBarrier, "a named barrier"},
    {OpTypeCooperativeMatrixKHR, "a cooperative matrix"}, {OpTypeRayQueryKHR, "a ray query"},
    {OpTypeHitObjectNV, "a hit object"},
    {OpTypeAccelerationStructureKHR, "an acceleration structure"},
    {OpTypeCooperativeMatrixNV, "a cooperative matrix"},
};

// The storage classes a graphics stage of this framework may use; push constants are refused
// later with their own reason.
const std::set<uint32_t> allowedStorageClasses = {
    UniformConstant, Input, Uniform, Output, Private, Function, PushConstant, StorageBuffer,
};

// The most values one stage's private or function-local variable may hold. The shipped shaders
// hold a few dozen; a driver compiles a huge local array for minutes and gigabytes.
constexpr uint64_t localValuesCeiling = 65536;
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
    checkLocalVariables();
  }

  // The first thing the module uses that the check does not allow, or an empty text.
  const std::string& problem() const { return problem_; }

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
  // Keeps the first problem found.
  void refuse(const std::string& problem) {
    if (problem_.empty()) problem_ = problem;
  }

  void allowStorageClass(uint32_t storageClass) {
    if (allowedStorageClasses.count(storageClass)) return;
    refuse(storageClass == 5349 ? std::string("it uses a physical storage buffer pointer")
                                : "it uses storage class " + std::to_string(storageClass));
  }

  void allowDecoration(const std::vector<uint32_t>& operands, size_t at) {
    if (operands.size() > at && !allowedDecorations.count(operands[at])) {
      refuse("it uses decoration " + std::to_string(operands[at]));
    }
  }

  void read(const Instruction& instruction) {
    const std::vector<uint32_t>& operands = instruction.operands;
    const auto otherType = otherTypes.find(instruction.opcode);
    if (otherType != otherTypes.end()) refuse("it uses " + std::string(otherType->second));
    switch (instruction.opcode) {
      case OpCapability:
        if (!operands.empty() && !allowedCapabilities.count(operands[0])) {
          const auto name = capabilityNames.find(operands[0]);
          refuse("it declares the capability " + (name != capabilityNames.end()
                                                      ? std::string(name->second)
                                                      : std::to_string(operands[0])));
        }
        break;
      case OpDecorate:
        allowDecoration(operands, 1);
        if (operands.size() >= 2) decorations_[operands[0]][operands[1]] = operands.size() >= 3 ? operands[2] : 0;
        break;
      case OpDecorateId: case OpDecorateString: allowDecoration(operands, 1); break;
      case OpMemberDecorate: case OpMemberDecorateString: allowDecoration(operands, 2); break;
      case OpVariable:
        if (operands.size() >= 3) {
          allowStorageClass(operands[2]);
          const Instruction* pointer = type(operands[0]);
          const uint32_t pointee =
              pointer != nullptr && pointer->operands.size() >= 3 ? pointer->operands[2] : 0;
          variables_[operands[1]] = {operands[2], pointee};
        }
        break;
      case OpConstant:
        if (operands.size() >= 3) constants_[operands[1]] = operands[2];
        break;
      case OpSpecConstantTrue: case OpSpecConstantFalse: case OpSpecConstant:
      case OpSpecConstantComposite: case OpSpecConstantOp:
        if (operands.size() >= 2) specConstants_.insert(operands[1]);
        break;
      case OpTypeArray:
        // A length the pipeline could change would make every check of sizes meaningless.
        if (operands.size() >= 3 && specConstants_.count(operands[2])) {
          refuse("an array's length is set by a specialization constant");
        } else if (operands.size() >= 3 && !constants_.count(operands[2])) {
          refuse("an array's length is not a constant");
        }
        if (!operands.empty()) types_[operands[0]] = instruction;
        break;
      case OpTypePointer:
        if (operands.size() >= 2) allowStorageClass(operands[1]);
        if (!operands.empty()) types_[operands[0]] = instruction;
        break;
      default:
        if (knownTypes.count(instruction.opcode) && !operands.empty()) {
          types_[operands[0]] = instruction;
        }
        break;
    }
  }

  // How many scalar values a value of the type holds, up to the ceiling and one past it.
  uint64_t valueCount(uint32_t typeId, int depth = 0) const {
    const Instruction* t = type(typeId);
    if (t == nullptr || depth > 64) return 1;
    const std::vector<uint32_t>& operands = t->operands;
    const auto clamped = [](uint64_t count) { return std::min(count, localValuesCeiling + 1); };
    switch (t->opcode) {
      case OpTypeArray:
        return operands.size() >= 3
                   ? clamped(uint64_t{constantValue(operands[2])} * valueCount(operands[1], depth + 1))
                   : 1;
      case OpTypeVector:
      case OpTypeMatrix:
        return operands.size() >= 3 ? clamped(uint64_t{operands[2]} * valueCount(operands[1], depth + 1))
                                    : 1;
      case OpTypeStruct: {
        uint64_t total = 0;
        for (size_t member = 1; member < operands.size(); ++member) {
          total = clamped(total + valueCount(operands[member], depth + 1));
        }
        return total;
      }
      default: return 1;
    }
  }

  // A private or function-local variable past the ceiling is refused.
  void checkLocalVariables() {
    for (const auto& [id, variable] : variables_) {
      if (variable.first != Private && variable.first != Function) continue;
      if (valueCount(variable.second) > localValuesCeiling) {
        refuse("a local variable holds more than " + std::to_string(localValuesCeiling) +
               " values, more than any shader needs");
      }
    }
  }

  uint32_t constantValue(uint32_t id) const {
    const auto found = constants_.find(id);
    return found == constants_.end() ? 1 : found->second;
  }

  std::unordered_map<uint32_t, Instruction> types_;
  std::unordered_map<uint32_t, uint32_t> constants_;
  std::set<uint32_t> specConstants_;
  std::string problem_;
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
      const uint32_t set = module.decoration(id, DescriptorSet).value_or(0);
      const uint32_t binding = module.decoration(id, Binding).value_or(0);
      const std::string where = "set " + std::to_string(set) + ", binding " + std::to_string(binding);
      if (!type) refuse(stage.name, where + " is a resource of a kind the pipeline cannot hold");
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

// Every fragment input location must be written by the vertex stage with the same type, and
// the fragment stage writes its colour to location 0, the render pass's one colour attachment.
// Arrays and matrices take one location per element or column, and are matched location by
// location: an array written whole may be read element by element, and the other way round.
void checkStageLink(const Module& vertex, const Module& fragment, const KelCompiledStage& stage) {
  // Each location a stage's interface variables take, with the type of one location.
  const auto byLocation = [](const Module& module, uint32_t storageClass) {
    std::map<uint32_t, ValueType> locations;
    for (const auto& [id, pointee] : module.variables(storageClass)) {
      const std::optional<uint32_t> location = module.decoration(id, Location);
      if (!location || module.decoration(id, BuiltIn)) continue;
      ValueType one = module.valueType(pointee);
      const uint32_t count = one.locations;
      one.locations = 1;
      for (uint32_t at = *location; at - *location < count; ++at) locations[at] = one;
    }
    return locations;
  };
  const std::map<uint32_t, ValueType> written = byLocation(vertex, Output);
  for (const auto& [location, read] : byLocation(fragment, Input)) {
    const auto found = written.find(location);
    const std::string where = "fragment input location " + std::to_string(location);
    if (found == written.end()) refuse(stage.name, where + " is not written by the vertex shader");
    const ValueType& given = found->second;
    if (given.kind != read.kind || given.bits != read.bits || given.components < read.components) {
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
  if (!vertexModule.problem().empty()) refuse(vertex.name, vertexModule.problem());
  if (!fragmentModule.problem().empty()) refuse(fragment.name, fragmentModule.problem());
  checkDescriptors(vertexModule, vertex, config);
  checkDescriptors(fragmentModule, fragment, config);
  checkVertexInputs(vertexModule, vertex, config);
  checkStageLink(vertexModule, fragmentModule, fragment);
}
