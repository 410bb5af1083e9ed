// The GLFW error callback and the game window: opened, polled and closed.
#pragma once

#include "files/Settings.h"

#include <string>

struct GLFWwindow;

// GLFW's error callback: one "GLFW error <code>: <description>" line.
void onGlfwError(int code, const char* description);

// Opens the fixed-size game window for Vulkan rendering, with the cursor captured; a size that
// cannot be a window is reported naming the settings file it came from.
GLFWwindow* createGameWindow(int width, int height, const std::string& title,
                             const std::string& settingsFile = settingsPath);


// GLFW with its error callback installed first (so that errors of initialisation are reported
// too), and the game window of the settings' size and title.
GLFWwindow* openGameWindow(const Settings& settings);
// Whether the window stays open: Escape, the window's close button or the run's end close it.
bool windowIsOpen(GLFWwindow* window);
// Delivers the window's pending events to the input handlers.
void pollWindowEvents();
// Sleeps until the window has an event, then delivers it.
void waitForWindowEvents();
// Once a frame: the game's fullscreen follows the window manager's (an answer to the game's
// request, or a change it made by itself), a press that waited for an answer is asked for, and
// the window takes the screen's size while the window manager holds it fullscreen and gets its
// own size back when the window manager lets go.
void followWindowManager(GLFWwindow* window);
// F11: fullscreen on the monitor the window is on, in that monitor's current mode, or back to
// the window's earlier place at its own size; from whichever the window really is, so that a run
// of presses ends fullscreen when their count is odd and windowed when it is even.
void toggleFullscreen(GLFWwindow* window);
// Destroys the window (none after a start-up that stopped before it) and ends GLFW.
void closeGameWindow(GLFWwindow* window);
