// Mesh upload: the memory-type search, the CPU copies a mesh keeps, and meshes with nothing to
// draw.
#include "RenderFixture.h"

#include "render/Mesh.h"
#include "render/Shapes.h"

namespace {

class Meshes : public RenderTest {};

TEST_F(Meshes, MemoryTypeSearchTakesTheFirstAllowedTypeWithEveryFlag) {
  VkPhysicalDeviceMemoryProperties properties = {};
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
  const VkMemoryPropertyFlags hostCoherent =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  const std::uint32_t allTypes = (1u << properties.memoryTypeCount) - 1u;

  const std::uint32_t found = findMemoryType(physicalDevice, allTypes, hostCoherent);
  EXPECT_EQ(found, memoryTypeIndex(allTypes, hostCoherent));
  // Not allowed by the type bits: the search moves on or finds nothing.
  const std::uint32_t withoutFound = allTypes & ~(1u << found);
  const std::uint32_t next = findMemoryType(physicalDevice, withoutFound, hostCoherent);
  EXPECT_NE(next, found);
  EXPECT_TRUE(next == properties.memoryTypeCount || next > found);
  // No allowed type at all, or a flag no type has: the count, an invalid index.
  EXPECT_EQ(findMemoryType(physicalDevice, 0u, hostCoherent), properties.memoryTypeCount);
  EXPECT_EQ(findMemoryType(physicalDevice, allTypes, VK_MEMORY_PROPERTY_PROTECTED_BIT |
                                                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT),
            properties.memoryTypeCount);
}

TEST_F(Meshes, MeshKeepsItsVerticesAndIndicesAndLogsTheVertexBuffer) {
  const ShapeGeometry torus = torusGeometry(2.0f, 0.5f, 12, 6);
  testing::internal::CaptureStdout();
  const Mesh mesh = createMesh(context, torus.vertices, torus.indices);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "VK Buffer create Info made\nVK Buffer created\nvkBindBufferMemory Verts\n");
  EXPECT_FALSE(mesh.skinned);
  EXPECT_EQ(mesh.indexCount, torus.indices.size());
  EXPECT_EQ(mesh.indices, torus.indices);
  ASSERT_EQ(mesh.vertices.size(), torus.vertices.size());
  EXPECT_EQ(mesh.vertices.back().position, torus.vertices.back().position);
  EXPECT_NE(mesh.vertexBuffer, mesh.indexBuffer);
  EXPECT_NE(mesh.vertexMemory, mesh.indexMemory); // two allocations of its own
  destroyMeshOnce(device, mesh);
}

// Vulkan has no empty buffers; a mesh with nothing in it still gets valid ones and draws nothing.
TEST_F(Meshes, EmptyMeshIsValidAndReleasable) {
  testing::internal::CaptureStdout();
  const Mesh empty = createMesh(context, {}, {});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(empty.indexCount, 0u);
  EXPECT_NE(empty.vertexBuffer, static_cast<VkBuffer>(VK_NULL_HANDLE));
  destroyMeshOnce(device, empty);
}

} // namespace
