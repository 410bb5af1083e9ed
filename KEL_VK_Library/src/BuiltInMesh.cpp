// The built-in test mesh: a closed-form pot made of 32 patches of 4x4 positions, always available
// to check that drawing works before any asset is loaded.
#include "FrameworkState.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t patchCount = 32;
constexpr uint32_t patchSide = 4;  // positions per patch row and per patch column
constexpr uint32_t positionsPerPatch = patchSide * patchSide;
constexpr uint32_t sectorCount = 8;                      // patches around the axis
constexpr uint32_t bandCount = patchCount / sectorCount;  // patches from top to bottom

// Where the table's positions lie, per axis.
struct AxisRange {
  double lowest;
  double highest;
};
constexpr AxisRange xRange = {-0.851324, 0.949096};
constexpr AxisRange yRange = {-0.483060, 0.399000};
constexpr AxisRange zRange = {-0.560038, 0.560038};

// Maps value from [from.lowest, from.highest] onto to, hitting both ends exactly.
float remap(double value, AxisRange from, AxisRange to) {
  if (value <= from.lowest) return static_cast<float>(to.lowest);
  if (value >= from.highest) return static_cast<float>(to.highest);
  const double share = (value - from.lowest) / (from.highest - from.lowest);
  return static_cast<float>(to.lowest + share * (to.highest - to.lowest));
}

// Creates a buffer with its own host-coherent memory and fills it with bytes.
void uploadBuffer(vk::UniqueBuffer& buffer, vk::UniqueDeviceMemory& memory,
                  vk::BufferUsageFlags usage, const void* bytes, vk::DeviceSize size) {
  const vk::Device device = kelState().device;
  buffer = device.createBufferUnique({{}, size, usage, vk::SharingMode::eExclusive});
  const vk::MemoryRequirements requirements = device.getBufferMemoryRequirements(*buffer);
  memory = kelAllocateHostCoherentMemory(size, requirements);
  device.bindBufferMemory(*buffer, *memory, 0);
  void* mapped = device.mapMemory(*memory, 0, size);
  std::memcpy(mapped, bytes, size);
  device.unmapMemory(*memory);
}

}  // namespace

std::vector<std::array<float, 3>> kelBuiltInMeshPositionTable() {
  // A surface of revolution: the profile bulges out between rim and base. Band b and sector s
  // make patch b * 8 + s; within a patch, rows run down the profile and columns around the axis,
  // so neighbouring patches share their edge positions.
  struct RawPosition {
    double x, y, z;
  };
  std::vector<RawPosition> raw;
  const double pi = std::acos(-1.0);
  for (uint32_t band = 0; band < bandCount; ++band) {
    for (uint32_t sector = 0; sector < sectorCount; ++sector) {
      for (uint32_t row = 0; row < patchSide; ++row) {
        const double t = (band + row / 3.0) / bandCount;  // 0 at the rim, 1 at the base
        const double radius = 0.55 + 0.45 * std::sin(pi * t);
        const double height = std::cos(pi * t);
        for (uint32_t column = 0; column < patchSide; ++column) {
          const double angle = 2.0 * pi * (sector + column / 3.0) / sectorCount;
          raw.push_back({radius * std::cos(angle), height, radius * std::sin(angle)});
        }
      }
    }
  }

  AxisRange rawX = {raw.front().x, raw.front().x};
  AxisRange rawY = {raw.front().y, raw.front().y};
  AxisRange rawZ = {raw.front().z, raw.front().z};
  for (const RawPosition& p : raw) {
    rawX = {std::fmin(rawX.lowest, p.x), std::fmax(rawX.highest, p.x)};
    rawY = {std::fmin(rawY.lowest, p.y), std::fmax(rawY.highest, p.y)};
    rawZ = {std::fmin(rawZ.lowest, p.z), std::fmax(rawZ.highest, p.z)};
  }

  std::vector<std::array<float, 3>> table;
  table.reserve(raw.size());
  for (const RawPosition& p : raw) {
    table.push_back({remap(p.x, rawX, xRange), remap(p.y, rawY, yRange), remap(p.z, rawZ, zRange)});
  }
  return table;
}

std::vector<uint32_t> kelBuiltInMeshIndexTable() {
  std::vector<uint32_t> indices;
  indices.reserve(patchCount * (patchSide - 1) * (patchSide - 1) * 6);
  for (uint32_t patch = 0; patch < patchCount; ++patch) {
    for (uint32_t row = 0; row + 1 < patchSide; ++row) {
      for (uint32_t column = 0; column + 1 < patchSide; ++column) {
        const uint32_t a = positionsPerPatch * patch + patchSide * row + column;
        const uint32_t below = a + patchSide;
        indices.insert(indices.end(), {a, below + 1, below, a, a + 1, below + 1});
      }
    }
  }
  return indices;
}

void kelCreateBuiltInMesh() {
  // The table faces the other way round the y axis than the scene expects.
  std::vector<float> positions;
  for (const std::array<float, 3>& p : kelBuiltInMeshPositionTable()) {
    positions.insert(positions.end(), {-p[0], p[1], -p[2]});
  }
  const std::vector<uint32_t> indices = kelBuiltInMeshIndexTable();

  KelBuiltInMesh& mesh = kelState().builtInMesh;
  uploadBuffer(mesh.vertexBuffer, mesh.vertexMemory, vk::BufferUsageFlagBits::eVertexBuffer,
               positions.data(), positions.size() * sizeof(float));
  uploadBuffer(mesh.indexBuffer, mesh.indexMemory, vk::BufferUsageFlagBits::eIndexBuffer,
               indices.data(), indices.size() * sizeof(uint32_t));
  mesh.indexCount = static_cast<uint32_t>(indices.size());
}

void kelDestroyBuiltInMesh() {
  KelBuiltInMesh& mesh = kelState().builtInMesh;
  mesh.indexMemory.reset();
  mesh.indexBuffer.reset();
  mesh.vertexMemory.reset();
  mesh.vertexBuffer.reset();
  // The getters hand out nothing once the buffers are gone.
  mesh.indexCount = 0;
}

VkBuffer kelGetBuiltInMeshVertexBuffer() { return *kelState().builtInMesh.vertexBuffer; }

VkBuffer kelGetBuiltInMeshIndexBuffer() { return *kelState().builtInMesh.indexBuffer; }

uint32_t kelGetBuiltInMeshIndexCount() { return kelState().builtInMesh.indexCount; }
