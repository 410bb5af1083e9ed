// The rig's rules for what counts as a finding of the validation layer or a sanitizer in a log.
#include "GameSession.h"

#include <gtest/gtest.h>

// The severity word alone does not decide. The loader's WARNING and the game's own "ERROR: Vulkan
// operation" line are both rejected, and so is the layer's INFO status message, although its name
// begins with UNASSIGNED like an accepted one.
TEST(Rig, ValidationFindingsAreTheLayersWarningsAndErrorsOnly) {
  struct Case {
    const char* line;
    bool finding;
  };
  const Case cases[] = {
      {"ERROR:   messageIdNumber[-1], messageIdName[VUID-vkCmdDraw-None-02699], message[x]", true},
      {"WARNING: messageIdNumber[7], messageIdName[SYNC-HAZARD-WRITE-AFTER-WRITE], message[x]",
       true},
      {"WARNING: messageIdNumber[0], messageIdName[UNASSIGNED-BestPractices-x], message[x]", true},
      {"Validation Error: [ VUID-vkDestroyDevice-device-00378 ] Object 0: leaked", true},
      {"INFO:    messageIdNumber[0], messageIdName[UNASSIGNED-khronos-validation-createinstance-"
       "status-message], message[Khronos Validation Layer Active]",
       false},
      {"WARNING: messageIdNumber[0], messageIdName[Loader Message], message[env var]", false},
      {"ERROR: Vulkan operation was not successful with error code VK_ERROR_UNKNOWN (in a.cpp at "
       "line #3)",
       false},
      {"FPS: 60", false},
  };
  for (const auto& c : cases) {
    // The count must be exactly 1 or 0, so a line that fits several marks, such as the first case
    // with both ERROR and a VUID name, still counts once.
    EXPECT_EQ(validationFindingsIn({c.line}).size(), c.finding ? 1u : 0u) << c.line;
  }
}

// A report counts by its opening line. The SUMMARY line names AddressSanitizer too, but it closes
// a report already counted, so it must add nothing. The game's own "ERROR:" about a model has no
// sanitizer's name and stays out as well.
TEST(Rig, SanitizerFindingsAreTheReportsOfAddressLeakAndUndefinedBehaviour) {
  struct Case {
    const char* line;
    bool finding;
  };
  const Case cases[] = {
      {"==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010", true},
      {"==4242==ERROR: LeakSanitizer: detected memory leaks", true},
      {"src/world/Enemy.cpp:88:21: runtime error: signed integer overflow", true},
      {"SUMMARY: AddressSanitizer: 64 byte(s) leaked in 1 allocation(s).", false},
      {"ERROR: Could not import model 'assets/x.fbx': no such file (in ModelImport.cpp at line #9)",
       false},
      {"Bullet Cleanup Succeeded ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizerFindingsIn({c.line}).size(), c.finding ? 1u : 0u) << c.line;
  }
}
