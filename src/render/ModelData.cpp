// The plain model form's bytes, and the checks the game makes before it uses a model.
#include "render/ModelData.h"

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// "KELMODEL" and the form's version.
constexpr char magic[8] = {'K', 'E', 'L', 'M', 'O', 'D', 'E', 'L'};
// Written straight after the magic, and decodeModel refuses any other value. The stream carries no
// field names or tags, so a change to the order or type of anything written needs a new number
// here, or old bytes would be read into the wrong fields.
constexpr std::uint32_t formVersion = 1;

// Appends numbers and texts in the machine's own byte order: the bytes never leave the machine.
class Writer {
public:
  template <typename Value>
  void raw(const Value& value) {
    // The object's own bytes are copied, so a type that manages memory, such as std::string, would
    // send a pointer instead of its contents; this stops it at compile time. The items given to
    // list must be just as plain.
    static_assert(std::is_trivially_copyable_v<Value>);
    bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // Counts take 32 bits in the stream whatever the width of size_t, so a list or text must have
  // fewer than 2^32 items.
  void count(std::size_t value) { raw(static_cast<std::uint32_t>(value)); }
  void text(const std::string& value) {
    count(value.size());
    bytes_ += value;
  }
  template <typename Value>
  void list(const std::vector<Value>& values) {
    count(values.size());
    if (!values.empty()) {
      bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(Value));
    }
  }
  // Moves the bytes out instead of copying them, so it has to be the last call on a Writer.
  std::string take() { return std::move(bytes_); }

private:
  std::string bytes_;
};

// Reads what Writer wrote, refusing any count past its ceiling or past the bytes left, so that a
// damaged stream never makes the game allocate or read beyond it.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  const std::string& problem() const { return problem_; }
  // The text itself is the failure flag, so a problem passed to fail must not be empty.
  bool failed() const { return !problem_.empty(); }
  bool atEnd() const { return at_ == bytes_.size(); }

  template <typename Value>
  bool raw(Value& value) {
    // A failure sticks: once anything has been refused, each later read returns false and leaves
    // its target alone. decodeModel relies on this to go from one section to the next without
    // testing every result.
    if (failed()) return false;
    // The subtraction cannot wrap, because at_ moves only after a check like this one and so stays
    // within the size. With 10 bytes and at_ at 8, a 4-byte value finds 2 left and is refused.
    if (bytes_.size() - at_ < sizeof value) return fail("it ends early");
    // Names of any length shift what follows them, so a value may start at an unaligned address;
    // copying it is valid there, while reading through a cast pointer would not be.
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return true;
  }
  // A count of items at least `itemBytes` long each, at most `ceiling`.
  bool count(std::uint32_t& value, std::uint32_t ceiling, std::size_t itemBytes, const char* what) {
    if (!raw(value)) return false;
    if (value > ceiling) {
      return fail("it counts " + std::to_string(value) + " " + what + ", more than the " +
                  std::to_string(ceiling) + " a model may have");
    }
    // The count's own 4 bytes are already consumed here, so only the items' bytes are compared.
    // Dividing avoids a product that could overflow: with 100 bytes left and items of 24, the
    // quotient is 4, so a count of 5 is refused.
    if (itemBytes > 0 && value > (bytes_.size() - at_) / itemBytes) {
      return fail("it counts " + std::to_string(value) + " " + what + ", more than it holds");
    }
    return true;
  }
  bool text(std::string& value) {
    std::uint32_t size = 0;
    // One byte per item makes this check cover the whole name, so the assign below needs no check
    // of its own.
    if (!count(size, modelNameCeilingBytes, 1, "bytes in a name")) return false;
    value.assign(bytes_.data() + at_, size);
    at_ += size;
    return true;
  }
  template <typename Value>
  bool list(std::vector<Value>& values, std::uint32_t ceiling, const char* what) {
    std::uint32_t size = 0;
    // Passing this means that all the items are present, so the resize is never larger than the
    // stream can fill and the copy stays inside it.
    if (!count(size, ceiling, sizeof(Value), what)) return false;
    values.resize(size);
    if (size > 0) std::memcpy(values.data(), bytes_.data() + at_, size * sizeof(Value));
    at_ += size * sizeof(Value);
    return true;
  }
  bool fail(const std::string& problem) {
    // The first problem is kept, as later ones would only follow from it. The false returned lets
    // a reader refuse and return in one statement.
    if (problem_.empty()) problem_ = problem;
    return false;
  }

