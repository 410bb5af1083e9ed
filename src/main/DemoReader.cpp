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

std::uint32_t get32(const unsigned char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

std::uint64_t get64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

float floatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

double doubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

} // namespace

bool DemoReader::readBytes(void* out, std::size_t count) {
  if (buffer_.size() - position_ < count) return false;
  std::memcpy(out, buffer_.data() + position_, count);
  position_ += count;
  return true;
}

bool DemoReader::open(const std::string& path, DemoHeader& header, std::string& error) {
  // One read of the whole file, never blocking on a pipe or a device: the replay plays the very
  // bytes that were checked, whatever takes the file's place meanwhile.
  DataFile file = readDataFile(path);
  if (file.openError != 0) {
    error = std::strerror(file.openError);
    return false;
  }
  if (S_ISDIR(file.fileType)) {
    error = "it is a directory";
    return false;
  }
  if (file.fileType != 0 && !S_ISREG(file.fileType)) {
    error = "it is not a regular file";
    return false;
  }
  if (!file.usable()) {
    error = file.problem;
    return false;
  }
  if (file.bytes.empty()) {
    error = "it is empty";
    return false;
  }
  buffer_ = std::move(file.bytes);
  position_ = 0;
  unsigned char magic[sizeof(demoMagic)] = {};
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
  if (header.formatVersion != demoFormatVersion) {
    error = "its format version is " + std::to_string(header.formatVersion) +
            "; this game reads version " + std::to_string(demoFormatVersion);
    return false;
  }
  unsigned char length = 0;
  if (!readBytes(&length, 1)) {
    error = "its header is cut short";
    return false;
  }
  header.gameVersion.assign(length, '\0');
  unsigned char rule = 0;
  unsigned char seeds[24] = {};
  if (!readBytes(header.gameVersion.data(), length) || !readBytes(&rule, 1) ||
      !readBytes(word, 4) || !readBytes(seeds, sizeof(seeds))) {
    error = "its header is cut short";
    return false;
  }
  if (length > demoLongestVersion) {
    error = "its header names a game version of " + std::to_string(length) + " characters";
    return false;
  }
  if (rule > static_cast<unsigned char>(TimeStepRule::fixed)) {
    error = "its header names time-step rule " + std::to_string(rule) + ", which is none";
    return false;
  }
  header.timeStep = static_cast<TimeStepRule>(rule);
  header.fixedStepSeconds = floatFromBits(get32(word));
  header.seeds.damage = get64(seeds);
  header.seeds.particles = get64(seeds + 8);
  header.seeds.scripts = get64(seeds + 16);
  return true;
}

bool DemoReader::readFrame(DemoFrame& frame, std::string& error) {
  const std::uint32_t number = framesRead_ + 1;
  unsigned char fixed[24] = {};
  if (!readBytes(fixed, sizeof(fixed))) {
    error = "it is cut short in " + frameName(number);
    return false;
  }
  frame.deltaSeconds = floatFromBits(get32(fixed));
  frame.cursorX = doubleFromBits(get64(fixed + 4));
  frame.cursorY = doubleFromBits(get64(fixed + 12));
  const std::uint32_t eventCount = get32(fixed + 20);
  if (!(frame.deltaSeconds > 0.0f && frame.deltaSeconds <= demoLongestFrameSeconds)) {
    error = frameName(number) + " lasts " + std::to_string(frame.deltaSeconds) +
            " s, not between 0 and " + std::to_string(static_cast<int>(demoLongestFrameSeconds));
    return false;
  }
  if (!std::isfinite(frame.cursorX) || !std::isfinite(frame.cursorY)) {
    error = frameName(number) + "'s cursor position is not a finite number";
    return false;
  }
  if (eventCount > demoMostEventsPerFrame) {
    error = frameName(number) + " claims " + std::to_string(eventCount) + " events (at most " +
            std::to_string(demoMostEventsPerFrame) + ")";
    return false;
  }
  frame.events.clear();
  for (std::uint32_t i = 0; i < eventCount; ++i) {
    unsigned char kind = 0;
    unsigned char fields[16] = {};
    if (!readBytes(&kind, 1) || !readBytes(fields, sizeof(fields))) {
      error = "it is cut short in " + frameName(number);
      return false;
    }
    InputEvent event = {};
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
  ++framesRead_;
  return true;
}

bool DemoReader::readDigest(DemoRecord& record, std::string& error) {
  unsigned char bytes[4 + 4 * 6 * 8 + 4 + 4 + 1 + 1] = {};
  if (!readBytes(bytes, sizeof(bytes))) {
    error = "it is cut short in the digest after " + frameName(framesRead_);
    return false;
  }
  record.frameNumber = get32(bytes);
  if (record.frameNumber != framesRead_) {
    error = "the digest after " + frameName(framesRead_) + " says it belongs to " +
            frameName(record.frameNumber);
    return false;
  }
  const unsigned char* at = bytes + 4;
  for (BodyDigest* body : {&record.digest.player, &record.digest.enemy, &record.digest.crate,
                           &record.digest.sword}) {
    for (double& value : body->position) value = doubleFromBits(get64(at)), at += 8;
    for (double& value : body->velocity) value = doubleFromBits(get64(at)), at += 8;
  }
  record.digest.playerHealth = static_cast<std::int32_t>(get32(at));
  record.digest.enemyHealth = static_cast<std::int32_t>(get32(at + 4));
  record.digest.enemyAlive = at[8] != 0;
  record.digest.winPictureShown = at[9] != 0;
  return true;
}

bool DemoReader::next(DemoRecord& record, std::string& error) {
  if (ended_) {
    record.kind = DemoRecord::Kind::end;
    record.frameNumber = framesRead_;
    return true;
  }
  unsigned char kind = 0;
  if (!readBytes(&kind, 1)) {
    error = "it ends after " + frameName(framesRead_) +
            " without its end record: the recording was cut short";
    return false;
  }
  record.kind = static_cast<DemoRecord::Kind>(kind);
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
    ended_ = true;
    return true;
  }
  }
  error = "after " + frameName(framesRead_) + " comes a record of kind " + std::to_string(kind) +
          ", which is none";
  return false;
}
