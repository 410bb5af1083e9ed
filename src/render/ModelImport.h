// Model import through Assimp: one render object per mesh reference in the node tree.
#pragma once

#include "render/Mesh.h"
#include "render/RenderedObject.h"
#include "vulkan/RenderContext.h"

#include <string>
#include <vector>

struct aiMesh;
struct aiScene;

// Imports a model file (FBX or COLLADA); path is relative to the working directory. Objects come
// in node-walk order, named "<serial> <path>", each with its own copy of the model's animations;
// skinned ones are posed at time 0 of animation 0 (by their node transforms when the model has
// no animations). A mesh of more than 255 bones is one the game cannot draw. A file other than
// the shipped ones is imported in a child process with limits first, so that whatever the file
// makes the importer do ends only that child. A file that cannot be read, ends the child or holds
// a mesh the game cannot draw is reported with its path and stops the start-up (AssetLoadError);
// nothing made for the model is left behind.
std::vector<RenderedObject> importModel(const std::string& path, const RenderContext& context);

// The materials of a scene: the game's Phong factors and the "$clr.specular" colour (black when
// absent), in scene order.
std::vector<Material> importMaterials(const aiScene& scene);

// The deepest node tree a model may have: the game walks it recursively. Skeletons are a few
// dozen levels deep.
inline constexpr int deepestNodeTree = 256;

// Why the scene's node tree is too deep for the game to walk, or an empty text.
std::string findNodeTreeProblem(const aiScene& scene);

// Why the scene cannot be drawn by the game, or an empty text when it can.
std::string findSceneProblem(const aiScene& scene);

// An unskinned mesh. Faces that are not triangles (points and lines) are left out.
Mesh buildMesh(const RenderContext& context, const aiMesh& mesh);

// A skinned mesh: each vertex keeps its first four influences in bone order, with weights
// renormalised to sum 1. Point and line faces are left out; a face of more than three corners
// logs "TOO MANY EDGES ON FACE" and is kept.
Mesh buildSkinnedMesh(const RenderContext& context, const aiMesh& mesh);

// The vertices buildSkinnedMesh uploads, without uploading them.
std::vector<SkinnedVertex> skinnedVerticesOf(const aiMesh& mesh);

// The triangle list of a mesh; skinned meshes report faces of more than three corners.
std::vector<std::uint32_t> triangleIndicesOf(const aiMesh& mesh, bool reportLargeFaces);