private:
  std::string_view bytes_;
  std::size_t at_ = 0;
  std::string problem_;
};

// The smallest encoded size of one item of each list, for the counts' plausibility.
constexpr std::size_t countBytes = sizeof(std::uint32_t);
constexpr std::size_t smallestMesh = 6 * countBytes;
// 72 bytes: 4 for an empty name, 64 for the matrix and 4 for an empty weight list. These minimums
// may be lower than the real size but never higher, or a valid stream would be refused.
constexpr std::size_t smallestBone = countBytes + sizeof(glm::mat4) + countBytes;
constexpr std::size_t smallestNode = countBytes + sizeof(glm::mat4) + 2 * countBytes;
constexpr std::size_t smallestAnimation = 2 * sizeof(float) + countBytes;
constexpr std::size_t smallestChannel = 4 * countBytes;

// The order of the fields is the format: readMesh must take them in exactly this order and with
// the same types.
void writeMesh(Writer& out, const ModelMesh& mesh) {
  out.text(mesh.name);
  out.raw(mesh.vertexCount);
  out.list(mesh.positions);
  out.list(mesh.normals);
  out.list(mesh.faceSizes);
  out.list(mesh.faceCorners);
  out.raw(mesh.materialIndex);
  out.count(mesh.bones.size());
  for (const ModelBone& bone : mesh.bones) {
    out.text(bone.name);
    out.raw(bone.offset);
    out.list(bone.weights);
  }
}

// Stops at the first field refused and leaves the mesh half filled, which decodeModel clears. The
// ceilings here hold for each list alone; the totals over all meshes, and whether the lists agree
// with vertexCount, are left to findModelProblem.
bool readMesh(Reader& in, ModelMesh& mesh) {
  std::uint32_t bones = 0;
  if (!in.text(mesh.name) || !in.raw(mesh.vertexCount) ||
      !in.list(mesh.positions, modelVertexCeiling, "positions") ||
      !in.list(mesh.normals, modelVertexCeiling, "normals") ||
      !in.list(mesh.faceSizes, modelCornerCeiling, "faces") ||
      !in.list(mesh.faceCorners, modelCornerCeiling, "face corners") ||
      !in.raw(mesh.materialIndex) ||
      !in.count(bones, static_cast<std::uint32_t>(maxBones), smallestBone, "bones of a mesh")) {
    return false;
  }
  mesh.bones.resize(bones);
  for (ModelBone& bone : mesh.bones) {
    if (!in.text(bone.name) || !in.raw(bone.offset) ||
        !in.list(bone.weights, modelWeightCeiling, "bone weights")) {
      return false;
    }
  }
  return true;
}

// Value and time are written one by one, so the stream depends neither on the member order of
// AnimationKey nor on any padding in it. readKeys takes the same two fields as the smallest size
// of a key: 12 + 4 bytes for a glm::vec3 value.
template <typename Value>
void writeKeys(Writer& out, const std::vector<AnimationKey<Value>>& keys) {
  out.count(keys.size());
  for (const AnimationKey<Value>& key : keys) {
    out.raw(key.value);
    out.raw(key.time);
  }
}

template <typename Value>
bool readKeys(Reader& in, std::vector<AnimationKey<Value>>& keys) {
  std::uint32_t size = 0;
  if (!in.count(size, modelKeyCeiling, sizeof(Value) + sizeof(float), "animation keys")) {
    return false;
  }
  keys.resize(size);
  for (AnimationKey<Value>& key : keys) {
    if (!in.raw(key.value) || !in.raw(key.time)) return false;
  }
  return true;
}

bool readAnimation(Reader& in, Animation& animation) {
  std::uint32_t channels = 0;
  if (!in.raw(animation.ticksPerSecond) || !in.raw(animation.duration) ||
      !in.count(channels, modelChannelCeiling, smallestChannel, "animation channels")) {
    return false;
  }
  // channelIndexByName is not part of the stream; it is rebuilt below from the channels' names and
  // positions.
  animation.channels.resize(channels);
  for (std::uint32_t c = 0; c < channels; ++c) {
    AnimationChannel& channel = animation.channels[c];
    if (!in.text(channel.nodeName) || !readKeys(in, channel.positionKeys) ||
        !readKeys(in, channel.rotationKeys) || !readKeys(in, channel.scaleKeys)) {
      return false;
    }
    // As the importer's list is read: a later channel of the same node wins.
    animation.channelIndexByName[channel.nodeName] = static_cast<int>(c);
  }
  return true;
}

