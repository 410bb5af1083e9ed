// The nine shader files against the records the game fills: every uniform block member sits
// at the offset of its C++ field, arrays have the records' strides, and the vertex inputs sit
// at the locations the pipelines describe. The files are compiled with glslang as the game
// compiles them, and their reflection is compared with offsetof and sizeof.
#include "render/Lights.h"
#include "render/Mesh.h"
#include "render/RenderedObject.h"

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What reflection says about one linked vertex + fragment pair.
struct Reflected {
  std::map<std::string, int> memberOffsets; // "Block.member" -> byte offset in the block
  std::map<std::string, int> blockSizes;    // block name -> byte size
  std::map<std::string, int> blockBindings; // block name -> binding
  std::map<std::string, int> inputLocations; // vertex input name -> location
  std::map<std::string, int> opaqueBindings; // samplers -> binding
};

std::string readShader(const std::string& name) {
  std::ifstream file(std::string(KEL_SOURCE_DIR) + "/assets/shader/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Compiles and links a pair of shader files for Vulkan 1.2 and reflects the result.
Reflected reflect(const std::string& vertexFile, const std::string& fragmentFile) {
  static const bool initialised = glslang::InitializeProcess();
  EXPECT_TRUE(initialised);
  const std::string sources[2] = {readShader(vertexFile), readShader(fragmentFile)};
  const EShLanguage stages[2] = {EShLangVertex, EShLangFragment};
  std::unique_ptr<glslang::TShader> shaders[2];
  glslang::TProgram program;
  const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  for (int i = 0; i < 2; ++i) {
    shaders[i] = std::make_unique<glslang::TShader>(stages[i]);
    const char* text = sources[i].c_str();
    shaders[i]->setStrings(&text, 1);
    shaders[i]->setEnvInput(glslang::EShSourceGlsl, stages[i], glslang::EShClientVulkan, 100);
    shaders[i]->setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
    shaders[i]->setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
    EXPECT_TRUE(shaders[i]->parse(GetDefaultResources(), 450, false, messages))
        << (i == 0 ? vertexFile : fragmentFile) << ": " << shaders[i]->getInfoLog();
    program.addShader(shaders[i].get());
  }
  EXPECT_TRUE(program.link(messages)) << program.getInfoLog();
  EXPECT_TRUE(program.buildReflection(EShReflectionAllBlockVariables | EShReflectionStrictArraySuffix));

  Reflected reflected = {};
  for (int i = 0; i < program.getNumUniformVariables(); ++i) {
    const glslang::TObjectReflection& uniform = program.getUniform(i);
    if (uniform.index >= 0) {
      reflected.memberOffsets[uniform.name] = uniform.offset;
    } else {
      reflected.opaqueBindings[uniform.name] = uniform.getBinding();
    }
  }
  for (int i = 0; i < program.getNumUniformBlocks(); ++i) {
    const glslang::TObjectReflection& block = program.getUniformBlock(i);
    reflected.blockSizes[block.name] = block.size;
    reflected.blockBindings[block.name] = block.getBinding();
  }
  for (int i = 0; i < program.getNumPipeInputs(); ++i) {
    const glslang::TObjectReflection& input = program.getPipeInput(i);
    // Built-ins such as gl_InstanceIndex are not vertex attributes.
    if ((input.stages & EShLangVertexMask) && input.name.rfind("gl_", 0) != 0) {
      reflected.inputLocations[input.name] = static_cast<int>(input.getType()->getQualifier().layoutLocation);
    }
  }
  return reflected;
}

// Everything reflected, for failure messages.
std::string describe(const Reflected& reflected) {
  std::string text;
  for (const auto& [name, offset] : reflected.memberOffsets) text += name + " @" + std::to_string(offset) + "\n";
  for (const auto& [name, size] : reflected.blockSizes) text += name + " size " + std::to_string(size) + "\n";
  return text;
}

void expectMember(const Reflected& reflected, const std::string& name, std::size_t offset) {
  const auto found = reflected.memberOffsets.find(name);
  ASSERT_NE(found, reflected.memberOffsets.end()) << name << " not found in\n" << describe(reflected);
  EXPECT_EQ(found->second, static_cast<int>(offset)) << name;
}

void expectBlock(const Reflected& reflected, const std::string& name, int binding, std::size_t size) {
  ASSERT_EQ(reflected.blockBindings.count(name), 1u) << name << " not found in\n" << describe(reflected);
  EXPECT_EQ(reflected.blockBindings.at(name), binding) << name;
  EXPECT_EQ(reflected.blockSizes.at(name), static_cast<int>(size)) << name;
}

// The ObjectUniforms block at binding 0, member by member. The lit shaders read it to
// reachingLights, which ends at 248, the others to brightness, which ends at 244; the record pads
// to 256, which the buffer's size covers.
void expectObjectUniforms(const Reflected& reflected, bool withReachingLights = false) {
  expectMember(reflected, "ObjectUniforms.material", offsetof(ObjectUniforms, material));
  expectMember(reflected, "ObjectUniforms.cameraPosition", offsetof(ObjectUniforms, cameraPosition));
  expectMember(reflected, "ObjectUniforms.modelMatrix", offsetof(ObjectUniforms, modelMatrix));
  expectMember(reflected, "ObjectUniforms.viewProjection", offsetof(ObjectUniforms, viewProjection));
  expectMember(reflected, "ObjectUniforms.specularColor", offsetof(ObjectUniforms, specularColor));
  expectMember(reflected, "ObjectUniforms.normalMatrix", offsetof(ObjectUniforms, normalMatrix));
  expectMember(reflected, "ObjectUniforms.brightness", offsetof(ObjectUniforms, brightness));
  if (withReachingLights) {
    expectMember(reflected, "ObjectUniforms.reachingLights", offsetof(ObjectUniforms, reachingLights));
    expectBlock(reflected, "ObjectUniforms", 0, offsetof(ObjectUniforms, reachingLights) + sizeof(std::uint32_t));
  } else {
    expectBlock(reflected, "ObjectUniforms", 0, offsetof(ObjectUniforms, brightness) + sizeof(float));
  }
}

// The three light arrays at bindings 1, 2 and 3, two elements apart by the records' sizes.
void expectLights(const Reflected& reflected) {
  expectBlock(reflected, "DirLights", 1, 2 * sizeof(DirLight));
  expectMember(reflected, "dirLights[0].color", offsetof(DirLight, color));
  expectMember(reflected, "dirLights[0].direction", offsetof(DirLight, direction));
  expectMember(reflected, "dirLights[1].direction", sizeof(DirLight) + offsetof(DirLight, direction));

  expectBlock(reflected, "PointLights", 2, 2 * sizeof(PointLight));
  expectMember(reflected, "pointLights[0].position", offsetof(PointLight, position));
  expectMember(reflected, "pointLights[0].attenuation", offsetof(PointLight, attenuation));
  expectMember(reflected, "pointLights[1].color", sizeof(PointLight));

  expectBlock(reflected, "SpotLights", 3, sizeof(SpotLight));
  expectMember(reflected, "spotLights[0].position", offsetof(SpotLight, position));
  expectMember(reflected, "spotLights[0].direction", offsetof(SpotLight, direction));
  expectMember(reflected, "spotLights[0].cosOuter", offsetof(SpotLight, cosOuter));
  expectMember(reflected, "spotLights[0].cosInner", offsetof(SpotLight, cosInner));
}

void expectVertexInputs(const Reflected& reflected, const std::map<std::string, int>& expected) {
  EXPECT_EQ(reflected.inputLocations, expected);
}

TEST(ShaderInterface, CelShadedFamilyMatchesObjectUniformsLightsAndVertex) {
  const Reflected reflected = reflect("phongVertexShader.glsl", "phongFragShaderCel.glsl");
  expectObjectUniforms(reflected, true);
  expectLights(reflected);
  expectVertexInputs(reflected, {{"inPosition", 0}, {"inNormal", 1}});
  EXPECT_EQ(reflected.blockSizes.count("Bones"), 0u);
}

TEST(ShaderInterface, SkinnedFamilyAddsTwoHundredFiftyFiveBonesAtBindingFour) {
  const Reflected reflected = reflect("skinnedVertexShader.glsl", "phongFragShaderCel.glsl");
  expectObjectUniforms(reflected, true);
  expectLights(reflected);
  expectBlock(reflected, "Bones", 4, maxBones * sizeof(glm::mat4));
  expectVertexInputs(reflected, {{"inPosition", 0}, {"inNormal", 1}, {"inBoneCount", 2},
                                 {"inBoneIds", 3}, {"inBoneWeights", 4}});
}

TEST(ShaderInterface, GouraudFamilyMatchesTheUnskinnedInterface) {
  const Reflected reflected = reflect("phongVertexShaderGouraud.glsl", "phongFragShaderGouraud.glsl");
  expectObjectUniforms(reflected);
  expectLights(reflected);
  expectVertexInputs(reflected, {{"inPosition", 0}, {"inNormal", 1}});
}

TEST(ShaderInterface, OverlayReadsItsUniformsAndPictureAtBindingsZeroAndOne) {
  const Reflected reflected = reflect("uivertshader.glsl", "uishader.glsl");
  expectObjectUniforms(reflected);
  ASSERT_EQ(reflected.opaqueBindings.count("picture"), 1u) << describe(reflected);
  EXPECT_EQ(reflected.opaqueBindings.at("picture"), 1);
  EXPECT_EQ(reflected.blockSizes.count("DirLights"), 0u);
  expectVertexInputs(reflected, {{"inPosition", 0}, {"inTextureCoordinate", 1}});
}

// Positions and colours of the 1000 pool entries (16 bytes each) and the 144-byte camera record:
// camera position, view-projection, model matrix.
TEST(ShaderInterface, ParticlesReadTheirArraysAndCameraRecord) {
  const Reflected reflected = reflect("particleshader.vert.glsl", "particleshader.frag.glsl");
  expectBlock(reflected, "Positions", 0, 1000 * 16);
  expectBlock(reflected, "Colours", 1, 1000 * 16);
  expectBlock(reflected, "Camera", 2, 144);
  expectMember(reflected, "cameraPosition", 0);
  expectMember(reflected, "viewProjection", 16);
  expectMember(reflected, "modelMatrix", 80);
  expectVertexInputs(reflected, {{"inCorner", 0}});
}

} // namespace
