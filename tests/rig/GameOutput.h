// What the game writes at the start and at the end of a run, and the checks the end-to-end tests
// make of a log with them.
#pragma once

#include "GameSession.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The game's first line: the script host's self-test, before anything else starts.
inline const std::string firstOutputLine = "LUA EMBEDDING SUCCESSFULLY LOADED: 1";

// What a checked Vulkan call of the start-up writes after it.
inline const std::string vulkanSuccessLine =
    "INFO:  Vulkan operation returned status code: VK_SUCCESS";

// The beginnings of the Vulkan start-up's lines, in order: each step that says what it found,
// and the status of each checked call.
inline const std::vector<std::string> startUpOutput = {
    "Checking results!!", "Checking results!!", vulkanSuccessLine /* instance */,
    vulkanSuccessLine /* surface */, vulkanSuccessLine /* device count */, "Dev count: 1",
    vulkanSuccessLine /* device list */, "Family: 0", vulkanSuccessLine /* device */,
    vulkanSuccessLine /* swapchain */, "Min images: 2 Swapchain images: ",
    vulkanSuccessLine /* swapchain images */, vulkanSuccessLine /* descriptor pool */,
};

// What the game writes from the end of its loop to its last line on a clean exit, one entry a
// line of the log ("Ended Cleanly!" and the descriptor-set line share one line).
inline const std::vector<std::string> shutdownOutput = {
    "Ended Cleanly!Descriptor Set Destroyed successfully",
    "Destroying Descriptor Pool",
    "Descriptor Pool Destroyed successfully",
    "Destroyed Image",
    "RenderedObjects Number: 35",
    "Destroying Dirlight",
    "Destroyed Dirlight",
    "Destroying PointLight",
    "Destroying Spotlight",
    "Destroying buffer succeeded ",
    "Destroying Graphics Pipeline ",
    "Destroying Graphics Pipeline Succeeded ",
    "Destroying Framework ",
    "Destroying Framework Succeeded ",
    "Starting Bullet Cleanup ",
    "Destroying all Collision Objects ",
    "Destroying Collision Objects Succeeded ",
    "Destroying Collision Shapes ",
    "Destroying Collision Shapes Succeeded ",
    "Bullet Cleanup Succeeded ",
};

// The index of the first line at or after `from` that begins with `prefix`, or lines.size().
inline std::size_t findLine(const std::vector<LogLine>& lines, const std::string& prefix,
                            std::size_t from = 0) {
  while (from < lines.size() && lines[from].text.rfind(prefix, 0) != 0) ++from;
  return from;
}

// Whether each of `texts` is a whole line of the log after the line of the one before it; names
// the first that is not.
inline testing::AssertionResult holdsInOrder(const std::vector<LogLine>& lines,
                                             const std::vector<std::string>& texts) {
  std::size_t at = 0;
  for (const std::string& text : texts) {
    while (at < lines.size() && lines[at].text != text) ++at;
    if (at == lines.size()) {
      return testing::AssertionFailure() << "missing or out of order: \"" << text << "\"";
    }
    ++at;
  }
  return testing::AssertionSuccess();
}

// Whether the log ends with exactly the shutdown's lines, from the first of them on.
inline testing::AssertionResult endsWithTheFullShutdown(const std::vector<LogLine>& lines) {
  const std::size_t at = findLine(lines, shutdownOutput.front());
  if (at == lines.size()) return testing::AssertionFailure() << "the shutdown never began";
  std::vector<std::string> shutdown;
  for (std::size_t i = at; i < lines.size(); ++i) shutdown.push_back(lines[i].text);
  if (shutdown == shutdownOutput) return testing::AssertionSuccess();
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "the shutdown wrote:";
  for (const std::string& line : shutdown) failure << "\n  " << line;
  return failure;
}