// One overload for each type a model holds, so that allFinite and keysFinite can call the same
// name for any of them. Infinities are refused as well as NaN.
bool isFinite(float value) { return std::isfinite(value); }
bool isFinite(const glm::vec3& value) {
  return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
}
bool isFinite(const glm::vec4& value) { return isFinite(glm::vec3(value)) && isFinite(value.w); }
bool isFinite(const glm::quat& value) {
  return isFinite(glm::vec4(value.x, value.y, value.z, value.w));
}
bool isFinite(const glm::mat4& value) {
  for (int column = 0; column < 4; ++column) {
    if (!isFinite(value[column])) return false;
  }
  return true;
}
template <typename Value>
bool allFinite(const std::vector<Value>& values) {
  for (const Value& value : values) {
    if (!isFinite(value)) return false;
  }
  return true;
}
template <typename Value>
bool keysFinite(const std::vector<AnimationKey<Value>>& keys) {
  for (const AnimationKey<Value>& key : keys) {
    if (!isFinite(key.value) || !isFinite(key.time)) return false;
  }
  return true;
}

// Why the node list is not a tree the game can walk: every node but the root is the child of
// exactly one node listed before it, so there is no cycle, and no walk goes deeper than
// deepestNodeTree levels.
std::string findTreeProblem(const ModelData& model) {
  if (model.nodes.empty()) return "it has no node tree";
  const std::size_t count = model.nodes.size();
  std::vector<int> depth(count, 0);
  // A depth of 0 means that no parent has been met yet, so the root starts at 1. With node 0
  // listing 1 and 2, and node 1 listing 3, the depths become 1, 2, 2, 3; if node 2 listed 3 as
  // well, node 3 would have two parents.
  depth[0] = 1;
  for (std::size_t n = 0; n < count; ++n) {
    // Children must come after their parent, so every node that could have claimed this one has
    // been visited by now.
    if (depth[n] == 0) return "node " + std::to_string(n) + " has no parent";
    for (std::uint32_t child : model.nodes[n].children) {
      // Comes before depth[child] is touched, as it also keeps the index in range. Requiring a
      // larger index rules out cycles, a node that is its own child and the root as a child.
      if (child <= n || child >= count) {
        return "node " + std::to_string(n) + " has a child that is not below it in the tree";
      }
      if (depth[child] != 0) return "node " + std::to_string(child) + " has two parents";
      depth[child] = depth[n] + 1;
      if (depth[child] > deepestNodeTree) {
        return "its node tree is more than " + std::to_string(deepestNodeTree) + " levels deep";
      }
    }
  }
  return {};
}

// Why one mesh cannot be drawn, or an empty text.
std::string findMeshProblem(const ModelMesh& mesh, std::size_t index, const ModelData& model) {
  const std::string which = "mesh " + std::to_string(index) + " (\"" + mesh.name + "\")";
  const std::size_t vertices = mesh.vertexCount;
  if (vertices > 0 && mesh.positions.empty()) return which + " has no positions";
  if (vertices > 0 && mesh.normals.empty()) return which + " has no normals";
  // buildMesh and skinnedVerticesOf make vertexCount vertices and index both lists up to it
  // without a check.
  if (mesh.positions.size() != vertices || mesh.normals.size() != vertices) {
    return which + " has a vertex count that does not match its vertices";
  }
  // buildObjects looks up the specular colour by this index unchecked.
  if (mesh.materialIndex >= model.materialSpeculars.size()) {
    return which + " names a missing material";
  }
  // Faces of 3, 3 and 4 corners need exactly 10 entries, since triangleIndicesOf steps through
  // faceCorners by these sizes alone. The sum is a size_t because in 32 bits two sizes of 2^31
  // would add up to 0 and match an empty list.
  std::size_t corners = 0;
  for (std::uint32_t size : mesh.faceSizes) corners += size;
  if (corners != mesh.faceCorners.size()) {
    return which + " has faces that do not match their corners";
  }
  for (std::uint32_t corner : mesh.faceCorners) {
    if (corner >= vertices) return which + " has a face beyond its vertices";
  }
  if (mesh.bones.size() > maxBones) {
    return which + " has " + std::to_string(mesh.bones.size()) + " bones, more than the " +
           std::to_string(maxBones) + " the game can draw";
  }
  for (const ModelBone& bone : mesh.bones) {
    for (const ModelBoneWeight& weight : bone.weights) {
      // skinnedVerticesOf writes to the vertex named here, so an index past the end would write
      // outside its array.
      if (weight.vertex >= vertices) return which + " has a bone weight beyond its vertices";
      if (!isFinite(weight.weight)) return which + " has a bone weight that is not a number";
    }
    if (!isFinite(bone.offset)) return which + " has a bone matrix that is not a number";
  }
  if (!allFinite(mesh.positions) || !allFinite(mesh.normals)) {
    return which + " has a vertex that is not a number";
  }
  return {};
}

