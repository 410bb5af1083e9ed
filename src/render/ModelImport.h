// Model import through Assimp: one render object per mesh reference in the node tree.
#pragma once

#include "render/Mesh.h"
#include "render/ModelData.h"
#include "render/RenderedObject.h"
#include "vulkan/RenderContext.h"

#include <functional>
#include <string>
#include <vector>

struct aiMesh;
struct aiScene;

// Imports a model file (FBX or COLLADA); path is relative to the working directory. The file is
// read once; a file other than the shipped ones (recognised by the SHA-256 of the bytes read) is
// parsed only in a child process with limits, which sends the model back in the plain form, and
// the game checks that form before using it. Objects come in node-walk order, named
// "<serial> <path>", sharing the model's animations and node tree; skinned ones are posed at time
// 0 of animation 0 (by their node transforms when the model has no animations). A file that
// cannot be read or parsed, ends the child, sends back a damaged or oversized model or holds a
// mesh the game cannot draw is reported with its path and stops the start-up (AssetLoadError);
// nothing made for the model is left behind. A model with no triangle to draw gets a WARNING.
std::vector<RenderedObject> importModel(const std::string& path, const RenderContext& context);

// Tests only: replaces what the parsing child sends back for a file that is not shipped (the
// record it writes: 'M' and the encoded model, or 'F' and a reason), so that tests can make the
// child lie. The work still runs in the child. An empty function restores the parser.
void setModelChildWorkForTests(std::function<std::string(const std::string& bytes)> work);

// The plain form of an imported scene: the meshes the node tree refers to, materials, the node
// tree (walked without recursion) and the animations. The scene must have passed
// findNodeTreeProblem and findSceneProblem.
ModelData modelDataOf(const aiScene& scene);

// The plain form of one mesh.
ModelMesh modelMeshOf(const aiMesh& mesh);

// The materials of a scene: the game's Phong factors and the "$clr.specular" colour (black when
// absent), in scene order.
std::vector<Material> importMaterials(const aiScene& scene);

// Why the scene's node tree is too deep or too large for the game, or an empty text.
std::string findNodeTreeProblem(const aiScene& scene);

// Why the scene cannot be converted: no node tree, or a node referring to a mesh it does not
// hold. An empty text when it can.
std::string findSceneProblem(const aiScene& scene);

// An unskinned mesh. Faces that are not triangles (points and lines) are left out.
Mesh buildMesh(const RenderContext& context, const ModelMesh& mesh);

// A skinned mesh: each vertex keeps its first four influences in bone order, with weights
// renormalised to sum 1. Point and line faces are left out; a face of more than three corners
// logs "TOO MANY EDGES ON FACE" and is kept.
Mesh buildSkinnedMesh(const RenderContext& context, const ModelMesh& mesh);

// The vertices buildSkinnedMesh uploads, without uploading them.
std::vector<SkinnedVertex> skinnedVerticesOf(const ModelMesh& mesh);

// The triangle list of a mesh; skinned meshes report faces of more than three corners.
std::vector<std::uint32_t> triangleIndicesOf(const ModelMesh& mesh, bool reportLargeFaces);
