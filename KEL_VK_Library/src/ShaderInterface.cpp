// What a compiled shader expects of its pipeline, read from its SPIR-V, and the check that the
// pipeline gives it that. A shader that compiles can still ask for a descriptor the layout does
// not have, or of another type, or a vertex attribute the pipeline does not feed: the driver may
// then crash while creating the pipeline or draw nothing at all, so such a shader is refused.
// Shaders come from files anyone can edit, so the check allows only what it knows: a capability,
// type, storage class or decoration outside its lists is refused by name, never passed. The
// driver compiles a pipeline in the game's process, so what would make that take minutes (huge
// local storage, loops it is asked to unroll) is refused too. The SPIR-V comes back from a child
// process as bytes: every word is read within the module, and a module that cannot be read is
// refused.
#include "FrameworkState.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// SPIR-V opcodes, decorations and storage classes the check reads.
enum Op : uint32_t {
  OpSourceContinued = 2, OpSource = 3, OpSourceExtension = 4, OpName = 5, OpMemberName = 6,
  OpString = 7, OpExtension = 10, OpExtInstImport = 11, OpEntryPoint = 15,
  OpCapability = 17, OpTypeVoid = 19,
  OpTypeBool = 20, OpTypeInt = 21, OpTypeFloat = 22, OpTypeVector = 23, OpTypeMatrix = 24,
  OpTypeImage = 25, OpTypeSampler = 26, OpTypeSampledImage = 27, OpTypeArray = 28,
  OpTypeRuntimeArray = 29, OpTypeStruct = 30, OpTypeOpaque = 31, OpTypePointer = 32,
  OpTypeFunction = 33, OpTypeForwardPointer = 39, OpConstant = 43, OpSpecConstantTrue = 48,
  OpSpecConstantFalse = 49, OpSpecConstant = 50, OpSpecConstantComposite = 51,
  OpSpecConstantOp = 52, OpFunction = 54, OpFunctionEnd = 56, OpFunctionCall = 57,
  OpVariable = 59, OpDecorate = 71, OpMemberDecorate = 72, OpLoopMerge = 246,
  OpTypePipeStorage = 322, OpTypeNamedBarrier = 327, OpModuleProcessed = 330, OpDecorateId = 332,
  OpTypeCooperativeMatrixKHR = 4456, OpTypeRayQueryKHR = 4472, OpTypeHitObjectNV = 5281,
  OpTypeAccelerationStructureKHR = 5341, OpTypeCooperativeMatrixNV = 5358,
  OpDecorateString = 5632, OpMemberDecorateString = 5633,
};
enum Decoration : uint32_t {
  Block = 2, BufferBlock = 3, BuiltIn = 11, Location = 30, Index = 32, Binding = 33,
  DescriptorSet = 34,
};
enum StorageClass : uint32_t {
  UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, Private = 6, Function = 7,
  PushConstant = 9, StorageBuffer = 12,
};

// The loop controls that ask the driver to unroll a loop: Unroll, PeelCount and PartialCount.
constexpr uint32_t unrollRequests = 0x1 | 0x80 | 0x100;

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
    31 /*Component*/, 32 /*Index*/, 33 /*Binding*/, 34 /*DescriptorSet*/, 35 /*Offset*/,
    42 /*NoContraction*/,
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
// The most values all of a stage's private and function-local variables may hold together, each
// function's counted once for every place the driver inlines it into. The shipped shaders hold at
// most 115; on the software driver 16 function-local arrays of 64 values each already take half a
// minute to compile, 64 of them more than ten.
constexpr uint64_t localStorageCeiling = 512;
// The most instructions a stage's functions may make once every call is inlined, as the driver
// does: functions that each call the next twice make a copy of the last for every path. The
// shipped shaders make at most 520; 1.4 million take the software driver half a minute.
constexpr uint64_t inlinedInstructionsCeiling = 65536;
// Interface variables take locations below this; no device has more.
constexpr uint64_t interfaceLocationsCeiling = 64;
constexpr uint32_t spirvMagic = 0x07230203;
constexpr uint32_t dimBuffer = 5;
constexpr uint32_t dimSubpassData = 6;

