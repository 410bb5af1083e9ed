#version 450
// Unskinned scene objects: world position and normal for the cel-shaded fragment stage.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;

layout(set = 0, binding = 0) uniform ObjectUniforms {
  vec4 material;       // ambient, diffuse, specular, shininess
  vec4 cameraPosition; // world, w = 1
  mat4 modelMatrix;
  mat4 viewProjection;
  vec4 specularColor;  // the surface colour
  mat4 normalMatrix;   // transpose of the inverse of modelMatrix
  float brightness;    // 0.5 leaves colours as lit
} object;

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;

void main() {
  vec4 world = object.modelMatrix * vec4(inPosition, 1.0);
  worldPosition = world.xyz;
  worldNormal = mat3(object.normalMatrix) * inNormal;
  gl_Position = object.viewProjection * world;
}
