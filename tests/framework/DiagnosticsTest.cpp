// The framework's error report, result names, result checks and validation-message relay.
#include <kel.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Pins the exact text the framework's diagnostics write to stdout, and what the error report
// throws. Where output matters, stdout is redirected by CaptureStdout just before the call and
// read back by GetCapturedStdout just after it, which also ends the capture, so the two must come
// in pairs. Reports carry the line of the call, so the tests note `__LINE__` directly above it.
// Tables of cases feed one checking loop, and no state passes from test to test.
TEST(Diagnostics, ErrorReportWritesOneLineThenThrowsTheMessageAlone) {
  const char* message = "Framework not initialized. Ensure to invoke kelInitFramework beforehand!";
  CaptureStdout();
  std::string thrown;
  int line = 0;
  try {
    // `__LINE__ + 1` names the line below, so the call must stay directly under this assignment; a
    // line put between them makes the expected number wrong by one.
    line = __LINE__ + 1;
    kelReportError(message);
  } catch (const std::runtime_error& error) {
    thrown = error.what();
  }
  // The capture is closed outside the try block, so it ends whether the call returned or threw a
  // std::runtime_error.
  const std::string output = GetCapturedStdout();
  EXPECT_EQ(output, std::string("ERROR: ") + message + " (in DiagnosticsTest.cpp at line #" +
                        std::to_string(line) + ")\n");
  // The exception carries the bare message; the prefix, file name and line number go to stdout
  // alone.
  EXPECT_EQ(thrown, message);
}

// The cut is made after the last `/` or `\`, whichever comes later: the mixed path gives
// "Frame.cpp", where cutting at the last `/` alone would leave "mixed\Frame.cpp". A path with no
// separator comes back whole.
TEST(Diagnostics, SourceBaseNameIsWhatFollowsTheLastSeparator) {
  struct Case {
    const char* path;
    const char* base;
  };
  const Case cases[] = {
      {"/home/dev/game/src/Main/main.cpp", "main.cpp"},
      {"C:\\game\\src\\Main\\main.cpp", "main.cpp"},
      {"src\\Main/mixed\\Frame.cpp", "Frame.cpp"},
      {"plain.cpp", "plain.cpp"},
  };
  for (const auto& c : cases) EXPECT_STREQ(kelSourceBaseName(c.path), c.base) << c.path;
}

