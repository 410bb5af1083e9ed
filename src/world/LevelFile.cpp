// Reading a level file with nlohmann::json: the document is parsed whole, then walked key by key
// into the LevelDescription, each value checked where it is read.
#include "world/LevelFile.h"

#include "log/Log.h"
#include "render/AssetFailure.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <exception>
#include <numbers>
#include <system_error>
#include <utility>

namespace {

using Json = nlohmann::json;

// A refused level: "<pointer>: <reason>", thrown from deep in the walk to parseLevel.
struct LevelFault {
  // Kept whole, pointer and reason together: parseLevel copies it unchanged into its `error`.
  std::string message;
};

// Refuses the level at `where`.
[[noreturn]] void refuse(const std::string& where, const std::string& why) {
  // LevelFault does not derive from std::exception, so parseLevel needs its own catch for it. A
  // call with "/things/3/name" and "missing" gives "/things/3/name: missing".
  throw LevelFault{where + ": " + why};
}

// At most `most` bytes of `text`, cut at a character boundary, with "..." when cut.
std::string clipped(std::string_view text, std::size_t most) {
  if (text.size() <= most) return std::string(text);
  // The text is longer than `most`, so text[most] exists. If that byte continues a UTF-8 character
  // (its top bits are 10), a cut there would split the character, and `end` steps back to its
  // first byte: with `most` 64 and a two-byte character at bytes 63 and 64, 63 bytes are kept.
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  // The dots come on top of `most`: a text cut to 64 bytes can return 67.
  return std::string(text.substr(0, end)) + "...";
}

// Control bytes as \xNN, so that a name from the file cannot break a log line; with `ascii`
// every byte above 0x7F too (the parser quotes the bytes it stopped at, which may not be UTF-8).
std::string escaped(std::string_view text, bool ascii = false) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // A plain char may be signed. Without the cast a byte such as 0xE9 could be negative, compare
    // as below 0x20 and index `digits` outside its range.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (ascii && byte > 0x7F)) {
      // One hexadecimal digit for each half of the byte: a newline, 0x0A, becomes \x0A.
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// A string of the file as a message shows it: quoted, escaped and clipped.
std::string shown(std::string_view text) { return "\"" + escaped(clipped(text, 64)) + "\""; }

// A member name as one step of a JSON pointer ("~" and "/" escaped as the pointer syntax says).
std::string pointerStep(std::string_view key) {
  // The key is clipped before its characters are escaped, so a cut never falls between "~" and its
  // digit. Going character by character also keeps the two replacements apart: "a/b" becomes
  // "/a~1b" and "~1" becomes "~01".
  std::string step;
  for (const char c : clipped(key, 64)) {
    if (c == '~') step += "~0";
    else if (c == '/') step += "~1";
    else step += c;
  }
  return "/" + escaped(step);
}

// The unknown-key warnings, one each up to levelMostWarnings, then one that sums up the rest.
class Warnings {
public:
  void add(std::string warning) {
    // Past the limit only the count grows, so a file full of unknown keys cannot fill the log.
    if (static_cast<int>(list_.size()) < levelMostWarnings) list_.push_back(std::move(warning));
    else ++more_;
  }
  std::vector<std::string> finish() {
    // The summing line comes on top of the limit: three warnings too many give levelMostWarnings
    // entries and then "3 more unknown keys, ignored".
    if (more_ > 0) list_.push_back(std::to_string(more_) + " more unknown keys, ignored");
    // The list is moved out, not copied, so finish is for one call, after the last add.
    return std::move(list_);
  }

private:
  std::vector<std::string> list_;
  long more_ = 0;
};

// One JSON object of the level: hands out its members by name, remembering which the format
// knows, and warns about the others once the object is read.
class Members {
public:
  // Holds references to the object and the warnings, so both must outlive it. Whoever makes one
  // reads the members through find, need or take and calls finish last.
  Members(const Json& object, std::string where, Warnings& warnings)
      : object_(object), where_(std::move(where)), warnings_(warnings) {
    // Uses where_ because the parameter `where` has been moved from by now. Refusing here means
    // that find and has can count on an object.
    if (!object.is_object()) refuse(where_, "must be an object");
  }

  // The member `key`, or nullptr when the object does not have it.
  const Json* find(const char* key) {
    // Noted even when the object lacks the key: asking for a key is what makes it known to the
    // format, and finish warns about the rest.
    known_.emplace_back(key);
    // The pointer leads into the parsed document, so it is good only as long as that document
    // lives.
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
  }

  // The member `key`, which the level cannot do without.
  const Json& need(const char* key) {
    const Json* value = find(key);
    // The refusal names the place where the member should have stood, such as "/things/2/name:
    // missing".
    if (value == nullptr) refuse(at(key), "missing");
    return *value;
  }

  // Does not mark the key as known, unlike find. readShape counts with it first and then reads the
  // member through find or take.
  bool has(const char* key) const { return object_.contains(key); }

  // The pointer of member `key`.
  std::string at(std::string_view key) const { return where_ + pointerStep(key); }
  const std::string& where() const { return where_; }

