// The SPIR-V of the shaders a run compiled, kept in a file between runs: a later start that loads
// the same sources compiles none of them.
//
// The file, every number a 32-bit one written least significant byte first:
//   "KELSPIRV", the format version, the length and text of the compiler's identity,
//   the number of entries, and for each: the SHA-256 (64 hexadecimal digits) of the source, its
//   glslang stage, the length and text of what glslang wrote with it, the number and the words
//   of its SPIR-V;
//   then the SHA-256 (64 hexadecimal digits) of everything before it.
#include "FrameworkState.h"

#include "files/DataFile.h"
#include "isolation/ContentDigest.h"
#include "log/Log.h"

#include <glslang/build_info.h>

#include <string_view>

namespace {

constexpr std::string_view magic = "KELSPIRV";
constexpr uint32_t formatVersion = 1;
constexpr std::size_t digestDigits = 64;
// SPIR-V's first word.
constexpr uint32_t spirvMagic = 0x07230203;
// SPIR-V's header: magic, version, generator, bound, schema.
constexpr std::size_t spirvHeaderWords = 5;

void appendNumber(std::string& bytes, uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
}

// Reads the file's parts in order; the first read past its end or of something it cannot hold
// leaves a problem and every later read gives nothing.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  uint32_t number() {
    const std::string_view field = take(4);
    uint32_t value = 0;
    for (std::size_t i = 0; i < field.size(); ++i) {
      value |= static_cast<uint32_t>(static_cast<unsigned char>(field[i])) << (8 * i);
    }
    return value;
  }

  std::string_view take(std::size_t count) {
    if (!problem.empty()) return {};
    if (count > bytes_.size() - at_) {
      problem = "it ends in the middle of an entry";
      return {};
    }
    const std::string_view part = bytes_.substr(at_, count);
    at_ += count;
    return part;
  }

  // A length-prefixed text.
  std::string_view text() { return take(number()); }

  bool atEnd() const { return at_ == bytes_.size(); }

  std::string problem;

private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

bool isHexDigest(std::string_view text) {
  return text.size() == digestDigits &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string kelShaderCompilerIdentity() {
  // What decides the SPIR-V a source gives: glslang's version and what it is asked for.
  return "glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." +
         std::to_string(GLSLANG_VERSION_MINOR) + "." + std::to_string(GLSLANG_VERSION_PATCH) +
         GLSLANG_VERSION_FLAVOR + ", GLSL for Vulkan 1.1 to SPIR-V 1.3";
}

std::string kelShaderCacheBytes(const KelCompiledSpirvMap& compiled) {
  std::string bytes(magic);
  appendNumber(bytes, formatVersion);
  const std::string identity = kelShaderCompilerIdentity();
  appendNumber(bytes, static_cast<uint32_t>(identity.size()));
  bytes += identity;
  appendNumber(bytes, static_cast<uint32_t>(compiled.size()));
  for (const auto& [key, entry] : compiled) {
    bytes += key.first;
    appendNumber(bytes, static_cast<uint32_t>(key.second));
    appendNumber(bytes, static_cast<uint32_t>(entry.messages.size()));
    bytes += entry.messages;
    appendNumber(bytes, static_cast<uint32_t>(entry.spirv.size()));
    for (const uint32_t word : entry.spirv) appendNumber(bytes, word);
  }
  bytes += sha256Hex(bytes);
  return bytes;
}

std::string kelParseShaderCache(const std::string& bytes, KelCompiledSpirvMap& entries) {
  entries.clear();
  if (bytes.size() < magic.size() + digestDigits ||
      std::string_view(bytes).substr(0, magic.size()) != magic) {
    return "it is not a shader cache";
  }
  const std::string_view body = std::string_view(bytes).substr(0, bytes.size() - digestDigits);
  if (sha256Hex(body) != std::string_view(bytes).substr(body.size())) {
    return "its contents do not match their checksum";
  }

  Reader reader(body);
  reader.take(magic.size());
  if (const uint32_t version = reader.number(); version != formatVersion) {
    return "it is of format version " + std::to_string(version) + ", not " +
           std::to_string(formatVersion);
  }
  const std::string identity(reader.text());
  if (reader.problem.empty() && identity != kelShaderCompilerIdentity()) {
    return "it was written by another shader compiler (" + identity + ")";
  }
  const uint32_t count = reader.number();
  KelCompiledSpirvMap read;
  for (uint32_t i = 0; i < count && reader.problem.empty(); ++i) {
    const std::string digest(reader.take(digestDigits));
    const uint32_t stage = reader.number();
    const std::string messages(reader.text());
    const uint32_t words = reader.number();
    // Checked before anything is made for them: a count can claim gigabytes.
    if (words > body.size() / 4) return "it ends in the middle of an entry";
    const std::string_view spirvBytes = reader.take(std::size_t{words} * 4);
    if (!reader.problem.empty()) break;
    if (!isHexDigest(digest)) return "an entry's source digest is not one";
    if (stage >= GLSLANG_STAGE_COUNT) {
      return "an entry is of an unknown shader stage (" + std::to_string(stage) + ")";
    }
    KelCompiledSpirv entry;
    entry.messages = messages;
    Reader wordReader(spirvBytes);
    entry.spirv.reserve(words);
    for (uint32_t w = 0; w < words; ++w) entry.spirv.push_back(wordReader.number());
    if (entry.spirv.size() < spirvHeaderWords || entry.spirv[0] != spirvMagic) {
      return "an entry's SPIR-V is not SPIR-V";
    }
    if (!read.emplace(std::make_pair(digest, static_cast<int>(stage)), std::move(entry)).second) {
      return "it holds one source twice";
    }
  }
  if (!reader.problem.empty()) return reader.problem;
  if (!reader.atEnd()) return "it has bytes after its last entry";
  entries = std::move(read);
  return {};
}

void kelSetShaderCacheFile(const std::string& path) { kelState().shaderCachePath = path; }

void kelReadShaderCache(KelFrameworkState& s) {
  s.storedSpirv.clear();
  s.shaderCacheInitialData.clear();
  if (s.shaderCachePath.empty()) return;
  DataFile file = readDataFile(s.shaderCachePath, kelShaderCacheCeilingBytes);
  if (file.missing) return;
  std::string problem = file.usable() ? kelParseShaderCache(file.bytes, s.storedSpirv) : file.problem;
  if (!problem.empty()) {
    logLine(LogLevel::warning, "SHADERS",
            "Ignoring the shader cache '" + s.shaderCachePath + "': " + problem +
                "; a new one is written at exit");
    return;
  }
  s.shaderCacheInitialData = std::move(file.bytes);
}

void kelWriteShaderCache(KelFrameworkState& s) {
  if (!s.shaderCachePath.empty()) {
    // What this run loaded, compiled or taken from the file: sources no longer loaded drop out.
    kelUpdateCacheFile(s.shaderCachePath, kelShaderCacheBytes(s.compiledSpirv),
                       s.shaderCacheInitialData, "SHADERS", "shader cache");
  }
  s.storedSpirv.clear();
  s.shaderCacheInitialData.clear();
  s.shaderCachePath.clear();
}
