// The pipeline cache kept in a file between runs: which files are trusted, and why the others
// are not; the file written at teardown, read at the next initialisation and put in place of a
// file that could not be used.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up in the
// caller's comparison and not here.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before the caller goes on. The folder must already exist.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the 32-bit header field at `offset`, least significant byte first.
std::string withField(std::string bytes, std::size_t offset, uint32_t value) {
  // The string is taken by value, so the caller's original stays as it was. Writing 48 gives the
  // bytes 48, 0, 0, 0. The offset must leave room for four bytes.
  for (std::size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

uint32_t fieldOf(const std::string& bytes, std::size_t offset) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Where char is signed, a byte of 128 or more would be sign-extended and set all the higher
    // bits, so it becomes unsigned first.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

// Each test gets a working directory through scratch, and the device properties that a cache
// header is checked against.
class PipelineCacheFile : public KelVulkanTest {
protected:
  void SetUp() override {
    KelVulkanTest::SetUp();
    // The members, scratch among them, are built before SetUp runs, so this is the directory
    // scratch has set. The base SetUp comes first because the properties need its physicalDevice.
    folder = fs::current_path();
    properties = vk::PhysicalDevice(physicalDevice).getProperties();
  }

  // What the framework's cache holds after initialisation made the built-in pipeline.
  std::string deviceCacheBytes() {
    initFramework();
    const KelFrameworkState& s = kelState();
    // The bytes have to be fetched before the teardown, which destroys the cache they come from.
    const std::vector<uint8_t> data = s.device.getPipelineCacheData(*s.pipelineCache);
    kelDestroyFramework();
    return {data.begin(), data.end()};
  }

  KelScopedWorkingDirectory scratch;
  fs::path folder;
  vk::PhysicalDeviceProperties properties;
};

TEST_F(PipelineCacheFile, OnlyAFileWithThisDevicesHeaderIsTrusted) {
  const std::string valid = deviceCacheBytes();
  // The cases below change bytes up to the end of the 32-byte header, so a shorter cache would
  // make those edits run out of range.
  ASSERT_GE(valid.size(), 32u);
  std::string otherUuid = valid;
  // The UUID starts at byte 16 of the header, so this changes byte 23. An XOR with a nonzero value
  // always gives a different byte, whatever the driver wrote.
  otherUuid[16 + 7] = static_cast<char>(otherUuid[16 + 7] ^ 0x5a);

  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* problem; // what the reason holds; empty: trusted
  };
  // The header cases each change one field of a valid cache, so the other checks pass and the
  // reason has to come from that field.
  const std::vector<Case> cases = {
      {"valid, from the device", [&](const fs::path& p) { writeWhole(p, valid); }, ""},
      {"empty", [&](const fs::path& p) { writeWhole(p, ""); },
       "it is cut short (0 bytes, less than its 32-byte header)"},
      {"cut short inside the header", [&](const fs::path& p) { writeWhole(p, valid.substr(0, 20)); },
       "it is cut short (20 bytes, less than its 32-byte header)"},
      {"another header length", [&](const fs::path& p) { writeWhole(p, withField(valid, 0, 48)); },
       "its header gives its length as 48 bytes, not 32"},
      {"another header version", [&](const fs::path& p) { writeWhole(p, withField(valid, 4, 2)); },
       "its header is of version 2, not 1"},
      {"another vendor",
       [&](const fs::path& p) { writeWhole(p, withField(valid, 8, properties.vendorID + 1)); },
       "it was made by another vendor's device"},
      {"another device",
       [&](const fs::path& p) { writeWhole(p, withField(valid, 12, properties.deviceID ^ 0x100)); },
       "it was made by another device (device "},
      {"another cache UUID", [&](const fs::path& p) { writeWhole(p, otherUuid); },
       "it was made by another driver or driver version"},
      {"larger than the ceiling",
       [&](const fs::path& p) {
         // The valid bytes stay at the front, so the header is right and only the size, one byte
         // over the ceiling, can be the reason.
         writeWhole(p, valid);
         fs::resize_file(p, kelPipelineCacheCeilingBytes + 1); // sparse: costs no disk
       },
       "it is larger than 64 MiB"},
      {"a directory", [&](const fs::path& p) { fs::create_directory(p); },
       "it is a directory, not a file"},
      {"a FIFO", [&](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "it is a FIFO, not a file"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own path, because a directory or FIFO left by one would be in the way of
    // another.
    const fs::path path = folder / ("case" + std::to_string(index++) + ".cache");
    c.make(path);
    // Nobody writes to the FIFO, so an ordinary blocking open for reading would hang here. The
    // kind of file has to be found out first.
    const KelPipelineCacheFile file = kelReadPipelineCacheFile(path.string(), properties);
    EXPECT_FALSE(file.missing);
    if (*c.problem == '\0') {
      EXPECT_EQ(file.problem, "");
      EXPECT_EQ(file.bytes, valid);
    } else {
      // Position 0 means the reason begins with the expected text. What follows may differ from
      // machine to machine, such as the device numbers.
      EXPECT_EQ(file.problem.find(c.problem), 0u) << file.problem;
      EXPECT_EQ(file.bytes, "") << "an untrusted file gives no bytes";
    }
  }

  const KelPipelineCacheFile missing =
      kelReadPipelineCacheFile((folder / "none.cache").string(), properties);
  // A missing file is told apart from a bad one: it has its own flag and no problem text.
  EXPECT_TRUE(missing.missing);
  EXPECT_EQ(missing.problem, "");
}

TEST_F(PipelineCacheFile, TeardownWritesTheCacheAndTheNextStartUsesIt) {
  // Neither folder exists yet, so the teardown has to make both.
  const fs::path path = folder / "kept" / "deeper" / "pipelines.cache";
  kelSetPipelineCacheFile(path.string());
  const KelCapturedReport first = kelCaptureReport([&] {
    initFramework();
    kelDestroyFramework();
  });
  EXPECT_EQ(first.output, "") << "a missing file is the first start: nothing to say";
  const std::string written = readWhole(path);
  EXPECT_EQ(kelPipelineCacheHeaderProblem(written, properties), "");
  EXPECT_EQ(fieldOf(written, 8), properties.vendorID);
  // The folders are made for the user alone, and only the cache is left in them.
  struct stat status = {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &status), 0);
  // The mask drops the bits for the file type and keeps the permissions.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // A temporary file left beside the cache would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

  // The path has to be set again, because the teardown above cleared it.
  kelSetPipelineCacheFile(path.string());
  const KelCapturedReport second = kelCaptureReport([&] {
    initFramework();
    EXPECT_EQ(kelState().pipelineCacheInitialData, written);
  });
  EXPECT_EQ(second.output, "");
  kelDestroyFramework();
  // The path is forgotten with the teardown: the next start keeps its cache in memory.
  initFramework();
  EXPECT_EQ(kelState().pipelineCachePath, "");
  EXPECT_EQ(kelState().pipelineCacheInitialData, "");
}

TEST_F(PipelineCacheFile, AFileThatCannotBeUsedIsNamedOnceAndReplacedAtTeardown) {
  const fs::path path = folder / "pipelines.cache";
  // 100 bytes are enough for a header, so the length field is what fails: four times 'x' (0x78) is
  // 0x78787878, or 2021161080.
  writeWhole(path, std::string(100, 'x'));
  kelSetPipelineCacheFile(path.string());
  const KelCapturedReport report = kelCaptureReport([&] {
    initFramework();
    kelDestroyFramework();
  });
  // The comparison covers start and teardown together, so a second warning while the file is being
  // replaced would fail it.
  EXPECT_EQ(report.output, "WARNING: PIPELINES: Ignoring the pipeline cache '" + path.string() +
                               "': its header gives its length as 2021161080 bytes, not 32; a "
                               "new one is written at exit\n");
  EXPECT_EQ(kelPipelineCacheHeaderProblem(readWhole(path), properties), "");
}

TEST_F(PipelineCacheFile, AFailedWriteIsOneWarningAndTheTeardownGoesOn) {
  // A plain file stands where a folder is needed, so creating anything under it fails whatever the
  // user's rights, which a folder without write permission would not ensure.
  writeWhole(folder / "plain", "a file, not a folder");
  const fs::path path = folder / "plain" / "pipelines.cache";
  kelSetPipelineCacheFile(path.string());
  const KelCapturedReport report = kelCaptureReport([&] {
    initFramework();
    kelDestroyFramework();
  });
  EXPECT_FALSE(report.thrown);
  // Only the write is mentioned, so the read at the start has to pass over the same impossible
  // path in silence.
  EXPECT_EQ(report.output, "WARNING: PIPELINES: Could not write the pipeline cache '" +
                               path.string() +
                               "': a new file cannot be made beside it (Not a directory)\n");
  EXPECT_FALSE(kelState().pipelineCache) << "the cache is destroyed with the framework";
}

}  // namespace
