// Window-system requests made through Xlib.
#include "X11Client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

DisplayHandle openDisplay(const std::string& name) { return DisplayHandle(XOpenDisplay(name.c_str())); }

// The _NET_WM_PID property of a window, or -1 when it has none.
long windowPid(Display* display, Window window) {
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return -1;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      data != nullptr && count == 1 && format == 32) {
    pid = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return pid;
}

// The window's title: _NET_WM_NAME in UTF-8 when set, else WM_NAME.
std::string windowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
  if (netName != None && utf8 != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr) {
      std::string title(reinterpret_cast<char*>(data), count);
      XFree(data);
      return title;
    }
  }
  char* name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name != nullptr) {
    title = name;
    XFree(name);
  }
  return title;
}

} // namespace

std::optional<X11WindowInfo> x11FindWindowOfProcess(const std::string& displayName, pid_t pid) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return std::nullopt;
  Window root = DefaultRootWindow(display.get());
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display.get(), root, &rootReturn, &parent, &children, &count)) return std::nullopt;

  std::optional<X11WindowInfo> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes = {};
    if (windowPid(display.get(), children[i]) != pid) continue;
    if (!XGetWindowAttributes(display.get(), children[i], &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    found = X11WindowInfo{children[i], attributes.width, attributes.height,
                          windowTitle(display.get(), children[i])};
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool x11RequestClose(const std::string& displayName, unsigned long window) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return false;
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display.get(), window, False, NoEventMask, &event);
  XSync(display.get(), False);
  return sent != 0;
}

std::optional<X11Screenshot> x11TakeScreenshot(const std::string& displayName) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return std::nullopt;
  Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes = {};
  XGetWindowAttributes(display.get(), root, &attributes);
  XImage* image = XGetImage(display.get(), root, 0, 0, attributes.width, attributes.height,
                            AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;

  // Each channel's mask says where it sits in the pixel value; shift it down to 8 bits.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<std::uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  X11Screenshot shot = {};
  shot.width = image->width;
  shot.height = image->height;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  std::size_t at = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      shot.rgb[at++] = channel(pixel, image->red_mask);
      shot.rgb[at++] = channel(pixel, image->green_mask);
      shot.rgb[at++] = channel(pixel, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return shot;
}
