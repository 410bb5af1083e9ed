// Preloaded into sanitized test runs after the sanitizer runtime: a library once opened stays
// loaded. The Vulkan loader closes the driver and the validation layer at vkDestroyInstance;
// unloaded, their globals vanish and LeakSanitizer reports what they held as leaks of an
// unknown module that no suppression can name.

// Closing a library does nothing and reports success.
extern "C" int dlclose(void* /*handle*/) { return 0; }