  // Warns about each member that no find or need asked for.
  void finish() {
    // Has to run after the last read of the object; a key asked for later would already have been
    // reported as unknown. A refusal thrown before this point skips the warnings of this object.
    for (const auto& [key, value] : object_.items()) {
      if (std::find(known_.begin(), known_.end(), key) == known_.end()) {
        warnings_.add(at(key) + ": unknown key, ignored");
      }
    }
  }

private:
  // Not a copy: the caller's document has to stay in place while this reader is used.
  const Json& object_;
  std::string where_;
  Warnings& warnings_;
  // The keys asked for so far, present or not. A key may appear twice without harm, since finish
  // only looks whether it is there.
  std::vector<std::string> known_;
};

// ---- Single values ----

double number(const Json& value, const std::string& where) {
  // Integers and fractions both pass; a number written as a string does not.
  if (!value.is_number()) refuse(where, "must be a number");
  const auto parsed = value.get<double>();
  // The range checks that follow a read can therefore count on a value that is neither infinite
  // nor NaN.
  if (!std::isfinite(parsed)) refuse(where, "must be a finite number");
  return parsed;
}

float single(const Json& value, const std::string& where) {
  const double parsed = number(value, where);
  // Tested before the cast, since converting a double outside float's range is undefined. 1e39 is
  // a valid double and is refused here. A tiny value such as 1e-60 passes and becomes 0, which a
  // later "above 0" check on the float refuses.
  if (std::fabs(parsed) > FLT_MAX) refuse(where, "is too large for a single-precision number");
  return static_cast<float>(parsed);
}

int whole(const Json& value, const std::string& where) {
  const double parsed = number(value, where);
  // Works on the double, so 5.0 and 1e2 count as whole and 2.5 does not. Both int limits are exact
  // as doubles, which keeps the cast below within range.
  if (parsed != std::floor(parsed) || parsed < INT_MIN || parsed > INT_MAX) {
    refuse(where, "must be a whole number from -2147483648 to 2147483647");
  }
  return static_cast<int>(parsed);
}

bool flag(const Json& value, const std::string& where) {
  // There is no conversion from other types: 0, 1 and "true" are refused.
  if (!value.is_boolean()) refuse(where, "must be true or false");
  return value.get<bool>();
}

std::string text(const Json& value, const std::string& where) {
  // An empty string passes here; path is the stricter reader for file names.
  if (!value.is_string()) refuse(where, "must be a string");
  return value.get<std::string>();
}

// A file the level names: relative to assets/ and staying inside it.
std::string path(const Json& value, const std::string& where) {
  std::string file = text(value, where);
  // Must come before the look at file.front() below, which needs at least one character.
  if (file.empty()) refuse(where, "must name a file");
  if (file.size() > levelMostPathBytes) {
    refuse(where, "is longer than " + std::to_string(levelMostPathBytes) + " bytes");
  }
  if (file.find('\0') != std::string::npos) refuse(where, shown(file) + " holds a NUL byte");
  // The search for ".." below splits at "/" only, while Windows also takes a backslash as a
  // separator.
  if (file.find('\\') != std::string::npos) {
    refuse(where, shown(file) + " holds a backslash: paths use \"/\"");
  }
  if (file.front() == '/') refuse(where, shown(file) + " is absolute: files are relative to assets/");
  // Compares each piece between slashes as a whole. In "models/../x.fbx" the first piece is
  // "models", then `start` is 7 and the piece ".." is refused, while a name such as "a..b.fbx"
  // passes. For the last piece `end` is the text's size, so `start` moves past it and the loop
  // ends; after a trailing slash that piece is empty.
  std::size_t start = 0;
  while (start <= file.size()) {
    const std::size_t end = std::min(file.find('/', start), file.size());
    if (file.compare(start, end - start, "..") == 0) {
      refuse(where, shown(file) + " holds \"..\": files stay inside assets/");
    }
    start = end + 1;
  }
  return file;
}

// An array of exactly `count` elements.
const Json& array(const Json& value, std::size_t count, const std::string& where,
                  const char* elements) {
  // Returns the same array it was given, so a caller may use the result or call only for the
  // check.
  if (!value.is_array() || value.size() != count) {
    refuse(where, "must be an array of " + std::to_string(count) + " " + elements);
  }
  return value;
}

glm::vec3 vec3(const Json& value, const std::string& where) {
  const Json& items = array(value, 3, where, "numbers");
  glm::vec3 out(0.0f);
  // Each element gets its own pointer, so a bad second number is reported as
  // "/things/2/position/1".
  for (int i = 0; i < 3; ++i) out[i] = single(items[i], where + "/" + std::to_string(i));
  return out;
}

glm::dvec3 dvec3(const Json& value, const std::string& where) {
  const Json& items = array(value, 3, where, "numbers");
  glm::dvec3 out(0.0);
  // Read through number and not single, so that sizes for the physics keep their double precision.
  for (int i = 0; i < 3; ++i) out[i] = number(items[i], where + "/" + std::to_string(i));
  return out;
}

glm::vec4 colour4(const Json& value, const std::string& where) {
  // Only the count and each number are checked; the channels are not held to the range 0 to 1.
  const Json& items = array(value, 4, where, "numbers (red, green, blue, alpha)");
  glm::vec4 out(0.0f);
  for (int i = 0; i < 4; ++i) out[i] = single(items[i], where + "/" + std::to_string(i));
  return out;
}

glm::vec3 colour3(const Json& value, const std::string& where) {
  // Called for its message alone, which names the channels; vec3 then checks the length again and
  // reads the numbers.
  array(value, 3, where, "numbers (red, green, blue)");
  return vec3(value, where);
}

// ---- Optional members into fields ----

// Reads member `key` into `field` when the object has it; the field keeps its default otherwise.
template <class T, class Read>
bool take(Members& members, const char* key, T& field, Read read) {
  // `read` is called with the value and its pointer, as vec3 or path are. If it refuses, the
  // exception leaves before the assignment and `field` is unchanged. The result tells callers with
  // a std::optional to fill whether the key was there.
  const Json* value = members.find(key);
  if (value == nullptr) return false;
  field = read(*value, members.at(key));
  return true;
}

// Refuses member `key` unless `holds`; its value was read already.
void check(bool holds, const Members& members, const char* key, const char* why) {
  // Callers run this on the field whether the file gave the member or not, so the defaults in
  // LevelDescription.h have to pass as well; a default outside its range would refuse each level
  // that leaves the key out.
  if (!holds) refuse(members.at(key), why);
}

// One component at or below `low` is enough to fail: (1, 0, 1) is not all above 0.
bool allAbove(glm::dvec3 v, double low) { return v.x > low && v.y > low && v.z > low; }
bool allAbove(glm::vec3 v, float low) { return v.x > low && v.y > low && v.z > low; }

// ---- Sections ----

ModelDescription readModel(const Json& value, const std::string& where, Warnings& warnings) {
  Members members(value, where, warnings);
  ModelDescription model = {};
  model.file = path(members.need("file"), members.at("file"));
  // A place to read into, copied to the optional only when take found the key. A missing key so
  // stays "not given" and is not mistaken for 0, 0, 0. After the first take `v` may hold the
  // rotation, which does no harm because its value counts only when the next take returns true.
  glm::vec3 v(0.0f);
  if (take(members, "rootRotation", v, vec3)) model.rootRotation = v;
  if (take(members, "rootScale", v, vec3)) model.rootScale = v;
  take(members, "animation", model.animation, whole);
  check(model.animation >= 0, members, "animation", "must not be negative");
  take(members, "invertMaterial", model.invertMaterial, flag);
  members.finish();
  return model;
}

// A capsule's radius and height, each above 0; `required` when the capsule has no default.
void readCapsule(const Json& value, const std::string& where, Warnings& warnings, double& radius,
                 double& height, bool required) {
  Members members(value, where, warnings);
  if (required) {
    // A shape's capsule starts from 0 by 0, which is no usable default, so both sizes have to be
    // in the file.
    radius = number(members.need("radius"), members.at("radius"));
    height = number(members.need("height"), members.at("height"));
  } else {
    // The caller's values are the defaults here, and each member replaces only its own: a player's
    // capsule with just "radius" 0.7 keeps the height 1.0.
    take(members, "radius", radius, number);
    take(members, "height", height, number);
  }
  check(radius > 0, members, "radius", "must be above 0");
  check(height > 0, members, "height", "must be above 0");
  members.finish();
}

// A collision shape, or a compound's part (a box or a capsule at an offset).
ShapeDescription readShape(const Json& value, const std::string& where, Warnings& warnings,
                           bool part) {
  Members members(value, where, warnings);
  // Refused ahead of the count below to give the more exact reason. It also keeps the recursion to
  // one step, from a compound to its parts.
  if (part && members.has("compound")) {
    refuse(members.at("compound"), "a compound's part cannot be a compound");
  }
  // Counts the keys that are present. Without this a shape with both "box" and "capsule" would be
  // read twice, and the later one would decide the kind.
  const int kinds = int(members.has("box")) + int(members.has("capsule")) +
                    int(members.has("compound"));
  if (kinds != 1) {
    refuse(where, part ? "must have exactly one of box and capsule"
                       : "must have exactly one of box, capsule and compound");
  }
  ShapeDescription shape = {};
  // take serves as the test too: the branch is entered only when the shape has a "box".
  if (take(members, "box", shape.halfExtents, dvec3)) {
    shape.kind = ShapeDescription::Kind::box;
    check(allAbove(shape.halfExtents, 0.0), members, "box", "half extents must be above 0");
  }
  if (const Json* capsule = members.find("capsule")) {
    shape.kind = ShapeDescription::Kind::capsule;
    readCapsule(*capsule, members.at("capsule"), warnings, shape.radius, shape.height, true);
  }
  if (!part) {
    if (const Json* compound = members.find("compound")) {
      shape.kind = ShapeDescription::Kind::compound;
      const std::string at = members.at("compound");
      if (!compound->is_array()) refuse(at, "must be an array of parts");
      if (compound->empty()) refuse(at, "needs at least one part");
      // The limit is tested before the first part is read.
      if (compound->size() > static_cast<std::size_t>(levelMostCompoundParts)) {
        refuse(at, "more than " + std::to_string(levelMostCompoundParts) + " parts");
      }
      for (std::size_t i = 0; i < compound->size(); ++i) {
        // The part's index goes into its pointer, as in "/things/4/body/shape/compound/1". Parts
        // keep the order of the file.
        shape.parts.push_back(readShape((*compound)[i], at + "/" + std::to_string(i), warnings, true));
      }
    }
  } else {
    // Only a part may have an offset. On a whole shape the key is never asked for, so finish warns
    // that it is unknown.
    take(members, "offset", shape.offset, dvec3);
  }
  members.finish();
  return shape;
}

BodyDescription readBody(const Json& value, const std::string& where, Warnings& warnings) {
  Members members(value, where, warnings);
  BodyDescription body = {};
  body.shape = readShape(members.need("shape"), members.at("shape"), warnings, false);
  // A body without "mass" keeps 0 and is static.
  take(members, "mass", body.mass, number);
  check(body.mass >= 0, members, "mass", "must not be negative");
  // start and resetBelow are read into plain values first, so that the optionals stay empty when
  // the keys are missing; 0 is a valid value for both.
  glm::dvec3 start(0.0);
  if (take(members, "start", start, dvec3)) body.start = start;
  float resetBelow = 0.0f;
  if (take(members, "resetBelow", resetBelow, single)) body.resetBelow = resetBelow;
  members.finish();
  return body;
}

// A prop's members; `earlierProps` are the names its parent may be.
PropDescription readProp(Members& members, Warnings& warnings,
                         const std::vector<std::string>* earlierProps) {
  // Works on the caller's Members and leaves finish to the caller, because readThings has read
  // "type" from the same object.
  PropDescription prop = {};
  prop.name = text(members.need("name"), members.at("name"));
  if (const Json* model = members.find("model")) {
    prop.model = readModel(*model, members.at("model"), warnings);
  }
  glm::vec3 box(0.0f);
  if (take(members, "box", box, vec3)) {
    // Having neither is allowed, for a prop that draws nothing; only the two together are refused.
    if (prop.model) refuse(members.at("box"), "a prop is drawn as a model or a box, not both");
    check(allAbove(box, 0.0f), members, "box", "sizes must be above 0");
    prop.box = box;
  }
  take(members, "colour", prop.colour, colour4);
  take(members, "position", prop.position, vec3);
  take(members, "rotation", prop.rotation, vec3);
  take(members, "scale", prop.scale, vec3);
  if (const Json* body = members.find("body")) {
    prop.body = readBody(*body, members.at("body"), warnings);
  }
  // For the ground `earlierProps` is null, the key is not asked for, and a "parent" there ends as
  // an unknown-key warning.
  if (earlierProps != nullptr && take(members, "parent", prop.parent, text)) {
    // The list holds only props read before this one. A prop can therefore name neither itself nor
    // a later prop, which rules out circles of parents and lets the builder find each parent
    // already built. The ground is not in the list.
    if (std::find(earlierProps->begin(), earlierProps->end(), prop.parent) == earlierProps->end()) {
      refuse(members.at("parent"), "no prop " + shown(prop.parent) + " before this one");
    }
  }
  return prop;
}

// A particle emitter's look and motion; `placed` for a level's own emitter, which also has a
// place, a spawn box, a name and a switch (the player's emitters take theirs from the player).
void readParticles(Members& members, ParticlesDescription& particles, bool placed) {
  // For the player's jump particles and sword sparks these keys are not asked for, so finish
  // reports them as unknown when a file has them.
  if (placed) {
    take(members, "name", particles.name, text);
    take(members, "emitter", particles.emitter, vec3);
    take(members, "spread", particles.spread, vec3);
    const glm::vec3 spread = particles.spread;
    check(spread.x >= 0 && spread.y >= 0 && spread.z >= 0, members, "spread", "must not be negative");
    take(members, "emitting", particles.emitting, flag);
  }
  take(members, "minVelocity", particles.minVelocity, vec3);
  take(members, "maxVelocity", particles.maxVelocity, vec3);
  take(members, "colour", particles.colour, colour4);
  take(members, "lifetime", particles.lifetime, single);
  check(particles.lifetime > 0, members, "lifetime", "must be above 0");
  take(members, "size", particles.size, single);
  check(particles.size > 0, members, "size", "must be above 0");
  take(members, "perEmission", particles.perEmission, whole);
  // 0 is allowed. The message spells its limit out in digits, so it has to be changed together
  // with levelMostParticlesPerEmission.
  check(particles.perEmission >= 0 && particles.perEmission <= levelMostParticlesPerEmission,
        members, "perEmission", "must be from 0 to 1000, the particles an emitter has");
}

void readPlayerParticles(const Json& value, const std::string& where, Warnings& warnings,
                         ParticlesDescription& particles) {
  // These emitters are objects of their own inside the player or sword, so they get their own
  // Members and are finished here, unlike the emitters readThings handles.
  Members members(value, where, warnings);
  readParticles(members, particles, false);
  members.finish();
}

SwordDescription readSword(const Json& value, const std::string& where, Warnings& warnings) {
  Members members(value, where, warnings);
  SwordDescription sword = {};
  sword.model = readModel(members.need("model"), members.at("model"), warnings);
  // Some keys differ from the fields they fill: "hand" is handOffset and "flightBox" is
  // flightHalfExtents. The latter are half sizes, so 3, 0.5, 1 means a box of 6 by 1 by 2.
  take(members, "hand", sword.handOffset, vec3);
  take(members, "mass", sword.mass, number);
  check(sword.mass >= 0, members, "mass", "must not be negative");
  take(members, "flightBox", sword.flightHalfExtents, dvec3);
  check(allAbove(sword.flightHalfExtents, 0.0), members, "flightBox", "half extents must be above 0");
  if (const Json* damage = members.find("damage")) {
    const std::string at = members.at("damage");
    // Both ends must be given together, so a new minimum is never paired with the default maximum.
    array(*damage, 2, at, "numbers (least, most)");
    sword.minDamage = single((*damage)[0], at + "/0");
    sword.maxDamage = single((*damage)[1], at + "/1");
    if (sword.minDamage < 0) refuse(at + "/0", "must not be negative");
    // Equal ends pass and give a fixed damage: [2, 2] is fine, while [3, 2] is refused at
    // "/damage/1".
    if (sword.maxDamage < sword.minDamage) refuse(at + "/1", "must not be below the least damage");
  }
  take(members, "throwSpeed", sword.throwSpeed, single);
  check(sword.throwSpeed >= 0, members, "throwSpeed", "must not be negative");
  take(members, "flightSeconds", sword.flightSeconds, single);
  check(sword.flightSeconds > 0, members, "flightSeconds", "must be above 0");
  if (const Json* sparks = members.find("hitSparks")) {
    readPlayerParticles(*sparks, members.at("hitSparks"), warnings, sword.hitSparks);
  }
  members.finish();
  return sword;
}

void readPlayer(Members& members, Warnings& warnings, PlayerDescription& player) {
  // Only the model and the sword are required; the other members fall back to the defaults of
  // PlayerDescription.
  player.model = readModel(members.need("model"), members.at("model"), warnings);
  take(members, "position", player.position, vec3);
  if (const Json* capsule = members.find("capsule")) {
    readCapsule(*capsule, members.at("capsule"), warnings, player.capsuleRadius,
                player.capsuleHeight, false);
  }
  take(members, "stepHeight", player.stepHeight, number);
  check(player.stepHeight >= 0, members, "stepHeight", "must not be negative");
  take(members, "walkSpeed", player.walkSpeed, number);
  check(player.walkSpeed >= 0, members, "walkSpeed", "must not be negative");
  take(members, "jumpSpeed", player.jumpSpeed, number);
  check(player.jumpSpeed >= 0, members, "jumpSpeed", "must not be negative");
  take(members, "health", player.health, whole);
  check(player.health >= 1, members, "health", "must be at least 1");
  if (const Json* particles = members.find("jumpParticles")) {
    readPlayerParticles(*particles, members.at("jumpParticles"), warnings, player.jumpParticles);
  }
  // Read with path, so the script's name follows the same rules as a model file's.
  take(members, "spreadScript", player.spreadScript, path);
  player.sword = readSword(members.need("sword"), members.at("sword"), warnings);
}

EnemyKind readKind(const std::string& name, const Json& value, const std::string& where,
                   Warnings& warnings) {
  Members members(value, where, warnings);
  EnemyKind kind = {};
  // The key exactly as the file has it, which is what enemies are matched against. The copy of it
  // in `where` is clipped and escaped for messages and cannot serve as the name.
  kind.name = name;
  kind.model = readModel(members.need("model"), members.at("model"), warnings);
  take(members, "script", kind.script, path);
  if (const Json* capsule = members.find("capsule")) {
    readCapsule(*capsule, members.at("capsule"), warnings, kind.capsuleRadius, kind.capsuleHeight,
                false);
  }
  take(members, "stepHeight", kind.stepHeight, number);
  check(kind.stepHeight >= 0, members, "stepHeight", "must not be negative");
  take(members, "speed", kind.speed, number);
  check(kind.speed >= 0, members, "speed", "must not be negative");
  take(members, "health", kind.health, whole);
  check(kind.health >= 1, members, "health", "must be at least 1");
  take(members, "damage", kind.damage, whole);
  check(kind.damage >= 0, members, "damage", "must not be negative");
  members.finish();
  return kind;
}

void readEnemy(Members& members, const std::vector<EnemyKind>& kinds, EnemyDescription& enemy) {
  enemy.kind = text(members.need("kind"), members.at("kind"));
  // Needs the kinds to be complete, which is why readDocument reads "kinds" before "things". In a
  // level without kinds each enemy is refused here.
  const bool known = std::any_of(kinds.begin(), kinds.end(),
                                 [&](const EnemyKind& kind) { return kind.name == enemy.kind; });
  if (!known) refuse(members.at("kind"), "no kind " + shown(enemy.kind) + " in /kinds");
  // Set before the read, so a missing "name" gives "ENEMY" while an empty one in the file stays
  // empty.
  enemy.name = "ENEMY";
  take(members, "name", enemy.name, text);
  take(members, "position", enemy.position, vec3);
  take(members, "rotation", enemy.rotation, vec3);
  glm::dvec3 start(0.0);
  if (take(members, "start", start, dvec3)) enemy.start = start;
}

// The build list: props, the player, enemies and particle emitters in file order.
std::vector<ThingDescription> readThings(const Json& value, const std::string& where,
                                         Warnings& warnings, const std::vector<EnemyKind>& kinds) {
  if (!value.is_array()) refuse(where, "must be an array");
  if (value.size() > static_cast<std::size_t>(levelMostThings)) {
    refuse(where, "more than " + std::to_string(levelMostThings) + " things");
  }
  std::vector<ThingDescription> things;
  std::vector<std::string> propNames;
  // The pointer of the first player, which doubles as the mark that there is one: a pointer such
  // as "/things/0" is never empty.
  std::string player;
  int enemies = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    Members members(value[i], where + "/" + std::to_string(i), warnings);
    ThingDescription thing = {};
    // The type is read first because it decides which reader gets the object and so which keys are
    // known.
    const std::string type = text(members.need("type"), members.at("type"));
    if (type == "prop") {
      thing.type = ThingDescription::Type::prop;
      thing.prop = readProp(members, warnings, &propNames);
      // Added after the prop is read, so its own name is not yet among the possible parents.
      propNames.push_back(thing.prop.name);
    } else if (type == "player") {
      if (!player.empty()) refuse(members.where(), "a second player (the first is " + player + ")");
      player = members.where();
      thing.type = ThingDescription::Type::player;
      readPlayer(members, warnings, thing.player);
    } else if (type == "enemy") {
      // Counts this enemy before comparing, so exactly levelMostEnemies are accepted and the next
      // one is refused.
      if (++enemies > levelMostEnemies) {
        refuse(members.where(), "more than " + std::to_string(levelMostEnemies) + " enemies");
      }
      thing.type = ThingDescription::Type::enemy;
      readEnemy(members, kinds, thing.enemy);
    } else if (type == "particles") {
      thing.type = ThingDescription::Type::particles;
      readParticles(members, thing.particles, true);
    } else {
      refuse(members.at("type"), shown(type) + " is none of prop, player, enemy and particles");
    }
    // One finish for all four types, on the same Members that gave "type". A second reader over
    // the same object would report the keys the first one had asked for.
    members.finish();
    // Each element of the array adds one thing, so an index in the result is also the index in the
    // file; missingLevelFile builds its pointers on that.
    things.push_back(std::move(thing));
  }
  // Can be known only after the whole list; together with the refusal of a second player it
  // ensures exactly one.
  if (player.empty()) refuse(where, "no player");
  return things;
}

