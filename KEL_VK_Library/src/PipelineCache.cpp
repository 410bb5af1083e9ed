// The pipeline cache every pipeline is made through, and the file it is kept in between runs.
#include "FrameworkState.h"

#include "files/DataFile.h"
#include "log/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

// The header a pipeline cache starts with (VK_PIPELINE_CACHE_HEADER_VERSION_ONE): its length,
// its version, the vendor and device, and the driver's cache UUID.
constexpr std::size_t headerBytes = 16 + VK_UUID_SIZE;

// The 32-bit field at `offset`: Vulkan writes the header least significant byte first on every
// host.
uint32_t headerField(const std::string& bytes, std::size_t offset) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// A vendor or device number as the tools show it.
std::string hexadecimal(uint32_t value) {
  std::ostringstream text;
  text << "0x" << std::hex << value;
  return text.str();
}

// The reason of the last failed call, for the WARNING line.
std::string lastError(const std::string& what) {
  return what + " (" + std::strerror(errno) + ")";
}

// Makes every missing folder of `folder`, each for the player alone, as cache folders are.
std::string makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder) {
    made /= part;
    if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      return lastError("its folder '" + made.string() + "' cannot be made");
    }
  }
  return {};
}

// Writes all of `bytes` to `fd`, through short writes and interruptions.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

void kelSetPipelineCacheFile(const std::string& path) { kelState().pipelineCachePath = path; }

std::string kelPipelineCacheHeaderProblem(const std::string& bytes,
                                          const vk::PhysicalDeviceProperties& device) {
  if (bytes.size() < headerBytes) {
    return "it is cut short (" + std::to_string(bytes.size()) + " bytes, less than its " +
           std::to_string(headerBytes) + "-byte header)";
  }
  const uint32_t length = headerField(bytes, 0);
  if (length != headerBytes) {
    return "its header gives its length as " + std::to_string(length) + " bytes, not " +
           std::to_string(headerBytes);
  }
  const uint32_t version = headerField(bytes, 4);
  if (version != VK_PIPELINE_CACHE_HEADER_VERSION_ONE) {
    return "its header is of version " + std::to_string(version) + ", not " +
           std::to_string(VK_PIPELINE_CACHE_HEADER_VERSION_ONE);
  }
  const uint32_t vendor = headerField(bytes, 8);
  if (vendor != device.vendorID) {
    return "it was made by another vendor's device (vendor " + hexadecimal(vendor) +
           ", this one is " + hexadecimal(device.vendorID) + ")";
  }
  const uint32_t deviceId = headerField(bytes, 12);
  if (deviceId != device.deviceID) {
    return "it was made by another device (device " + hexadecimal(deviceId) + ", this one is " +
           hexadecimal(device.deviceID) + ")";
  }
  if (std::memcmp(bytes.data() + 16, device.pipelineCacheUUID.data(), VK_UUID_SIZE) != 0) {
    return "it was made by another driver or driver version (its cache UUID differs)";
  }
  return {};
}

KelPipelineCacheFile kelReadPipelineCacheFile(const std::string& path,
                                              const vk::PhysicalDeviceProperties& device,
                                              std::uintmax_t ceilingBytes) {
  KelPipelineCacheFile cache = {};
  DataFile file = readDataFile(path, ceilingBytes);
  cache.missing = file.missing;
  if (file.missing) return cache;
  cache.problem = file.usable() ? kelPipelineCacheHeaderProblem(file.bytes, device) : file.problem;
  if (cache.problem.empty()) cache.bytes = std::move(file.bytes);
  return cache;
}

std::string kelWriteCacheFile(const std::string& path, const std::string& bytes) {
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  if (std::string problem = makeFolders(folder); !problem.empty()) return problem;

  // A new file beside the old one, renamed over it once it is whole and on the disk: a reader
  // (or a crash) in between sees the old cache or the new one, never a part of one.
  std::string temporary = (folder / (file.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return lastError("a new file cannot be made beside it");
  std::string problem;
  if (!writeAll(fd, bytes)) {
    problem = lastError("it cannot be written");
  } else if (fsync(fd) != 0) {
    problem = lastError("it cannot be written to the disk");
  }
  if (close(fd) != 0 && problem.empty()) problem = lastError("it cannot be written");
  if (problem.empty() && rename(temporary.c_str(), path.c_str()) != 0) {
    problem = lastError("it cannot be put in place of the old one");
  }
  if (!problem.empty()) {
    unlink(temporary.c_str());
    return problem;
  }
  // The rename itself reaches the disk with the folder.
  if (const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return {};
}

void kelUpdateCacheFile(const std::string& path, const std::string& bytes,
                        const std::string& readAtStart, const char* tag, const char* what) {
  // A run that made nothing new leaves the file as it found it.
  if (bytes == readAtStart) return;
  const std::string problem = kelWriteCacheFile(path, bytes);
  if (!problem.empty()) {
    logLine(LogLevel::warning, tag,
            std::string("Could not write the ") + what + " '" + path + "': " + problem);
  }
}

void kelCreatePipelineCache(KelFrameworkState& s) {
  s.pipelineCacheInitialData.clear();
  if (!s.pipelineCachePath.empty()) {
    KelPipelineCacheFile file =
        kelReadPipelineCacheFile(s.pipelineCachePath, s.physicalDevice.getProperties());
    if (!file.problem.empty()) {
      logLine(LogLevel::warning, "PIPELINES",
              "Ignoring the pipeline cache '" + s.pipelineCachePath + "': " + file.problem +
                  "; a new one is written at exit");
    }
    s.pipelineCacheInitialData = std::move(file.bytes);
  }
  const vk::PipelineCacheCreateInfo info({}, s.pipelineCacheInitialData.size(),
                                         s.pipelineCacheInitialData.data());
  s.pipelineCache = s.device.createPipelineCacheUnique(info);
}

void kelDestroyPipelineCache(KelFrameworkState& s) {
  if (s.pipelineCache && !s.pipelineCachePath.empty()) {
    const std::vector<uint8_t> data = s.device.getPipelineCacheData(*s.pipelineCache);
    kelUpdateCacheFile(s.pipelineCachePath, std::string(data.begin(), data.end()),
                       s.pipelineCacheInitialData, "PIPELINES", "pipeline cache");
  }
  s.pipelineCache.reset();
  s.pipelineCacheInitialData.clear();
  s.pipelineCachePath.clear();
}