// Why the counts over the whole model are past their ceilings, or an empty text.
std::string findCountProblem(const ModelData& model) {
  // Words the refusal only; the comparisons are made by the callers, and a count equal to its
  // ceiling passes.
  const auto past = [](std::size_t count, std::uint32_t ceiling, const char* what) {
    return "it has " + std::to_string(count) + " " + what + ", more than the " +
           std::to_string(ceiling) + " a model may have";
  };
  if (model.nodes.size() > modelNodeCeiling) return past(model.nodes.size(), modelNodeCeiling, "nodes");
  if (model.meshes.size() > modelMeshCeiling) {
    return past(model.meshes.size(), modelMeshCeiling, "meshes");
  }
  if (model.materialSpeculars.size() > modelMaterialCeiling) {
    return past(model.materialSpeculars.size(), modelMaterialCeiling, "materials");
  }
  if (model.animations.size() > modelAnimationCeiling) {
    return past(model.animations.size(), modelAnimationCeiling, "animations");
  }
  // Ceilings for vertices, corners and weights apply to the sum over all meshes, so many meshes
  // that each pass alone can still be refused together.
  std::size_t vertices = 0;
  std::size_t corners = 0;
  std::size_t weights = 0;
  for (const ModelMesh& mesh : model.meshes) {
    vertices += mesh.vertexCount;
    corners += mesh.faceCorners.size();
    for (const ModelBone& bone : mesh.bones) weights += bone.weights.size();
  }
  if (vertices > modelVertexCeiling) return past(vertices, modelVertexCeiling, "vertices");
  if (corners > modelCornerCeiling) return past(corners, modelCornerCeiling, "face corners");
  if (weights > modelWeightCeiling) return past(weights, modelWeightCeiling, "bone weights");
  std::size_t channels = 0;
  std::size_t keys = 0;
  for (const Animation& animation : model.animations) {
    channels += animation.channels.size();
    for (const AnimationChannel& channel : animation.channels) {
      keys += channel.positionKeys.size() + channel.rotationKeys.size() + channel.scaleKeys.size();
    }
  }
  if (channels > modelChannelCeiling) {
    return past(channels, modelChannelCeiling, "animation channels");
  }
  if (keys > modelKeyCeiling) return past(keys, modelKeyCeiling, "animation keys");
  return {};
}

} // namespace

// Sections go out as magic, version, meshes, material colours, nodes and animations, the order
// decodeModel expects. Nothing is checked here: parseModelApart encodes only a model that
// findModelProblem has accepted.
std::string encodeModel(const ModelData& model) {
  Writer out;
  out.raw(magic);
  out.raw(formVersion);
  out.count(model.meshes.size());
  for (const ModelMesh& mesh : model.meshes) writeMesh(out, mesh);
  out.list(model.materialSpeculars);
  out.count(model.nodes.size());
  for (const ModelNode& node : model.nodes) {
    out.text(node.name);
    out.raw(node.transformation);
    out.list(node.meshes);
    out.list(node.children);
  }
  out.count(model.animations.size());
  for (const Animation& animation : model.animations) {
    out.raw(animation.ticksPerSecond);
    out.raw(animation.duration);
    out.count(animation.channels.size());
    for (const AnimationChannel& channel : animation.channels) {
      out.text(channel.nodeName);
      writeKeys(out, channel.positionKeys);
      writeKeys(out, channel.rotationKeys);
      writeKeys(out, channel.scaleKeys);
    }
  }
  return out.take();
}

