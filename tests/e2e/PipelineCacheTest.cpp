// The pipeline and shader caches in the player's cache folder, through the real game: written by a
// first run, read silently by the next, and a file that cannot be used named once and replaced at
// exit.
#include "GameTest.h"

#include <sys/stat.h>
#include <vulkan/vulkan.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t headerField(const std::string& bytes, std::size_t offset) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// The properties of the device the game runs on: the rig's software driver, asked directly.
VkPhysicalDeviceProperties softwareDeviceProperties() {
  const char* softwareDriver = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
  if (fs::exists(softwareDriver)) setenv("VK_DRIVER_FILES", softwareDriver, 1);
  VkApplicationInfo application = {};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties = {};
  if (vkCreateInstance(&info, nullptr, &instance) != VK_SUCCESS) return properties;
  uint32_t count = 1;
  VkPhysicalDevice device = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(instance, &count, &device);
  if (count == 1) vkGetPhysicalDeviceProperties(device, &properties);
  vkDestroyInstance(instance, nullptr);
  return properties;
}

// Whether `bytes` start with the pipeline cache header of `device`.
::testing::AssertionResult hasHeaderOf(const std::string& bytes,
                                       const VkPhysicalDeviceProperties& device) {
  if (bytes.size() < 16 + VK_UUID_SIZE) {
    return ::testing::AssertionFailure() << "only " << bytes.size() << " bytes";
  }
  if (headerField(bytes, 0) != 16 + VK_UUID_SIZE ||
      headerField(bytes, 4) != VK_PIPELINE_CACHE_HEADER_VERSION_ONE ||
      headerField(bytes, 8) != device.vendorID || headerField(bytes, 12) != device.deviceID ||
      std::memcmp(bytes.data() + 16, device.pipelineCacheUUID, VK_UUID_SIZE) != 0) {
    return ::testing::AssertionFailure() << "another header";
  }
  return ::testing::AssertionSuccess();
}

class PipelineCacheTest : public GameTest {
protected:
  // A short run of the game with the test's cache folder; its log, once it has ended cleanly.
  std::vector<std::string> runGame() {
    GameSession session(*server_);
    session.setEnvironment("XDG_CACHE_HOME", cacheHome.string());
    session.startFixedStep(2);
    const auto exitCode = session.waitForExit(600s);
    EXPECT_EQ(exitCode, 0);
    for (const auto& finding : session.validationFindings()) {
      ADD_FAILURE() << "validation layer: " << finding;
    }
    std::vector<std::string> log;
    for (const LogLine& line : session.lines()) log.push_back(line.text);
    return log;
  }

  // The log's lines that name the pipeline or the shader cache.
  static std::vector<std::string> cacheLines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log) {
      if (line.find("pipeline cache") != std::string::npos ||
          line.find("shader cache") != std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // The file's inode: a file put in place of another has a new one.
  static ino_t inodeOf(const fs::path& path) {
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
  }

  void SetUp() override {
    GameTest::SetUp();
    cacheHome = game().root() / "cache";
    cachePath = cacheHome / "kel2021" / "pipelines.cache";
    shadersPath = cacheHome / "kel2021" / "shaders.cache";
    device = softwareDeviceProperties();
  }

  fs::path cacheHome; // in the scratch folder of the fixture's session, which outlives the runs
  fs::path cachePath;
  fs::path shadersPath;
  VkPhysicalDeviceProperties device = {};
};

TEST_F(PipelineCacheTest, TheFirstRunWritesTheCacheAndTheNextReadsItSilently) {
  ASSERT_NE(device.vendorID, 0u) << "the software driver is not at hand";
  const std::vector<std::string> first = runGame();
  EXPECT_EQ(cacheLines(first), std::vector<std::string>{}) << "a first start has nothing to say";
  const std::string written = readWhole(cachePath);
  EXPECT_TRUE(hasHeaderOf(written, device));
  const std::string shaders = readWhole(shadersPath);
  EXPECT_EQ(shaders.substr(0, 8), "KELSPIRV");
  const ino_t shadersFile = inodeOf(shadersPath);

  const std::vector<std::string> second = runGame();
  EXPECT_EQ(cacheLines(second), std::vector<std::string>{});
  EXPECT_TRUE(hasHeaderOf(readWhole(cachePath), device));
  // The second run compiled nothing the first had not, so it left the file as it was.
  EXPECT_EQ(inodeOf(shadersPath), shadersFile);
  EXPECT_EQ(readWhole(shadersPath), shaders);
  // Everything but the frame rates is said alike with the cache and without it.
  auto withoutRates = [](std::vector<std::string> log) {
    std::erase_if(log, [](const std::string& line) { return line.rfind("FPS: ", 0) == 0; });
    return log;
  };
  EXPECT_EQ(withoutRates(second), withoutRates(first));
}

TEST_F(PipelineCacheTest, ADamagedCacheIsNamedOnceAndReplacedByAGoodOneAtExit) {
  ASSERT_NE(device.vendorID, 0u) << "the software driver is not at hand";
  fs::create_directories(cachePath.parent_path());
  std::ofstream(cachePath, std::ios::binary) << std::string(100, 'x');

  const std::vector<std::string> log = runGame();
  EXPECT_EQ(cacheLines(log),
            std::vector<std::string>{"WARNING: PIPELINES: Ignoring the pipeline cache '" +
                                     cachePath.string() +
                                     "': its header gives its length as 2021161080 bytes, not "
                                     "32; a new one is written at exit"});
  EXPECT_TRUE(hasHeaderOf(readWhole(cachePath), device));
}

TEST_F(PipelineCacheTest, ADamagedShaderCacheIsNamedOnceAndReplacedByOneTheNextRunTakes) {
  fs::create_directories(shadersPath.parent_path());
  // The first run's file with one byte of its SPIR-V changed.
  runGame();
  std::string damaged = readWhole(shadersPath);
  ASSERT_GT(damaged.size(), 1000u);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
  std::ofstream(shadersPath, std::ios::binary | std::ios::trunc) << damaged;

  const std::vector<std::string> log = runGame();
  EXPECT_EQ(cacheLines(log),
            std::vector<std::string>{"WARNING: SHADERS: Ignoring the shader cache '" +
                                     shadersPath.string() +
                                     "': its contents do not match their checksum; a new one is "
                                     "written at exit"});
  const ino_t replaced = inodeOf(shadersPath);
  EXPECT_NE(readWhole(shadersPath), damaged);

  // The replacement is used as it is.
  EXPECT_EQ(cacheLines(runGame()), std::vector<std::string>{});
  EXPECT_EQ(inodeOf(shadersPath), replaced);
}

} // namespace
