#version 450
// Overlay pictures. Pixels the picture leaves (nearly) transparent are discarded, so that
// pictures meant to fit into each other (the health-bar frame and fill) do not hide each other.
// The picture is shaded by the second colour and, when the tint has any colour, by the tint.

layout(location = 0) in vec2 textureCoordinate;

layout(location = 0) out vec4 outColor;

layout(set = 0, binding = 0) uniform ObjectUniforms {
  vec4 material;
  vec4 cameraPosition;
  mat4 modelMatrix;
  mat4 viewProjection;
  vec4 specularColor;
  mat4 normalMatrix;
  float brightness;
} object;

layout(set = 0, binding = 1) uniform sampler2D picture;

void main() {
  vec4 texel = texture(picture, textureCoordinate);
  if (texel.a < 0.5) discard;
  vec3 tint = any(greaterThan(object.material.rgb, vec3(0.0))) ? object.material.rgb : vec3(1.0);
  outColor = vec4(texel.rgb * object.specularColor.rgb * tint, 1.0);
}
