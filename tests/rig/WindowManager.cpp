// Openbox on a private X server.
#include "WindowManager.h"

#include "x11/X11Client.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

WindowManager::WindowManager(const XvfbServer& server, const std::string& applicationRules)
    : display_(server.display()) {
  std::string folder = (fs::temp_directory_path() / "kel-openbox-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("openbox: mkdtemp failed");
  configuration_ = fs::path(folder) / "rc.xml";
  std::ofstream(configuration_) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                    // Windows take their place at once, not over an animation.
                                    "  <theme><animateIconify>no</animateIconify></theme>\n"
                                    "  <applications>\n"
                                 << applicationRules
                                 << "\n  </applications>\n"
                                    "</openbox_config>\n";

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("openbox: fork failed");
  if (pid_ == 0) {
    // Not ours: a sanitizer runtime preloaded into the tests stays out of it, and so does its
    // chatter about themes and menus.
    unsetenv("LD_PRELOAD");
    setenv("DISPLAY", server.display().c_str(), 1);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execlp("openbox", "openbox", "--config-file", configuration_.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Openbox says it manages the screen within a second; thirty are a bound for a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!x11WindowManagerRuns(server.display())) {
    int status = 0;
    const bool ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (!ended) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
      }
      pid_ = -1;
      fs::remove_all(configuration_.parent_path());
      throw std::runtime_error("openbox did not start (is the package openbox installed?)");
    }
    std::this_thread::sleep_for(20ms);
  }
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    // GLFW stops on an assertion when the root window still names the ended one's check window.
    x11ForgetEndedWindowManager(display_);
  }
  std::error_code ignored;
  fs::remove_all(configuration_.parent_path(), ignored);
}