// A direction a light shines in: any length but 0.
glm::vec3 direction(const Json& value, const std::string& where) {
  const glm::vec3 v = vec3(value, where);
  // Compares after the narrowing to float, so components too tiny for single precision count as 0
  // as well.
  if (v == glm::vec3(0.0f)) refuse(where, "must not be 0, 0, 0");
  return v;
}

// Each element of the optional array `key` through `read`, at most `most` of them.
template <class Read>
void readLightList(Members& members, const char* key, int most, const char* lights, Read read) {
  // A missing list is no error and leaves the level without lights of that kind.
  const Json* list = members.find(key);
  if (list == nullptr) return;
  const std::string at = members.at(key);
  if (!list->is_array()) refuse(at, "must be an array");
  if (list->size() > static_cast<std::size_t>(most)) {
    refuse(at, std::to_string(list->size()) + " " + lights + ", more than the " +
                   std::to_string(most) + " the shaders have");
  }
  // `read` gets each element with its pointer and stores the light itself; nothing is returned.
  for (std::size_t i = 0; i < list->size(); ++i) read((*list)[i], at + "/" + std::to_string(i));
}

LightsDescription readLights(const Json& value, const std::string& where, Warnings& warnings) {
  Members members(value, where, warnings);
  LightsDescription lights = {};
  readLightList(members, "directional", levelDirectionalLights, "directional lights",
                [&](const Json& item, const std::string& at) {
                  // Each light is an object of its own and is finished by itself, so an unknown
                  // key is reported with the light's index, as in "/lights/point/1/range".
                  Members light(item, at, warnings);
                  DirectionalLightDescription out = {};
                  take(light, "colour", out.colour, colour3);
                  take(light, "direction", out.direction, direction);
                  light.finish();
                  lights.directional.push_back(out);
                });
  readLightList(members, "point", levelPointLights, "point lights",
                [&](const Json& item, const std::string& at) {
                  Members light(item, at, warnings);
                  PointLightDescription out = {};
                  take(light, "colour", out.colour, colour3);
                  take(light, "position", out.position, vec3);
                  take(light, "attenuation", out.attenuation, vec3);
                  const glm::vec3 a = out.attenuation;
                  // With all three at 0, constant + linear * d + quadratic * d * d is 0 at every
                  // distance d and leaves nothing to divide by.
                  check(a.x >= 0 && a.y >= 0 && a.z >= 0 && a != glm::vec3(0.0f), light,
                        "attenuation", "must not be negative, nor all 0");
                  light.finish();
                  lights.point.push_back(out);
                });
  readLightList(members, "spot", levelSpotLights, "spot lights",
                [&](const Json& item, const std::string& at) {
                  Members light(item, at, warnings);
                  SpotLightDescription out = {};
                  take(light, "colour", out.colour, colour3);
                  take(light, "position", out.position, vec3);
                  take(light, "direction", out.direction, direction);
                  // Rounded to float like the file's value, so an angle written as
                  // 1.5707963267948966 equals the limit and passes.
                  const auto right = static_cast<float>(std::numbers::pi / 2);
                  take(light, "outerAngle", out.outerAngle, single);
                  check(out.outerAngle >= 0 && out.outerAngle <= right, light, "outerAngle",
                        "must be from 0 to pi/2");
                  take(light, "innerAngle", out.innerAngle, single);
                  // Compared with the outer angle, which must therefore be read first. As that one
                  // defaults to 0, an "innerAngle" of 0.3 without an "outerAngle" is refused.
                  check(out.innerAngle >= 0 && out.innerAngle <= out.outerAngle, light,
                        "innerAngle", "must be from 0 to the outer angle");
                  light.finish();
                  lights.spot.push_back(out);
                });
  members.finish();
  return lights;
}

