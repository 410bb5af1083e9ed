// What the game uses of a model file: the bytes it read once, parsed in the game for the shipped
// files and in a child for any other, and, from the child, only a model in the plain form that
// passes the game's checks.
#include "RenderFixture.h"

#include "files/DataFile.h"
#include "render/AssetFailure.h"
#include "render/ModelData.h"
#include "render/ModelImport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string and no error, because streaming an unopened
// buffer inserts nothing.
std::string fileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller goes on to import it.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Puts `replacement` where `path` is, as a rename does: at once and whole.
void renameOver(const fs::path& path, const std::function<void(const fs::path&)>& makeReplacement) {
  // The replacement is built under a sibling name in the same directory. That keeps the rename
  // within one filesystem, which it needs, and leaves the file at `path` untouched until the
  // rename.
  const fs::path swapped = path.string() + ".swapped";
  makeReplacement(swapped);
  fs::rename(swapped, path);
}

// Removes the read hook however the test ends.
struct ReadHookForTest {
  explicit ReadHookForTest(std::function<void(const std::string&)> hook) {
    setDataFileReadHook(std::move(hook));
  }
  // An empty function takes the hook out again. The hook may refer to locals of the test, so
  // declare this object after them: it is then destroyed first.
  ~ReadHookForTest() { setDataFileReadHook({}); }
};

// Restores the real parsing child however the test ends.
struct ChildWorkForTest {
  explicit ChildWorkForTest(std::function<std::string(const std::string&)> work) {
    setModelChildWorkForTests(std::move(work));
  }
  ~ChildWorkForTest() { setModelChildWorkForTests({}); }
};

// Holds the objects of the last import and releases them after the test. A test that imports twice
// must move the first objects out before the second import, because assigning to `objects`
// replaces them without a call to destroyRenderedObject.
class ModelChild : public RenderTest {
protected:
  // The base fixture's teardown comes last, so the objects are released through `device` before it
  // does its own cleaning up.
  void TearDown() override {
    for (RenderedObject& object : objects) destroyRenderedObject(device, object);
    objects.clear();
    RenderTest::TearDown();
  }

  // Imports the file; the log it wrote, and whether it was refused.
  std::string import(const fs::path& path, bool& refused) {
    // Both the normal return and a refusal reach GetCapturedStdout, which ends the capture. Any
    // exception other than AssetLoadError passes through and fails the test.
    testing::internal::CaptureStdout();
    refused = false;
    try {
      objects = importModel(path.string(), context);
    } catch (const AssetLoadError&) {
      // The assignment did not happen, so `objects` still holds what it held before the call.
      refused = true;
    }
    return testing::internal::GetCapturedStdout();
  }

  std::vector<RenderedObject> objects;
};

// The file changes right after the game's one read: a different model, garbage or a FIFO renamed
// over it. What the game uses is what it read, so the outcome is that of the first file, and
// nothing blocks.
struct SwapCase {
  const char* name = "";
  std::function<std::string()> readBytes;                 // the file as the game reads it
  std::function<void(const fs::path&)> makeReplacement;   // what is renamed over it afterwards
  std::size_t objectCount = 0;                            // 0: refused
};

// GoogleTest finds this through the argument's type and prints the case's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const SwapCase& c, std::ostream* out) { *out << c.name; }

// The path is relative, so the tests have to run from the directory that holds assets/models.
std::string shipped(const char* file) { return fileBytes(fs::path("assets/models") / file); }

