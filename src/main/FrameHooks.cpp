// The process's frame hooks.
#include "main/FrameHooks.h"

FrameHooks& frameHooks() {
  static FrameHooks hooks = {};
  return hooks;
}
