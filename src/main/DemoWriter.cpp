// The demo file: writing it record by record.
#include "main/DemoFile.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Little-endian encoding of the numbers a record holds.
void put8(std::vector<unsigned char>& out, std::uint8_t value) { out.push_back(value); }

void put32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void put64(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// Floating-point values travel as their exact bits.
void putFloat(std::vector<unsigned char>& out, float value) {
  put32(out, std::bit_cast<std::uint32_t>(value));
}

void putDouble(std::vector<unsigned char>& out, double value) {
  put64(out, std::bit_cast<std::uint64_t>(value));
}

void putBody(std::vector<unsigned char>& out, const BodyDigest& body) {
  for (double value : body.position) putDouble(out, value);
  for (double value : body.velocity) putDouble(out, value);
}

// The C library's text for the last failed call.
std::string systemError() { return std::strerror(errno); }

} // namespace

InputEvent keyEvent(std::int32_t key, std::int32_t scanCode, std::int32_t action,
                    std::int32_t modifiers) {
  InputEvent event = {};
  event.kind = InputEvent::Kind::key;
  event.key = key;
  event.scanCode = scanCode;
  event.action = action;
  event.modifiers = modifiers;
  return event;
}

InputEvent scrollEvent(double xOffset, double yOffset) {
  InputEvent event = {};
  event.kind = InputEvent::Kind::scroll;
  event.xOffset = xOffset;
  event.yOffset = yOffset;
  return event;
}

// ---- Writing ------------------------------------------------------------------------------------

DemoWriter::~DemoWriter() { abandon(); }

namespace {

// Opens a new file beside `target` (same folder, so that a rename moves it into place) under a
// name nobody else has: O_EXCL makes sure it is a file of its own. Its path, or empty with errno.
std::string createBeside(const std::filesystem::path& where, mode_t mode, int& fd) {
  const std::string stem =
      (where.parent_path() / ("." + where.filename().string() + ".recording-")).string() +
      std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(attempt);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return name;
    if (errno != EEXIST) return {};
  }
  return {};
}

} // namespace

bool DemoWriter::open(const std::string& path, const DemoHeader& header, std::string& error) {
  if (header.formatVersion < 1 || header.formatVersion > demoFormatVersion) {
    error = "this game writes format versions 1 to " + std::to_string(demoFormatVersion) +
            ", not " + std::to_string(header.formatVersion);
    return false;
  }
  // The reader refuses a longer version, and one byte holds its length.
  if (header.gameVersion.size() > demoLongestVersion) {
    error = "the game version has " + std::to_string(header.gameVersion.size()) +
            " characters (at most " + std::to_string(demoLongestVersion) + ")";
    return false;
  }
  if (header.formatVersion >= 3) {
    error = demoLevelNameFault(header.levelName);
    if (!error.empty()) return false;
  }
  // A regular file, or none yet: the demo is written beside it and takes its place once it holds
  // a frame, so that a start-up that fails never costs the player the demo already there. A link
  // to a file keeps its link: the file it leads to is replaced.
  struct stat status = {};
  const bool exists = stat(path.c_str(), &status) == 0;
  const bool missing = !exists && errno == ENOENT;
  struct stat link = {};
  const bool danglingLink = missing && lstat(path.c_str(), &link) == 0;
  if ((exists && S_ISREG(status.st_mode)) || (missing && !danglingLink)) {
    // Absolute: the game enters its data folder after this, and the rename comes later.
    std::error_code unresolved;
    std::filesystem::path target = exists ? std::filesystem::canonical(path, unresolved)
                                          : std::filesystem::absolute(path, unresolved);
    if (unresolved) {
      error = unresolved.message();
      return false;
    }
    // The new file keeps the old one's permissions.
    const mode_t mode = exists ? (status.st_mode & 07777) : 0644;
    temporary_ = createBeside(target, mode, fd_);
    if (fd_ >= 0) {
      target_ = target.string();
      if (exists) fchmod(fd_, mode);
    } else if (!exists || (errno != EACCES && errno != EPERM)) {
      error = systemError();
      return false;
    }
    // A file the player may write in a folder they may not: written in place, as it always was.
  }
  if (fd_ < 0) {
    // Not blocking: a pipe nobody reads fails at once instead of holding the game before its
    // window.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd_ < 0) {
      error = systemError();
      return false;
    }
    // Once open, writes may wait for whoever reads a pipe, like any program's output.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  }
  hasFrames_ = false;
  formatVersion_ = header.formatVersion;
  framesAdded_ = 0;
  pending_.assign(std::begin(demoMagic), std::end(demoMagic));
  put32(pending_, header.formatVersion);
  put8(pending_, static_cast<std::uint8_t>(header.gameVersion.size()));
  pending_.insert(pending_.end(), header.gameVersion.begin(), header.gameVersion.end());
  put8(pending_, static_cast<std::uint8_t>(header.timeStep));
  putFloat(pending_, header.fixedStepSeconds);
  put64(pending_, header.seeds.damage);
  put64(pending_, header.seeds.particles);
  put64(pending_, header.seeds.scripts);
  if (header.formatVersion >= 3) {
    put32(pending_, static_cast<std::uint32_t>(header.levelName.size()));
    pending_.insert(pending_.end(), header.levelName.begin(), header.levelName.end());
    pending_.insert(pending_.end(), header.levelSha256.begin(), header.levelSha256.end());
  }
  return flush(error);
}

// Both versions' frames start alike: the kind, the time and the cursor.
void DemoWriter::startFrame(float deltaSeconds, const glm::dvec2& cursor) {
  hasFrames_ = true;
  ++framesAdded_;
  put8(pending_, static_cast<std::uint8_t>(DemoRecord::Kind::frame));
  putFloat(pending_, deltaSeconds);
  putDouble(pending_, cursor.x);
  putDouble(pending_, cursor.y);
}

