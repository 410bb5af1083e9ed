// The level file reader: the shipped levels, a table of hostile documents, the warnings for keys
// it does not know, and the check that the files a level names are there.
#include "render/AssetFailure.h"
#include "world/LevelFile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::string fileText(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

const std::filesystem::path assetsFolder = std::filesystem::path(KEL_SOURCE_DIR) / "assets";

// A level parsed for a test that expects it to be good.
LevelDescription parsed(const std::string& text, std::vector<std::string>* warningsOut = nullptr) {
  LevelDescription level = {};
  std::string error;
  std::vector<std::string> warnings;
  EXPECT_TRUE(parseLevel(text, level, error, warnings)) << error;
  if (warningsOut != nullptr) *warningsOut = warnings;
  return level;
}

// Half a turn as the level builder wrote it, in single precision.
constexpr float pi = 3.1415925f;

TEST(LevelFile, ShippedLevelHoldsTheNumbersTheBuilderUsed) {
  std::vector<std::string> warnings;
  const LevelDescription level = parsed(fileText(assetsFolder / "levels/pirate-ship.json"), &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(level.name, "The pirate ship");

  const PropDescription& ground = level.ground;
  EXPECT_EQ(ground.name, "Ground");
  EXPECT_FALSE(ground.model);
  EXPECT_EQ(ground.box, glm::vec3(50, 0.25f, 50));
  EXPECT_EQ(ground.colour, glm::vec4(0.8f, 0.8f, 0.8f, 1.0f));
  EXPECT_EQ(ground.position, glm::vec3(0, -5, 0));
  ASSERT_TRUE(ground.body);
  EXPECT_EQ(ground.body->shape.kind, ShapeDescription::Kind::box);
  EXPECT_EQ(ground.body->shape.halfExtents, glm::dvec3(25, 0.25, 25));
  EXPECT_EQ(ground.body->mass, 0.0);
  EXPECT_FALSE(ground.body->start);

  ASSERT_EQ(level.kinds.size(), 1u);
  const EnemyKind& pirate = level.kinds[0];
  EXPECT_EQ(pirate.name, "pirate");
  EXPECT_EQ(pirate.model.file, "models/Piratev4.fbx");
  EXPECT_TRUE(pirate.model.invertMaterial);
  EXPECT_EQ(pirate.script, "lua/Enemy.lua");
  EXPECT_EQ(pirate.capsuleRadius, 1.0);
  EXPECT_EQ(pirate.capsuleHeight, 1.0);
  EXPECT_EQ(pirate.stepHeight, 0.25);
  EXPECT_EQ(pirate.speed, 0.6);
  EXPECT_EQ(pirate.health, 100);
  EXPECT_EQ(pirate.damage, 5);

  ASSERT_EQ(level.things.size(), 7u);
  using Type = ThingDescription::Type;
  const std::vector<Type> types = {Type::prop,  Type::prop,  Type::prop,     Type::player,
                                   Type::prop,  Type::enemy, Type::particles};
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(level.things[i].type, types[i]) << i;

  const PropDescription& crate = level.things[0].prop;
  EXPECT_EQ(crate.name, "Tarrowbox");
  EXPECT_EQ(crate.box, glm::vec3(1, 1, 1));
  EXPECT_EQ(crate.colour, glm::vec4(0.8f, 0.3f, 0.1f, 1.0f));
  EXPECT_EQ(crate.position, glm::vec3(3, 5, 1.5));
  EXPECT_EQ(crate.rotation, glm::vec3(0, 0, 0));
  EXPECT_EQ(crate.scale, glm::vec3(2, 2, 2));
  ASSERT_TRUE(crate.body);
  EXPECT_EQ(crate.body->shape.halfExtents, glm::dvec3(1, 1, 1));
  EXPECT_EQ(crate.body->mass, 0.5);
  const glm::vec3 crateStart = glm::vec3(3, 0, 1.5);
  EXPECT_EQ(crate.body->start, glm::dvec3(crateStart));
  EXPECT_EQ(crate.body->resetBelow, -50.0f);

  const PropDescription& pivot = level.things[1].prop;
  EXPECT_EQ(pivot.name, "BirdPivot");
  EXPECT_FALSE(pivot.model || pivot.box || pivot.body);
  EXPECT_EQ(pivot.position, glm::vec3(0, 5, 0));
  EXPECT_EQ(pivot.scale, glm::vec3(1));

  const PropDescription& bird = level.things[2].prop;
  EXPECT_EQ(bird.name, "Bird");
  ASSERT_TRUE(bird.model);
  EXPECT_EQ(bird.model->file, "models/bird_unrigged.dae");
  EXPECT_EQ(bird.model->rootRotation, glm::vec3(pi / 2, 0, 0));
  EXPECT_FALSE(bird.model->rootScale);
  EXPECT_EQ(bird.position, glm::vec3(0, 5, 20));
  EXPECT_EQ(bird.rotation, glm::vec3(pi, 0, 0));
  EXPECT_EQ(bird.parent, "BirdPivot");

  const PlayerDescription& player = level.things[3].player;
  EXPECT_EQ(player.model.file, "models/walking_simple.fbx");
  EXPECT_EQ(player.model.animation, 2);
  EXPECT_EQ(player.model.rootScale, glm::vec3(1.0f, -1.0f, -1.0f));
  EXPECT_FALSE(player.model.rootRotation);
  EXPECT_EQ(player.position, glm::vec3(0));
  EXPECT_EQ(player.capsuleHeight, 1.0);
  EXPECT_EQ(player.capsuleRadius, 0.5);
  EXPECT_EQ(player.stepHeight, 0.25);
  EXPECT_EQ(player.walkSpeed, 0.15);
  EXPECT_EQ(player.jumpSpeed, 25);
  EXPECT_EQ(player.health, 100);
  EXPECT_EQ(player.spreadScript, "lua/ParticleSpread.lua");
  const ParticlesDescription& jump = player.jumpParticles;
  EXPECT_EQ(jump.minVelocity, glm::vec3(0.1f));
  EXPECT_EQ(jump.maxVelocity, glm::vec3(0.3f));
  EXPECT_EQ(jump.colour, glm::vec4(0, 0.1, 0.8, 1));
  EXPECT_EQ(jump.lifetime, 5.0f);
  EXPECT_EQ(jump.size, 0.1f);
  EXPECT_EQ(jump.perEmission, 50);

  const SwordDescription& sword = player.sword;
  EXPECT_EQ(sword.model.file, "models/sword.fbx");
  EXPECT_EQ(sword.handOffset, glm::vec3(2.5, 0, 0));
  EXPECT_EQ(sword.mass, 0.5);
  EXPECT_EQ(sword.flightHalfExtents, glm::dvec3(3, 0.5, 1));
  EXPECT_EQ(sword.minDamage, 1.3f);
  EXPECT_EQ(sword.maxDamage, 2.5f);
  EXPECT_EQ(sword.throwSpeed, 10.0f);
  EXPECT_EQ(sword.flightSeconds, 3.0f);
  const ParticlesDescription& sparks = sword.hitSparks;
  EXPECT_EQ(sparks.minVelocity, glm::vec3(-5.3f));
  EXPECT_EQ(sparks.maxVelocity, glm::vec3(5.3f));
  EXPECT_EQ(sparks.colour, glm::vec4(0.8, 0.1, 0.1, 1));
  EXPECT_EQ(sparks.lifetime, 1.0f);
  EXPECT_EQ(sparks.size, 0.3f);
  EXPECT_EQ(sparks.perEmission, 50);

  const PropDescription& ship = level.things[4].prop;
  EXPECT_EQ(ship.name, "Ship");
  ASSERT_TRUE(ship.model);
  EXPECT_EQ(ship.model->file, "models/ship.fbx");
  EXPECT_EQ(ship.position, glm::vec3(2, -2, 45));
  EXPECT_EQ(ship.scale, glm::vec3(3.6f, 1.5f, 1.5f));
  ASSERT_TRUE(ship.body);
  EXPECT_EQ(ship.body->mass, 0.0);
  const ShapeDescription& hull = ship.body->shape;
  ASSERT_EQ(hull.kind, ShapeDescription::Kind::compound);
  ASSERT_EQ(hull.parts.size(), 4u);
  EXPECT_EQ(hull.parts[0].kind, ShapeDescription::Kind::box);
  EXPECT_EQ(hull.parts[0].halfExtents, glm::dvec3(30, 0.45, 15));
  EXPECT_EQ(hull.parts[0].offset, glm::dvec3(0, 0, 0));
  EXPECT_EQ(hull.parts[1].kind, ShapeDescription::Kind::capsule);
  EXPECT_EQ(hull.parts[1].radius, 1.5);
  EXPECT_EQ(hull.parts[1].height, 75.0);
  EXPECT_EQ(hull.parts[1].offset, glm::dvec3(0, 0, 0));
  EXPECT_EQ(hull.parts[2].halfExtents, glm::dvec3(11.25, 7.5, 15));
  EXPECT_EQ(hull.parts[2].offset, glm::dvec3(22.5, 1.5, 0));
  EXPECT_EQ(hull.parts[3].halfExtents, glm::dvec3(11.25, 7.5, 15));
  EXPECT_EQ(hull.parts[3].offset, glm::dvec3(-22.5, 1.5, 0));

  const EnemyDescription& enemy = level.things[5].enemy;
  EXPECT_EQ(enemy.kind, "pirate");
  EXPECT_EQ(enemy.name, "ENEMY");
  EXPECT_EQ(enemy.position, glm::vec3(22.5, 1, 45));
  EXPECT_EQ(enemy.rotation, glm::vec3(0));
  EXPECT_EQ(enemy.start, glm::dvec3(-22.5, 1, 45));

  const ParticlesDescription& smoke = level.things[6].particles;
  EXPECT_EQ(smoke.name, "Ship Particles");
  EXPECT_EQ(smoke.emitter, glm::vec3(30, -1.5, 45));
  EXPECT_EQ(smoke.minVelocity, glm::vec3(0.5, -0.5, 0));
  EXPECT_EQ(smoke.maxVelocity, glm::vec3(1.5, -0.2, 0));
  EXPECT_EQ(smoke.colour, glm::vec4(0.8, 0.4, 0.2, 1));
  EXPECT_EQ(smoke.lifetime, 3.5f);
  EXPECT_EQ(smoke.size, 0.3f);
  EXPECT_EQ(smoke.perEmission, 100);
  EXPECT_EQ(smoke.spread, glm::vec3(15, 3, 15));
  EXPECT_TRUE(smoke.emitting);

  const LightsDescription& lights = level.lights;
  ASSERT_EQ(lights.directional.size(), 2u);
  EXPECT_EQ(lights.directional[0].colour, glm::vec3(0.8f, 0.8f, 0.8f));
  EXPECT_EQ(lights.directional[0].direction, glm::vec3(0.0f, -1.0f, -1.0f));
  EXPECT_EQ(lights.directional[1].colour, glm::vec3(0.3f, 0.3f, 0.3f));
  EXPECT_EQ(lights.directional[1].direction, glm::vec3(0.0f, 1.0f, -1.0f));
  ASSERT_EQ(lights.point.size(), 2u);
  for (const PointLightDescription& point : lights.point) {
    EXPECT_EQ(point.colour, glm::vec3(0.3f, 0.3f, 0.3f));
    EXPECT_EQ(point.attenuation, glm::vec3(1.0f, 0.4f, 0.1f));
  }
  EXPECT_EQ(lights.point[0].position, glm::vec3(0.0f, 0.0f, 0.0f));
  EXPECT_EQ(lights.point[1].position, glm::vec3(0.0f, 3.0f, -1.0f));
  ASSERT_EQ(lights.spot.size(), 1u);
  EXPECT_EQ(lights.spot[0].colour, glm::vec3(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(lights.spot[0].position, glm::vec3(0.0f, 0.0f, 5.0f));
  EXPECT_EQ(lights.spot[0].direction, glm::normalize(-glm::vec3(0.0f, 0.0f, 5.0f)));
  EXPECT_EQ(lights.spot[0].outerAngle, 0.4f);
  EXPECT_EQ(lights.spot[0].innerAngle, 0.35f);

  EXPECT_EQ(level.music.file, "audio/1918.mp3");
  EXPECT_EQ(level.music.volume, 0.1f);
  EXPECT_EQ(missingLevelFile(level, assetsFolder), "");
}

TEST(LevelFile, SecondLevelHasEnemiesOfTwoKinds) {
  std::vector<std::string> warnings;
  const LevelDescription level = parsed(fileText(assetsFolder / "levels/two-kinds.json"), &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(missingLevelFile(level, assetsFolder), "");
  std::set<std::string> kindsPlaced;
  int enemies = 0;
  for (const ThingDescription& thing : level.things) {
    if (thing.type != ThingDescription::Type::enemy) continue;
    ++enemies;
    kindsPlaced.insert(thing.enemy.kind);
  }
  EXPECT_GE(enemies, 2);
  EXPECT_EQ(kindsPlaced, (std::set<std::string>{"brute", "pirate"}));
  for (const EnemyKind& kind : level.kinds) {
    EXPECT_GE(kind.health, 4) << kind.name;
    EXPECT_LE(kind.health, 10) << kind.name;
  }
}

// A small level with one thing of each type, which the tables below change one place of.
const std::string minimalLevel = R"({
  "format": 1,
  "ground": {"name": "Ground"},
  "kinds": {"pirate": {"model": {"file": "models/pirate.fbx"}}},
  "things": [
    {"type": "prop", "name": "Crate", "box": [1, 1, 1], "body": {"shape": {"box": [1, 1, 1]}, "mass": 1}},
    {"type": "player", "model": {"file": "models/player.fbx"}, "health": 100,
     "sword": {"model": {"file": "models/sword.fbx"}, "damage": [1, 2]}},
    {"type": "enemy", "kind": "pirate"},
    {"type": "particles", "lifetime": 2}
  ],
  "lights": {"spot": [{"outerAngle": 0.4, "innerAngle": 0.3}]},
  "music": {"file": "audio/music.mp3"}
})";

// The minimal level with its one occurrence of `from` replaced by `to`.
std::string changed(const std::string& from, const std::string& to) {
  const std::size_t at = minimalLevel.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(minimalLevel.find(from, at + 1), std::string::npos) << from;
  if (at == std::string::npos) return minimalLevel;
  return minimalLevel.substr(0, at) + to + minimalLevel.substr(at + from.size());
}

std::string repeated(const std::string& text, int times, const std::string& separator = ", ") {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i > 0 ? separator : "") + text;
  return out;
}

TEST(LevelFile, MinimalLevelTakesTheDefaults) {
  std::vector<std::string> warnings;
  const LevelDescription level = parsed(minimalLevel, &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(level.name, "");
  EXPECT_EQ(level.kinds[0].script, "lua/Enemy.lua");
  EXPECT_EQ(level.kinds[0].health, 100);
  EXPECT_EQ(level.things[0].prop.colour, glm::vec4(0.8f, 0.8f, 0.8f, 1.0f));
  EXPECT_EQ(level.things[1].player.spreadScript, "lua/ParticleSpread.lua");
  EXPECT_EQ(level.things[1].player.sword.throwSpeed, 10.0f);
  EXPECT_EQ(level.things[2].enemy.name, "ENEMY");
  EXPECT_FALSE(level.things[2].enemy.start);
  EXPECT_EQ(level.things[3].particles.perEmission, 10);
  EXPECT_TRUE(level.lights.directional.empty());
  EXPECT_EQ(level.music.volume, 0.1f);
}

struct Refusal {
  std::string document;
  std::string names; // what the error must start with: the entry's pointer, or the line
};

// Each refusal with the place it must name.
std::vector<Refusal> hostileDocuments() {
  return {
    // The document.
    {changed(R"("format": 1,)", R"("format": 1,,)"), "line 2, column 15: syntax error"},
    {changed("\n}", "\n} {}"), "line 14, column 3: syntax error"},
    {"", "line 1, column 1: syntax error while parsing value - unexpected end of input"},
    {changed(R"("name": "Ground")", "\"name\": \"Gr\xFF\""),
     "line 3, column 25: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; "
     "last read: '\"Gr\\xFF'"},
    {"[" + minimalLevel + "]", "the level must be a JSON object"},
    {changed(R"("format": 1,)", ""), "/format: missing"},
    {changed(R"("format": 1,)", R"("format": 2,)"), "/format: must be 1"},
    {changed(R"("format": 1,)", R"("format": "1",)"), "/format: must be 1"},
    {minimalLevel + std::string(levelMostBytes, ' '), "the level is 4194"},
    {changed(R"("kinds": {)", R"("deep": )" + std::string(33, '[') + std::string(33, ']') +
                                  R"(, "kinds": {)"),
     "line 4, column 42: nested deeper than 32 levels"},
    // Required keys.
    {changed(R"("ground": {"name": "Ground"},)", ""), "/ground: missing"},
    {changed(R"({"name": "Ground"})", "{}"), "/ground/name: missing"},
    {changed(R"("type": "prop", )", ""), "/things/0/type: missing"},
    {changed(R"("name": "Crate", )", ""), "/things/0/name: missing"},
    {changed(R"({"model": {"file": "models/pirate.fbx"}})", "{}"), "/kinds/pirate/model: missing"},
    {changed(R"("file": "models/player.fbx")", ""), "/things/1/model/file: missing"},
    {changed(R"({"model": {"file": "models/sword.fbx"}, )", "{"), "/things/1/sword/model: missing"},
    {changed(R"("type": "enemy", "kind": "pirate")", R"("type": "enemy")"), "/things/2/kind: missing"},
    {changed(R"("body": {"shape": {"box": [1, 1, 1]}, )", R"("body": {)"),
     "/things/0/body/shape: missing"},
    {changed(R"("music": {"file": "audio/music.mp3"})", R"("music": {"volume": 0.5})"),
     "/music/file: missing"},
    // Types and lengths.
    {changed(R"("mass": 1)", R"("mass": "1")"), "/things/0/body/mass: must be a number"},
    {changed(R"("mass": 1)", R"("mass": null)"), "/things/0/body/mass: must be a number"},
    {changed(R"("name": "Crate")", R"("name": 7)"), "/things/0/name: must be a string"},
    {changed(R"("things": [)", R"("things": {)"), "line 6, column 5: syntax error"},
    {changed(R"({"pirate": {"model": {"file": "models/pirate.fbx"}}})", "[]"), "/kinds: must be an object"},
    {changed(R"("prop", "name": "Crate", "box": [1, 1, 1])", R"("prop", "name": "Crate", "box": [1, 1])"),
     "/things/0/box: must be an array of 3 numbers"},
    {changed(R"("box": [1, 1, 1], "body")", R"("box": [1, 1, 1], "colour": [1, 0, 0], "body")"),
     "/things/0/colour: must be an array of 4 numbers"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "colour": [1, 0, 0, 1, 1])"),
     "/things/3/colour: must be an array of 4 numbers"},
    {changed(R"("outerAngle": 0.4,)", R"("colour": [1, 1, 1, 1], "outerAngle": 0.4,)"),
     "/lights/spot/0/colour: must be an array of 3 numbers"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"box": [1, "1", 1]})"),
     "/things/0/body/shape/box/1: must be a number"},
    {changed(R"("type": "enemy", "kind": "pirate")", R"("type": "enemy", "kind": "pirate", "start": [1, 2])"),
     "/things/2/start: must be an array of 3 numbers"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "emitting": 1)"),
     "/things/3/emitting: must be true or false"},
    {changed(R"("things": [)", R"("things": [7, )"), "/things/0: must be an object"},
    {changed(R"("lights": {"spot": [{"outerAngle": 0.4, "innerAngle": 0.3}]})",
             R"("lights": {"spot": {"outerAngle": 0.4}})"),
     "/lights/spot: must be an array"},
    // Types of thing and of shape.
    {changed(R"("type": "particles")", R"("type": "smoke")"),
     "/things/3/type: \"smoke\" is none of prop, player, enemy and particles"},
    {changed(R"("shape": {"box": [1, 1, 1]})",
             R"("shape": {"box": [1, 1, 1], "capsule": {"radius": 1, "height": 1}})"),
     "/things/0/body/shape: must have exactly one of box, capsule and compound"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {})"),
     "/things/0/body/shape: must have exactly one of box, capsule and compound"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"compound": [{"compound": [{"box": [1, 1, 1]}]}]})"),
     "/things/0/body/shape/compound/0/compound: a compound's part cannot be a compound"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"compound": [{"offset": [1, 1, 1]}]})"),
     "/things/0/body/shape/compound/0: must have exactly one of box and capsule"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"compound": []})"),
     "/things/0/body/shape/compound: needs at least one part"},
    {changed(R"("box": [1, 1, 1], "body")",
             R"("box": [1, 1, 1], "model": {"file": "models/crate.fbx"}, "body")"),
     "/things/0/box: a prop is drawn as a model or a box, not both"},
    // Names that name nothing.
    {changed(R"("kind": "pirate")", R"("kind": "brute")"), "/things/2/kind: no kind \"brute\" in /kinds"},
    {changed(R"("name": "Crate",)", R"("name": "Crate", "parent": "Crate",)"),
     "/things/0/parent: no prop \"Crate\" before this one"},
    {changed(R"({"type": "enemy", "kind": "pirate"})", R"({"type": "prop", "name": "Bird", "parent": "Mast"},
        {"type": "prop", "name": "Mast"})"),
     "/things/2/parent: no prop \"Mast\" before this one"},
    {changed(R"("name": "Ground")", R"("name": "Ground", "parent": "Crate")"), ""},
    // Exactly one player.
    {changed(R"("type": "player")", R"("type": "prop", "name": "Statue")"), "/things: no player"},
    {changed(R"({"type": "enemy", "kind": "pirate"})",
             R"({"type": "player", "model": {"file": "a.fbx"}, "sword": {"model": {"file": "b.fbx"}}})"),
     "/things/2: a second player (the first is /things/1)"},
    // Numbers that are not finite, not whole or out of range.
    {changed(R"("lifetime": 2)", R"("lifetime": 1e999)"), "line 10, column 39: number overflow parsing '1e999'"},
    {changed(R"("type": "enemy", )", R"("type": "enemy", "position": [0, -1e999, 0], )"),
     "line 9, column 39: number overflow parsing '-1e999'"},
    {changed(R"("mass": 1)", R"("mass": 1e999)"), "line 6, column 103: number overflow parsing '1e999'"},
    {changed(R"("type": "enemy", )", R"("type": "enemy", "position": [0, 1e39, 0], )"),
     "/things/2/position/1: is too large for a single-precision number"},
    {changed(R"("health": 100)", R"("health": 2.5)"), "/things/1/health: must be a whole number"},
    {changed(R"("health": 100)", R"("health": 3000000000)"), "/things/1/health: must be a whole number"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "perEmission": 1e10)"),
     "/things/3/perEmission: must be a whole number"},
    {changed(R"("box": [1, 1, 1], "body")", R"("box": [1, 0, 1], "body")"),
     "/things/0/box: sizes must be above 0"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"box": [1, -1, 1]})"),
     "/things/0/body/shape/box: half extents must be above 0"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"capsule": {"radius": 0, "height": 1}})"),
     "/things/0/body/shape/capsule/radius: must be above 0"},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"capsule": {"radius": 1}})"),
     "/things/0/body/shape/capsule/height: missing"},
    {changed(R"("mass": 1)", R"("mass": -0.5)"), "/things/0/body/mass: must not be negative"},
    {changed(R"("health": 100)", R"("health": 0)"), "/things/1/health: must be at least 1"},
    {changed(R"("models/pirate.fbx"}})", R"("models/pirate.fbx"}, "health": 0})"),
     "/kinds/pirate/health: must be at least 1"},
    {changed(R"("models/pirate.fbx"}})", R"("models/pirate.fbx"}, "damage": -1})"),
     "/kinds/pirate/damage: must not be negative"},
    {changed(R"("models/pirate.fbx"}})", R"("models/pirate.fbx"}, "speed": -0.1})"),
     "/kinds/pirate/speed: must not be negative"},
    {changed(R"("models/pirate.fbx"}})", R"("models/pirate.fbx"}, "capsule": {"height": 0}})"),
     "/kinds/pirate/capsule/height: must be above 0"},
    {changed(R"("health": 100)", R"("health": 100, "jumpSpeed": -25)"),
     "/things/1/jumpSpeed: must not be negative"},
    {changed(R"("health": 100)", R"("health": 100, "capsule": {"radius": -0.5})"),
     "/things/1/capsule/radius: must be above 0"},
    {changed(R"("file": "models/player.fbx")", R"("file": "models/player.fbx", "animation": -1)"),
     "/things/1/model/animation: must not be negative"},
    {changed(R"("lifetime": 2)", R"("lifetime": 0)"), "/things/3/lifetime: must be above 0"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "size": 0)"), "/things/3/size: must be above 0"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "spread": [1, -1, 1])"),
     "/things/3/spread: must not be negative"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "perEmission": 1001)"),
     "/things/3/perEmission: must be from 0 to 1000"},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, "perEmission": -1)"),
     "/things/3/perEmission: must be from 0 to 1000"},
    {changed(R"("health": 100)", R"("health": 100, "jumpParticles": {"lifetime": -5})"),
     "/things/1/jumpParticles/lifetime: must be above 0"},
    {changed(R"("damage": [1, 2])", R"("damage": [2, 1])"),
     "/things/1/sword/damage/1: must not be below the least damage"},
    {changed(R"("damage": [1, 2])", R"("damage": [-1, 2])"), "/things/1/sword/damage/0: must not be negative"},
    {changed(R"("damage": [1, 2])", R"("damage": [1, 2, 3])"),
     "/things/1/sword/damage: must be an array of 2 numbers"},
    {changed(R"("damage": [1, 2])", R"("damage": [1, 2], "flightSeconds": 0)"),
     "/things/1/sword/flightSeconds: must be above 0"},
    {changed(R"("damage": [1, 2])", R"("damage": [1, 2], "flightBox": [3, 0, 1])"),
     "/things/1/sword/flightBox: half extents must be above 0"},
    {changed(R"("damage": [1, 2])", R"("damage": [1, 2], "hitSparks": {"perEmission": 5000})"),
     "/things/1/sword/hitSparks/perEmission: must be from 0 to 1000"},
    {changed(R"("file": "audio/music.mp3")", R"("file": "audio/music.mp3", "volume": 1.5)"),
     "/music/volume: must be from 0 to 1"},
    {changed(R"("file": "audio/music.mp3")", R"("file": "audio/music.mp3", "volume": -0.1)"),
     "/music/volume: must be from 0 to 1"},
    {changed(R"("outerAngle": 0.4)", R"("outerAngle": 1.6)"), "/lights/spot/0/outerAngle: must be from 0 to pi/2"},
    {changed(R"("innerAngle": 0.3)", R"("innerAngle": 0.5)"),
     "/lights/spot/0/innerAngle: must be from 0 to the outer angle"},
    {changed(R"("innerAngle": 0.3)", R"("innerAngle": -0.1)"),
     "/lights/spot/0/innerAngle: must be from 0 to the outer angle"},
    {changed(R"("outerAngle": 0.4,)", R"("direction": [0, 0, 0], "outerAngle": 0.4,)"),
     "/lights/spot/0/direction: must not be 0, 0, 0"},
    {changed(R"("lights": {)", R"("lights": {"point": [{"attenuation": [0, 0, 0]}], )"),
     "/lights/point/0/attenuation: must not be negative, nor all 0"},
    // Ceilings.
    {changed(R"("things": [)", R"("things": [)" + repeated(R"({"type": "prop", "name": "Rock"})", 1021) + ", "),
     "/things: more than 1024 things"},
    {changed(R"({"type": "enemy", "kind": "pirate"})", repeated(R"({"type": "enemy", "kind": "pirate"})", 257)),
     "/things/258: more than 256 enemies"},
    {changed(R"("kinds": {)", R"("kinds": {)" + [] {
       std::string kinds;
       for (int i = 0; i < 64; ++i) kinds += "\"k" + std::to_string(i) + R"(": {"model": {"file": "k.fbx"}}, )";
       return kinds;
     }()),
     "/kinds: more than 64 kinds"},
    {changed(R"("shape": {"box": [1, 1, 1]})",
             R"("shape": {"compound": [)" + repeated(R"({"box": [1, 1, 1]})", 65) + "]}"),
     "/things/0/body/shape/compound: more than 64 parts"},
    {changed(R"("lights": {)", R"("lights": {"directional": [{}, {}, {}], )"),
     "/lights/directional: 3 directional lights, more than the 2 the shaders have"},
    {changed(R"("lights": {)", R"("lights": {"point": [{}, {}, {}], )"), "/lights/point: 3 point lights, more than the 2"},
    {changed(R"("spot": [{)", R"("spot": [{}, {)"), "/lights/spot: 2 spot lights, more than the 1"},
    // Paths that leave the assets folder or cannot be a file's.
    {changed(R"("models/player.fbx")", R"("")"), "/things/1/model/file: must name a file"},
    {changed(R"("models/player.fbx")", R"("/etc/passwd")"),
     "/things/1/model/file: \"/etc/passwd\" is absolute: files are relative to assets/"},
    {changed(R"("models/player.fbx")", R"("../secret.fbx")"), "/things/1/model/file: \"../secret.fbx\" holds \"..\""},
    {changed(R"("models/player.fbx")", R"("models/../../secret.fbx")"), "/things/1/model/file: \"models/../../secret.fbx\" holds \"..\""},
    {changed(R"("models/player.fbx")", R"("models/..")"), "/things/1/model/file: \"models/..\" holds \"..\""},
    {changed(R"("models/player.fbx")", R"("models\\player.fbx")"),
     "/things/1/model/file: \"models\\player.fbx\" holds a backslash"},
    {changed(R"("models/player.fbx")", R"("models/player\u0000.fbx")"),
     "/things/1/model/file: \"models/player\\x00.fbx\" holds a NUL byte"},
    {changed(R"("models/player.fbx")", "\"" + std::string(1025, 'a') + "\""),
     "/things/1/model/file: is longer than 1024 bytes"},
    {changed(R"("models/pirate.fbx"}})", R"("models/pirate.fbx"}, "script": "/lua/Enemy.lua"})"),
     "/kinds/pirate/script: \"/lua/Enemy.lua\" is absolute"},
    {changed(R"("health": 100)", R"("health": 100, "spreadScript": "lua/../../x.lua")"),
     "/things/1/spreadScript: \"lua/../../x.lua\" holds \"..\""},
    {changed(R"("audio/music.mp3")", R"("")"), "/music/file: must name a file"},
    {changed(R"("models/sword.fbx")", R"("C:\\sword.fbx")"), "/things/1/sword/model/file: \"C:\\sword.fbx\" holds a backslash"},
};
}

