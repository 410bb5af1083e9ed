// The game world as the game's entry sees it: the level it plays, start-up, the world's steps of
// a frame, and its release when it goes. The bodies and the rules stay behind it; the world shows
// itself through the picture (render/Picture.h), without a Vulkan type.
#pragma once

#include "input/Intent.h"
#include "world/LevelFile.h" // the level a world plays, read from its file
#include "world/Player.h"

#include <glm/vec2.hpp>

#include <memory>

class GameObject;
class PhysicsWorld;
class Picture;
class ScriptHost;
struct CameraView;
struct Level;
struct StateDigest;

class World {
public:
  // A world for the level, with its physics world; nothing is built yet.
  explicit World(LevelDescription level);
  // Releases the music if it still plays, the level's objects, then the physics world with
  // every body, writing the physics cleanup lines.
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Start-up, in its order: the script host with its self-test (start); the ground's box, the
  // first object of the scene (addGround); after the overlay, the level's things and lights
  // (build); once the input handlers are in, the camera rig, the music and the jump particles
  // (finish); right before the first frame, the hit sparks, the sword's first throw and the
  // particle systems handed to the scene (prepareFirstFrame).
  void start();
  void addGround(Picture& picture);
  void build(Picture& picture);
  void finish();
  void prepareFirstFrame(Picture& picture);
  // The camera rig the view follows: "CAMERAPARENT" and "CAMERA".
  GameObject* cameraParent() const;
  GameObject* camera() const;

  // The player's actions of a frame, in the order they came (act), and the mouse look's turn of
  // the player (turnPlayer), before the frame's steps.
  void act(const ActionEvent& event);
  void turnPlayer(float radians);
  // A pad's stick walks the player by how far it is pushed while it drives; when it stops, the
  // keys' axes walk again.
  void walkWithStick(glm::vec2 stick, bool drives);

  // A frame's steps, in the frame's order: the player's health rule, shown on the health bar,
  // and the walk animation (showPlayer); the physics step and the game objects' updates (step);
  // after the present, the combat rules for the frame's contacts, and the win once every enemy
  // is dead (applyContacts).
  void showPlayer(Picture& picture);
  void step(const CameraView& view, float dt);
  void applyContacts(Picture& picture, float dt);
  // Whether the player has won: every enemy of the level died.
  bool won() const { return won_; }
  // The state a demo records and a replay compares, at the end of a frame.
  StateDigest digest() const;

  // The end of play, the shutdown's first step: the music stops.
  void stopSound();

  // The level itself, for the tools that look inside it.
  Level& level();

private:
  // Released last to first: the level's objects, then the physics world, then the scripts.
  std::unique_ptr<ScriptHost> scripts_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<Level> level_;
  WalkAxes walkAxes_ = {};
  bool stickWalks_ = false; // a pad's stick walked the player last frame
  int stickForward_ = 0;    // the stick's forward axis then, for the walk animation
  bool won_ = false;
};
