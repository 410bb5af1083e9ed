#version 450
// Overlay quads. The placement matrix maps the row vector (x, y, 1) of a unit-quad corner to
// normalised device coordinates; the texture coordinate travels in the normal slot.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inTextureCoordinate;

layout(set = 0, binding = 0) uniform ObjectUniforms {
  vec4 material;      // tint
  vec4 cameraPosition;
  mat4 modelMatrix;   // the placement matrix
  mat4 viewProjection;
  vec4 specularColor; // second colour
  mat4 normalMatrix;
  float brightness;
} object;

layout(location = 0) out vec2 textureCoordinate;

void main() {
  vec4 placed = vec4(inPosition.xy, 1.0, 0.0) * object.modelMatrix;
  textureCoordinate = inTextureCoordinate.xy;
  // Depth 0 is the near plane: the overlay stays in front of everything drawn after it.
  gl_Position = vec4(placed.xy, 0.0, 1.0);
}
