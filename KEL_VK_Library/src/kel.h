// The public interface of the KEL rendering framework.
#pragma once

#include <vulkan/vulkan.h>

// ---- Diagnostics ------------------------------------------------------------------------------

// Writes "ERROR: <message> (in <file> at line #<line>)", shuts GLFW down and throws a
// std::runtime_error carrying the message alone. Nothing in the program catches it.
[[noreturn]] void kelReportErrorAt(const char* message, const char* file, int line);

// Reports an error at the calling statement's file and line.
#define kelReportError(message) kelReportErrorAt((message), __FILE__, __LINE__)

// The enumerator name of a VkResult; values without a name come back as signed decimal text in
// one process-wide buffer that the next unnamed value overwrites.
const char* kelVkResultToString(VkResult result);

// Which lines a result check writes.
enum class KelCheckForm {
  errorsOnly,      // an ERROR line for a negative result, nothing otherwise
  errorsAndStatus, // as errorsOnly, plus an INFO line for every other result
};

// Writes the result check's line for `result` at the given call site; never throws.
void kelCheckVkResultAt(VkResult result, KelCheckForm form, const char* file, int line);

// The result check at the calling statement, in its two forms.
#define kelCheckVkResult(result) \
  kelCheckVkResultAt((result), KelCheckForm::errorsOnly, __FILE__, __LINE__)
#define kelCheckVkResultWithStatus(result) \
  kelCheckVkResultAt((result), KelCheckForm::errorsAndStatus, __FILE__, __LINE__)

// The base name of a source path: what follows its last '/' or '\'.
const char* kelSourceBaseName(const char* path);

// The debug-utils messenger callback: one log entry per message, tagged by its highest severity.
VKAPI_ATTR VkBool32 VKAPI_CALL kelDebugMessengerCallback(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT types,
    const VkDebugUtilsMessengerCallbackDataEXT* callbackData, void* userData);