// The file contents are functions, so the shipped files are read when a test runs and not during
// static initialisation. A case with COLLADA bytes needs "Bird" in its name, as the test picks the
// file's extension by that. The FIFO cases catch a second opening of the path: opening a FIFO to
// read blocks until a writer comes, and none does. The last case swaps the other way, so a late
// read would turn the expected refusal into a loaded sword.
const SwapCase swapCases[] = {
    {"ShippedSwordThenGarbage", [] { return shipped("sword.fbx"); },
     [](const fs::path& p) { writeBytes(p, "not a model\n"); }, 3},
    {"ShippedSwordThenAFifo", [] { return shipped("sword.fbx"); },
     [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 3},
    // One more byte makes it a modder's file: parsed in the child, from the bytes read.
    {"ModdedBirdThenGarbage", [] { return shipped("bird_unrigged.dae") + "\n"; },
     [](const fs::path& p) { writeBytes(p, "not a model\n"); }, 4},
    {"ModdedBirdThenAFifo", [] { return shipped("bird_unrigged.dae") + "\n"; },
     [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 4},
    {"GarbageThenTheShippedSword", [] { return std::string("not a model\n"); },
     [](const fs::path& p) { writeBytes(p, shipped("sword.fbx")); }, 0},
};

class ModelSwappedAfterTheRead : public ModelChild, public testing::WithParamInterface<SwapCase> {};

TEST_P(ModelSwappedAfterTheRead, GameUsesTheBytesItRead) {
  // The extension of the shipped file, so that the importer takes the same reader.
  const bool collada = std::string(GetParam().name).find("Bird") != std::string::npos;
  const fs::path path = scratchPath(collada ? "model.dae" : "model.fbx");
  writeBytes(path, GetParam().readBytes());
  int reads = 0;
  // Runs inside the import, with `reads` and `path` captured by reference; both are declared
  // above, so they outlive the hook.
  const ReadHookForTest hook([&](const std::string& read) {
    // The hook is told the path of the file read. Reads of other files must neither count nor set
    // off the swap.
    if (read != path.string()) return;
    ++reads;
    renameOver(path, GetParam().makeReplacement);
  });
  bool refused = false;
  const std::string log = import(path, refused);
  EXPECT_EQ(reads, 1) << "the file is read once";
  if (GetParam().objectCount == 0) {
    EXPECT_TRUE(refused) << log;
  } else {
    // Fatal, so that a refusal shows the log and not also a wrong object count.
    ASSERT_FALSE(refused) << log;
    EXPECT_EQ(objects.size(), GetParam().objectCount) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, ModelSwappedAfterTheRead, testing::ValuesIn(swapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A modder's copy of each shipped model (one byte more) goes through the child and the plain
// form, and gives the objects the game's own parse of the shipped file gives.
class ModdedCopy : public ModelChild, public testing::WithParamInterface<const char*> {};

TEST_P(ModdedCopy, GivesTheObjectsOfTheShippedFile) {
  const std::string file = GetParam();
  bool refused = false;
  import(fs::path("assets/models") / file, refused);
  ASSERT_FALSE(refused);
  // Moves the shipped file's objects out of the fixture, so that the second import does not
  // replace them. The clear() below makes the moved-from vector surely empty; otherwise TearDown
  // could release the same objects again.
  std::vector<RenderedObject> reference = std::move(objects);
  objects.clear();
  // Each ASSERT below can leave the test early, so the reference objects are released by a
  // destructor. `release` is declared after `reference` and so is destroyed while the vector still
  // exists, and before TearDown runs.
  struct Release {
    VkDevice device;
    std::vector<RenderedObject>& objects;
    ~Release() {
      for (RenderedObject& object : objects) destroyRenderedObject(device, object);
    }
  } release{device, reference};

  // The copy keeps the shipped file's name, and with it the extension.
  const fs::path copy = scratchPath(file);
  writeBytes(copy, shipped(file.c_str()) + "\n");
  const std::string log = import(copy, refused);
  ASSERT_FALSE(refused) << log;
  // Fatal, because the loop indexes `reference` with the same `i`. The vertex counts below are
  // fatal for the same reason.
  ASSERT_EQ(objects.size(), reference.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const RenderedObject& got = objects[i];
    const RenderedObject& expected = reference[i];
    EXPECT_EQ(got.mesh.indices, expected.mesh.indices);
    ASSERT_EQ(got.mesh.vertices.size(), expected.mesh.vertices.size());
    for (std::size_t v = 0; v < got.mesh.vertices.size(); ++v) {
      // Compared exactly, not within a tolerance: the detour through the child and the plain form
      // must not change a single coordinate. The first difference ends the test, which spares the
      // log one failure per vertex.
      ASSERT_EQ(got.mesh.vertices[v].position, expected.mesh.vertices[v].position) << v;
      ASSERT_EQ(got.mesh.vertices[v].normal, expected.mesh.vertices[v].normal) << v;
    }
    EXPECT_EQ(got.modelMatrix, expected.modelMatrix);
    EXPECT_EQ(got.specularColor, expected.specularColor);
    EXPECT_EQ(got.skinned, expected.skinned);
    EXPECT_EQ(got.boneIndexByName, expected.boneIndexByName);
    EXPECT_EQ(got.boneMatrices, expected.boneMatrices);
    // The tree is compared only by its root's name and number of children, and the animations
    // below by duration and number of channels. Keys and deeper nodes are not looked at here.
    EXPECT_EQ(got.nodeTree->name, expected.nodeTree->name);
    EXPECT_EQ(got.nodeTree->children.size(), expected.nodeTree->children.size());
    ASSERT_EQ(got.animations->size(), expected.animations->size());
    for (std::size_t a = 0; a < got.animations->size(); ++a) {
      EXPECT_EQ((*got.animations)[a].duration, (*expected.animations)[a].duration);
      EXPECT_EQ((*got.animations)[a].channels.size(), (*expected.animations)[a].channels.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ModdedCopy,
                         testing::Values("walking_simple.fbx", "Piratev4.fbx", "sword.fbx",
                                         "ship.fbx", "bird_unrigged.dae"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so the name
                           // stops before the first dot: "walking_simple.fbx" becomes
                           // "walking_simple".
                           return name.substr(0, name.find('.'));
                         });

// A small model the game can use: a skinned triangle below the root, one material, one animation.
ModelData goodModel() {
  // Has to pass every check by itself, since each lie below spoils one thing and expects the
  // refusal for that thing. The parts that must agree are the vertex count with the positions and
  // normals (3 each), the face sizes with the number of corners (one face of 3), and the node and
  // mesh indices with their lists.
  ModelData model;
  ModelMesh mesh;
  mesh.name = "triangle";
  mesh.vertexCount = 3;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  mesh.faceSizes = {3};
  mesh.faceCorners = {0, 1, 2};
  mesh.bones = {{"bone", glm::mat4(1.0f), {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}}}};
  model.meshes = {mesh};
  model.materialSpeculars = {{0.5f, 0.5f, 0.5f, 1.0f}};
  model.nodes.resize(2);
  model.nodes[0].name = "root";
  // Children are given by index into `nodes`, and a child's index must be higher than its
  // parent's.
  model.nodes[0].children = {1};
  model.nodes[1].name = "bone";
  model.nodes[1].meshes = {0};
  Animation animation;
  animation.ticksPerSecond = 24.0f;
  animation.duration = 10.0f;
  AnimationChannel channel;
  channel.nodeName = "bone";
  channel.positionKeys = {{{0, 0, 0}, 0.0f}, {{0, 1, 0}, 10.0f}};
  animation.channels = {channel};
  model.animations = {animation};
  return model;
}

// The record of a model: 'M' and the model's bytes.
std::string modelRecord(const ModelData& model) { return "M" + encodeModel(model); }

// The record of the good model with `change` made to it.
std::function<std::string()> lying(const std::function<void(ModelData&)>& change) {
  // `change` is captured by value because the argument is a temporary that is gone once the table
  // is built. The model is made anew on each call, when the test runs, so cases cannot affect each
  // other.
  return [change] {
    ModelData model = goodModel();
    change(model);
    return modelRecord(model);
  };
}

// The record of the good model with its bytes changed.
std::function<std::string()> lyingBytes(const std::function<void(std::string&)>& change) {
  // For damage that no ModelData can express, such as a cut stream or a count that disagrees with
  // the data. Offsets count from the leading 'M', so byte 1 is the first of the form's name.
  return [change] {
    std::string record = modelRecord(goodModel());
    change(record);
    return record;
  };
}

// Overwrites the 32-bit number at `offset` of the record.
void putNumber(std::string& record, std::size_t offset, std::uint32_t number) {
  // Copied bytewise because the offset need not be aligned: the mesh count lies at 13. The number
  // goes in with the machine's own byte order, and the caller must make sure that four bytes exist
  // at `offset`.
  std::memcpy(record.data() + offset, &number, sizeof number);
}

// Past the record's type, the form's name and its version: the mesh count.
constexpr std::size_t meshCountOffset = 1 + 8 + 4;

// The reason is searched for as a part of the log line, so it can be shorter than the full
// message.
struct LieCase {
  const char* name = "";
  std::function<std::string()> record; // what the child sends back
  std::string reason;                  // the refusal after the path; empty: the model is used
};

void PrintTo(const LieCase& c, std::ostream* out) { *out << c.name; }

const float notANumber = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// The two mesh counts reach different checks: ~0u is 4294967295 and fails the ceiling of 1024,
// while 1000 is below the ceiling but more than the one mesh in the record. Cutting the record to
// 6 bytes leaves the 'M' and five of the eight bytes of the form's name. TheTruth, with its empty
// reason, shows that the unchanged model is accepted, so that the refusals come from the changes.
const LieCase lieCases[] = {
    {"TheTruth", lying([](ModelData&) {}), ""},
    {"TruncatedStream", lyingBytes([](std::string& r) { r.resize(r.size() - 5); }),
     "the model importer sent back a damaged model (it ends early)"},
    {"StreamCutInsideTheHeader", lyingBytes([](std::string& r) { r.resize(6); }),
     "the model importer sent back a damaged model (it ends early)"},
    {"OversizedMeshCount", lyingBytes([](std::string& r) { putNumber(r, meshCountOffset, ~0u); }),
     "it counts 4294967295 meshes, more than the 1024 a model may have"},
    {"MeshCountPastTheData", lyingBytes([](std::string& r) { putNumber(r, meshCountOffset, 1000); }),
     "it counts 1000 meshes, more than it holds"},
    {"MoreFollowsTheModel", lyingBytes([](std::string& r) { r += "extra"; }),
     "(more follows the model)"},
    {"AnotherRecord", [] { return std::string("Zsomething"); },
     "the model importer sent back something else"},
    {"AnotherForm", lyingBytes([](std::string& r) { r[1] = 'X'; }), "it does not start as a model"},
    {"VertexCountPastItsPositions", lying([](ModelData& m) { m.meshes[0].vertexCount = 100; }),
     "mesh 0 (\"triangle\") has a vertex count that does not match its vertices"},
    {"FaceBeyondTheVertices", lying([](ModelData& m) { m.meshes[0].faceCorners[2] = 7; }),
     "mesh 0 (\"triangle\") has a face beyond its vertices"},
    {"FaceSizesPastTheCorners", lying([](ModelData& m) { m.meshes[0].faceSizes = {3, 3}; }),
     "mesh 0 (\"triangle\") has faces that do not match their corners"},
    {"WeightBeyondTheVertices",
     lying([](ModelData& m) { m.meshes[0].bones[0].weights[1].vertex = 50; }),
     "mesh 0 (\"triangle\") has a bone weight beyond its vertices"},
    {"MissingMaterial", lying([](ModelData& m) { m.meshes[0].materialIndex = 3; }),
     "mesh 0 (\"triangle\") names a missing material"},
    {"MeshReferenceOutOfRange", lying([](ModelData& m) { m.nodes[1].meshes = {5}; }),
     "a node refers to mesh 5, which it does not hold"},
    {"PositionNotANumber", lying([](ModelData& m) { m.meshes[0].positions[1].y = notANumber; }),
     "mesh 0 (\"triangle\") has a vertex that is not a number"},
    {"WeightNotANumber",
     lying([](ModelData& m) { m.meshes[0].bones[0].weights[0].weight = notANumber; }),
     "mesh 0 (\"triangle\") has a bone weight that is not a number"},
    {"InfiniteNodeTransform",
     lying([](ModelData& m) { m.nodes[1].transformation[3][0] = infinity; }),
     "node \"bone\" has a transform that is not a number"},
    {"KeyTimeNotANumber",
     lying([](ModelData& m) { m.animations[0].channels[0].positionKeys[1].time = notANumber; }),
     "animation 0 has a number that is not finite"},
    {"MaterialNotANumber", lying([](ModelData& m) { m.materialSpeculars[0].x = infinity; }),
     "a material colour is not a number"},
    {"TreeWithACycle", lying([](ModelData& m) { m.nodes[1].children = {0}; }),
     "node 1 has a child that is not below it in the tree"},
    {"NodeItsOwnChild", lying([](ModelData& m) { m.nodes[1].children = {1}; }),
     "node 1 has a child that is not below it in the tree"},
    {"NodeWithTwoParents",
     lying([](ModelData& m) {
       // Node 2 becomes a child of both 0 and 1. Its index is higher than either, so the rule on
       // child order holds and only the second parent is wrong.
       m.nodes.emplace_back();
       m.nodes[0].children = {1, 2};
       m.nodes[1].children = {2};
     }),
     "node 2 has two parents"},
    {"NodeWithoutParent", lying([](ModelData& m) { m.nodes.emplace_back(); }),
     "node 2 has no parent"},
    {"ChildBeyondTheNodes", lying([](ModelData& m) { m.nodes[1].children = {9}; }),
     "node 1 has a child that is not below it in the tree"},
    {"TreeTooDeep",
     lying([](ModelData& m) {
       m.nodes.resize(300);
       // Node 0 already has child 1, so this completes a single chain from 0 to 299, which is 300
       // levels against the 256 allowed. The condition leaves the last node, 299, without a child.
       for (std::uint32_t n = 1; n + 1 < 300; ++n) m.nodes[n].children = {n + 1};
     }),
     "its node tree is more than 256 levels deep"},
    {"NoNodeTree", lying([](ModelData& m) { m.nodes.clear(); }), "it has no node tree"},
    {"TooManyReferencesInOneNode",
     lying([](ModelData& m) { m.nodes[1].meshes.assign(300, 0); }),
     "it counts 300 mesh references of a node, more than the 256 a model may have"},
    {"TooManyReferencesOverTheTree",
     lying([](ModelData& m) {
       // Three nodes with 100 references each stay below the limit of 256 for one node, but their
       // sum of 300 is over the limit for the whole tree.
       m.nodes.resize(4);
       m.nodes[0].children = {1, 2, 3};
       for (std::uint32_t n = 1; n < 4; ++n) m.nodes[n].meshes.assign(100, 0);
     }),
     "its nodes refer to meshes more than 256 times, more than a model may"},
    {"TooManyBones",
     lying([](ModelData& m) { m.meshes[0].bones.resize(256, m.meshes[0].bones[0]); }),
     "it counts 256 bones of a mesh, more than the 255 a model may have"},
    {"TooManyVertices",
     lying([](ModelData& m) {
       ModelMesh& mesh = m.meshes[0];
       // One more than the ceiling of 1048576. Positions and normals grow along with the count, so
       // they still agree and only the ceiling is broken.
       mesh.vertexCount = modelVertexCeiling + 1;
       mesh.positions.resize(mesh.vertexCount);
       mesh.normals.resize(mesh.vertexCount);
     }),
     "it counts 1048577 positions, more than the 1048576 a model may have"},
};

class ModelFromALyingChild : public ModelChild, public testing::WithParamInterface<LieCase> {};

TEST_P(ModelFromALyingChild, IsRefusedNamingTheFile) {
  const fs::path path = scratchPath("modded.fbx");
  // The content is no shipped file's, which sends the import to the child. What it says does not
  // matter, since the replaced child work ignores its input.
  writeBytes(path, "a modder's model\n");
  const std::string record = GetParam().record();
  const ChildWorkForTest child([record](const std::string&) { return record; });
  bool refused = false;
  const std::string log = import(path, refused);
  if (GetParam().reason.empty()) {
    ASSERT_FALSE(refused) << log;
    // One node refers to the one mesh, which gives one object.
    EXPECT_EQ(objects.size(), 1u);
    return;
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(objects.empty());
  const std::string start = "ERROR: Could not import model '" + path.string() + "': ";
  // rfind with position 0 can match only at the very start, so a result of 0 means that the log
  // begins with `start`. The reason is then searched for after that prefix, where the path cannot
  // match by chance.
  EXPECT_EQ(log.rfind(start, 0), 0u) << log;
  EXPECT_NE(log.find(GetParam().reason, start.size()), std::string::npos) << log;
  // A single newline means that the refusal is one line, with nothing logged before or after it.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

INSTANTIATE_TEST_SUITE_P(Lies, ModelFromALyingChild, testing::ValuesIn(lieCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A model that reads fine but has nothing the game can draw is used, with a warning naming it,
// instead of an invisible object and no word.
struct InvisibleCase {
  const char* name = "";
  std::function<void(ModelData&)> change;
};

void PrintTo(const InvisibleCase& c, std::ostream* out) { *out << c.name; }

const InvisibleCase invisibleCases[] = {
    {"OnlyLines",
     [](ModelData& m) {
       // One line and one point: 2 + 1 still equals the three corners, so the model passes the
       // checks but has no triangle.
       m.meshes[0].faceSizes = {2, 1};
       m.meshes[0].faceCorners = {0, 1, 2};
     }},
    {"NoMeshReferences", [](ModelData& m) { m.nodes[1].meshes.clear(); }},
};

class ModelWithNothingToDraw : public ModelChild,
                               public testing::WithParamInterface<InvisibleCase> {};

// Checks only that the model is accepted and that the warning names it, not how many objects come
// out.
TEST_P(ModelWithNothingToDraw, IsUsedWithAWarningNamingTheFile) {
  const fs::path path = scratchPath("invisible.fbx");
  writeBytes(path, "a modder's model\n");
  ModelData model = goodModel();
  GetParam().change(model);
  const std::string record = modelRecord(model);
  const ChildWorkForTest child([record](const std::string&) { return record; });
  bool refused = false;
  const std::string log = import(path, refused);
  ASSERT_FALSE(refused) << log;
  EXPECT_NE(log.find("WARNING: MODEL: '" + path.string() + "' has no triangle to draw"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Models, ModelWithNothingToDraw, testing::ValuesIn(invisibleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST without the render fixture, because encoding, decoding and checking need no device.
TEST(ModelForm, DecodesWhatItEncodes) {
  const ModelData model = goodModel();
  ModelData decoded;
  // An empty string means success. Fatal, as the checks below read `decoded`.
  ASSERT_EQ(decodeModel(encodeModel(model), decoded), "");
  // Comparing the encoded bytes covers every field the form stores at once, but would not show a
  // field that encodeModel leaves out.
  EXPECT_EQ(encodeModel(decoded), encodeModel(model));
  EXPECT_EQ(findModelProblem(decoded), "");
  // goodModel() never fills this map, so the entry for "bone" must come from decoding. A missing
  // key makes at() throw, which fails the test as well.
  EXPECT_EQ(decoded.animations[0].channelIndexByName.at("bone"), 0);
}

} // namespace
