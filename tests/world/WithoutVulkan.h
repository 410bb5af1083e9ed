// Read ahead of a source that must build without the Vulkan API: Vulkan's own headers then
// declare nothing (their include guards are taken), so any Vulkan type or call the source reaches,
// through whichever header, fails to compile.
#pragma once

#define VULKAN_H_ 1
#define VULKAN_CORE_H_ 1
#define VULKAN_HPP 1