MusicDescription readMusic(const Json& value, const std::string& where, Warnings& warnings) {
  Members members(value, where, warnings);
  MusicDescription music = {};
  // Once a level has "music" it must name a file; silence is had by leaving the whole section out,
  // which keeps the name empty.
  music.file = path(members.need("file"), members.at("file"));
  take(members, "volume", music.volume, single);
  check(music.volume >= 0 && music.volume <= 1, members, "volume", "must be from 0 to 1");
  members.finish();
  return music;
}

LevelDescription readDocument(const Json& document, Warnings& warnings) {
  // Thrown directly because the root's pointer is empty, and refuse would start the message with a
  // bare colon.
  if (!document.is_object()) throw LevelFault{"the level must be a JSON object"};
  Members members(document, "", warnings);
  // Looked at before the other members, so a level of another format is refused for its format and
  // not for some key that differs.
  const Json& format = members.need("format");
  // The type test goes first since get on a string would throw nlohmann's own exception in place
  // of this message.
  if (!format.is_number() || format.get<double>() != levelFormatVersion) {
    refuse(members.at("format"), "must be " + std::to_string(levelFormatVersion) +
                                     ", the one format this game reads");
  }
  LevelDescription level = {};
  take(members, "name", level.name, text);
  {
    Members ground(members.need("ground"), members.at("ground"), warnings);
    // The ground is read like a prop, but with no earlier props that it could hang below.
    level.ground = readProp(ground, warnings, nullptr);
    ground.finish();
  }
  if (const Json* kinds = members.find("kinds")) {
    const std::string at = members.at("kinds");
    if (!kinds->is_object()) refuse(at, "must be an object");
    if (kinds->size() > static_cast<std::size_t>(levelMostKinds)) {
      refuse(at, "more than " + std::to_string(levelMostKinds) + " kinds");
    }
    // nlohmann's default object sorts its members, so the kinds come in the order of their names
    // and not in that of the file.
    for (const auto& [name, kind] : kinds->items()) {
      level.kinds.push_back(readKind(name, kind, at + pointerStep(name), warnings));
    }
  }
  // Has to follow the kinds, since readEnemy checks each enemy's kind against them.
  level.things = readThings(members.need("things"), members.at("things"), warnings, level.kinds);
  if (const Json* lights = members.find("lights")) {
    level.lights = readLights(*lights, members.at("lights"), warnings);
  }
  if (const Json* music = members.find("music")) {
    level.music = readMusic(*music, members.at("music"), warnings);
  }
  members.finish();
  return level;
}