TEST(LevelFile, RefusesEachHostileDocumentNamingTheEntry) {
  for (const Refusal& refusal : hostileDocuments()) {
    LevelDescription level = {};
    std::string error;
    std::vector<std::string> warnings;
    const bool accepted = parseLevel(refusal.document, level, error, warnings);
    if (refusal.names.empty()) {
      // The ground is no thing of the list: it has no parent to name.
      EXPECT_TRUE(accepted) << error;
      continue;
    }
    EXPECT_FALSE(accepted) << refusal.names;
    EXPECT_EQ(error.substr(0, refusal.names.size()), refusal.names) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_LT(error.size(), 400u) << error;
  }
}

struct Warned {
  std::string document;
  std::vector<std::string> warnings;
};

std::vector<Warned> warnedDocuments() {
  return {
    {changed(R"("name": "Crate",)", R"("name": "Crate", "colr": [1, 0, 0, 1],)"),
     {"/things/0/colr: unknown key, ignored"}},
    {changed(R"("format": 1,)", R"("format": 1, "author": "me", "version": 3,)"),
     {"/author: unknown key, ignored", "/version: unknown key, ignored"}},
    {changed(R"("name": "Ground")", R"("name": "Ground", "type": "prop", "parent": "Sky")"),
     {"/ground/parent: unknown key, ignored", "/ground/type: unknown key, ignored"}},
    {changed(R"("shape": {"box": [1, 1, 1]})", R"("shape": {"box": [1, 1, 1], "offset": [0, 1, 0]})"),
     {"/things/0/body/shape/offset: unknown key, ignored"}},
    {changed(R"("health": 100)", R"("health": 100, "jumpParticles": {"emitter": [0, 0, 0], "size": 1})"),
     {"/things/1/jumpParticles/emitter: unknown key, ignored"}},
    {changed(R"({"outerAngle")", R"({"range": 5, "outerAngle")"), {"/lights/spot/0/range: unknown key, ignored"}},
    {changed(R"("kind": "pirate")", R"("kind": "pirate", "a/b~c": 1, "line\nbreak": 2)"),
     {"/things/2/a~1b~0c: unknown key, ignored", "/things/2/line\\x0Abreak: unknown key, ignored"}},
    {changed(R"("lifetime": 2)", R"("lifetime": 2, ")" + std::string(200, 'x') + R"(": 1)"),
     {"/things/3/" + std::string(64, 'x') + "...: unknown key, ignored"}},
};
}

