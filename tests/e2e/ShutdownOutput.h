// What the game writes from the end of its loop to its last line on a clean exit, one entry a
// line of the log ("Ended Cleanly!" and the descriptor-set line share one line).
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> shutdownOutput = {
    "Ended Cleanly!Descriptor Set Destroyed successfully",
    "Destroying Descriptor Pool",
    "Descriptor Pool Destroyed successfully",
    "Destroyed Image",
    "RenderedObjects Number: 35",
    "Destroying Dirlight",
    "Destroyed Dirlight",
    "Destroying PointLight",
    "Destroying Spotlight",
    "Destroying buffer succeeded ",
    "Destroying Graphics Pipeline ",
    "Destroying Graphics Pipeline Succeeded ",
    "Destroying Framework ",
    "Destroying Framework Succeeded ",
    "Starting Bullet Cleanup ",
    "Destroying all Collision Objects ",
    "Destroying Collision Objects Succeeded ",
    "Destroying Collision Shapes ",
    "Destroying Collision Shapes Succeeded ",
    "Bullet Cleanup Succeeded ",
};
