// Assimp's matrices as the game's, for the files that read imported scenes. Private to the
// renderer's import code: no other header exposes Assimp's types.
#pragma once

#include <assimp/matrix4x4.h>
#include <glm/mat4x4.hpp>

// Assimp's row-major matrix as a column-major one: element (row r, column c) stays (r, c).
glm::mat4 toMat4(const aiMatrix4x4& matrix);
