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
// up once per triangle.
layout(location = 2) flat out vec4 eyeAndHighlight;   // eye position; highlight threshold
layout(location = 3) flat out vec4 surfaceAndAmbient; // surface colour x 2 x brightness; ambient
layout(location = 4) flat out vec2 diffuseAndSpecular;
layout(location = 5) flat out vec3 dirColour[2];
layout(location = 7) flat out vec3 dirToLight[2];     // unit length, or zero
layout(location = 9) flat out vec3 pointColour[2];
layout(location = 11) flat out vec3 pointPosition[2];
layout(location = 13) flat out vec3 pointAttenuation[2];
layout(location = 15) flat out vec3 spotColour;
layout(location = 16) flat out vec3 spotPosition;
layout(location = 17) flat out vec3 spotAxis;         // unit length, or zero
layout(location = 18) flat out vec2 spotCone;         // cosOuter; 1 / (cosInner - cosOuter)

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
  diffuseAndSpecular = object.material.yz;
  for (int i = 0; i < 2; ++i) {
    dirColour[i] = dirLights[i].color;
    dirToLight[i] = unitOrZero(-dirLights[i].direction);
    pointColour[i] = pointLights[i].color;
    pointPosition[i] = pointLights[i].position;
    pointAttenuation[i] = pointLights[i].attenuation;
  }
  spotColour = spotLights[0].color;
  spotPosition = spotLights[0].position;
  spotAxis = unitOrZero(spotLights[0].direction);
  spotCone = vec2(spotLights[0].cosOuter,
                  1.0 / max(spotLights[0].cosInner - spotLights[0].cosOuter, 1e-4));
}
