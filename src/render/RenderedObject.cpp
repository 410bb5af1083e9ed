// Render objects: construction, the per-frame uniform block and the release.
#include "render/RenderedObject.h"

#include "vulkan/DescriptorSets.h"

#include <glm/common.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>

#include <kel.h>

namespace {

// Serial numbers of render objects, process-wide, from 0.
int objectSerial = 0;

// What both constructors share: name, mesh, transform, colours, the uniform buffer, and a set
// with that buffer at binding 0.
RenderedObject createObjectWithSet(const Mesh& mesh, const glm::mat4& modelMatrix,
                                   glm::vec4 material, glm::vec4 specularColor,
                                   const RenderContext& context, VkDescriptorSet set) {
  RenderedObject object = {};
  // The number is taken and then advanced, so the first object is named "0".
  object.name = std::to_string(objectSerial++);
  object.mesh = mesh;
  object.modelMatrix = modelMatrix;
  object.material = material;
  object.specularColor = specularColor;
  // Without vertices on the CPU there is no box, and front() below would be undefined on an empty
  // list.
  object.hasBounds = !mesh.vertices.empty();
  if (object.hasBounds) {
    // Both corners start from a real vertex, not from zero, which would pull the origin into the
    // box: x values 2 and 5 give 2 to 5, not 0 to 5.
    object.boundsMin = object.boundsMax = mesh.vertices.front().position;
    for (const Vertex& vertex : mesh.vertices) {
      object.boundsMin = glm::min(object.boundsMin, vertex.position);
      object.boundsMax = glm::max(object.boundsMax, vertex.position);
    }
  }
  // The object owns this buffer until destroyRenderedObject; its uniform values are first written
  // by updateObjectUniforms.
  object.uniformBuffer = kelCreateHostCoherentBufferWithBackingMemory(
      sizeof(ObjectUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  object.descriptorSet = set;
  writeUniformBinding(context, object.descriptorSet, object.uniformBuffer, 0);
  return object;
}

} // namespace

RenderedObject createRenderedObject(const Mesh& mesh, const glm::mat4& modelMatrix,
                                    glm::vec4 material, glm::vec4 specularColor,
                                    const RenderContext& context, bool skinned) {
  // The flag only chooses the set's layout here; the returned object's own `skinned` field, which
  // the release reads, is left at false.
  const VkDescriptorSet set = skinned ? allocateSkinnedSet(context) : allocateObjectSet(context);
  return createObjectWithSet(mesh, modelMatrix, material, specularColor, context, set);
}

RenderedObject createOverlayObject(const Mesh& mesh, const glm::mat4& placement, glm::vec4 colour,
                                   glm::vec4 secondColour, const RenderContext& context,
                                   const Texture* texture) {
  RenderedObject object = createObjectWithSet(mesh, placement, colour, secondColour, context,
                                              allocateOverlaySet(context));
  // Only the pointer is kept, so the texture must outlive its use by the object.
  object.texture = texture;
  object.isOverlay = true;
  return object;
}

glm::mat4 makeModelMatrix(glm::vec3 position, glm::vec3 scale, glm::vec3 eulerAngles) {
  // Applied right to left: scale, rotate, then move; the angles are in radians. With scale 2, a
  // quarter turn about y and position (5, 0, 0), the point (1, 0, 0) goes to (2, 0, 0), (0, 0, -2)
  // and at last (5, 0, -2).
  return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(glm::quat(eulerAngles)) *
         glm::scale(glm::mat4(1.0f), scale);
}

ObjectUniforms objectUniformsOf(const RenderedObject& object, const glm::mat4& viewProjection,
                                glm::vec4 cameraPosition, float brightness) {
  ObjectUniforms uniforms = {};
  uniforms.material = object.material;
  uniforms.cameraPosition = cameraPosition;
  uniforms.modelMatrix = object.modelMatrix;
  uniforms.viewProjection = viewProjection;
  uniforms.specularColor = object.specularColor;
  // Copied as stored, so it matches the model matrix only if updateObjectUniforms has run since
  // the object last moved.
  uniforms.normalMatrix = object.normalMatrix;
  uniforms.brightness = brightness;
  uniforms.reachingLights = object.reachingLights;
  return uniforms;
}

void updateObjectUniforms(RenderedObject& object, const glm::mat4& viewProjection,
                          glm::vec4 cameraPosition, float brightness) {
  // Must come before the block is built, which reads it. The inverse transpose keeps normals
  // perpendicular under uneven scale: stretching x by 2 turns normal (1, 1, 0) into (0.5, 1, 0),
  // still at right angles to the stretched edge (2, -1, 0). No axis may have scale 0, as the
  // matrix then has no inverse.
  object.normalMatrix = glm::transpose(glm::inverse(object.modelMatrix));
  const ObjectUniforms uniforms =
      objectUniformsOf(object, viewProjection, cameraPosition, brightness);
  kelCopyDataIntoHostCoherentBuffer(object.uniformBuffer, &uniforms, sizeof uniforms);
}

void destroyRenderedObject(VkDevice device, RenderedObject& object) {
  destroyMeshOnce(device, object.mesh);
  // The check and the reset let a second call pass over the buffer.
  if (object.uniformBuffer != VK_NULL_HANDLE) {
    kelDestroyHostCoherentBufferAndItsBackingMemory(object.uniformBuffer);
    object.uniformBuffer = VK_NULL_HANDLE;
  }
  if (object.skinned) destroyUniformArray(object.boneUpload);
}

int nextRenderedObjectSerial() { return objectSerial; }