// Where the text nests deeper than levelMostNesting, as "line L, column C", or empty. Brackets
// inside strings do not count; the text need not be valid JSON.
std::string tooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  bool escapedNext = false;
  std::size_t line = 1;
  // Counts bytes, from 1: a newline sets it to 0 and the next character raises it to 1.
  std::size_t column = 0;
  for (const char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (inString) {
      // A backslash takes the next character with it, so in "a\"[" the inner quote does not end
      // the string and the bracket is not counted.
      if (escapedNext) escapedNext = false;
      else if (c == '\\') escapedNext = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // The bracket that goes past the limit is the place reported; a depth of exactly
      // levelMostNesting passes.
      if (++depth > levelMostNesting) {
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
      }
    } else if (c == ']' || c == '}') {
      // Surplus closing brackets can take the depth below 0. Such text is not valid JSON and is
      // left to the parser to refuse.
      --depth;
    }
  }
  return "";
}

// Where the number `token` first stands in the text, as "line L, column C": the parser names a
// number too large for a double by its text alone.
std::string numberPlace(std::string_view text, std::string_view token) {
  bool inString = false;
  bool escapedNext = false;
  std::size_t line = 1;
  // Index of the line's first byte: a number at index 12 in a line that starts at 10 stands in
  // column 3.
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
    } else if (inString) {
      if (escapedNext) escapedNext = false;
      else if (c == '\\') escapedNext = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // Takes the whole run of characters a number can have, so the comparison is between complete
      // numbers.
      const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
      const std::size_t length = (end == std::string_view::npos ? text.size() : end) - i;
      if (text.substr(i, length) == token) {
        return "line " + std::to_string(line) + ", column " + std::to_string(i - lineStart + 1);
      }
      // Skips the rest of this number; the loop's ++i adds the last step. Otherwise 11e999 would
      // be tried again from its second digit and be mistaken for 1e999.
      i += length - 1;
    }
  }
  // Also the answer for an empty token, so that the message still reads as a sentence.
  return "somewhere";
}

