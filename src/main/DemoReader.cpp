// The demo file: read once whole, then record by record as the replay goes.
#include "main/DemoFile.h"

#include "files/DataFile.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

// "frame 12" for messages.
std::string frameName(std::uint32_t number) { return "frame " + std::to_string(number); }

// Assembles a little-endian number, the order put32 writes, whatever the machine's own byte order.
// It starts at the last byte and shifts: 01 02 00 00 gives 0x0201, or 513. The caller must have
// four bytes there.
std::uint32_t get32(const unsigned char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The same as get32 over eight bytes, so the high half of the number lies in bytes 4 to 7.
std::uint64_t get64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Takes the bits as they are, without conversion. Damaged bytes can therefore come out as NaN or
// infinity, which is why the range and finiteness checks run on the result.
float floatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

double doubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The checks of a frame's values, each its fault or empty: the reader makes them as it reads a
// record, the writer before it writes one (demoFrameFault).

std::string deltaFault(std::uint32_t number, float deltaSeconds) {
  // Zero is refused and the longest length itself is accepted. NaN fails both comparisons and so
  // falls through to the fault.
  if (deltaSeconds > 0.0f && deltaSeconds <= demoLongestFrameSeconds) return {};
  return frameName(number) + " lasts " + std::to_string(deltaSeconds) + " s, not between 0 and " +
         std::to_string(static_cast<int>(demoLongestFrameSeconds));
}

std::string cursorFault(std::uint32_t number, const glm::dvec2& cursor) {
  if (std::isfinite(cursor.x) && std::isfinite(cursor.y)) return {};
  return frameName(number) + "'s cursor position is not a finite number";
}

// Walk and look have separate limits: walk is a share of full tilt within -1 .. 1, look is an
// angle in radians.
std::string stickFault(std::uint32_t number, const glm::vec2& walk, const glm::vec2& look) {
  for (float value : {walk.x, walk.y}) {
    // Written as a negated "within" because every comparison with NaN is false: testing for "below
    // -1 or above 1" would let NaN through.
    if (!(value >= -1.0f && value <= 1.0f)) return frameName(number) + "'s pad walk is not within -1 .. 1";
  }
  for (float value : {look.x, look.y}) {
    // Negated for the same reason: the fabs of NaN is NaN, and the test then reports it.
    if (!(std::fabs(value) <= demoLargestStickLook)) {
      return frameName(number) + "'s pad look is not within " +
             std::to_string(static_cast<int>(demoLargestStickLook)) + " radians either way";
    }
  }
  return {};
}

// The count is 64 bits wide so that both the reader's 32-bit field and the writer's container size
// fit without being cut.
std::string actionCountFault(std::uint32_t number, std::uint64_t actionEvents) {
  if (actionEvents <= demoMostEventsPerFrame) return {};
  return frameName(number) + " counts " + std::to_string(actionEvents) + " action events (at most " +
         std::to_string(demoMostEventsPerFrame) + ")";
}

std::string wheelCountFault(std::uint32_t number, std::uint64_t actionEvents, std::uint64_t wheelSteps) {
  // Action events and wheel steps share one allowance. The first test must come before the
  // subtraction, which would otherwise wrap to a huge number. Were the limit 10, 7 action events
  // would leave room for 3 wheel steps.
  if (actionEvents <= demoMostEventsPerFrame && wheelSteps <= demoMostEventsPerFrame - actionEvents) {
    return {};
  }
  return frameName(number) + " counts " + std::to_string(wheelSteps) + " wheel steps besides its " +
         std::to_string(actionEvents) + " action events (at most " +
         std::to_string(demoMostEventsPerFrame) + " together)";
}

// Takes raw bytes rather than enum values, so the reader can check them before it casts them to
// Action and Change.
std::string actionEventFault(std::uint32_t number, std::uint8_t action, std::uint8_t change) {
  if (action >= actionCount) {
    return frameName(number) + " holds action " + std::to_string(action) + ", which is none";
  }
  // Relies on repeated being the highest value of Change. A change added after it would be refused
  // here until this bound moves.
  if (change > static_cast<std::uint8_t>(Change::repeated)) {
    return frameName(number) + " holds an action change " + std::to_string(change) + ", which is none";
  }
  return {};
}

// False with the fault as the reason.
bool refuse(std::string fault, std::string& error) {
  // Returning false lets a caller set the reason and leave in one statement.
  error = std::move(fault);
  return false;
}

std::string wheelStepFault(std::uint32_t number, double steps) {
  if (std::isfinite(steps)) return {};
  return frameName(number) + " holds a wheel step that is not a finite number";
}

// "3f1a...", all 64 digits.
std::string hex(const std::array<std::uint8_t, 32>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    // The high four bits come first, so 0x3f becomes "3f", and a small byte keeps its leading
    // zero: 0x0a becomes "0a".
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// "level \"assets/levels/a.json\" (sha256 ab12...)".
std::string levelText(const std::string& name, const std::array<std::uint8_t, 32>& sha256) {
  return "\"" + name + "\" (sha256 " + hex(sha256) + ")";
}

} // namespace

// Used from both sides: DemoWriter::open calls it before writing a header, readLevel after reading
// one. An empty name passes.
std::string demoLevelNameFault(const std::string& levelName) {
  if (levelName.size() > demoLongestLevelName) {
    return "the level name has " + std::to_string(levelName.size()) + " bytes (at most " +
           std::to_string(demoLongestLevelName) + ")";
  }
  for (const char c : levelName) {
    // Plain char may be signed, and then bytes from 0x80 up would be negative and count as below
    // 0x20. Through the unsigned cast, names with UTF-8 letters pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "the level name holds a control character";
  }
  return {};
}

std::string demoLevelFault(const DemoHeader& header, const std::string& levelName,
                           const std::array<std::uint8_t, 32>& levelSha256) {
  // Headers before version 3 carry no level, so such a demo matches by the shipped level's name
  // alone. The hash is not looked at in this case.
  if (!header.hasLevel) {
    if (levelName == demoShippedLevel) return {};
    return std::string("it was recorded on the shipped level ") + demoShippedLevel + ", not on \"" +
           levelName + "\"";
  }
  // The name is compared before the hash, so the message can tell another level from the same
  // level with changed contents.
  if (header.levelName != levelName) {
    return "it was recorded on level " + levelText(header.levelName, header.levelSha256) +
           ", not on " + levelText(levelName, levelSha256);
  }
  if (header.levelSha256 != levelSha256) {
    return "it was recorded on level " + levelText(header.levelName, header.levelSha256) +
           ", which has changed since (sha256 " + hex(levelSha256) + ")";
  }
  return {};
}

// Each check runs only while no fault is found, so the first one is returned and empty means the
// frame may be written. Both counts are checked before the loops, which keeps the loops within the
// limit.
std::string demoFrameFault(std::uint32_t frameNumber, float deltaSeconds, const PlayerIntent& intent) {
  std::string fault = deltaFault(frameNumber, deltaSeconds);
  if (fault.empty()) fault = cursorFault(frameNumber, intent.cursor);
  if (fault.empty()) fault = stickFault(frameNumber, intent.stickWalk, intent.stickLook);
  if (fault.empty()) fault = actionCountFault(frameNumber, intent.events.size());
  if (fault.empty()) fault = wheelCountFault(frameNumber, intent.events.size(), intent.wheelSteps.size());
  for (std::size_t i = 0; fault.empty() && i < intent.events.size(); ++i) {
    fault = actionEventFault(frameNumber, static_cast<std::uint8_t>(intent.events[i].action),
                             static_cast<std::uint8_t>(intent.events[i].change));
  }
  for (std::size_t i = 0; fault.empty() && i < intent.wheelSteps.size(); ++i) {
    fault = wheelStepFault(frameNumber, intent.wheelSteps[i]);
  }
  return fault;
}

bool DemoReader::readBytes(void* out, std::size_t count) {
  // Compares with what is left instead of adding count to position_, a sum that could overflow.
  // The subtraction cannot wrap, because position_ moves only after this test has passed. On
  // failure nothing is copied and the position stays.
  if (buffer_.size() - position_ < count) return false;
  std::memcpy(out, buffer_.data() + position_, count);
  position_ += count;
  return true;
}

bool DemoReader::open(const std::string& path, DemoHeader& header, std::string& error) {
  // One read of the whole file, never blocking on a pipe or a device: the replay plays the very
  // bytes that were checked, whatever takes the file's place meanwhile.
  DataFile file = readDataFile(path);
  // The open error is an errno value and is looked at first, since the other fields describe a
  // file that was opened.
  if (file.openError != 0) {
    error = std::strerror(file.openError);
    return false;
  }
  if (S_ISDIR(file.fileType)) {
    error = "it is a directory";
    return false;
  }
  // A file type of zero passes this test and is left to usable() below.
  if (file.fileType != 0 && !S_ISREG(file.fileType)) {
    error = "it is not a regular file";
    return false;
  }
  if (!file.usable()) {
    error = file.problem;
    return false;
  }
  // Given its own message, as an empty file would otherwise be reported as not being a demo.
  if (file.bytes.empty()) {
    error = "it is empty";
    return false;
  }
  // From here on the reader owns the bytes, and readBytes walks through them from position_.
  buffer_ = std::move(file.bytes);
  position_ = 0;
  unsigned char magic[sizeof(demoMagic)] = {};
  // A file shorter than the magic gets the same message as one that starts with other bytes.
  if (!readBytes(magic, sizeof(magic)) || std::memcmp(magic, demoMagic, sizeof(magic)) != 0) {
    error = "it is not a demo of this game (it does not start with \"KELDEMO\")";
    return false;
  }
  unsigned char word[8] = {};
  if (!readBytes(word, 4)) {
    error = "its header is cut short";
    return false;
  }
  header.formatVersion = get32(word);
  // Checked before anything else is read, since the layout of what follows depends on the version.
  if (header.formatVersion < 1 || header.formatVersion > demoFormatVersion) {
    error = "its format version is " + std::to_string(header.formatVersion) +
            "; this game reads versions 1 to " + std::to_string(demoFormatVersion);
    return false;
  }
  // Kept beyond the header because readFrame and readDigest choose their layouts by it.
  formatVersion_ = header.formatVersion;
  unsigned char length = 0;
  if (!readBytes(&length, 1)) {
    error = "its header is cut short";
    return false;
  }
  // The length is one byte, so a damaged header can ask for 255 characters at most. The stricter
  // limit is tested after the reads, and a file cut short here is reported as such first.
  header.gameVersion.assign(length, '\0');
  unsigned char rule = 0;
  unsigned char seeds[24] = {};
  // The order of these reads is the order in the file: version text, time-step rule, fixed step,
  // then the three seeds of eight bytes each.
  if (!readBytes(header.gameVersion.data(), length) || !readBytes(&rule, 1) ||
      !readBytes(word, 4) || !readBytes(seeds, sizeof(seeds))) {
    error = "its header is cut short";
    return false;
  }
  if (length > demoLongestVersion) {
    error = "its header names a game version of " + std::to_string(length) + " characters";
    return false;
  }
  // The raw byte is checked before the cast and takes fixed as the highest rule.
  if (rule > static_cast<unsigned char>(TimeStepRule::fixed)) {
    error = "its header names time-step rule " + std::to_string(rule) + ", which is none";
    return false;
  }
  header.timeStep = static_cast<TimeStepRule>(rule);
  header.fixedStepSeconds = floatFromBits(get32(word));
  header.seeds.damage = get64(seeds);
  header.seeds.particles = get64(seeds + 8);
  header.seeds.scripts = get64(seeds + 16);
  // Versions 1 and 2 do not fill these fields, so they are emptied in case the caller's header
  // still holds another demo's level.
  header.levelName.clear();
  header.levelSha256 = {};
  header.hasLevel = formatVersion_ >= 3;
  return !header.hasLevel || readLevel(header, error);
}

// Reads the part that version 3 added: a four-byte length, the name, then the 32 raw bytes of the
// hash.
bool DemoReader::readLevel(DemoHeader& header, std::string& error) {
  unsigned char word[4] = {};
  if (!readBytes(word, sizeof(word))) {
    error = "its header is cut short";
    return false;
  }
  const std::uint32_t length = get32(word);
  // Tested before the name is given its size, so a damaged length cannot ask for gigabytes.
  if (length > demoLongestLevelName) {
    error = "its header names a level of " + std::to_string(length) + " bytes (at most " +
            std::to_string(demoLongestLevelName) + ")";
    return false;
  }
  // One test covers both the name and the hash, which is why the results of the two reads below
  // can be ignored. A 10-byte name needs 42 bytes left.
  if (bytesLeft() < static_cast<std::size_t>(length) + header.levelSha256.size()) {
    error = "its header is cut short";
    return false;
  }
  header.levelName.assign(length, '\0');
  readBytes(header.levelName.data(), length);
  readBytes(header.levelSha256.data(), header.levelSha256.size());
  const std::string fault = demoLevelNameFault(header.levelName);
  if (!fault.empty()) {
    error = "in its header " + fault;
    return false;
  }
  return true;
}

bool DemoReader::readFrame(DemoFrame& frame, std::string& error) {
  // Frames count from 1, and the counter moves only after a frame was read whole. Messages thus
  // name the frame being read, and digests and the end record are compared with the frames
  // completed.
  const std::uint32_t number = framesRead_ + 1;
  frame.formatVersion = formatVersion_;
  // Versions 2 and 3 share one frame layout; version 3 changed the header and the digests.
  const bool read = formatVersion_ == 1 ? readVersion1Frame(number, frame, error)
                                        : readVersion2Frame(number, frame, error);
  if (read) ++framesRead_;
  return read;
}

bool DemoReader::readVersion2Frame(std::uint32_t number, DemoFrame& frame, std::string& error) {
  // The time, the cursor, the sticks, whether the pad drives and the action events' count.
  unsigned char fixed[4 + 2 * 8 + 4 * 4 + 1 + 4] = {};
  // The fixed part is 41 bytes: time at 0, cursor at 4 and 12, sticks from 20 to 35, the pad byte
  // at 36, the event count at 37. The offsets below must move with any change to this layout.
  if (!readBytes(fixed, sizeof(fixed))) {
    error = "it is cut short in " + frameName(number);
    return false;
  }
  // Window events belong to version 1 frames. They are cleared in case the caller passes a frame
  // that still holds some.
  frame.events.clear();
  frame.deltaSeconds = floatFromBits(get32(fixed));
  PlayerIntent& intent = frame.intent;
  // Empties the event and wheel lists as well; without this, a reused frame would gather the
  // events of earlier ones.
  intent = {};
  intent.cursor = {doubleFromBits(get64(fixed + 4)), doubleFromBits(get64(fixed + 12))};
  intent.stickWalk = {floatFromBits(get32(fixed + 20)), floatFromBits(get32(fixed + 24))};
  intent.stickLook = {floatFromBits(get32(fixed + 28)), floatFromBits(get32(fixed + 32))};
  const unsigned char padDrives = fixed[36];
  const std::uint32_t eventCount = get32(fixed + 37);
  std::string fault = deltaFault(number, frame.deltaSeconds);
  if (fault.empty()) fault = cursorFault(number, intent.cursor);
  if (fault.empty()) fault = stickFault(number, intent.stickWalk, intent.stickLook);
  if (fault.empty() && padDrives > 1) {
    fault = frameName(number) + " says its pad drives with " + std::to_string(padDrives) +
            ", neither 0 nor 1";
  }
  if (fault.empty()) fault = actionCountFault(number, eventCount);
  if (!fault.empty()) return refuse(std::move(fault), error);
  intent.padDrives = padDrives == 1;
  // Each action event is two bytes, and the wheel steps' count follows them.
  if (bytesLeft() < 2 * static_cast<std::size_t>(eventCount) + 4) {
    error = "it is cut short in " + frameName(number);
    return false;
  }
  // The count is within the limit and its bytes are known to be there, so the reads in the loop
  // need no check. Three events needed 2 * 3 + 4 = 10 bytes.
  intent.events.reserve(eventCount);
  for (std::uint32_t i = 0; i < eventCount; ++i) {
    unsigned char pair[2] = {};
    readBytes(pair, sizeof(pair));
    fault = actionEventFault(number, pair[0], pair[1]);
    if (!fault.empty()) return refuse(std::move(fault), error);
    intent.events.push_back({static_cast<Action>(pair[0]), static_cast<Change>(pair[1])});
  }
  unsigned char word[4] = {};
  // The four bytes of this count were part of the length test before the events.
  readBytes(word, sizeof(word));
  const std::uint32_t wheelCount = get32(word);
  // The wheel steps may use only what the action events left of the frame's allowance. This comes
  // before the length test and the reserve, which both use the count.
  fault = wheelCountFault(number, eventCount, wheelCount);
  if (!fault.empty()) return refuse(std::move(fault), error);
  if (bytesLeft() < 8 * static_cast<std::size_t>(wheelCount)) {
    error = "it is cut short in " + frameName(number);
    return false;
  }
  intent.wheelSteps.reserve(wheelCount);
  for (std::uint32_t i = 0; i < wheelCount; ++i) {
    unsigned char bits[8] = {};
    readBytes(bits, sizeof(bits));
    const double steps = doubleFromBits(get64(bits));
    fault = wheelStepFault(number, steps);
    if (!fault.empty()) return refuse(std::move(fault), error);
    intent.wheelSteps.push_back(steps);
  }
  return true;
}

// Version 1 stored raw window events instead of actions. They go into frame.events, and the intent
// receives just the cursor.
bool DemoReader::readVersion1Frame(std::uint32_t number, DemoFrame& frame, std::string& error) {
  unsigned char fixed[24] = {};
  // These 24 bytes are the time at 0, the cursor at 4 and 12, and the event count at 20.
  if (!readBytes(fixed, sizeof(fixed))) {
    error = "it is cut short in " + frameName(number);
    return false;
  }
  frame.deltaSeconds = floatFromBits(get32(fixed));
  frame.intent = {};
  frame.intent.cursor = {doubleFromBits(get64(fixed + 4)), doubleFromBits(get64(fixed + 12))};
  const std::uint32_t eventCount = get32(fixed + 20);
  std::string fault = deltaFault(number, frame.deltaSeconds);
  if (fault.empty()) fault = cursorFault(number, frame.intent.cursor);
  if (!fault.empty()) return refuse(std::move(fault), error);
  if (eventCount > demoMostEventsPerFrame) {
    error = frameName(number) + " claims " + std::to_string(eventCount) + " events (at most " +
            std::to_string(demoMostEventsPerFrame) + ")";
    return false;
  }
  frame.events.clear();
  for (std::uint32_t i = 0; i < eventCount; ++i) {
    unsigned char kind = 0;
    unsigned char fields[16] = {};
    // Both kinds fill 16 bytes, four 32-bit numbers for a key or two doubles for a scroll, so the
    // fields can be read before the kind is known. An event takes 17 bytes, and the end of the
    // file is tested at each one.
    if (!readBytes(&kind, 1) || !readBytes(fields, sizeof(fields))) {
      error = "it is cut short in " + frameName(number);
      return false;
    }
    // Zeroed first, so a key event has zero offsets and a scroll has zero key fields.
    InputEvent event = {};
    // The byte may match no kind at all; the last branch below refuses those.
    event.kind = static_cast<InputEvent::Kind>(kind);
    if (event.kind == InputEvent::Kind::key) {
      event.key = static_cast<std::int32_t>(get32(fields));
      event.scanCode = static_cast<std::int32_t>(get32(fields + 4));
      event.action = static_cast<std::int32_t>(get32(fields + 8));
      event.modifiers = static_cast<std::int32_t>(get32(fields + 12));
      // GLFW's release, press and repeat.
      if (event.action < 0 || event.action > 2) {
        error = frameName(number) + " holds a key event with action " +
                std::to_string(event.action) + ", which is none";
        return false;
      }
    } else if (event.kind == InputEvent::Kind::scroll) {
      event.xOffset = doubleFromBits(get64(fields));
      event.yOffset = doubleFromBits(get64(fields + 8));
      if (!std::isfinite(event.xOffset) || !std::isfinite(event.yOffset)) {
        error = frameName(number) + " holds a scroll that is not a finite number";
        return false;
      }
    } else {
      error = frameName(number) + " holds an event of kind " + std::to_string(kind) +
              ", which is none";
      return false;
    }
    frame.events.push_back(event);
  }
  return true;
}

bool DemoReader::readDigest(DemoRecord& record, std::string& error) {
  // Emptied so that nothing from an earlier digest remains when the caller reuses the record.
  record.digest = {};
  return formatVersion_ >= 3 ? readCountedDigest(record, error) : readFixedDigest(record, error);
}

bool DemoReader::readFixedDigest(DemoRecord& record, std::string& error) {
  unsigned char bytes[4 + 4 * 6 * 8 + 4 + 4 + 1 + 1] = {};
  // The size is constant here, so one read of 206 bytes takes it all: 4 for the frame number, 192
  // for the bodies, 10 for health, life and picture.
  if (!readBytes(bytes, sizeof(bytes))) {
    error = "it is cut short in the digest after " + frameName(framesRead_);
    return false;
  }
  record.frameNumber = get32(bytes);
  // A digest describes the state after the latest frame read, so its number must equal the count
  // so far. This catches a record that is lost or out of place.
  if (record.frameNumber != framesRead_) {
    error = "the digest after " + frameName(framesRead_) + " says it belongs to " +
            frameName(record.frameNumber);
    return false;
  }
  // Versions 1 and 2 held one level's four bodies (the player, the enemy, the crate, the sword)
  // and its one enemy.
  const unsigned char* at = bytes + 4;
  record.digest.bodies.resize(4);
  for (BodyDigest& body : record.digest.bodies) {
    // The comma steps the pointer on after each double. After four bodies of 48 bytes, it stands
    // at the player's health.
    for (double& value : body.position) value = doubleFromBits(get64(at)), at += 8;
    for (double& value : body.velocity) value = doubleFromBits(get64(at)), at += 8;
  }
  record.digest.playerHealth = static_cast<std::int32_t>(get32(at));
  EnemyDigest enemy = {};
  enemy.health = static_cast<std::int32_t>(get32(at + 4));
  // Any value but zero counts as alive here, whereas readCountedDigest refuses values above 1.
  enemy.alive = at[8] != 0;
  record.digest.enemies = {enemy};
  record.digest.winPictureShown = at[9] != 0;
  return true;
}

bool DemoReader::readCountedDigest(DemoRecord& record, std::string& error) {
  const std::string digestName = "the digest after " + frameName(framesRead_);
  // Always returns false, so a caller can write "return cutShort();". It holds references to
  // locals and must not outlive this call.
  const auto cutShort = [&error, &digestName] {
    error = "it is cut short in " + digestName;
    return false;
  };
  constexpr std::size_t bodyBytes = 6 * 8;
  constexpr std::size_t enemyBytes = 4 + 1;
  unsigned char word[8] = {};
  // Takes the frame number and the body count together; they lie side by side.
  if (!readBytes(word, 8)) return cutShort();
  record.frameNumber = get32(word);
  if (record.frameNumber != framesRead_) {
    return refuse(digestName + " says it belongs to " + frameName(record.frameNumber), error);
  }
  const std::uint32_t bodyCount = get32(word + 4);
  // The limit comes before the multiplication and the resize that use the count.
  if (bodyCount > demoMostBodies) {
    return refuse(digestName + " counts " + std::to_string(bodyCount) + " bodies (at most " +
                      std::to_string(demoMostBodies) + ")",
                  error);
  }
  // The bodies, then the enemies' count.
  if (bytesLeft() < bodyBytes * bodyCount + 4) return cutShort();
  // The bytes of the bodies and of the next count are known to be present, so the reads below need
  // no check. Two bodies needed 2 * 48 + 4 = 100 bytes.
  record.digest.bodies.resize(bodyCount);
  for (BodyDigest& body : record.digest.bodies) {
    unsigned char bytes[bodyBytes] = {};
    readBytes(bytes, sizeof(bytes));
    const unsigned char* at = bytes;
    for (double& value : body.position) value = doubleFromBits(get64(at)), at += 8;
    for (double& value : body.velocity) value = doubleFromBits(get64(at)), at += 8;
  }
  readBytes(word, 4);
  const std::uint32_t enemyCount = get32(word);
  if (enemyCount > demoMostEnemies) {
    return refuse(digestName + " counts " + std::to_string(enemyCount) + " enemies (at most " +
                      std::to_string(demoMostEnemies) + ")",
                  error);
  }
  // The enemies, then the player's health and the win picture.
  if (bytesLeft() < enemyBytes * enemyCount + 4 + 1) return cutShort();
  // As with the bodies, the count was limited and the length tested first. One enemy needed 5 + 5
  // = 10 bytes, the last five being the player's health and the picture byte.
  record.digest.enemies.resize(enemyCount);
  for (std::uint32_t i = 0; i < enemyCount; ++i) {
    unsigned char bytes[enemyBytes] = {};
    readBytes(bytes, sizeof(bytes));
    if (bytes[4] > 1) {
      // Enemies are numbered from 1 in messages, like frames.
      return refuse(digestName + " says enemy " + std::to_string(i + 1) + " lives with " +
                        std::to_string(bytes[4]) + ", neither 0 nor 1",
                    error);
    }
    record.digest.enemies[i].health = static_cast<std::int32_t>(get32(bytes));
    record.digest.enemies[i].alive = bytes[4] == 1;
  }
  unsigned char last[4 + 1] = {};
  // In this layout the player's health follows the enemies, while the fixed digest has it before
  // the one enemy's.
  readBytes(last, sizeof(last));
  record.digest.playerHealth = static_cast<std::int32_t>(get32(last));
  if (last[4] > 1) {
    return refuse(digestName + " says the win picture shows with " + std::to_string(last[4]) +
                      ", neither 0 nor 1",
                  error);
  }
  record.digest.winPictureShown = last[4] == 1;
  return true;
}

// Each call reads one kind byte and hands the rest to the reader for that kind. False means the
// error holds the reason, and the record may then be partly filled.
bool DemoReader::next(DemoRecord& record, std::string& error) {
  // Once the end was reached, further calls give the end record again without reading. Its frame
  // number equals the stored count, because the two were found equal before ended_ was set.
  if (ended_) {
    record.kind = DemoRecord::Kind::end;
    record.frameNumber = framesRead_;
    return true;
  }
  unsigned char kind = 0;
  // Running out of bytes between two records means the end record is absent, so even a file cut
  // exactly at a record's edge is noticed.
  if (!readBytes(&kind, 1)) {
    error = "it ends after " + frameName(framesRead_) +
            " without its end record: the recording was cut short";
    return false;
  }
  record.kind = static_cast<DemoRecord::Kind>(kind);
  // There is no default: a byte that matches no kind leaves the switch and reaches the error at
  // the bottom.
  switch (record.kind) {
  case DemoRecord::Kind::frame:
    return readFrame(record.frame, error);
  case DemoRecord::Kind::digest:
    return readDigest(record, error);
  case DemoRecord::Kind::end: {
    unsigned char count[4] = {};
    if (!readBytes(count, sizeof(count))) {
      error = "it is cut short in its end record";
      return false;
    }
    record.frameNumber = get32(count);
    // The stored count must match the frames read, which shows up frames that were lost or added
    // in between.
    if (record.frameNumber != framesRead_) {
      error = "its end record counts " + std::to_string(record.frameNumber) + " frames, but it holds " +
              std::to_string(framesRead_);
      return false;
    }
    // Nothing may follow the end record.
    if (readBytes(&kind, 1)) {
      error = "it goes on after its end record";
      return false;
    }
    // Set last, so an end record with a wrong count or with bytes after it does not count as an
    // end.
    ended_ = true;
    return true;
  }
  }
  error = "after " + frameName(framesRead_) + " comes a record of kind " + std::to_string(kind) +
          ", which is none";
  return false;
}
