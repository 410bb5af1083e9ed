// Window-system requests made through Xlib.
#include "X11Client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// Finds a process's window and describes it, checks for or clears the traces of a window manager,
// sends fullscreen and close requests, and copies the screen into RGB bytes. Each public call
// opens its own connection, held by a handle that closes it on every return path, so only plain
// values leave a call. Lookups walk the window tree and read properties through the helpers here;
// requests are built as client messages and sent through one function that syncs. The Xlib error
// handler is process-wide, so calls that replace it put the previous one back after a sync.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A failed open gives an empty handle, for which unique_ptr never runs the closer; callers test
// the handle before using it.
DisplayHandle openDisplay(const std::string& name) { return DisplayHandle(XOpenDisplay(name.c_str())); }

// The _NET_WM_PID property of a window, or -1 when it has none.
long windowPid(Display* display, Window window) {
  // With True the atom is looked up, not created: None means that nobody on this server has named
  // the property yet, so no window can carry it.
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
    // Xlib hands back format 32 items as an array of long, even where long has 64 bits, hence the
    // cast to long and not to a 32-bit type.
    pid = *reinterpret_cast<long*>(data);
  }
  // The buffer belongs to the caller even when the checks above turn its contents down.
  if (data != nullptr) XFree(data);
  return pid;
}

// The window's title: _NET_WM_NAME in UTF-8 when set, else WM_NAME.
std::string windowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", True);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", True);
  // Both atoms must exist: None passed as the type would equal AnyPropertyType and let a title in
  // another encoding through.
  if (netName != None && utf8 != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes of title.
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

// Lets a request on a window that is gone fail quietly, instead of Xlib's default of ending the
// process.
int ignoreXError(Display* /*display*/, XErrorEvent* /*event*/) { return 0; }

// A client message about `window` with up to five 32-bit items.
XEvent clientMessage(Display* display, Window window, const char* type,
                     std::initializer_list<long> items) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  // The message holds five longs and nothing here checks the count, so a longer list would write
  // past them; items not given stay 0.
  std::copy(items.begin(), items.end(), event.xclient.data.l);
  return event;
}

// Sends an event to `destination` and waits until the server has it.
bool sendAndSync(Display* display, Window destination, long mask, XEvent& event) {
  // The result only says that the event could be sent, not that the receiver acted on it.
  const Status sent = XSendEvent(display, destination, False, mask, &event);
  XSync(display, False);
  return sent != 0;
}

// The first 32-bit items of a window's property, none when it has none.
std::vector<long> windowProperty(Display* display, Window window, const char* name, Atom type,
                                 long most) {
  const Atom atom = XInternAtom(display, name, True);
  std::vector<long> items;
  if (atom == None) return items;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, atom, 0, most, False, type, &actualType, &format, &count,
                         &remaining, &data) == Success &&
      data != nullptr && format == 32) {
    // As in windowPid, the items lie in memory as longs. A property of another type comes back
    // with a count of 0 and so gives an empty list.
    const auto* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

// What the rig reads of a window.
X11WindowInfo describeWindow(Display* display, Window window, const XWindowAttributes& attributes) {
  // The values follow the order of the first four fields of X11WindowInfo; the others keep their
  // defaults until set below.
  X11WindowInfo info = {window, attributes.width, attributes.height, windowTitle(display, window)};
  Window child = 0;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame, so the window's own origin is translated to root coordinates.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &info.x, &info.y, &child);
  info.viewable = attributes.map_state == IsViewable;
  const Atom wmState = XInternAtom(display, "WM_STATE", True);
  if (wmState != None) {
    const auto state = windowProperty(display, window, "WM_STATE", wmState, 1);
    info.iconic = !state.empty() && state.front() == IconicState;
  }
  const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  for (long atom : windowProperty(display, window, "_NET_WM_STATE", XA_ATOM, 64)) {
    if (fullscreen != None && static_cast<Atom>(atom) == fullscreen) info.fullscreen = true;
  }
  XSizeHints hints = {};
  long supplied = 0;
  if (XGetWMNormalHints(display, window, &hints, &supplied)) {
    // Both flags are needed, since sizes that were not supplied could compare equal. A minimum and
    // maximum of 800x600 count as fixed; 640x480 up to 800x600 does not.
    info.sizeFixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                     hints.min_width == hints.max_width && hints.min_height == hints.max_height;
  }
  return info;
}

// The window below `parent` (or `parent` itself) whose _NET_WM_PID is `pid`.
std::optional<X11WindowInfo> findWindowOfProcess(Display* display, Window parent, pid_t pid) {
  Window rootReturn = 0, parentReturn = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count)) return std::nullopt;
  std::optional<X11WindowInfo> found;
  // Depth first, stopping at the first match. A window without the wanted pid, such as a frame, is
  // searched for children; `parent` itself is not tested.
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes = {};
    if (windowPid(display, children[i]) == pid &&
        XGetWindowAttributes(display, children[i], &attributes)) {
      found = describeWindow(display, children[i], attributes);
    } else {
      found = findWindowOfProcess(display, children[i], pid);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

} // namespace