// nlohmann's syntax error from "line L, column C: " on, without the exception's id.
std::string syntaxError(const char* what) {
  const std::string message = what;
  const std::string marker = "parse error at ";
  const std::size_t at = message.find(marker);
  // If the marker is not in the message, the whole message is used. Escaped as ASCII because the
  // parser quotes raw bytes of the text.
  return escaped(at == std::string::npos ? message : message.substr(at + marker.size()), true);
}

// Checks one file the level names; empty when it is a regular file.
std::string fileProblem(const std::filesystem::path& assetsFolder, const std::string& file,
                        const std::string& where) {
  // With an error_code, status reports trouble through it and the returned type instead of
  // throwing.
  std::error_code error;
  const auto status = std::filesystem::status(assetsFolder / file, error);
  // Tested before `error`, which may be set too when the file is not there; the plainer reason
  // should win.
  if (status.type() == std::filesystem::file_type::not_found) {
    return where + ": " + escaped(file) + " does not exist";
  }
  // What stands there is the model reader's to judge, which names it and why it cannot be used.
  if (error) return where + ": " + escaped(file) + " cannot be reached: " + error.message();
  return "";
}

} // namespace

// Turns the text into a level, or returns false with the reason in `error`. Size and nesting are
// checked first, then the text is parsed, then readDocument walks it. The exceptions of the walk
// and the parser end here as messages, so a caller needs only the result.
bool parseLevel(std::string_view text, LevelDescription& level, std::string& error,
                std::vector<std::string>& warnings) {
  try {
    if (text.size() > levelMostBytes) {
      error = "the level is " + std::to_string(text.size()) + " bytes, more than the " +
              std::to_string(levelMostBytes) + " a level may have";
      return false;
    }
    // Done on the raw text, before the parser builds anything from it.
    if (const std::string deep = tooDeep(text); !deep.empty()) {
      error = deep + ": nested deeper than " + std::to_string(levelMostNesting) + " levels";
      return false;
    }
    // The readers hold pointers and references into this document, so it stays alive until the
    // walk is over. The level has its own copies of what it keeps.
    Json document;
    try {
      document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& fault) {
      error = syntaxError(fault.what());
      return false;
    } catch (const Json::out_of_range& fault) {
      // A number beyond a double's range, "number overflow parsing '1e999'".
      std::string reason = fault.what();
      reason = reason.substr(reason.find("] ") + 2);
      const std::size_t quote = reason.find('\'');
      // Takes what stands between the quotes. In "number overflow parsing '1e999'" the first quote
      // is at 24 and the size is 31, so 31 - 24 - 2 = 5 characters remain: 1e999.
      const std::string token =
          quote == std::string::npos ? "" : reason.substr(quote + 1, reason.size() - quote - 2);
      error = numberPlace(text, token) + ": " + escaped(clipped(reason, 100));
      return false;
    }
    Warnings found;
    // Assigned only when the whole walk went well. After a refusal `level` keeps what the caller
    // had in it, and the warnings gathered so far are dropped with `found`.
    level = readDocument(document, found);
    // Appended, so entries the caller already had in `warnings` stay.
    for (std::string& warning : found.finish()) warnings.push_back(std::move(warning));
    return true;
  } catch (const LevelFault& fault) {
    error = fault.message;
  } catch (const std::exception& fault) {
    // For what is neither a refusal nor a parse error, such as running out of memory; there is no
    // pointer to name.
    error = std::string("the level could not be read: ") + fault.what();
  }
  return false;
}

