// The scene's descriptor pool and its three set layouts, kept in the RenderContext.
#pragma once

#include "vulkan/RenderContext.h"

// Creates the descriptor pool of descriptorPoolSets sets and the three descriptor-set layouts.
void createDescriptorObjects(RenderContext& context);

// Writes "Destroying Descriptor Pool", then destroys the descriptor pool (and with it every set)
// and the layouts of the object, skinned and overlay lists, in that order.
void destroyDescriptorResources(const RenderContext& context);
