// What keeps a hostile model file from crashing or exhausting the game while Assimp reads it:
// a check of COLLADA text before the import, a bound on what one import may allocate, Assimp's
// internal assertions turned into a failed import, and a bound on the depth of the node tree
// the game walks.
#pragma once

#include <cstddef>
#include <string>

struct aiScene;

// The most one import may allocate, all its allocations added up. The game's largest model takes
// about a tenth of it.
inline constexpr std::size_t importAllocationLimitBytes = std::size_t{512} * 1024 * 1024;

// The deepest node tree (nesting and instancing together) a model may have: the importer and the
// game walk it recursively. Skeletons are a few dozen levels deep.
inline constexpr int deepestNodeTree = 256;

// Why the text of a COLLADA file would make the importer loop without end or overflow its
// stack (an index that is not a number, nodes nested or instanced too deep, a node that
// instances itself), or an empty text.
std::string findColladaProblem(const std::string& text);

// Why an FBX file (text or binary) would overflow the importer's stack: objects connected to
// each other in a loop or in chains deeper than deepestNodeTree. An empty text when neither, or
// when the file cannot be read this far (the importer then reports it).
std::string findFbxProblem(const std::string& bytes);

// Why the imported scene's node tree is too deep for the game to walk, or an empty text.
std::string findNodeTreeProblem(const aiScene& scene);

// While one lives, this thread's allocations through operator new are added up, and one that
// would take the import past importAllocationLimitBytes throws std::bad_alloc instead (Assimp
// then fails the import). An assertion inside Assimp throws too, instead of aborting the game.
class ImportGuard {
public:
  ImportGuard();
  ~ImportGuard();
  ImportGuard(const ImportGuard&) = delete;
  ImportGuard& operator=(const ImportGuard&) = delete;

  // Whether an allocation was refused: the import needed more than the limit.
  bool exhausted() const { return refused; }

  // For operator new: counts `bytes`, false when they would pass the limit. After the first
  // refusal a little more is allowed, so that the importer can still build its error report.
  bool take(std::size_t bytes);

private:
  static constexpr std::size_t reportingBytes = std::size_t{16} * 1024 * 1024;

  ImportGuard* previous = nullptr;
  std::size_t allocated = 0;
  std::size_t limit = importAllocationLimitBytes;
  bool refused = false;
};