TEST(Diagnostics, ResultNamesCoverEveryListedValue) {
  struct Case {
    VkResult result;
    const char* name;
  };
  const Case cases[] = {
      {VK_SUCCESS, "VK_SUCCESS"},
      {VK_NOT_READY, "VK_NOT_READY"},
      {VK_TIMEOUT, "VK_TIMEOUT"},
      {VK_EVENT_SET, "VK_EVENT_SET"},
      {VK_EVENT_RESET, "VK_EVENT_RESET"},
      {VK_INCOMPLETE, "VK_INCOMPLETE"},
      {VK_ERROR_OUT_OF_HOST_MEMORY, "VK_ERROR_OUT_OF_HOST_MEMORY"},
      {VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK_ERROR_OUT_OF_DEVICE_MEMORY"},
      {VK_ERROR_INITIALIZATION_FAILED, "VK_ERROR_INITIALIZATION_FAILED"},
      {VK_ERROR_DEVICE_LOST, "VK_ERROR_DEVICE_LOST"},
      {VK_ERROR_MEMORY_MAP_FAILED, "VK_ERROR_MEMORY_MAP_FAILED"},
      {VK_ERROR_LAYER_NOT_PRESENT, "VK_ERROR_LAYER_NOT_PRESENT"},
      {VK_ERROR_EXTENSION_NOT_PRESENT, "VK_ERROR_EXTENSION_NOT_PRESENT"},
      {VK_ERROR_FEATURE_NOT_PRESENT, "VK_ERROR_FEATURE_NOT_PRESENT"},
      {VK_ERROR_INCOMPATIBLE_DRIVER, "VK_ERROR_INCOMPATIBLE_DRIVER"},
      {VK_ERROR_TOO_MANY_OBJECTS, "VK_ERROR_TOO_MANY_OBJECTS"},
      {VK_ERROR_FORMAT_NOT_SUPPORTED, "VK_ERROR_FORMAT_NOT_SUPPORTED"},
      {VK_ERROR_FRAGMENTED_POOL, "VK_ERROR_FRAGMENTED_POOL"},
      {VK_ERROR_UNKNOWN, "VK_ERROR_UNKNOWN"},
      {VK_ERROR_OUT_OF_POOL_MEMORY, "VK_ERROR_OUT_OF_POOL_MEMORY"},
      {VK_ERROR_INVALID_EXTERNAL_HANDLE, "VK_ERROR_INVALID_EXTERNAL_HANDLE"},
      {VK_ERROR_FRAGMENTATION, "VK_ERROR_FRAGMENTATION"},
      {VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS, "VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS"},
      {VK_ERROR_SURFACE_LOST_KHR, "VK_ERROR_SURFACE_LOST_KHR"},
      {VK_ERROR_NATIVE_WINDOW_IN_USE_KHR, "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR"},
      {VK_SUBOPTIMAL_KHR, "VK_SUBOPTIMAL_KHR"},
      {VK_ERROR_OUT_OF_DATE_KHR, "VK_ERROR_OUT_OF_DATE_KHR"},
      {VK_ERROR_INCOMPATIBLE_DISPLAY_KHR, "VK_ERROR_INCOMPATIBLE_DISPLAY_KHR"},
      {static_cast<VkResult>(-1000011001), "VK_ERROR_VALIDATION_FAILED_EXT"},
      {VK_ERROR_INVALID_SHADER_NV, "VK_ERROR_INVALID_SHADER_NV"},
      {VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT,
       "VK_ERROR_INVALID_DRM_FORMAT_MODIFIER_PLANE_LAYOUT_EXT"},
      {VK_ERROR_NOT_PERMITTED_EXT, "VK_ERROR_NOT_PERMITTED_EXT"},
      {VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT, "VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT"},
      {VK_THREAD_IDLE_KHR, "VK_THREAD_IDLE_KHR"},
      {VK_THREAD_DONE_KHR, "VK_THREAD_DONE_KHR"},
      {VK_OPERATION_DEFERRED_KHR, "VK_OPERATION_DEFERRED_KHR"},
      {VK_OPERATION_NOT_DEFERRED_KHR, "VK_OPERATION_NOT_DEFERRED_KHR"},
      {VK_PIPELINE_COMPILE_REQUIRED_EXT, "VK_PIPELINE_COMPILE_REQUIRED_EXT"},
  };
  // Pins the size of the table, so a row added or dropped here has to be matched by a change of
  // this number.
  EXPECT_EQ(std::size(cases), 38u);
  for (const auto& c : cases) EXPECT_STREQ(kelVkResultToString(c.result), c.name) << c.result;
}

TEST(Diagnostics, UnnamedResultsComeBackAsSignedDecimal) {
  EXPECT_STREQ(kelVkResultToString(static_cast<VkResult>(42)), "42");
  // The subtraction gives -1000069007, and the fallback text has to keep the minus sign.
  EXPECT_STREQ(kelVkResultToString(static_cast<VkResult>(-1000069000 - 7)), "-1000069007");
  // Not a named result in the table, though Vulkan has one.
  EXPECT_STREQ(kelVkResultToString(VK_ERROR_COMPRESSION_EXHAUSTED_EXT), "-1000338000");
}

// Both forms write the same ERROR line for negative codes, which are Vulkan's errors. They differ
// on the others: `errorsOnly` stays silent, even for VK_SUBOPTIMAL_KHR, while `errorsAndStatus`
// writes an INFO line. Nothing here catches an exception, so a check that threw would fail the
// test.
TEST(Diagnostics, ResultCheckWritesTheLinesOfItsForm) {
  struct Case {
    VkResult result;
    KelCheckForm form;
    std::string expected; // with LINE standing for the call's line number
  };
  const Case cases[] = {
      {VK_SUCCESS, KelCheckForm::errorsOnly, ""},
      {VK_SUBOPTIMAL_KHR, KelCheckForm::errorsOnly, ""},
      {VK_ERROR_DEVICE_LOST, KelCheckForm::errorsOnly,
       "ERROR: Vulkan operation was not successful with error code VK_ERROR_DEVICE_LOST (in "
       "DiagnosticsTest.cpp at line #LINE)\n"},
      {VK_SUCCESS, KelCheckForm::errorsAndStatus,
       "INFO:  Vulkan operation returned status code: VK_SUCCESS (in DiagnosticsTest.cpp at line "
       "#LINE)\n"},
      {VK_INCOMPLETE, KelCheckForm::errorsAndStatus,
       "INFO:  Vulkan operation returned status code: VK_INCOMPLETE (in DiagnosticsTest.cpp at "
       "line #LINE)\n"},
      {VK_ERROR_OUT_OF_HOST_MEMORY, KelCheckForm::errorsAndStatus,
       "ERROR: Vulkan operation was not successful with error code VK_ERROR_OUT_OF_HOST_MEMORY "
       "(in DiagnosticsTest.cpp at line #LINE)\n"},
  };
  for (const auto& c : cases) {
    CaptureStdout();
    int line = 0;
    // Each form is a call on a line of its own, so each branch notes its own number just above its
    // call.
    if (c.form == KelCheckForm::errorsOnly) {
      line = __LINE__ + 1;
      kelCheckVkResult(c.result);
    } else {
      line = __LINE__ + 1;
      kelCheckVkResultWithStatus(c.result);
    }
    std::string expected = c.expected;
    // Rows that expect silence hold no LINE and stay empty. Only the first match is replaced, so a
    // row must not contain those four letters earlier in its text.
    if (const auto at = expected.find("LINE"); at != std::string::npos) {
      expected.replace(at, 4, std::to_string(line));
    }
    EXPECT_EQ(GetCapturedStdout(), expected) << kelVkResultToString(c.result);
  }
}

// The severity is read as a mask: a warning bit together with an error bit gives the ERROR tag,
// and an empty mask writes nothing. The tags are padded to one width, so the entries line up.
TEST(Diagnostics, MessengerEntryIsTaggedByItsHighestSeverity) {
  struct Case {
    // The flags type, as one row joins two bits and another has none; the call casts it to the
    // single-bit enum that the callback takes.
    VkDebugUtilsMessageSeverityFlagsEXT severity;
    std::string expected;
  };
  // Mirrors the id, name and message put into `data` below, so they change together.
  const std::string entry = "messageIdNumber[-17], messageIdName[VUID-test], message[it broke]\n";
  const Case cases[] = {
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT, "\nERROR:   " + entry},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
       "\nERROR:   " + entry},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT, "\nWARNING: " + entry},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT, "\nINFO:    " + entry},
      {VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT, "\nVERBOSE: " + entry},
      {0, ""},
  };
  VkDebugUtilsMessengerCallbackDataEXT data = {};
  data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
  data.messageIdNumber = -17;
  data.pMessageIdName = "VUID-test";
  data.pMessage = "it broke";
  for (const auto& c : cases) {
    CaptureStdout();
    const VkBool32 abort = kelDebugMessengerCallback(
        static_cast<VkDebugUtilsMessageSeverityFlagBitsEXT>(c.severity),
        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
    EXPECT_EQ(GetCapturedStdout(), c.expected) << c.severity;
    // VK_FALSE tells Vulkan to carry on with the call that raised the message; it is expected for
    // the empty mask too.
    EXPECT_EQ(abort, VK_FALSE);
  }
}

// Vulkan allows a null `pMessageIdName`. It is written as empty brackets, and the id number and
// the message still follow their usual form.
TEST(Diagnostics, MessengerEntryWithoutIdNameStillWritesTheMessage) {
  VkDebugUtilsMessengerCallbackDataEXT data = {};
  data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
  data.messageIdNumber = 5;
  data.pMessageIdName = nullptr;
  data.pMessage = "no name";
  CaptureStdout();
  kelDebugMessengerCallback(VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT,
                            VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, nullptr);
  EXPECT_EQ(GetCapturedStdout(),
            "\nWARNING: messageIdNumber[5], messageIdName[], message[no name]\n");
}
