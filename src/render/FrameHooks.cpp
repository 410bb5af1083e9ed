// The process's frame hooks.
#include "render/FrameHooks.h"

FrameHooks& frameHooks() {
  static FrameHooks hooks = {};
  return hooks;
}
