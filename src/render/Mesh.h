// The two vertex layouts every scene pipeline reads, the GPU mesh record and its upload.
#pragma once

#include "vulkan/RenderContext.h"

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

// An unskinned vertex; overlay quads carry their texture coordinate in `normal`.
struct Vertex {
  glm::vec3 position = {0.0f, 0.0f, 0.0f};
  glm::vec3 normal = {0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(Vertex) == 24);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, normal) == 12);

// A vertex of a mesh with bones: up to four influences, bone ids stored as floats.
struct SkinnedVertex {
  glm::vec3 position = {0.0f, 0.0f, 0.0f};
  glm::vec3 normal = {0.0f, 0.0f, 0.0f};
  float boneCount = 0.0f; // influences met while importing, may exceed the four kept
  glm::vec4 boneIds = {0.0f, 0.0f, 0.0f, 0.0f};
  glm::vec4 boneWeights = {0.0f, 0.0f, 0.0f, 0.0f};
};
static_assert(sizeof(SkinnedVertex) == 60);
static_assert(offsetof(SkinnedVertex, position) == 0);
static_assert(offsetof(SkinnedVertex, normal) == 12);
static_assert(offsetof(SkinnedVertex, boneCount) == 24);
static_assert(offsetof(SkinnedVertex, boneIds) == 28);
static_assert(offsetof(SkinnedVertex, boneWeights) == 44);

// A mesh's buffers with their memory and CPU copies. Copied by value into every render object
// that draws it, so several objects may hold the same handles; they are released once.
struct Mesh {
  VkBuffer vertexBuffer = VK_NULL_HANDLE;
  VkBuffer indexBuffer = VK_NULL_HANDLE;
  std::uint32_t indexCount = 0;
  VkDeviceMemory indexMemory = VK_NULL_HANDLE;
  VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
  bool skinned = false;                // the vertex buffer holds SkinnedVertex data
  std::vector<Vertex> vertices;        // positions and normals (of the skinned vertices too)
  std::vector<std::uint32_t> indices;  // triangle list
};

// One material of an imported model.
struct Material {
  glm::vec4 coefficients = {0.1f, 0.9f, 0.3f, 10.0f}; // ambient, diffuse, specular, shininess
  glm::vec4 specularColor = {0.0f, 0.0f, 0.0f, 1.0f}; // the colour imported models are shaded in
};
static_assert(sizeof(Material) == 32);

// The first memory type, in index order, allowed by typeBits that has every required flag; the
// memory-type count when none has.
std::uint32_t findMemoryType(VkPhysicalDevice physicalDevice, std::uint32_t typeBits,
                             VkMemoryPropertyFlags required);

// Uploads vertex bytes and indices into two host-visible, host-coherent buffers of their own.
// Throws AssetLoadError (unreported) when the device has no such memory for them.
Mesh createMeshBuffers(const RenderContext& context, const void* vertexBytes,
                       VkDeviceSize vertexByteSize, const std::vector<std::uint32_t>& indices,
                       bool skinned, std::vector<Vertex> cpuVertices);

// An unskinned mesh from a vertex list and a triangle list.
Mesh createMesh(const RenderContext& context, const std::vector<Vertex>& vertices,
                const std::vector<std::uint32_t>& indices);

// Destroys the mesh's buffers and frees their memory, skipping any handle already released
// through here: objects share meshes by value.
void destroyMeshOnce(VkDevice device, const Mesh& mesh);
