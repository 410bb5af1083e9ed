// The compiled shaders kept in a file between runs: a start that loads the sources an earlier run
// compiled compiles none of them and says what it said then; an edited source is compiled anew;
// a file that cannot be trusted is named once, never used, and replaced at teardown.
#include "VulkanFixture.h"

#include <FrameworkState.h>

#include "isolation/ContentDigest.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Written to disk byte for byte, since the entry of this file is later looked up under sha256Hex
// of this very text.
const char* const vertexSource =
    "#version 450\n"
    "layout(location = 0) in vec3 position;\n"
    "void main() { gl_Position = vec4(position, 1.0); }\n";
const char* const fragmentSource =
    "#version 450\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main() { colour = vec4(0.25, 0.5, 1.0, 1.0); }\n";

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison and not as an error of its own.
std::string readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const fs::path& path, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the next start reads it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The four bytes of the value, lowest first: number(2) is 02 00 00 00. The cast to char keeps the
// low eight bits of each shift.
std::string number(uint32_t value) {
  std::string bytes;
  for (std::size_t i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

// `body` with the checksum a good file ends with: what follows from it is read, not refused for a
// damaged byte.
std::string sealed(const std::string& body) { return body + sha256Hex(body); }

// A file of this format with one entry, every field given.
std::string fileWith(uint32_t version, const std::string& identity, uint32_t count,
                     const std::string& digest, uint32_t stage, const std::vector<uint32_t>& words,
                     const std::string& after = "") {
  // The order is magic, version, identity length, identity, entry count, then the entry: digest,
  // stage, a zero, word count, words. `count` is written as given, so a case can claim two entries
  // and hold one, while the word count comes from `words`. `after` goes in before the checksum, so
  // extra bytes pass the checksum and must be found by the entry reader.
  std::string body = "KELSPIRV" + number(version) + number(static_cast<uint32_t>(identity.size())) +
                     identity + number(count) + digest + number(stage) + number(0) +
                     number(static_cast<uint32_t>(words.size()));
  for (const uint32_t word : words) body += number(word);
  return sealed(body + after);
}

// Runs the framework several times within one test, in a scratch working directory. A run is
// start(), loadBoth(), then kelDestroyFramework(); the cache file is written by that last step, so
// it is inspected only afterwards. No run begins in SetUp, which lets a test first put what it
// likes at `path`.
class ShaderCacheFile : public KelVulkanTest {
protected:
  void SetUp() override {
    KelVulkanTest::SetUp();
    scratch.writeFile("assets/shader/plain.vert.glsl", vertexSource);
    scratch.writeFile("assets/shader/plain.frag.glsl", fragmentSource);
    // Absolute, and its folder is not made here: the framework has to create it when it first
    // writes the file.
    path = fs::current_path() / "cache" / "shaders.cache";
  }

  // Loads both files as one pipeline would; the compilations it took, with the report checked.
  uint32_t loadBoth() {
    const KelFrameworkState& s = kelState();
    // The initialisation may have compiled the built-in shaders already, so only the difference
    // counts for these two files.
    const uint32_t before = s.glslCompilations;
    const KelCapturedReport report = kelCaptureReport([&] {
      for (const auto& [name, stage] : {std::pair{"plain.vert.glsl", VK_SHADER_STAGE_VERTEX_BIT},
                                        std::pair{"plain.frag.glsl", VK_SHADER_STAGE_FRAGMENT_BIT}}) {
        const VkPipelineShaderStageCreateInfo info = kelLoadShaderFile(name, stage);
        // The key is the digest of the file's bytes with the glslang stage, not the name. at()
        // throws when the load left no such entry, so a stage taken from the cache file must be
        // entered here just like a compiled one.
        spirvSeen.push_back(s.compiledSpirv.at({sha256Hex(readWhole(fs::path("assets/shader") / name)),
                                                static_cast<int>(kelGlslangStageFor(stage))})
                                .spirv);
        vkDestroyShaderModule(s.device, info.module, nullptr);
      }
    });
    EXPECT_FALSE(report.thrown) << report.message;
    // Every load is announced, from the file or not.
    EXPECT_NE(report.output.find("Loading shader file from path[assets/shader/plain.vert.glsl]"),
              std::string::npos)
        << report.output;
    EXPECT_NE(report.output.find("Loading shader file from path[assets/shader/plain.frag.glsl]"),
              std::string::npos)
        << report.output;
    return s.glslCompilations - before;
  }

  // An initialisation with the cache file; what it said.
  std::string start() {
    // Has to come before initFramework(), which reads the file, and is repeated for every start
    // because teardown clears the path.
    kelSetShaderCacheFile(path.string());
    return kelCaptureReport([&] { initFramework(); }).output;
  }

  // The entries a good file at the path holds.
  KelCompiledSpirvMap entriesOnDisk() const {
    KelCompiledSpirvMap entries;
    EXPECT_EQ(kelParseShaderCache(readWhole(path), entries), "");
    return entries;
  }

  KelScopedWorkingDirectory scratch;
  fs::path path;
  // Grows by two for each loadBoth(), vertex before fragment, and is not cleared between runs: the
  // vertex words of run n, counted from 0, are at 2n and the fragment words at 2n + 1.
  std::vector<std::vector<uint32_t>> spirvSeen;
};

TEST_F(ShaderCacheFile, ALaterStartCompilesNothingItHasAndAnEditedSourceAnew) {
  EXPECT_EQ(start(), "") << "a missing file is the first start: nothing to say";
  EXPECT_EQ(loadBoth(), 2u);
  // Teardown writes the file, so it must come before the entries and the folder's mode are looked
  // at.
  kelDestroyFramework();
  // The built-in pipeline's two sources and the two files.
  EXPECT_EQ(entriesOnDisk().size(), 4u);
  struct stat status = {};
  ASSERT_EQ(stat(path.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u) << "the folder is the user's alone";

  EXPECT_EQ(start(), "");
  // The counter is read whole here, not as a difference: it starts from 0 with each
  // initialisation.
  EXPECT_EQ(kelState().glslCompilations, 0u) << "the built-in pipeline's shaders came from the file";
  EXPECT_EQ(loadBoth(), 0u);
  ASSERT_EQ(spirvSeen.size(), 4u);
  EXPECT_EQ(spirvSeen[2], spirvSeen[0]);
  EXPECT_EQ(spirvSeen[3], spirvSeen[1]);
  // Taken before the teardown, the only step that could rewrite the file.
  const fs::file_time_type unchanged = fs::last_write_time(path);
  kelDestroyFramework();
  EXPECT_EQ(fs::last_write_time(path), unchanged) << "a run that compiled nothing leaves the file";

  // An edit is another text: compiled, and the old text's entry leaves the file with the run.
  std::string edited = fragmentSource;
  // The added line changes the digest but not the vertex file, so one of the two loads misses: 1
  // compilation.
  edited.append("// a comment is an edit too\n");
  scratch.writeFile("assets/shader/plain.frag.glsl", edited);
  EXPECT_EQ(start(), "");
  EXPECT_EQ(loadBoth(), 1u);
  EXPECT_EQ(spirvSeen[5], spirvSeen[1]) << "a comment changes no SPIR-V";
  kelDestroyFramework();
  // Still 4 and not 5: the new fragment text's entry took the place of the old one, which this run
  // did not use.
  EXPECT_EQ(entriesOnDisk().size(), 4u);

  EXPECT_EQ(start(), "");
  EXPECT_EQ(loadBoth(), 0u);
  // The path is forgotten with the teardown: the next start keeps nothing.
  kelDestroyFramework();
  // Called directly and not through start(), so no path is set for this run.
  initFramework();
  EXPECT_EQ(kelState().shaderCachePath, "");
  EXPECT_TRUE(kelState().storedSpirv.empty());
}

TEST_F(ShaderCacheFile, OnlyAWholeFileOfThisCompilerIsTrusted) {
  // A good file, as the framework writes it.
  start();
  // This first run also creates the cache folder, which writeWhole() does not do for the cases
  // below.
  loadBoth();
  kelDestroyFramework();
  const std::string good = readWhole(path);
  const std::string identity = kelShaderCompilerIdentity();
  const std::string digest = sha256Hex(vertexSource);
  const std::vector<uint32_t> spirv = spirvSeen[0];
  const uint32_t vertex = GLSLANG_STAGE_VERTEX;
  std::string flipped = good;
  // The middle byte lies in the body, well before the 64 checksum characters at the end, so the
  // stored checksum stays as it was.
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x01);
  std::vector<uint32_t> notSpirv = spirv;
  // The SPIR-V magic number 0x07230203 with its bytes in the opposite order.
  notSpirv[0] = 0x03022307;

  struct Case {
    const char* name;
    std::function<void()> make;
    const char* problem; // what the WARNING line gives after "': "
  };
  // Apart from the damaged and cut files, the cases with this format's layout are sealed anew, so
  // that the checksum passes and the later check they are meant for has to refuse them.
  const std::vector<Case> cases = {
      {"empty", [&] { writeWhole(path, ""); }, "it is not a shader cache"},
      {"another kind of file", [&] { writeWhole(path, std::string(200, 'x')); },
       "it is not a shader cache"},
      {"one bit flipped", [&] { writeWhole(path, flipped); },
       "its contents do not match their checksum"},
      {"cut short", [&] { writeWhole(path, good.substr(0, good.size() - 9)); },
       "its contents do not match their checksum"},
      {"another format version", [&] { writeWhole(path, fileWith(2, identity, 1, digest, vertex, spirv)); },
       "it is of format version 2, not 1"},
      {"another compiler",
       [&] { writeWhole(path, fileWith(1, "glslang 0.0.1", 1, digest, vertex, spirv)); },
       "it was written by another shader compiler (glslang 0.0.1)"},
      {"more entries than it holds",
       [&] { writeWhole(path, fileWith(1, identity, 2, digest, vertex, spirv)); },
       "it ends in the middle of an entry"},
      {"a word count of gigabytes",
       [&] {
         // Built by hand because fileWith() derives the word count from real words. The count
         // claims 4294967295 words, almost 16 GiB, and the body ends right after it, so it must be
         // checked against the bytes left.
         std::string body = "KELSPIRV" + number(1) + number(static_cast<uint32_t>(identity.size())) +
                            identity + number(1) + digest + number(vertex) + number(0) +
                            number(0xffffffffu);
         writeWhole(path, sealed(body));
       },
       "it ends in the middle of an entry"},
      {"an unknown stage", [&] { writeWhole(path, fileWith(1, identity, 1, digest, 999, spirv)); },
       "an entry is of an unknown shader stage (999)"},
      {"a digest that is none",
       [&] { writeWhole(path, fileWith(1, identity, 1, std::string(64, 'G'), vertex, spirv)); },
       "an entry's source digest is not one"},
      {"words that are not SPIR-V",
       [&] { writeWhole(path, fileWith(1, identity, 1, digest, vertex, notSpirv)); },
       "an entry's SPIR-V is not SPIR-V"},
      {"one source twice",
       [&] {
         // fileWith() writes a single entry. Here the count of 2 is true, so only the repeated key
         // is wrong.
         std::string entry = digest + number(vertex) + number(0) +
                             number(static_cast<uint32_t>(spirv.size()));
         for (const uint32_t word : spirv) entry += number(word);
         writeWhole(path, sealed("KELSPIRV" + number(1) +
                                 number(static_cast<uint32_t>(identity.size())) + identity +
                                 number(2) + entry + entry));
       },
       "it holds one source twice"},
      {"bytes after the last entry",
       [&] { writeWhole(path, fileWith(1, identity, 1, digest, vertex, spirv, "more")); },
       "it has bytes after its last entry"},
      {"larger than the ceiling",
       [&] {
         writeWhole(path, good);
         fs::resize_file(path, kelShaderCacheCeilingBytes + 1); // sparse: costs no disk
       },
       "it is larger than 16 MiB, far more than any of the game's files"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, "it is a FIFO, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the good file of the round before; mkfifo() fails if anything stands at the path.
    fs::remove(path);
    c.make();
    const std::string said = start();
    // The whole output is compared, which also proves that the warning comes once.
    EXPECT_EQ(said, "WARNING: SHADERS: Ignoring the shader cache '" + path.string() + "': " +
                        c.problem + "; a new one is written at exit\n");
    EXPECT_TRUE(kelState().storedSpirv.empty()) << "nothing of it is used";
    EXPECT_EQ(loadBoth(), 2u);
    kelDestroyFramework();
    // Equality byte for byte needs the same entries written in the same order each time. In the
    // FIFO case the path must now be a regular file, or this read would wait for a writer.
    EXPECT_EQ(readWhole(path), good) << "replaced by a good file";
  }

  // The good file itself is taken whole, with the messages glslang wrote.
  KelCompiledSpirvMap entries;
  EXPECT_EQ(kelParseShaderCache(good, entries), "");
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.at({digest, static_cast<int>(vertex)}).spirv, spirv);
  // Parsing and writing are inverses: nothing of an entry is lost on the way through the map.
  EXPECT_EQ(kelShaderCacheBytes(entries), good);
}

TEST_F(ShaderCacheFile, AFailedWriteIsOneWarningAndTheTeardownGoesOn) {
  writeWhole(fs::current_path() / "plain", "a file, not a folder");
  // The parent is a regular file, so no folder or file can be made below it. The start stays
  // silent, as for a missing file, and the built-in shaders it compiles give the teardown
  // something to write.
  path = fs::current_path() / "plain" / "shaders.cache";
  EXPECT_EQ(start(), "");
  const KelCapturedReport report = kelCaptureReport([&] { kelDestroyFramework(); });
  EXPECT_FALSE(report.thrown);
  EXPECT_EQ(report.output, "WARNING: SHADERS: Could not write the shader cache '" + path.string() +
                               "': a new file cannot be made beside it (Not a directory)\n");
}

}  // namespace
