// The game world as the game's entry sees it: start-up, the world's steps of a frame and the
// release. The bodies and the rules stay behind it; the world shows itself through the scene
// (render/Scene.h).
#pragma once

#include "input/Intent.h"
#include "world/Player.h"

#include <glm/vec2.hpp>

#include <memory>

class GameObject;
class ScriptHost;
struct CameraView;
struct Level;
struct Scene;
struct StateDigest;

class World {
public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Start-up, in its order: the physics world and the script host with its self-test (start);
  // the ground's box, the first object of the scene (addGround); after the overlay, the level's
  // bodies, models and lights (build); once the input handlers are in, the camera rig, the music
  // and the jump particles (finish); right before the first frame, the hit sparks and the
  // sword's first throw (prepareFirstFrame).
  void start();
  void addGround(Scene& scene);
  void build(Scene& scene);
  void finish(Scene& scene);
  void prepareFirstFrame(Scene& scene);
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
  // after the present, the combat rules for the frame's contacts (applyContacts).
  void showPlayer(Scene& scene);
  void step(const CameraView& view, float dt);
  void applyContacts(Scene& scene, float dt);
  // The state a demo records and a replay compares, at the end of a frame.
  StateDigest digest(const Scene& scene) const;

  // The release, in the shutdown's order: the music (stopSound), the particle systems' buffers
  // (releaseParticleBuffers), and last the physics world with every body (stop).
  void stopSound();
  void releaseParticleBuffers();
  void stop();

  // The level itself, for the tools that look inside it.
  Level& level();

private:
  std::unique_ptr<ScriptHost> scripts_;
  std::unique_ptr<Level> level_;
  WalkAxes walkAxes_ = {};
  bool stickWalks_ = false;  // a pad's stick walked the player last frame
  int stickForward_ = 0;     // the stick's forward axis then, for the walk animation
};
