// The process's frame hooks.
#include "Main/FrameHooks.h"

FrameHooks& frameHooks() {
  static FrameHooks hooks = {};
  return hooks;
}
