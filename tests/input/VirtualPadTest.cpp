// The pad read from a FIFO, which records pad demos on machines without a pad: its state lines,
// the lines it refuses, and reading what a writer has sent so far without waiting for more.
#include "input/VirtualPad.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct LineCase {
  const char* name = "";
  std::string line;
  bool read = false;      // the line is a state (or "none")
  bool connected = false; // after it
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

const LineCase lineCases[] = {
    {"AllReleased", "000000000000000 0 0 0 0 -1 -1", true, true},
    {"AButtonAndHalfForward", "100000000000000 0 -0.5 0 0 -1 -1", true, true},
    {"None", "none", true, false},
    {"TooFewButtons", "00000000000000 0 0 0 0 -1 -1", false, true},
    {"AButtonThatIsNoBit", "200000000000000 0 0 0 0 -1 -1", false, true},
    {"TooFewAxes", "000000000000000 0 0 0 0 -1", false, true},
    {"AnAxisPastItsTravel", "000000000000000 0 1.5 0 0 -1 -1", false, true},
    {"AnAxisThatIsNoNumber", "000000000000000 0 nan 0 0 -1 -1", false, true},
    {"MoreAfterTheAxes", "000000000000000 0 0 0 0 -1 -1 7", false, true},
    {"Empty", "", false, true},
};

class VirtualPadLine : public testing::TestWithParam<LineCase> {};

TEST_P(VirtualPadLine, IsAStateOrLeavesTheLastOne) {
  bool connected = true;
  GLFWgamepadstate state = {};
  state.axes[1] = 0.25f; // the last state, kept by a line that is none
  EXPECT_EQ(parseVirtualPadLine(GetParam().line, connected, state), GetParam().read);
  EXPECT_EQ(connected, GetParam().connected);
  if (!GetParam().read) {
    EXPECT_EQ(state.axes[1], 0.25f);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, VirtualPadLine, testing::ValuesIn(lineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualPadLineValues, ButtonsAndAxesAreReadInGlfwsOrder) {
  bool connected = false;
  GLFWgamepadstate state = {};
  ASSERT_TRUE(parseVirtualPadLine("101000000000001 0.1 -0.2 0.3 -0.4 0.5 -1", connected, state));
  EXPECT_EQ(state.buttons[GLFW_GAMEPAD_BUTTON_A], GLFW_PRESS);
  EXPECT_EQ(state.buttons[GLFW_GAMEPAD_BUTTON_B], GLFW_RELEASE);
  EXPECT_EQ(state.buttons[GLFW_GAMEPAD_BUTTON_X], GLFW_PRESS);
  EXPECT_EQ(state.buttons[GLFW_GAMEPAD_BUTTON_DPAD_LEFT], GLFW_PRESS);
  EXPECT_FLOAT_EQ(state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y], -0.2f);
  EXPECT_FLOAT_EQ(state.axes[GLFW_GAMEPAD_AXIS_RIGHT_Y], -0.4f);
  EXPECT_FLOAT_EQ(state.axes[GLFW_GAMEPAD_AXIS_LEFT_TRIGGER], 0.5f);
}

// Each read takes the whole lines a writer has sent so far; a line still being written waits,
// and a read with nothing new keeps the last state.
TEST(VirtualPadFifo, TakesTheLastWholeLineSentSoFarWithoutWaiting) {
  const fs::path fifo = fs::temp_directory_path() / ("kel-virtual-pad-" + std::to_string(getpid()));
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  VirtualPad pad;
  std::string error;
  ASSERT_TRUE(pad.open(fifo.string(), error)) << error;
  EXPECT_TRUE(pad.snapshots().empty()) << "no writer yet: no pad";
  const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string lines = "100000000000000 0 0 0 0 -1 -1\n010000000000000 0 -0.5 0 0 -1 -1\n0100";
  ASSERT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  auto pads = pad.snapshots();
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_EQ(pads[0].state.buttons[GLFW_GAMEPAD_BUTTON_A], GLFW_RELEASE);
  EXPECT_EQ(pads[0].state.buttons[GLFW_GAMEPAD_BUTTON_B], GLFW_PRESS);
  EXPECT_FLOAT_EQ(pads[0].state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y], -0.5f);
  pads = pad.snapshots(); // nothing new
  ASSERT_EQ(pads.size(), 1u);
  EXPECT_FLOAT_EQ(pads[0].state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y], -0.5f);
  const std::string rest = "00000000000 0 0 0 0 -1 -1\nnone\n";
  ASSERT_EQ(write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  EXPECT_TRUE(pad.snapshots().empty()) << "the pad disconnected";
  close(writer);
  fs::remove(fifo);
}

TEST(VirtualPadFifo, AFileThatCannotBeOpenedIsSaidSo) {
  VirtualPad pad;
  std::string error;
  EXPECT_FALSE(pad.open("/nonexistent/pad", error));
  EXPECT_EQ(error, "No such file or directory");
}

} // namespace