std::string missingLevelFile(const LevelDescription& level, const std::filesystem::path& assetsFolder) {
  // Gathers model files only; scripts and music are not looked up here. The pointers are put
  // together by hand and have to follow the nesting the readers use.
  std::vector<std::pair<std::string, std::string>> files; // pointer, file
  if (level.ground.model) files.emplace_back("/ground/model/file", level.ground.model->file);
  for (const EnemyKind& kind : level.kinds) {
    // Each kind is checked, even one that no enemy uses. Enemies name no file themselves, so the
    // loop over the things passes them by.
    files.emplace_back("/kinds" + pointerStep(kind.name) + "/model/file", kind.model.file);
  }
  for (std::size_t i = 0; i < level.things.size(); ++i) {
    const ThingDescription& thing = level.things[i];
    const std::string at = "/things/" + std::to_string(i);
    if (thing.type == ThingDescription::Type::prop && thing.prop.model) {
      files.emplace_back(at + "/model/file", thing.prop.model->file);
    } else if (thing.type == ThingDescription::Type::player) {
      files.emplace_back(at + "/model/file", thing.player.model.file);
      files.emplace_back(at + "/sword/model/file", thing.player.sword.model.file);
    }
  }
  for (const auto& [where, file] : files) {
    std::string problem = fileProblem(assetsFolder, file, where);
    // Stops at the first problem: the ground comes first, then the kinds, then the things in file
    // order.
    if (!problem.empty()) return problem;
  }
  return "";
}

LevelDescription readLevel(const std::string& displayName, const std::string& bytes,
                           const std::filesystem::path& assetsFolder) {
  LevelDescription level = {};
  std::string error;
  std::vector<std::string> warnings;
  const bool parsed = parseLevel(bytes, level, error, warnings);
  for (const std::string& warning : warnings) {
    // Warnings do not stop a level from being used. After a refusal there are none to log, since
    // parseLevel hands them over only on success.
    logLine(LogLevel::warning, "LEVEL", displayName + ": " + warning);
  }
  // A refused level already has its reason in `error`. For one that parsed, the check of its files
  // fills `error` or leaves it empty, so the test below covers both cases.
  if (parsed) error = missingLevelFile(level, assetsFolder);
  if (!error.empty()) reportAssetFailure("Could not use level " + displayName + ": " + error);
  return level;
}
