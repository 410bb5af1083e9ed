#include "Humanoid.h"
#include "Models.h"

namespace assetgen {

namespace {

// A stocky figure of 3 units standing on y = -1.5, filling the enemy's capsule (radius 1.0,
// cylinder height 1.0) around the model origin; short legs, broad shoulders, round belly.
HumanoidJoints pirateJoints() {
  HumanoidJoints j = {};
  j.hips = {0.0f, -0.25f, 0.0f};
  j.spine = {0.0f, -0.05f, 0.0f};
  j.chest = {0.0f, 0.30f, 0.0f};
  j.neck = {0.0f, 0.72f, 0.0f};
  j.head = {0.0f, 0.80f, 0.0f};
  j.shoulder = {0.45f, 0.62f, 0.0f};
  j.elbow = {0.55f, 0.20f, 0.0f};
  j.wrist = {0.60f, -0.18f, 0.02f};
  j.hip = {0.20f, -0.30f, 0.0f};
  j.knee = {0.20f, -0.82f, 0.02f};
  j.ankle = {0.20f, -1.36f, 0.0f};
  return j;
}

}  // namespace

// A pirate captain: tricorn hat, long dark coat with gold trim, red sash, beard, eye patch and
// boots. The level gives the enemy no turn of its own to undo the half turn about z that the
// physics rotation mapping puts into every character's matrix (the player gets a scale of
// (1, -1, -1) in code for that), so the file carries the same half turn about x on the node
// that holds the skeleton and the meshes.
ModelFile makePirateModel() {
  const HumanoidJoints j = pirateJoints();
  const Skeleton skeleton = makeHumanoidSkeleton(j);

  ModelBuilder b;
  const int skin = b.addMaterial("Skin", {0.85f, 0.62f, 0.45f});
  const int coat = b.addMaterial("Coat", {0.13f, 0.12f, 0.18f});
  const int shirt = b.addMaterial("Shirt", {0.90f, 0.88f, 0.80f});
  const int trousers = b.addMaterial("Trousers", {0.32f, 0.23f, 0.16f});
  const int boots = b.addMaterial("Boots", {0.09f, 0.07f, 0.06f});
  const int hat = b.addMaterial("Hat", {0.05f, 0.05f, 0.06f});
  const int gold = b.addMaterial("Gold", {0.85f, 0.65f, 0.20f});
  const int beard = b.addMaterial("Beard", {0.28f, 0.13f, 0.05f});
  const int sash = b.addMaterial("Sash", {0.72f, 0.10f, 0.10f});
  const auto bone = [&](const char* name) { b.useBone(skeleton.index(name)); };

  bone("Hips");
  b.useMaterial(trousers);
  b.addFrustum({0.0f, -0.45f, 0.0f}, {0.0f, -0.05f, 0.0f}, {0.36f, 0.26f}, {0.38f, 0.28f}, 8);
  b.useMaterial(sash);
  b.addFrustum({0.0f, -0.12f, 0.0f}, {0.0f, 0.02f, 0.0f}, {0.42f, 0.32f}, {0.42f, 0.32f}, 8);
  b.useMaterial(coat);
  // The coat's skirt: open below, wide enough for the short thigh swing of the walk.
  b.addFrustum({0.0f, -0.78f, 0.0f}, {0.0f, -0.08f, 0.0f}, {0.50f, 0.40f}, {0.41f, 0.31f}, 8);
  b.useMaterial(gold);
  b.addFrustum({0.0f, -0.82f, 0.0f}, {0.0f, -0.76f, 0.0f}, {0.51f, 0.41f}, {0.51f, 0.41f}, 8);

  bone("Spine");
  b.useMaterial(coat);
  b.addEllipsoid({0.0f, 0.12f, 0.03f}, {0.42f, 0.36f, 0.34f}, 8, 6);
  b.useMaterial(gold);
  for (const float y : {0.0f, 0.2f}) {
    b.addBox({0.13f, y, 0.355f}, {0.03f, 0.03f, 0.03f});
    b.addBox({-0.13f, y, 0.355f}, {0.03f, 0.03f, 0.03f});
  }

  bone("Chest");
  b.useMaterial(coat);
  b.addFrustum({0.0f, 0.28f, 0.0f}, {0.0f, 0.70f, 0.0f}, {0.40f, 0.28f}, {0.44f, 0.26f}, 8);
  b.useMaterial(shirt);
  b.addFrustum({0.0f, 0.66f, 0.0f}, {0.0f, 0.78f, 0.0f}, {0.22f, 0.17f}, {0.17f, 0.14f}, 8);
  b.addBox({0.0f, 0.52f, 0.25f}, {0.09f, 0.16f, 0.04f});
  b.useMaterial(gold);
  b.addEllipsoid(j.shoulder + glm::vec3(-0.03f, 0.03f, 0.0f), {0.15f, 0.1f, 0.16f}, 8, 4);
  b.addEllipsoid(mirrored(j.shoulder + glm::vec3(-0.03f, 0.03f, 0.0f)), {0.15f, 0.1f, 0.16f}, 8, 4);

  bone("Neck");
  b.useMaterial(skin);
  b.addFrustum({0.0f, 0.70f, 0.0f}, {0.0f, 0.86f, 0.0f}, {0.1f, 0.1f}, {0.1f, 0.1f}, 6);

  bone("Head");
  b.addEllipsoid({0.0f, 0.98f, 0.02f}, {0.19f, 0.21f, 0.20f}, 8, 6);
  b.addBox({0.0f, 0.98f, 0.225f}, {0.03f, 0.05f, 0.04f});  // nose
  b.useMaterial(beard);
  b.addEllipsoid({0.0f, 0.86f, 0.09f}, {0.17f, 0.16f, 0.14f}, 8, 5);
  b.useMaterial(hat);
  b.addBox({-0.07f, 1.04f, 0.205f}, {0.02f, 0.025f, 0.01f});  // eye
  b.addBox({0.07f, 1.04f, 0.205f}, {0.055f, 0.045f, 0.015f});  // eye patch
  // A tricorn: a three-cornered brim with one corner to the front, under a low crown.
  b.addFrustum({0.0f, 1.11f, 0.0f}, {0.0f, 1.16f, 0.0f}, {0.46f, 0.46f}, {0.43f, 0.43f}, 3,
               {0.0f, 0.0f, -1.0f});
  b.addFrustum({0.0f, 1.14f, 0.0f}, {0.0f, 1.42f, 0.0f}, {0.22f, 0.21f}, {0.18f, 0.16f}, 6);
  b.useMaterial(gold);
  b.addFrustum({0.0f, 1.155f, 0.0f}, {0.0f, 1.21f, 0.0f}, {0.225f, 0.215f}, {0.215f, 0.205f}, 6);
  b.useMaterial(shirt);
  b.addEllipsoid({0.0f, 1.31f, 0.185f}, {0.055f, 0.05f, 0.03f}, 6, 4);  // skull badge

  for (const bool left : {true, false}) {
    const auto place = [left](glm::vec3 p) { return left ? p : mirrored(p); };
    const std::string side = left ? "Left" : "Right";
    bone((side + "UpperArm").c_str());
    b.useMaterial(coat);
    b.addFrustum(place(j.shoulder), place(j.elbow), {0.14f, 0.14f}, {0.12f, 0.12f}, 6);
    bone((side + "Forearm").c_str());
    b.addFrustum(place(j.elbow + glm::vec3(0.0f, 0.05f, 0.0f)), place(j.wrist + glm::vec3(0.0f, 0.1f, 0.0f)),
                 {0.12f, 0.12f}, {0.11f, 0.11f}, 6);
    b.useMaterial(gold);
    b.addFrustum(place(j.wrist + glm::vec3(0.0f, 0.12f, 0.0f)), place(j.wrist), {0.14f, 0.14f},
                 {0.14f, 0.14f}, 6);
    bone((side + "Hand").c_str());
    b.useMaterial(skin);
    b.addEllipsoid(place(j.wrist + glm::vec3(0.01f, -0.1f, 0.0f)), {0.08f, 0.11f, 0.09f}, 6, 4);

    bone((side + "Thigh").c_str());
    b.useMaterial(trousers);
    b.addFrustum(place(j.hip + glm::vec3(0.0f, 0.05f, 0.0f)), place(j.knee), {0.17f, 0.17f},
                 {0.14f, 0.14f}, 6);
    bone((side + "Shin").c_str());
    b.useMaterial(boots);
    b.addFrustum(place(j.knee + glm::vec3(0.0f, 0.08f, 0.0f)), place(j.ankle), {0.175f, 0.175f},
                 {0.13f, 0.13f}, 6);
    bone((side + "Foot").c_str());
    b.addBox(place(glm::vec3(j.ankle.x, -1.43f, 0.06f)), {0.12f, 0.07f, 0.22f});
  }

  ModelFile model = modelFileFrom("Pirate", b);
  model.skeleton = skeleton;
  model.animations = {makeWalkClip(skeleton, "Walk",
                                   WalkStyle{.thighSwing = 0.42f,
                                             .kneeBend = 0.7f,
                                             .armSwing = 0.35f,
                                             .elbowBend = 0.3f,
                                             .hipDip = 0.05f,
                                             .hipRoll = 0.12f,
                                             .hipTwist = 0.08f}),
                      makeIdleClip(skeleton, "Idle")};
  model.holderName = "PirateRoot";
  // A half turn about x: y and z change sign.
  model.holderTransform = glm::mat4(glm::vec4(1.0f, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, -1.0f, 0.0f, 0.0f),
                                    glm::vec4(0.0f, 0.0f, -1.0f, 0.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  return model;
}

}  // namespace assetgen