// Sizes are counted without overflow: a count too large for 64 bits stays at the largest.
uint64_t saturatingProduct(uint64_t a, uint64_t b) {
  uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}
uint64_t saturatingSum(uint64_t a, uint64_t b) {
  uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<uint64_t>::max() : sum;
}
uint32_t clampedTo32Bits(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// One SPIR-V instruction: its opcode, operands, and the word it starts at.
struct Instruction {
  uint32_t opcode = 0;
  std::vector<uint32_t> operands;
  size_t at = 0;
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

// What the check counts of one function.
struct FunctionRecord {
  uint64_t localValues = 0;            // in its function-local variables
  uint64_t instructions = 0;
  std::map<uint32_t, uint64_t> calls;  // callee: how many calls of it this function makes
  uint64_t copies = 1;                 // how many copies inlining makes of it
};

// The types and decorations of one SPIR-V module. Reading stops at the first problem.
class Module {
public:
  explicit Module(const std::vector<uint32_t>& words) {
    readWords(words);
    if (problem_.empty()) checkFunctions();
    if (problem_.empty()) checkLocalVariables();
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

  // The element type below any arrays, and how many elements the arrays hold (0: unsized). Every
  // type was read after the types it names, so the walk ends.
  std::pair<uint32_t, uint32_t> stripArrays(uint32_t typeId) const {
    uint32_t elements = 1;
    for (const Instruction* t = type(typeId); t != nullptr; t = type(typeId)) {
      if (t->opcode == OpTypeArray) {
        elements = clampedTo32Bits(saturatingProduct(elements, constantValue(t->operands[2])));
        typeId = t->operands[1];
      } else if (t->opcode == OpTypeRuntimeArray) {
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
    if (t != nullptr && t->opcode == OpTypeMatrix) {
      value.locations = clampedTo32Bits(saturatingProduct(value.locations, t->operands[2]));
      t = type(t->operands[1]);
    }
    if (t != nullptr && t->opcode == OpTypeVector) {
      value.components = t->operands[2];
      t = type(t->operands[1]);
    }
    if (t != nullptr && t->opcode == OpTypeFloat) {
      value.kind = NumberKind::floating;
      value.bits = t->operands[1];
    } else if (t != nullptr && t->opcode == OpTypeInt) {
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

  void malformed(const std::string& what) { refuse("its SPIR-V cannot be read: " + what); }

  void readWords(const std::vector<uint32_t>& words) {
    if (words.size() < 5 || words[0] != spirvMagic) {
      refuse("its SPIR-V cannot be read");
      return;
    }
    bound_ = words[3];
    for (size_t at = 5; at < words.size() && problem_.empty();) {
      const uint32_t count = words[at] >> 16;
      if (count == 0) {
        malformed("the instruction at word " + std::to_string(at) + " has a length of 0");
        return;
      }
      if (count > words.size() - at) {
        malformed("the instruction at word " + std::to_string(at) +
                  " runs past the end of the module");
        return;
      }
      const Instruction instruction = {
          words[at] & 0xFFFFu,
          std::vector<uint32_t>(words.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                                words.begin() + static_cast<std::ptrdiff_t>(at + count)),
          at};
      read(instruction);
      at += count;
    }
    if (problem_.empty() && currentFunction_ != 0) malformed("its last function has no end");
  }

  // Each check below refuses the module and answers false when what it checks is not there.

  bool hasOperands(const Instruction& instruction, size_t count) {
    if (instruction.operands.size() >= count) return true;
    malformed("the instruction at word " + std::to_string(instruction.at) + " (opcode " +
              std::to_string(instruction.opcode) + ") is too short");
    return false;
  }

  bool isId(uint32_t id) {
    if (id != 0 && id < bound_) return true;
    malformed("id " + std::to_string(id) + " is outside the module's bound of " +
              std::to_string(bound_));
    return false;
  }

  bool defines(uint32_t id) {
    if (!isId(id)) return false;
    if (defined_.insert(id).second) return true;
    malformed("id " + std::to_string(id) + " is defined twice");
    return false;
  }

  const Instruction* typeOperand(uint32_t id) {
    if (!isId(id)) return nullptr;
    const Instruction* t = type(id);
    if (t == nullptr) malformed("id " + std::to_string(id) + " names no type");
    return t;
  }

  // A literal string from operand `from` on ends within the instruction: one of its words holds
  // a zero byte.
  bool endsString(const Instruction& instruction, size_t from) {
    for (size_t word = from; word < instruction.operands.size(); ++word) {
      const uint32_t w = instruction.operands[word];
      for (int byte = 0; byte < 4; ++byte) {
        if (((w >> (8 * byte)) & 0xFFu) == 0) return true;
      }
    }
    malformed("the string of the instruction at word " + std::to_string(instruction.at) +
              " has no end");
    return false;
  }

  void allowStorageClass(uint32_t storageClass) {
    if (allowedStorageClasses.count(storageClass)) return;
    refuse(storageClass == 5349 ? std::string("it uses a physical storage buffer pointer")
                                : "it uses storage class " + std::to_string(storageClass));
  }

  void allowDecoration(uint32_t decoration) {
    if (!allowedDecorations.count(decoration)) {
      refuse("it uses decoration " + std::to_string(decoration));
    }
  }

  void read(const Instruction& instruction) {
    const std::vector<uint32_t>& operands = instruction.operands;
    if (currentFunction_ != 0) ++functions_[currentFunction_].instructions;
    const auto otherType = otherTypes.find(instruction.opcode);
    if (otherType != otherTypes.end()) {
      refuse("it uses " + std::string(otherType->second));
      return;
    }
    if (knownTypes.count(instruction.opcode)) {
      readType(instruction);
      return;
    }
    switch (instruction.opcode) {
      case OpSourceContinued: case OpSourceExtension: case OpExtension: case OpModuleProcessed:
        endsString(instruction, 0);
        break;
      case OpSource:
        if (operands.size() > 3) endsString(instruction, 3);
        break;
      case OpName: case OpString: case OpExtInstImport: endsString(instruction, 1); break;
      case OpMemberName: endsString(instruction, 2); break;
      case OpEntryPoint:
        if (hasOperands(instruction, 3) && isId(operands[1]) && endsString(instruction, 2)) {
          entryPoints_.push_back(operands[1]);
        }
        break;
      case OpCapability:
        if (hasOperands(instruction, 1) && !allowedCapabilities.count(operands[0])) {
          const auto name = capabilityNames.find(operands[0]);
          refuse("it declares the capability " + (name != capabilityNames.end()
                                                      ? std::string(name->second)
                                                      : std::to_string(operands[0])));
        }
        break;
      case OpDecorate: {
        if (!hasOperands(instruction, 2) || !isId(operands[0])) break;
        allowDecoration(operands[1]);
        const uint32_t value = operands.size() >= 3 ? operands[2] : 0;
        if (operands[1] == Index && value != 0) {
          refuse("an output has index " + std::to_string(value) +
                 ", for dual-source blending, which the pipeline does not use");
        }
        decorations_[operands[0]][operands[1]] = value;
        break;
      }
      case OpDecorateId:
        if (hasOperands(instruction, 2) && isId(operands[0])) allowDecoration(operands[1]);
        break;
      case OpDecorateString:
        if (hasOperands(instruction, 3) && isId(operands[0]) && endsString(instruction, 2)) {
          allowDecoration(operands[1]);
        }
        break;
      case OpMemberDecorate:
        if (hasOperands(instruction, 3) && isId(operands[0])) allowDecoration(operands[2]);
        break;
      case OpMemberDecorateString:
        if (hasOperands(instruction, 4) && isId(operands[0]) && endsString(instruction, 3)) {
          allowDecoration(operands[2]);
        }
        break;
      case OpConstant: {
        if (!hasOperands(instruction, 3)) break;
        const Instruction* t = typeOperand(operands[0]);
        if (t == nullptr || !defines(operands[1])) break;
        if (t->opcode == OpTypeInt) {
          uint64_t value = operands[2];
          if (operands.size() >= 4) value |= uint64_t{operands[3]} << 32;
          constants_[operands[1]] = value;
        }
        break;
      }
      case OpSpecConstantTrue: case OpSpecConstantFalse: case OpSpecConstant:
      case OpSpecConstantComposite: case OpSpecConstantOp:
        if (hasOperands(instruction, 2) && typeOperand(operands[0]) && defines(operands[1])) {
          specConstants_.insert(operands[1]);
        }
        break;
      case OpVariable: readVariable(instruction); break;
      case OpFunction:
        if (!hasOperands(instruction, 4)) break;
        if (currentFunction_ != 0) {
          malformed("the function at word " + std::to_string(instruction.at) +
                    " begins inside another");
          break;
        }
        if (!typeOperand(operands[0]) || !defines(operands[1]) || !typeOperand(operands[3])) break;
        currentFunction_ = operands[1];
        functions_[currentFunction_] = {};
        break;
      case OpFunctionEnd:
        if (currentFunction_ == 0) malformed("a function ends that did not begin");
        currentFunction_ = 0;
        break;
      case OpFunctionCall:
        if (!hasOperands(instruction, 3) || !isId(operands[2])) break;
        if (currentFunction_ == 0) {
          malformed("the call at word " + std::to_string(instruction.at) + " is in no function");
          break;
        }
        ++functions_[currentFunction_].calls[operands[2]];
        break;
      case OpLoopMerge:
        // The driver would unroll it in the game's process, however many times it runs.
        if (hasOperands(instruction, 3) && (operands[2] & unrollRequests) != 0) {
          refuse("it asks for a loop to be unrolled ([[unroll]]), which the game does not allow");
        }
        break;
      default: break;
    }
  }

  // A type declaration names only types declared before it.
  void readType(const Instruction& instruction) {
    const std::vector<uint32_t>& operands = instruction.operands;
    if (!hasOperands(instruction, 1) || !defines(operands[0])) return;
    uint64_t values = 1;
    switch (instruction.opcode) {
      case OpTypeInt:
        if (!hasOperands(instruction, 3)) return;
        break;
      case OpTypeFloat:
        if (!hasOperands(instruction, 2)) return;
        break;
      case OpTypeVector: case OpTypeMatrix:
        if (!hasOperands(instruction, 3) || !typeOperand(operands[1])) return;
        values = saturatingProduct(operands[2], valuesOf(operands[1]));
        break;
      case OpTypeImage:
        if (!hasOperands(instruction, 8) || !typeOperand(operands[1])) return;
        break;
      case OpTypeSampledImage:
        if (!hasOperands(instruction, 2) || !typeOperand(operands[1])) return;
        break;
      case OpTypeArray: {
        if (!hasOperands(instruction, 3) || !typeOperand(operands[1]) || !isId(operands[2])) return;
        // A length the pipeline could change would make every check of sizes meaningless.
        if (specConstants_.count(operands[2])) {
          refuse("an array's length is set by a specialization constant");
          return;
        }
        const auto length = constants_.find(operands[2]);
        if (length == constants_.end()) {
          refuse("an array's length is not a constant");
          return;
        }
        values = saturatingProduct(length->second, valuesOf(operands[1]));
        break;
      }
      case OpTypeRuntimeArray:
        if (!hasOperands(instruction, 2) || !typeOperand(operands[1])) return;
        values = valuesOf(operands[1]);
        break;
      case OpTypeStruct:
        values = 0;
        for (size_t member = 1; member < operands.size(); ++member) {
          if (!typeOperand(operands[member])) return;
          values = saturatingSum(values, valuesOf(operands[member]));
        }
        break;
      case OpTypePointer:
        if (!hasOperands(instruction, 3)) return;
        allowStorageClass(operands[1]);
        if (!typeOperand(operands[2])) return;
        break;
      case OpTypeFunction:
        if (!hasOperands(instruction, 2)) return;
        for (size_t part = 1; part < operands.size(); ++part) {
          if (!typeOperand(operands[part])) return;
        }
        break;
      default: break;
    }
    types_[operands[0]] = instruction;
    values_[operands[0]] = values;
  }

  void readVariable(const Instruction& instruction) {
    const std::vector<uint32_t>& operands = instruction.operands;
    if (!hasOperands(instruction, 3)) return;
    const Instruction* pointer = typeOperand(operands[0]);
    if (pointer == nullptr) return;
    if (pointer->opcode != OpTypePointer) {
      malformed("the variable at word " + std::to_string(instruction.at) +
                " is of no pointer type");
      return;
    }
    if (!defines(operands[1])) return;
    allowStorageClass(operands[2]);
    const uint32_t pointee = pointer->operands[2];
    variables_[operands[1]] = {operands[2], pointee};
    if (operands[2] == Function) {
      if (currentFunction_ == 0) {
        malformed("the function variable at word " + std::to_string(instruction.at) +
                  " is in no function");
        return;
      }
      uint64_t& local = functions_[currentFunction_].localValues;
      local = saturatingSum(local, valuesOf(pointee));
    }
  }

  // Every function called or entered exists, and none calls itself: the driver inlines every
  // call, so each function is counted once for every place it ends up in.
  void checkFunctions() {
    for (const uint32_t entry : entryPoints_) {
      if (!functions_.count(entry)) {
        malformed("its entry point " + std::to_string(entry) + " is no function");
      }
    }
    std::map<uint32_t, uint64_t> callers;  // distinct callers not yet counted
    for (const auto& [id, function] : functions_) {
      for (const auto& [callee, calls] : function.calls) {
        if (!functions_.count(callee)) {
          malformed("function " + std::to_string(id) + " calls id " + std::to_string(callee) +
                    ", which is no function");
          return;
        }
        ++callers[callee];
      }
    }
    if (!problem_.empty()) return;
    std::vector<uint32_t> ready;
    for (auto& [id, function] : functions_) {
      function.copies = callers[id] == 0 ? 1 : 0;
      if (callers[id] == 0) ready.push_back(id);
    }
    size_t counted = 0;
    while (!ready.empty()) {
      const uint32_t id = ready.back();
      ready.pop_back();
      ++counted;
      const FunctionRecord& caller = functions_[id];
      for (const auto& [callee, calls] : caller.calls) {
        FunctionRecord& called = functions_[callee];
        called.copies = saturatingSum(called.copies, saturatingProduct(caller.copies, calls));
        if (--callers[callee] == 0) ready.push_back(callee);
      }
    }
    if (counted != functions_.size()) refuse("a function calls itself, directly or through others");
  }

  // A private or function-local variable past the ceiling is refused, and so are all of them
  // together past theirs, and a stage whose inlined calls make too many instructions.
  void checkLocalVariables() {
    uint64_t total = 0;
    for (const auto& [id, variable] : variables_) {
      if (variable.first != Private && variable.first != Function) continue;
      if (valuesOf(variable.second) > localValuesCeiling) {
        refuse("a local variable holds more than " + std::to_string(localValuesCeiling) +
               " values, more than any shader needs");
        return;
      }
      if (variable.first == Private) total = saturatingSum(total, valuesOf(variable.second));
    }
    uint64_t inlined = 0;
    for (const auto& [id, function] : functions_) {
      total = saturatingSum(total, saturatingProduct(function.copies, function.localValues));
      inlined = saturatingSum(inlined, saturatingProduct(function.copies, function.instructions));
    }
    if (total > localStorageCeiling) {
      refuse("its local variables hold more than " + std::to_string(localStorageCeiling) +
             " values in all, more than any shader needs");
    }
    if (inlined > inlinedInstructionsCeiling) {
      refuse("with every call inlined it has more than " +
             std::to_string(inlinedInstructionsCeiling) +
             " instructions, more than any shader needs");
    }
  }

  uint64_t valuesOf(uint32_t typeId) const {
    const auto found = values_.find(typeId);
    return found == values_.end() ? 1 : found->second;
  }

  uint64_t constantValue(uint32_t id) const {
    const auto found = constants_.find(id);
    return found == constants_.end() ? 1 : found->second;
  }

  uint32_t bound_ = 0;
  std::unordered_set<uint32_t> defined_;
  std::unordered_map<uint32_t, Instruction> types_;
  std::unordered_map<uint32_t, uint64_t> values_;  // type: how many scalar values it holds
  std::unordered_map<uint32_t, uint64_t> constants_;
  std::set<uint32_t> specConstants_;
  std::string problem_;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> variables_;  // id: storage class, pointee
  std::unordered_map<uint32_t, std::unordered_map<uint32_t, uint32_t>> decorations_;
  std::vector<uint32_t> entryPoints_;
  std::map<uint32_t, FunctionRecord> functions_;
  uint32_t currentFunction_ = 0;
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

// An interface variable's locations lie below the ceiling, so that they can be counted one by one.
void checkLocations(const KelCompiledStage& stage, const std::string& what, uint32_t location,
                    uint32_t count) {
  if (location < interfaceLocationsCeiling && count <= interfaceLocationsCeiling - location) return;
  refuse(stage.name, what + " location " + std::to_string(location) + " takes " +
                         std::to_string(count) + " locations, past the " +
                         std::to_string(interfaceLocationsCeiling) + " any device has");
}

// Every vertex input location must be fed by an attribute of the same numeric kind.
void checkVertexInputs(const Module& module, const KelCompiledStage& stage,
                       const KelPipelineConfig& config) {
  for (const auto& [id, pointee] : module.variables(Input)) {
    if (module.decoration(id, BuiltIn)) continue;
    const std::optional<uint32_t> location = module.decoration(id, Location);
    if (!location) continue;
    const ValueType value = module.valueType(pointee);
    checkLocations(stage, "vertex input", *location, value.locations);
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
void checkStageLink(const Module& vertex, const Module& fragment,
                    const KelCompiledStage& vertexStage, const KelCompiledStage& stage) {
  // Each location a stage's interface variables take, with the type of one location.
  const auto byLocation = [](const Module& module, uint32_t storageClass,
                              const KelCompiledStage& of, const char* what) {
    std::map<uint32_t, ValueType> locations;
    for (const auto& [id, pointee] : module.variables(storageClass)) {
      const std::optional<uint32_t> location = module.decoration(id, Location);
      if (!location || module.decoration(id, BuiltIn)) continue;
      ValueType one = module.valueType(pointee);
      const uint32_t count = one.locations;
      checkLocations(of, what, *location, count);
      one.locations = 1;
      for (uint32_t at = *location; at - *location < count; ++at) locations[at] = one;
    }
    return locations;
  };
  const std::map<uint32_t, ValueType> written = byLocation(vertex, Output, vertexStage, "vertex output");
  for (const auto& [location, read] : byLocation(fragment, Input, stage, "fragment input")) {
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
  const Module vertexModule(vertex.spirv);
  const Module fragmentModule(fragment.spirv);
  if (!vertexModule.problem().empty()) refuse(vertex.name, vertexModule.problem());
  if (!fragmentModule.problem().empty()) refuse(fragment.name, fragmentModule.problem());
  checkDescriptors(vertexModule, vertex, config);
  checkDescriptors(fragmentModule, fragment, config);
  checkVertexInputs(vertexModule, vertex, config);
  checkStageLink(vertexModule, fragmentModule, vertex, fragment);
}

std::string kelSpirvProblem(const std::vector<uint32_t>& words) {
  return Module(words).problem();
}