// Reads section after section without stopping at a failure, since a failed Reader refuses
// everything after it. The model is emptied first and again on failure, so a caller gets either
// all of it or none.
std::string decodeModel(std::string_view bytes, ModelData& model) {
  model = {};
  Reader in(bytes);
  char readMagic[sizeof magic] = {};
  std::uint32_t version = 0;
  if (in.raw(readMagic) && std::memcmp(readMagic, magic, sizeof magic) != 0) {
    in.fail("it does not start as a model");
  }
  if (in.raw(version) && version != formVersion) in.fail("it is of another version");

  std::uint32_t meshes = 0;
  if (in.count(meshes, modelMeshCeiling, smallestMesh, "meshes")) {
    model.meshes.resize(meshes);
    for (ModelMesh& mesh : model.meshes) {
      if (!readMesh(in, mesh)) break;
    }
  }
  in.list(model.materialSpeculars, modelMaterialCeiling, "materials");
  std::uint32_t nodes = 0;
  if (in.count(nodes, modelNodeCeiling, smallestNode, "nodes")) {
    model.nodes.resize(nodes);
    for (ModelNode& node : model.nodes) {
      if (!in.text(node.name) || !in.raw(node.transformation) ||
          !in.list(node.meshes, modelObjectCeiling, "mesh references of a node") ||
          !in.list(node.children, modelNodeCeiling, "children of a node")) {
        break;
      }
    }
  }
  std::uint32_t animations = 0;
  if (in.count(animations, modelAnimationCeiling, smallestAnimation, "animations")) {
    model.animations.resize(animations);
    for (Animation& animation : model.animations) {
      if (!readAnimation(in, animation)) break;
    }
  }
  // Bytes left over mean that writer and reader disagree about the layout, even if every field
  // could be read.
  if (!in.failed() && !in.atEnd()) in.fail("more follows the model");
  if (in.failed()) model = {};
  return in.problem();
}

// The order matters: the counts bound the work of the loops that follow, and the tree check
// ensures that child indices are valid and parents come first, as buildObjects needs. Only meshes
// that a node refers to are checked in detail.
std::string findModelProblem(const ModelData& model) {
  std::string problem = findCountProblem(model);
  if (problem.empty()) problem = findTreeProblem(model);
  if (!problem.empty()) return problem;

  // Meshes are checked in the order the walk meets them, which is the order they are built in.
  std::size_t objects = 0;
  // Counted once per reference, not per mesh, because buildObjects uploads new buffers for each
  // one. A mesh of 2^20 vertices may be referred to twice, which reaches the ceiling of 2^21
  // exactly; a third reference is refused.
  std::size_t drawnVertices = 0;
  for (const ModelNode& node : model.nodes) {
    if (!isFinite(node.transformation)) {
      return "node \"" + node.name + "\" has a transform that is not a number";
    }
    for (std::uint32_t index : node.meshes) {
      // Has to precede both uses of model.meshes[index] below.
      if (index >= model.meshes.size()) {
        return "a node refers to mesh " + std::to_string(index) + ", which it does not hold";
      }
      // Incremented before the comparison, so the 256th reference passes and the 257th is refused.
      if (++objects > modelObjectCeiling) {
        return "its nodes refer to meshes more than " + std::to_string(modelObjectCeiling) +
               " times, more than a model may";
      }
      drawnVertices += model.meshes[index].vertexCount;
      if (drawnVertices > modelDrawnVertexCeiling) {
        return "its nodes draw more than " + std::to_string(modelDrawnVertexCeiling) +
               " vertices, more than a model may";
      }
      problem = findMeshProblem(model.meshes[index], index, model);
      if (!problem.empty()) return problem;
    }
  }
  if (!allFinite(model.materialSpeculars)) return "a material colour is not a number";
  for (std::size_t a = 0; a < model.animations.size(); ++a) {
    const Animation& animation = model.animations[a];
    // Only finiteness is asked for, so a duration of 0 passes. Once false, the flag stays false
    // and the remaining channels' keys are not scanned.
    bool finite = isFinite(animation.ticksPerSecond) && isFinite(animation.duration);
    for (const AnimationChannel& channel : animation.channels) {
      finite = finite && keysFinite(channel.positionKeys) && keysFinite(channel.rotationKeys) &&
               keysFinite(channel.scaleKeys);
    }
    if (!finite) return "animation " + std::to_string(a) + " has a number that is not finite";
  }
  return {};
}
