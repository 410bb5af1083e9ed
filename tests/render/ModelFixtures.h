// Small models written by the tests through Assimp's exporter: scenes built in memory, saved
// as COLLADA or ASCII FBX, so that the importer reads real files.
#pragma once

#include <assimp/matrix4x4.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <filesystem>
#include <string>
#include <vector>

struct aiMaterial;
struct aiScene;

// One triangle or polygon list of a fixture mesh.
struct FixtureMesh {
  std::vector<glm::vec3> positions;
  bool withNormals = true;                   // +z normals for every vertex
  std::vector<std::vector<unsigned>> faces;  // any number of corners per face
  // Bones by name with (vertex, weight) pairs, in this order.
  std::vector<std::pair<std::string, std::vector<std::pair<unsigned, float>>>> bones;
};

// A node holding some meshes, with its own transform and children.
struct FixtureNode {
  std::string name;
  glm::mat4 transform = glm::mat4(1.0f);
  std::vector<unsigned> meshes;
  std::vector<FixtureNode> children;
};

// A whole fixture model: one material (with or without a specular colour), meshes and nodes.
struct FixtureModel {
  std::vector<FixtureMesh> meshes;
  FixtureNode root = {"Root", glm::mat4(1.0f), {}, {}};
  bool materialHasSpecular = false;
  glm::vec3 specular = {0.0f, 0.0f, 0.0f};
};

// Writes the model in an Assimp export format ("collada", "fbxa"); fails the test on an error.
void writeFixtureModel(const FixtureModel& model, const std::string& format,
                       const std::filesystem::path& path);

// The same matrix in Assimp's order: glm stores columns, Assimp rows.
aiMatrix4x4 toAssimp(const glm::mat4& m);

// Gives the scene the one material every fixture model has, "FixtureMaterial" in mid grey; the
// material, for more properties.
aiMaterial* addFixtureMaterial(aiScene& scene);

// Writes a fixture scene in an Assimp export format; fails the test on an error.
void exportFixtureScene(const aiScene& scene, const std::string& format,
                        const std::filesystem::path& path);

// A triangle in the z = 0 plane.
FixtureMesh fixtureTriangle(glm::vec3 offset = {0.0f, 0.0f, 0.0f});
