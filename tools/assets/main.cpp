// Writes every model of the game into <assets directory>/models.
#include "Models.h"

#include <exception>
#include <filesystem>
#include <iostream>

// Builds each model and writes it under its file name; any failure ends with a message and 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <assets directory>\n";
    return 2;
  }
  try {
    const std::filesystem::path modelDirectory = std::filesystem::path(argv[1]) / "models";
    std::filesystem::create_directories(modelDirectory);
    const auto path = [&](const char* file) { return (modelDirectory / file).string(); };
    assetgen::writeFbx(assetgen::makePlayerModel(), path("walking_simple.fbx"));
    assetgen::writeFbx(assetgen::makePirateModel(), path("Piratev4.fbx"));
    assetgen::writeFbx(assetgen::makeSwordModel(), path("sword.fbx"));
    assetgen::writeFbx(assetgen::makeShipModel(), path("ship.fbx"));
    assetgen::writeCollada(assetgen::makeBirdModel(), path("bird_unrigged.dae"));
  } catch (const std::exception& error) {
    std::cerr << "kel_asset_models: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
