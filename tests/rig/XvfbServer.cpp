// A private X server for tests.
#include "XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::XvfbServer() {
  int displayPipe[2] = {-1, -1};
  if (pipe(displayPipe) != 0) throw std::runtime_error("Xvfb: pipe failed");

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("Xvfb: fork failed");
  if (pid_ == 0) {
    // The server writes the display number it chose to descriptor 3.
    dup2(displayPipe[1], 3);
    // Either end may already sit at 3; the one moved there must stay open.
    if (displayPipe[0] != 3) close(displayPipe[0]);
    if (displayPipe[1] != 3) close(displayPipe[1]);
    // Without these, glibc maps and unmaps every presented frame's transfer buffer, capping the
    // frame rate near 50 fps.
    // The server is not ours: a sanitizer runtime preloaded into the tests stays out of it.
    unsetenv("LD_PRELOAD");
    setenv("GLIBC_TUNABLES",
           "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456", 1);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(displayPipe[1]);

  std::string number;
  pollfd readable = {displayPipe[0], POLLIN, 0};
  while (true) {
    // The server answers within a second or two; ten is a generous bound for a loaded machine.
    const int ready = poll(&readable, 1, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char c = 0;
    const ssize_t got = read(displayPipe[0], &c, 1);
    if (got <= 0 || c == '\n') break;
    number += c;
  }
  close(displayPipe[0]);
  if (number.empty()) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error("Xvfb did not report a display (is the package xvfb installed?)");
  }
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}
