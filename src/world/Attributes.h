// A health record: one per enemy, and the player's process-wide one.
#pragma once

#include <string>

struct Attributes {
  // Both health values start at `health`; the float is kept as the record always carried it.
  Attributes(const std::string& name, int health, float unused)
      : name(name), maxHealth(health), health(health), unused(unused) {}

  std::string name;
  int maxHealth = 0;
  int health = 0;
  float unused = 0.0f; // never read
};
