// The guards around a model import.
#include "render/ImportGuards.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The guard of the import running on this thread, if any.
thread_local ImportGuard* activeGuard = nullptr;

// One tag of an XML text: its name, whether it closes or closes itself, and two attributes.
struct Tag {
  std::string name;
  bool closing = false;
  bool selfClosing = false;
  std::string id;
  std::string url;
};

// The value of attribute `name` inside a tag's text, or an empty text.
std::string attribute(const std::string& tag, const std::string& name) {
  for (std::size_t at = tag.find(name + "="); at != std::string::npos; at = tag.find(name + "=", at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    const std::size_t open = at + name.size() + 1;
    if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\'')) return {};
    const std::size_t close = tag.find(tag[open], open + 1);
    if (close == std::string::npos) return {};
    return tag.substr(open + 1, close - open - 1);
  }
  return {};
}

// Whether every whitespace-separated token of `text` is a whole number, as the importer's index
// readers need: on anything else they stop advancing and read the same token for ever.
bool onlyWholeNumbers(const std::string& text, std::string& bad) {
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at == text.size()) break;
    const std::size_t start = at;
    if (text[at] == '-' || text[at] == '+') ++at;
    const std::size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
    if (at == digits || (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])))) {
      std::size_t end = at;
      while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
      bad = text.substr(start, std::min<std::size_t>(end - start, 40));
      return false;
    }
  }
  return true;
}

// The longest chain of nodes from any node down its children and the nodes it instances, or -1
// when a node reaches itself. Walked without recursion: the graph is the hostile part.
int deepestChain(const std::vector<std::vector<int>>& children) {
  const int count = static_cast<int>(children.size());
  std::vector<int> depth(count, 0);    // 0: not walked yet
  std::vector<bool> onPath(count, false);
  int deepest = 0;
  for (int root = 0; root < count; ++root) {
    if (depth[root] != 0) continue;
    std::vector<std::pair<int, std::size_t>> stack = {{root, 0}};
    onPath[root] = true;
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      if (next < children[node].size()) {
        const int child = children[node][next++];
        if (onPath[child]) return -1;
        if (depth[child] == 0) {
          onPath[child] = true;
          stack.emplace_back(child, 0);
        }
        continue;
      }
      int below = 0;
      for (int child : children[node]) below = std::max(below, depth[child]);
      depth[node] = below + 1;
      deepest = std::max(deepest, depth[node]);
      onPath[node] = false;
      stack.pop_back();
    }
  }
  return deepest;
}

} // namespace

std::string findColladaProblem(const std::string& text) {
  std::map<std::string, int> nodeIds;          // node id: its index
  std::vector<std::vector<int>> children;      // per node: nested and instanced nodes
  std::vector<std::pair<int, std::string>> instances; // instancing node, url without '#'
  std::vector<int> openNodes;                  // the nodes the scan is inside, innermost last
  std::string openIndexList;                   // "p", "vcount", "v" or "h" while inside one
  std::size_t contentStart = 0;

  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
    if (!openIndexList.empty()) {
      std::string bad;
      if (!onlyWholeNumbers(text.substr(contentStart, at - contentStart), bad)) {
        return "its <" + openIndexList + "> index list holds \"" + bad + "\", which is no index";
      }
    }
    // Comments, declarations and processing instructions hold no elements.
    if (text.compare(at, 4, "<!--") == 0) {
      at = text.find("-->", at);
      if (at == std::string::npos) break;
      continue;
    }
    const std::size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    const std::string tagText = text.substr(at + 1, end - at - 1);
    at = end + 1;
    contentStart = at;
    if (tagText.empty() || tagText[0] == '?' || tagText[0] == '!') continue;

    Tag tag = {};
    tag.closing = tagText[0] == '/';
    tag.selfClosing = tagText.back() == '/';
    std::size_t nameEnd = tag.closing ? 1 : 0;
    while (nameEnd < tagText.size() && !std::isspace(static_cast<unsigned char>(tagText[nameEnd])) &&
           tagText[nameEnd] != '/') {
      ++nameEnd;
    }
    tag.name = tagText.substr(tag.closing ? 1 : 0, nameEnd - (tag.closing ? 1 : 0));

    if (tag.name == "p" || tag.name == "vcount" || tag.name == "v" || tag.name == "h") {
      openIndexList = tag.closing || tag.selfClosing ? "" : tag.name;
    } else if (tag.name == "node") {
      if (tag.closing) {
        if (!openNodes.empty()) openNodes.pop_back();
        continue;
      }
      const int index = static_cast<int>(children.size());
      children.emplace_back();
      const std::string id = attribute(tagText, "id");
      if (!id.empty()) nodeIds[id] = index;
      if (!openNodes.empty()) children[openNodes.back()].push_back(index);
      if (!tag.selfClosing) openNodes.push_back(index);
      if (static_cast<int>(openNodes.size()) > deepestNodeTree) {
        return "its nodes are nested more than " + std::to_string(deepestNodeTree) + " deep";
      }
    } else if (tag.name == "instance_node" && !tag.closing && !openNodes.empty()) {
      std::string url = attribute(tagText, "url");
      if (!url.empty() && url[0] == '#') url.erase(0, 1);
      instances.emplace_back(openNodes.back(), url);
    }
  }

  for (const auto& [node, url] : instances) {
    const auto target = nodeIds.find(url);
    if (target != nodeIds.end()) children[node].push_back(target->second);
  }
  const int deepest = deepestChain(children);
  if (deepest < 0) return "a node instances itself, directly or through other nodes";
  if (deepest > deepestNodeTree) {
    return "its nodes are nested or instanced more than " + std::to_string(deepestNodeTree) +
           " deep";
  }
  return {};
}