std::optional<X11WindowInfo> x11FindWindowOfProcess(const std::string& displayName, pid_t pid) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return std::nullopt;
  // Windows may go while the tree is read (a game that ends, a frame the window manager drops).
  const XErrorHandler previous = XSetErrorHandler(ignoreXError);
  auto found = findWindowOfProcess(display.get(), DefaultRootWindow(display.get()), pid);
  // Makes any errors still on their way arrive while they are ignored, before the previous handler
  // returns.
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return found;
}

bool x11WindowManagerRuns(const std::string& displayName) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return false;
  const auto check = windowProperty(display.get(), DefaultRootWindow(display.get()),
                                    "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  if (check.empty() || check.front() == 0) return false;
  // A window manager that ended leaves the root's property behind, naming a window that is
  // gone: the running one's window names itself.
  const XErrorHandler previous = XSetErrorHandler(ignoreXError);
  // If the root names 0x400001, that window must hold 0x400001 too. A window that is gone, or an
  // id reused by a client without the property, gives an empty list and so false.
  const auto self = windowProperty(display.get(), static_cast<Window>(check.front()),
                                   "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return !self.empty() && self.front() == check.front();
}

void x11ForgetEndedWindowManager(const std::string& displayName) {
  // A running window manager's properties must stay, as clients rely on them.
  if (x11WindowManagerRuns(displayName)) return;
  DisplayHandle display = openDisplay(displayName);
  if (!display) return;
  const Window root = DefaultRootWindow(display.get());
  for (const char* name : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"}) {
    const Atom atom = XInternAtom(display.get(), name, True);
    if (atom != None) XDeleteProperty(display.get(), root, atom);
  }
  // Once this returns the server has handled the deletions, so a client started next cannot still
  // read the old properties.
  XSync(display.get(), False);
}

bool x11RequestFullscreen(const std::string& displayName, unsigned long window, bool fullscreen) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return false;
  const long fullscreenState =
      static_cast<long>(XInternAtom(display.get(), "_NET_WM_STATE_FULLSCREEN", False));
  // Add or remove the state, as a pager (2) asks: a desktop's own tools send it so.
  XEvent event = clientMessage(display.get(), window, "_NET_WM_STATE",
                               {fullscreen ? 1 : 0, fullscreenState, 0, 2});
  // The event goes to the root with the masks a window manager listens on there, while its window
  // field names the window meant.
  return sendAndSync(display.get(), DefaultRootWindow(display.get()),
                     SubstructureRedirectMask | SubstructureNotifyMask, event);
}

bool x11RequestClose(const std::string& displayName, unsigned long window) {
  DisplayHandle display = openDisplay(displayName);
  if (!display) return false;
  const long deleteWindow = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  XEvent event = clientMessage(display.get(), window, "WM_PROTOCOLS", {deleteWindow, CurrentTime});
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected. That client decides whether to close.
  return sendAndSync(display.get(), window, NoEventMask, event);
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
    // For mask 0xF800 the shift is 11 and the mask becomes 31, so a value of 31 gives 255 and 16
    // gives 131. An empty mask gives 0, with 1 as the divisor to avoid dividing by zero.
    return static_cast<std::uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  X11Screenshot shot = {};
  shot.width = image->width;
  shot.height = image->height;
  shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
  // Runs row by row, three bytes a pixel, the layout X11Screenshot::pixel indexes: at width 1280,
  // x 2 and y 1 start at byte 3846.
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
