// The framework's one error report, the Vulkan result check and the validation-message relay.
#include "kel.h"

#include "log/LogSink.h"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

// Writes the framework's diagnostics to the log sink: fatal errors, Vulkan result checks and
// validation messages. Only kelReportErrorAt ends the caller's work, by throwing; the result check
// and the messenger callback log and return. Call sites are shortened to a base name by
// kelSourceBaseName, which returns a pointer into the path it was given and allocates nothing, and
// results are turned into text by kelVkResultToString.
const char* kelSourceBaseName(const char* path) {
  const char* base = path;
  for (const char* c = path; *c != '\0'; ++c) {
    // Both separators count, whichever platform built the path: "src/Utils/a.cpp" gives "a.cpp", a
    // path without a separator comes back whole, and one ending in a separator gives an empty
    // string.
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  return base;
}

// The line is written and flushed before anything is torn down, so it is in the log even if nobody
// catches the exception.
void kelReportErrorAt(const char* message, const char* file, int line) {
  logSink() << "ERROR: " << message << " (in " << kelSourceBaseName(file) << " at line #" << line
            << ")" << std::endl;
  // GLFW's windows are gone once this returns, so code that catches the exception must not go on
  // using them.
  glfwTerminate();
  // The exception keeps its own copy of the text, so callers may pass the c_str() of a local
  // string that unwinding destroys.
  throw KelReportedError(message);
}

const char* kelVkResultToString(VkResult result) {
  switch (result) {
// Each use makes a case that returns the enumerator's own spelling. An alias with the same value
// as a listed name would be a duplicate case and not compile.
#define KEL_RESULT_NAME(name) \
  case name: return #name;
    KEL_RESULT_NAME(VK_SUCCESS)
    KEL_RESULT_NAME(VK_NOT_READY)
    KEL_RESULT_NAME(VK_TIMEOUT)
    KEL_RESULT_NAME(VK_EVENT_SET)
    KEL_RESULT_NAME(VK_EVENT_RESET)
    KEL_RESULT_NAME(VK_INCOMPLETE)
    KEL_RESULT_NAME(VK_ERROR_OUT_OF_HOST_MEMORY)
    KEL_RESULT_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY)
    KEL_RESULT_NAME(VK_ERROR_INITIALIZATION_FAILED)
    KEL_RESULT_NAME(VK_ERROR_DEVICE_LOST)
    KEL_RESULT_NAME(VK_ERROR_MEMORY_MAP_FAILED)
    KEL_RESULT_NAME(VK_ERROR_LAYER_NOT_PRESENT)
    KEL_RESULT_NAME(VK_ERROR_EXTENSION_NOT_PRESENT)
    KEL_RESULT_NAME(VK_ERROR_FEATURE_NOT_PRESENT)
    KEL_RESULT_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
    KEL_RESULT_NAME(VK_ERROR_TOO_MANY_OBJECTS)
    KEL_RESULT_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED)
    KEL_RESULT_NAME(VK_ERROR_FRAGMENTED_POOL)
    KEL_RESULT_NAME(VK_ERROR_UNKNOWN)
    KEL_RESULT_NAME(VK_ERROR_OUT_OF_POOL_MEMORY)
    KEL_RESULT_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
    KEL_RESULT_NAME(VK_ERROR_FRAGMENTATION)
    KEL_RESULT_NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
    KEL_RESULT_NAME(VK_ERROR_SURFACE_LOST_KHR)
    KEL_RESULT_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
    KEL_RESULT_NAME(VK_SUBOPTIMAL_KHR)
    KEL_RESULT_NAME(VK_ERROR_OUT_OF_DATE_KHR)
    KEL_RESULT_NAME(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
    KEL_RESULT_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
    KEL_RESULT_NAME(VK_ERROR_INVALID_SHADER_NV)
    KEL_RESULT_NAME(VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT)
    KEL_RESULT_NAME(VK_ERROR_NOT_PERMITTED_EXT)
    KEL_RESULT_NAME(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT)
    KEL_RESULT_NAME(VK_THREAD_IDLE_KHR)
    KEL_RESULT_NAME(VK_THREAD_DONE_KHR)
    KEL_RESULT_NAME(VK_OPERATION_DEFERRED_KHR)
    KEL_RESULT_NAME(VK_OPERATION_NOT_DEFERRED_KHR)
    KEL_RESULT_NAME(VK_PIPELINE_COMPILE_REQUIRED_EXT)
#undef KEL_RESULT_NAME
    default: break;
  }
  // Callers print the text at once; the next unnamed value overwrites the buffer.
  static char unnamedResult[16] = {};
  // The longest text, "-2147483648", takes 12 bytes with its terminator, so 16 are enough.
  std::snprintf(unnamedResult, sizeof unnamedResult, "%d", static_cast<int>(result));
  return unnamedResult;
}

// Vulkan's error codes are negative, while success and status codes are zero or above.
// VK_ERROR_DEVICE_LOST (-4) is logged in both forms; VK_TIMEOUT (2), and VK_SUCCESS (0) too, only
// with errorsAndStatus. The caller continues either way and must act on the result itself.
void kelCheckVkResultAt(VkResult result, KelCheckForm form, const char* file, int line) {
  const char* base = kelSourceBaseName(file);
  if (result < 0) {
    logSink() << "ERROR: Vulkan operation was not successful with error code "
              << kelVkResultToString(result) << " (in " << base << " at line #" << line << ")"
              << std::endl;
  } else if (form == KelCheckForm::errorsAndStatus) {
    // Ends in a plain newline where the error line uses std::endl, so frequent status lines do not
    // force a flush each.
    logSink() << "INFO:  Vulkan operation returned status code: " << kelVkResultToString(result)
              << " (in " << base << " at line #" << line << ")" << '\n';
  }
}

VKAPI_ATTR VkBool32 VKAPI_CALL kelDebugMessengerCallback(
    VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT /*types*/,
    const VkDebugUtilsMessengerCallbackDataEXT* callbackData, void* /*userData*/) {
  const char* prefix = nullptr;
  // Tested from most to least severe, so a value with several bits set gets the highest tag.
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    prefix = "\nERROR:   messageIdNumber[";
  } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    prefix = "\nWARNING: messageIdNumber[";
  } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT) {
    prefix = "\nINFO:    messageIdNumber[";
  } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT) {
    prefix = "\nVERBOSE: messageIdNumber[";
  }
  // A severity with none of the four bits leaves the prefix null, and the message is dropped.
  if (prefix == nullptr || callbackData == nullptr) return VK_FALSE;

  // Either text may be absent in the callback data; an absent one is written as empty.
  const char* idName = callbackData->pMessageIdName ? callbackData->pMessageIdName : "";
  const char* message = callbackData->pMessage ? callbackData->pMessage : "";
  logSink() << prefix << callbackData->messageIdNumber << "], messageIdName[" << idName
            << "], message[" << message << "]" << std::endl;
  // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask the layer
  // to abort it.
  return VK_FALSE;
}