namespace {

// The object-to-object connections of an FBX file: child id, parent id.
using FbxLinks = std::vector<std::pair<std::int64_t, std::int64_t>>;

// The "C: "OO", child, parent" lines of a text FBX file, read line by line.
FbxLinks textFbxLinks(const std::string& text) {
  FbxLinks links;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::size_t at = lineStart;
    while (at < lineEnd && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.compare(at, 2, "C:") == 0) {
      at += 2;
      while (at < lineEnd && text[at] == ' ') ++at;
      if (text.compare(at, 4, "\"OO\"") == 0) {
        // Two whole numbers after it, each behind a comma.
        const std::string rest = text.substr(at + 4, std::min<std::size_t>(lineEnd - at - 4, 64));
        long long child = 0, parent = 0;
        if (std::sscanf(rest.c_str(), " , %lld , %lld", &child, &parent) == 2) {
          links.emplace_back(child, parent);
        }
      }
    }
    lineStart = lineEnd + 1;
  }
  return links;
}

// A little-endian reader over a binary FBX file that fails instead of reading past its end.
struct BinaryReader {
  const std::string& bytes;
  std::size_t at = 0;
  bool failed = false;

  std::uint64_t number(std::size_t size) {
    if (size > bytes.size() || at > bytes.size() - size) {
      failed = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    at += size;
    return value;
  }
};

// The "C" records of the top-level "Connections" record of a binary FBX file whose first
// property is "OO". Records from version 7500 on have 64-bit offsets and counts.
FbxLinks binaryFbxLinks(const std::string& bytes) {
  FbxLinks links;
  BinaryReader reader = {bytes, 23};
  const std::uint64_t version = reader.number(4);
  const std::size_t field = version >= 7500 ? 8 : 4;
  // Reads a record's header: its end, its property list's end and its name.
  const auto header = [&](std::uint64_t& end, std::size_t& propertiesEnd, std::string& name) {
    end = reader.number(field);
    reader.number(field); // number of properties
    const std::uint64_t listLength = reader.number(field);
    const std::uint64_t nameLength = reader.number(1);
    if (reader.failed || nameLength > bytes.size() - reader.at) return false;
    name = bytes.substr(reader.at, nameLength);
    reader.at += nameLength;
    if (listLength > bytes.size() - reader.at || end > bytes.size() || end < reader.at) return false;
    propertiesEnd = reader.at + listLength;
    return true;
  };
  reader.at = 27;
  while (!reader.failed) {
    std::uint64_t end = 0;
    std::size_t propertiesEnd = 0;
    std::string name;
    if (!header(end, propertiesEnd, name) || end == 0) break;
    if (name != "Connections") {
      reader.at = end;
      continue;
    }
    reader.at = propertiesEnd;
    while (reader.at < end && !reader.failed) {
      std::uint64_t childEnd = 0;
      std::size_t childProperties = 0;
      std::string childName;
      if (!header(childEnd, childProperties, childName) || childEnd == 0) break;
      // "C": the kind as a string property, then two 64-bit ids.
      if (childName == "C" && reader.number(1) == 'S') {
        const std::uint64_t kindLength = reader.number(4);
        if (!reader.failed && kindLength == 2 && bytes.compare(reader.at, 2, "OO") == 0) {
          reader.at += 2;
          std::int64_t ids[2] = {0, 0};
          bool read = true;
          for (std::int64_t& id : ids) {
            read = read && reader.number(1) == 'L';
            id = static_cast<std::int64_t>(reader.number(8));
          }
          if (read && !reader.failed) links.emplace_back(ids[0], ids[1]);
        }
      }
      reader.at = childEnd;
    }
    break;
  }
  return links;
}

} // namespace

