/*
 * Builds the player character in its rest pose: a table of joints gives the skeleton and the limb
 * ends, and simple solids are then hung on the bones. The builder keeps the last chosen bone and
 * material for the shapes that follow, so the order of calls matters. The finished meshes are
 * packed with the same skeleton and three animation clips.
 */
#include "Humanoid.h"
#include "Models.h"

namespace assetgen {

namespace {

// A figure of 2 units standing on y = -1, so it fills the player's capsule (radius 0.5,
// cylinder height 1.0) whose centre is the model origin.
HumanoidJoints playerJoints() {
  HumanoidJoints j = {};
  j.hips = {0.0f, 0.0f, 0.0f};
  j.spine = {0.0f, 0.14f, 0.0f};
  j.chest = {0.0f, 0.36f, 0.0f};
  j.neck = {0.0f, 0.62f, 0.0f};
  j.head = {0.0f, 0.70f, 0.0f};
  // From here on, only the side at positive x is listed; makePlayerModel mirrors these points for
  // the right limbs.
  j.shoulder = {0.25f, 0.56f, 0.0f};
  j.elbow = {0.30f, 0.27f, -0.01f};
  j.wrist = {0.33f, 0.02f, 0.01f};
  j.hip = {0.11f, -0.04f, 0.0f};
  j.knee = {0.11f, -0.48f, 0.01f};
  j.ankle = {0.11f, -0.90f, -0.02f};
  return j;
}

}  // namespace

// A plain adventurer: blue shirt, dark trousers, brown shoes and hair.
ModelFile makePlayerModel() {
  // Limbs follow these joints, but trunk and head shapes use literal coordinates and must be
  // adjusted by hand when a joint moves.
  const HumanoidJoints j = playerJoints();
  const Skeleton skeleton = makeHumanoidSkeleton(j);

  ModelBuilder b;
  const int skin = b.addMaterial("Skin", {0.94f, 0.75f, 0.60f});
  const int shirt = b.addMaterial("Shirt", {0.20f, 0.45f, 0.80f});
  const int trousers = b.addMaterial("Trousers", {0.22f, 0.24f, 0.32f});
  const int shoes = b.addMaterial("Shoes", {0.36f, 0.21f, 0.10f});
  const int hair = b.addMaterial("Hair", {0.32f, 0.19f, 0.08f});
  const int dark = b.addMaterial("Dark", {0.06f, 0.06f, 0.08f});
  const auto bone = [&](const char* name) { b.useBone(skeleton.index(name)); };

  bone("Hips");
  b.useMaterial(trousers);
  b.addFrustum({0.0f, -0.13f, 0.0f}, {0.0f, 0.16f, 0.0f}, {0.19f, 0.12f}, {0.18f, 0.115f}, 8);
  b.useMaterial(dark);
  // Slightly wider than the trousers, about 0.195 against 0.182 at y = 0.10, so the band shows
  // outside them.
  b.addFrustum({0.0f, 0.10f, 0.0f}, {0.0f, 0.16f, 0.0f}, {0.195f, 0.125f}, {0.19f, 0.122f}, 8);

  bone("Spine");
  b.useMaterial(shirt);
  // Runs from 0.15 to 0.38, overlapping the trousers' top at 0.16 and the chest's start at 0.36,
  // which helps hide gaps when the bones turn.
  b.addFrustum({0.0f, 0.15f, 0.0f}, {0.0f, 0.38f, 0.0f}, {0.18f, 0.115f}, {0.20f, 0.12f}, 8);

  bone("Chest");
  b.addFrustum({0.0f, 0.36f, 0.0f}, {0.0f, 0.60f, 0.0f}, {0.20f, 0.12f}, {0.22f, 0.125f}, 8);
  b.addFrustum({0.0f, 0.60f, 0.0f}, {0.0f, 0.65f, 0.0f}, {0.22f, 0.125f}, {0.12f, 0.08f}, 8);
  b.addEllipsoid(j.shoulder + glm::vec3(-0.02f, 0.0f, 0.0f), {0.085f, 0.08f, 0.085f}, 6, 4);
  b.addEllipsoid(mirrored(j.shoulder + glm::vec3(-0.02f, 0.0f, 0.0f)), {0.085f, 0.08f, 0.085f}, 6, 4);

  bone("Neck");
  b.useMaterial(skin);
  b.addFrustum({0.0f, 0.60f, 0.0f}, {0.0f, 0.75f, 0.0f}, {0.055f, 0.055f}, {0.055f, 0.055f}, 6);

  bone("Head");
  b.addEllipsoid({0.0f, 0.845f, 0.005f}, {0.125f, 0.15f, 0.135f}, 8, 6);
  b.addBox({0.0f, 0.82f, 0.14f}, {0.016f, 0.03f, 0.02f});  // nose
  b.useMaterial(hair);
  // Set back from the face: its front reaches z = 0.12 against the head's 0.14, while it covers
  // the crown and back.
  b.addEllipsoid({0.0f, 0.885f, -0.02f}, {0.135f, 0.125f, 0.14f}, 8, 6);
  b.useMaterial(dark);
  b.addBox({0.045f, 0.86f, 0.128f}, {0.018f, 0.022f, 0.01f});
  b.addBox({-0.045f, 0.86f, 0.128f}, {0.018f, 0.022f, 0.01f});

  for (const bool left : {true, false}) {
    const auto place = [left](glm::vec3 p) { return left ? p : mirrored(p); };
    const std::string side = left ? "Left" : "Right";
    bone((side + "UpperArm").c_str());
    b.useMaterial(shirt);
    b.addFrustum(place(j.shoulder), place(j.elbow), {0.07f, 0.07f}, {0.06f, 0.06f}, 6);
    bone((side + "Forearm").c_str());
    b.useMaterial(skin);
    // Starts 0.03 above the elbow and is thinner than the sleeve's end, so the joint stays
    // covered.
    b.addFrustum(place(j.elbow + glm::vec3(0.0f, 0.03f, 0.0f)), place(j.wrist), {0.055f, 0.055f},
                 {0.045f, 0.045f}, 6);
    bone((side + "Hand").c_str());
    b.addEllipsoid(place(j.wrist + glm::vec3(0.01f, -0.07f, 0.0f)), {0.045f, 0.075f, 0.06f}, 6, 4);

    bone((side + "Thigh").c_str());
    b.useMaterial(trousers);
    b.addFrustum(place(j.hip + glm::vec3(0.0f, 0.04f, 0.0f)), place(j.knee), {0.095f, 0.095f},
                 {0.075f, 0.075f}, 6);
    bone((side + "Shin").c_str());
    b.addFrustum(place(j.knee + glm::vec3(0.0f, 0.03f, 0.0f)), place(j.ankle), {0.072f, 0.072f},
                 {0.055f, 0.055f}, 6);
    bone((side + "Foot").c_str());
    b.useMaterial(shoes);
    // The sole lies at -0.95 - 0.05 = -1.0, the bottom of the capsule.
    b.addBox(place(glm::vec3(j.ankle.x, -0.95f, 0.05f)), {0.065f, 0.05f, 0.13f});
  }

  ModelFile model = modelFileFrom("Adventurer", b);
  // Must be the skeleton whose indices the bone lambda used, since vertices refer to bones by
  // index.
  model.skeleton = skeleton;
  model.animations = {makeIdleClip(skeleton, "Idle"), makeWaveClip(skeleton, "Wave"),
                      makeWalkClip(skeleton, "Walk",
                                   WalkStyle{.thighSwing = 0.55f,
                                             .kneeBend = 0.9f,
                                             .armSwing = 0.5f,
                                             .elbowBend = 0.4f,
                                             .hipDip = 0.03f,
                                             .hipRoll = 0.04f,
                                             .hipTwist = 0.12f})};
  return model;
}

}  // namespace assetgen