TEST(LevelFile, WarnsOnceForEachUnknownKey) {
  for (const Warned& row : warnedDocuments()) {
    std::vector<std::string> warnings;
    parsed(row.document, &warnings);
    EXPECT_EQ(warnings, row.warnings);
  }
}

TEST(LevelFile, SumsUpUnknownKeysPastTheWarningCeiling) {
  std::string keys;
  for (int i = 0; i < levelMostWarnings + 30; ++i) keys += "\"k" + std::to_string(100 + i) + "\": 0, ";
  std::vector<std::string> warnings;
  parsed(changed(R"("format": 1,)", R"("format": 1, )" + keys), &warnings);
  ASSERT_EQ(warnings.size(), static_cast<std::size_t>(levelMostWarnings) + 1);
  EXPECT_EQ(warnings.front(), "/k100: unknown key, ignored");
  EXPECT_EQ(warnings.back(), "30 more unknown keys, ignored");
}

// An assets folder with the files the minimal level names, removed after the test.
class LevelFileFolder : public testing::Test {
protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("kel-level-file-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    for (const char* file : {"models/pirate.fbx", "models/player.fbx", "models/sword.fbx",
                             "lua/Enemy.lua", "lua/ParticleSpread.lua", "audio/music.mp3"}) {
      std::filesystem::create_directories((folder / file).parent_path());
      std::ofstream(folder / file) << "x";
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

// Scripts and music have their fallbacks (the enemy's built-in move, the default spread,
// silence): only a missing model refuses the level.
TEST_F(LevelFileFolder, NamesTheFirstModelThatIsNotThere) {
  const LevelDescription level = parsed(minimalLevel);
  EXPECT_EQ(missingLevelFile(level, folder), "");

  std::filesystem::remove(folder / "audio/music.mp3");
  std::filesystem::remove(folder / "lua/ParticleSpread.lua");
  std::filesystem::remove(folder / "lua/Enemy.lua");
  EXPECT_EQ(missingLevelFile(level, folder), "");
  std::filesystem::remove(folder / "models/sword.fbx");
  EXPECT_EQ(missingLevelFile(level, folder), "/things/1/sword/model/file: models/sword.fbx does not exist");
  std::filesystem::remove(folder / "models/pirate.fbx");
  EXPECT_EQ(missingLevelFile(level, folder), "/kinds/pirate/model/file: models/pirate.fbx does not exist");
}

TEST_F(LevelFileFolder, ReadLevelLogsWarningsAndRefusesByTheFileName) {
  CaptureStdout();
  const LevelDescription level =
      readLevel("levels/mine.json", changed(R"("format": 1,)", R"("format": 1, "colr": 1,)"), folder);
  std::string log = GetCapturedStdout();
  EXPECT_EQ(log, "WARNING: LEVEL: levels/mine.json: /colr: unknown key, ignored\n");
  EXPECT_EQ(level.things.size(), 4u);

  for (const auto& [bytes, reason] :
       std::vector<std::pair<std::string, std::string>>{
           {changed(R"("kind": "pirate")", R"("kind": "brute")"), "/things/2/kind: no kind \"brute\" in /kinds"},
           {changed("models/player.fbx", "models/gone.fbx"),
            "/things/1/model/file: models/gone.fbx does not exist"}}) {
    const std::string message = "Could not use level levels/mine.json: " + reason;
    CaptureStdout();
    try {
      readLevel("levels/mine.json", bytes, folder);
      ADD_FAILURE() << "accepted: " << reason;
    } catch (const AssetLoadError& error) {
      EXPECT_EQ(error.what(), message);
    }
    log = GetCapturedStdout();
    EXPECT_EQ(log.rfind("ERROR: " + message + " (in ", 0), 0u) << log;
  }
}

} // namespace