std::string findFbxProblem(const std::string& bytes) {
  const bool binary = bytes.compare(0, 18, "Kaydara FBX Binary") == 0;
  const FbxLinks links = binary ? binaryFbxLinks(bytes) : textFbxLinks(bytes);
  std::map<std::int64_t, int> index;
  std::vector<std::vector<int>> children;
  const auto indexOf = [&](std::int64_t id) {
    const auto [found, added] = index.emplace(id, static_cast<int>(children.size()));
    if (added) children.emplace_back();
    return found->second;
  };
  for (const auto& [child, parent] : links) {
    const int childIndex = indexOf(child);
    children[indexOf(parent)].push_back(childIndex);
  }
  const int deepest = deepestChain(children);
  if (deepest < 0) return "its objects are connected to each other in a loop";
  if (deepest > deepestNodeTree) {
    return "its objects are connected more than " + std::to_string(deepestNodeTree) + " deep";
  }
  return {};
}

std::string findNodeTreeProblem(const aiScene& scene) {
  if (scene.mRootNode == nullptr) return {};
  std::vector<std::pair<const aiNode*, int>> stack = {{scene.mRootNode, 1}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (depth > deepestNodeTree) {
      return "its node tree is more than " + std::to_string(deepestNodeTree) + " levels deep";
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
      if (node->mChildren[i] != nullptr) stack.emplace_back(node->mChildren[i], depth + 1);
    }
  }
  return {};
}

ImportGuard::ImportGuard() : previous(activeGuard) { activeGuard = this; }

ImportGuard::~ImportGuard() { activeGuard = previous; }

bool ImportGuard::take(std::size_t bytes) {
  if (bytes > limit - allocated) {
    if (!refused) limit += reportingBytes;
    refused = true;
    return false;
  }
  allocated += bytes;
  return true;
}

// The program's allocation functions. Every form is defined here, so that each block is freed
// by the same allocator that made it (a sanitizer's own forms would report mixing them).

namespace {

// A block of `bytes` aligned to `alignment` (0: malloc's own), counted against the running
// import's limit; null when there is no memory. An over-aligned block is carved out of a larger
// malloc block, whose address is kept just before it (aligned_alloc is not on every platform).
void* allocateBlock(std::size_t bytes, std::size_t alignment) {
  if (activeGuard != nullptr && !activeGuard->take(bytes)) return nullptr;
  if (bytes == 0) bytes = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(bytes);
  if (bytes > SIZE_MAX - alignment - sizeof(void*)) return nullptr;
  void* whole = std::malloc(bytes + alignment + sizeof(void*));
  if (whole == nullptr) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(whole) + sizeof(void*);
  const std::uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
  reinterpret_cast<void**>(aligned)[-1] = whole;
  return reinterpret_cast<void*>(aligned);
}

// Frees a block of allocateBlock made with an alignment beyond malloc's own.
void freeAlignedBlock(void* block, std::size_t alignment) {
  if (block == nullptr) return;
  if (alignment <= alignof(std::max_align_t)) {
    std::free(block);
  } else {
    std::free(static_cast<void**>(block)[-1]);
  }
}

// As operator new: retries through the new-handler, then throws.
void* allocateOrThrow(std::size_t bytes, std::size_t alignment) {
  for (;;) {
    if (void* block = allocateBlock(bytes, alignment)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr || (activeGuard != nullptr && activeGuard->exhausted())) {
      throw std::bad_alloc();
    }
    handler();
  }
}

} // namespace

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes, 0); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return allocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return allocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocateBlock(bytes, 0);
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return allocateBlock(bytes, 0);
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateBlock(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocateBlock(bytes, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t alignment) noexcept {
  freeAlignedBlock(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  freeAlignedBlock(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
  freeAlignedBlock(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept {
  freeAlignedBlock(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  freeAlignedBlock(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  freeAlignedBlock(block, static_cast<std::size_t>(alignment));
}

namespace Assimp {

// Assimp's internal assertion. Its own handler aborts the process; during a guarded import it
// throws instead, which Assimp reports as a failed import.
void aiAssertViolation(const char* failedExpression, const char* file, int line) {
  throw std::runtime_error(std::string("the importer found it inconsistent (") + failedExpression +
                           " at " + file + ":" + std::to_string(line) + ")");
}

} // namespace Assimp
