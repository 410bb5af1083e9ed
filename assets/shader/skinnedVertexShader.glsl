#version 450
// Skinned scene objects: up to four bone matrices blended per vertex, then the object's model
// matrix on top (models rely on it to stand in the world the right way up).

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in float inBoneCount; // influences met at import; at most four are stored
layout(location = 3) in vec4 inBoneIds;    // bone slots, as floats
layout(location = 4) in vec4 inBoneWeights;

layout(set = 0, binding = 0) uniform ObjectUniforms {
  vec4 material;
  vec4 cameraPosition;
  mat4 modelMatrix;
  mat4 viewProjection;
  vec4 specularColor;
  mat4 normalMatrix;
  float brightness;
} object;

layout(set = 0, binding = 4) uniform Bones {
  mat4 bones[255];
};

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;

void main() {
  mat4 skin = mat4(0.0);
  for (int i = 0; i < 4; ++i) {
    int slot = clamp(int(inBoneIds[i] + 0.5), 0, 254);
    skin += inBoneWeights[i] * bones[slot];
  }
  // A vertex that no bone moves stays where the file put it.
  if (inBoneCount < 0.5 || dot(inBoneWeights, vec4(1.0)) <= 0.0) skin = mat4(1.0);

  vec4 world = object.modelMatrix * skin * vec4(inPosition, 1.0);
  worldPosition = world.xyz;
  worldNormal = mat3(object.normalMatrix) * mat3(skin) * inNormal;
  gl_Position = object.viewProjection * world;
}