bool DemoWriter::addFrame(float deltaSeconds, const PlayerIntent& intent, std::string& error) {
  if (formatVersion_ == 1) {
    error = "the demo's header says format version " + std::to_string(formatVersion_) +
            ", whose frames hold no intent";
    return false;
  }
  // Never a record the reader would refuse: the recording stops instead, with the reason.
  error = demoFrameFault(framesAdded_ + 1, deltaSeconds, intent);
  if (!error.empty()) return false;
  startFrame(deltaSeconds, intent.cursor);
  putFloat(pending_, intent.stickWalk.x);
  putFloat(pending_, intent.stickWalk.y);
  putFloat(pending_, intent.stickLook.x);
  putFloat(pending_, intent.stickLook.y);
  put8(pending_, intent.padDrives ? 1 : 0);
  put32(pending_, static_cast<std::uint32_t>(intent.events.size()));
  for (const ActionEvent& event : intent.events) {
    put8(pending_, static_cast<std::uint8_t>(event.action));
    put8(pending_, static_cast<std::uint8_t>(event.change));
  }
  put32(pending_, static_cast<std::uint32_t>(intent.wheelSteps.size()));
  for (double steps : intent.wheelSteps) putDouble(pending_, steps);
  return true;
}

bool DemoWriter::addVersion1Frame(const DemoFrame& frame, std::string& error) {
  if (formatVersion_ != 1) {
    error = "the demo's header says format version " + std::to_string(formatVersion_) +
            ", whose frames hold no window events";
    return false;
  }
  startFrame(frame.deltaSeconds, frame.intent.cursor);
  put32(pending_, static_cast<std::uint32_t>(frame.events.size()));
  for (const InputEvent& event : frame.events) {
    put8(pending_, static_cast<std::uint8_t>(event.kind));
    if (event.kind == InputEvent::Kind::key) {
      put32(pending_, static_cast<std::uint32_t>(event.key));
      put32(pending_, static_cast<std::uint32_t>(event.scanCode));
      put32(pending_, static_cast<std::uint32_t>(event.action));
      put32(pending_, static_cast<std::uint32_t>(event.modifiers));
    } else {
      putDouble(pending_, event.xOffset);
      putDouble(pending_, event.yOffset);
    }
  }
  return true;
}

bool DemoWriter::addDigest(std::uint32_t frameNumber, const StateDigest& digest, std::string& error) {
  const bool counted = formatVersion_ >= 3;
  if (counted && (digest.bodies.size() > demoMostBodies || digest.enemies.size() > demoMostEnemies)) {
    error = "the digest after frame " + std::to_string(frameNumber) + " holds " +
            std::to_string(digest.bodies.size()) + " bodies and " +
            std::to_string(digest.enemies.size()) + " enemies (at most " +
            std::to_string(demoMostBodies) + " and " + std::to_string(demoMostEnemies) + ")";
    return false;
  }
  if (!counted && (digest.bodies.size() != 4 || digest.enemies.size() != 1)) {
    error = "the demo's header says format version " + std::to_string(formatVersion_) +
            ", whose digests hold four bodies and one enemy, not " +
            std::to_string(digest.bodies.size()) + " and " + std::to_string(digest.enemies.size());
    return false;
  }
  put8(pending_, static_cast<std::uint8_t>(DemoRecord::Kind::digest));
  put32(pending_, frameNumber);
  if (counted) put32(pending_, static_cast<std::uint32_t>(digest.bodies.size()));
  for (const BodyDigest& body : digest.bodies) putBody(pending_, body);
  if (counted) {
    put32(pending_, static_cast<std::uint32_t>(digest.enemies.size()));
    for (const EnemyDigest& enemy : digest.enemies) {
      put32(pending_, static_cast<std::uint32_t>(enemy.health));
      put8(pending_, enemy.alive ? 1 : 0);
    }
    put32(pending_, static_cast<std::uint32_t>(digest.playerHealth));
  } else {
    // Versions 1 and 2: the player's health before the one enemy's.
    put32(pending_, static_cast<std::uint32_t>(digest.playerHealth));
    put32(pending_, static_cast<std::uint32_t>(digest.enemies.front().health));
    put8(pending_, digest.enemies.front().alive ? 1 : 0);
  }
  put8(pending_, digest.winPictureShown ? 1 : 0);
  return true;
}

bool DemoWriter::flush(std::string& error) {
  std::size_t written = 0;
  while (written < pending_.size()) {
    const ssize_t count = write(fd_, pending_.data() + written, pending_.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      error = count < 0 ? systemError() : "nothing could be written";
      return false;
    }
    written += static_cast<std::size_t>(count);
  }
  pending_.clear();
  return !hasFrames_ || putInPlace(error);
}

bool DemoWriter::putInPlace(std::string& error) {
  if (temporary_.empty()) return true;
  // The descriptor follows the file: the frames to come are written into it where it now is.
  if (rename(temporary_.c_str(), target_.c_str()) != 0) {
    error = "it could not take the place of the file there (" + systemError() + ")";
    return false;
  }
  temporary_.clear();
  return true;
}

bool DemoWriter::finish(std::uint32_t frameCount, std::string& error) {
  put8(pending_, static_cast<std::uint8_t>(DemoRecord::Kind::end));
  put32(pending_, frameCount);
  // A run that ended before its first frame is a whole recording too.
  hasFrames_ = true;
  const bool flushed = flush(error);
  if (!flushed) {
    abandon();
    return false;
  }
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (!closed) error = systemError();
  return closed;
}

void DemoWriter::abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  pending_.clear();
  // A recording that never took its place leaves nothing behind, and the old file as it was.
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}
