// The guards around a model import.
#include "render/ImportGuards.h"

#include <assimp/scene.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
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
