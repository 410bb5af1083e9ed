// A list kept on the CPU together with the uniform buffer that receives it whole: the light
// arrays and each skinned object's bone matrices.
#pragma once

#include "vulkan/RenderContext.h"

#include <kel.h>

#include <vector>

template <typename T>
struct UniformArray {
  std::vector<T> items;             // uploaded whole
  VkBuffer buffer = VK_NULL_HANDLE; // host-coherent, items.size() * sizeof(T) bytes
};

// Creates the buffer for the items and copies them in. Its size never changes afterwards.
template <typename T>
UniformArray<T> createUniformArray(const RenderContext& /*context*/, const std::vector<T>& items) {
  UniformArray<T> array = {};
  array.items = items;
  array.buffer = kelCreateHostCoherentBufferWithBackingMemory(sizeof(T) * items.size(),
                                                              VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  kelCopyDataIntoHostCoherentBuffer(array.buffer, array.items.data(), sizeof(T) * items.size());
  return array;
}

// Copies the whole list into the buffer again. The list must keep the size it was created with.
template <typename T>
void uploadUniformArray(const RenderContext& /*context*/, const UniformArray<T>& array) {
  kelCopyDataIntoHostCoherentBuffer(array.buffer, array.items.data(), sizeof(T) * array.items.size());
}

// Releases the buffer; an array that was never created is left alone.
template <typename T>
void destroyUniformArray(UniformArray<T>& array) {
  if (array.buffer == VK_NULL_HANDLE) return;
  kelDestroyHostCoherentBufferAndItsBackingMemory(array.buffer);
  array.buffer = VK_NULL_HANDLE;
}
