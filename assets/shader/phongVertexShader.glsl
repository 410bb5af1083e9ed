#version 450
// Unskinned scene objects: world position and normal for the cel-shaded fragment stage, and the
// draw's material and lights, read here once per vertex and handed on unchanged (flat).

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
  uint reachingLights; // bits 0, 1: the point lights; bit 2: the spot light
} object;

struct DirLight {
  vec3 color;
  vec3 direction; // the way the light travels
};

struct PointLight {
  vec3 color;
  vec3 position;
  vec3 attenuation; // constant, linear, quadratic
};

struct SpotLight {
  vec3 color;
  vec3 position;
  vec3 direction;
  float cosOuter;
  float cosInner;
};

layout(set = 0, binding = 1) uniform DirLights {
  DirLight dirLights[2];
};
layout(set = 0, binding = 2) uniform PointLights {
  PointLight pointLights[2];
};
layout(set = 0, binding = 3) uniform SpotLights {
  SpotLight spotLights[1];
};

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
// The same for every vertex of a draw. The software driver reads a uniform buffer one lane at a
// time in the fragment stage, which made those reads most of a frame's cost; a flat input is set
// up once per triangle. Four floats to a location, as the driver keeps every location's set-up
// for every triangle of a frame:
//   dirLight:      colour, diffuse factor | to the light (unit or zero), specular factor |
//                  colour, spot cosOuter   | to the light, spot 1 / (cosInner - cosOuter)
//   pointLight:    colour, attenuation.x  | position, attenuation.y   (twice)
//   spotAndPointZ: spot colour, first point's attenuation.z | spot position, second point's
//                  attenuation.z | spot axis (unit or zero), reaching lights' count
layout(location = 2) flat out vec4 eyeAndHighlight;   // eye position; highlight threshold
layout(location = 3) flat out vec4 surfaceAndAmbient; // surface colour x 2 x brightness; ambient
layout(location = 4) flat out vec4 dirLight[4];
layout(location = 8) flat out vec4 pointLight[4];
layout(location = 12) flat out vec4 spotAndPointZ[3];

// A direction of any length (zero included) made unit length without dividing by zero.
vec3 unitOrZero(vec3 v) {
  return v * inversesqrt(max(dot(v, v), 1e-12));
}

void main() {
  vec4 world = object.modelMatrix * vec4(inPosition, 1.0);
  worldPosition = world.xyz;
  worldNormal = mat3(object.normalMatrix) * inNormal;
  gl_Position = object.viewProjection * world;

  // pow(x, shininess) >= 0.5 where x >= 0.5^(1 / shininess); a negative or tiny exponent would
  // turn every surface into a highlight.
  eyeAndHighlight = vec4(object.cameraPosition.xyz, exp2(-1.0 / max(abs(object.material.w), 1.0)));
  surfaceAndAmbient = vec4(object.specularColor.rgb * 2.0 * object.brightness, object.material.x);
  SpotLight spot = spotLights[0];
  dirLight[0] = vec4(dirLights[0].color, object.material.y);
  dirLight[1] = vec4(unitOrZero(-dirLights[0].direction), object.material.z);
  dirLight[2] = vec4(dirLights[1].color, spot.cosOuter);
  dirLight[3] = vec4(unitOrZero(-dirLights[1].direction),
                     1.0 / max(spot.cosInner - spot.cosOuter, 1e-4));
  // The point lights that reach the draw come first; the fragment stage shades as many as
  // spotAndPointZ[2].w counts, plus the spot light when the count has 4 added.
  bool firstReaches = (object.reachingLights & 1u) != 0u;
  int reachingPoints = int(firstReaches) + int((object.reachingLights & 2u) != 0u);
  PointLight first = pointLights[firstReaches ? 0 : 1];
  PointLight second = pointLights[1];
  pointLight[0] = vec4(first.color, first.attenuation.x);
  pointLight[1] = vec4(first.position, first.attenuation.y);
  pointLight[2] = vec4(second.color, second.attenuation.x);
  pointLight[3] = vec4(second.position, second.attenuation.y);
  spotAndPointZ[0] = vec4(spot.color, first.attenuation.z);
  spotAndPointZ[1] = vec4(spot.position, second.attenuation.z);
  spotAndPointZ[2] = vec4(unitOrZero(spot.direction),
                          float(reachingPoints + ((object.reachingLights & 4u) != 0u ? 4 : 0)));
}
