#pragma once

#include "SceneExport.h"

namespace assetgen {

// The player: a 2-unit figure, feet at y = -1, with Idle, Wave and Walk (animation 2).
ModelFile makePlayerModel();
// The enemy: a 3-unit pirate in hat and dark coat, with Walk (animation 0) and Idle.
ModelFile makePirateModel();
// The thrown sword: 6 units long, blade along +x.
ModelFile makeSwordModel();
// The pirate ship, in units the level scales by (3.6, 1.5, 1.5).
ModelFile makeShipModel();
// The small static bird over the level.
ModelFile makeBirdModel();

}  // namespace assetgen
