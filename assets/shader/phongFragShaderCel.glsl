#version 450
// Cel-shaded Phong for every scene object. The surface colour is the material's specular
// colour; the material vector holds the ambient, diffuse and specular factors and the
// shininess. The diffuse light is rounded to flat bands and the highlight is either on or off.
// Brightness 0.5 leaves the result as lit; 1.0 doubles it. The material and the lights come from
// the vertex stage, the same for the whole draw.

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
// The draw's material and lights, packed by the vertex stage as its comment says.
layout(location = 2) flat in vec4 eyeAndHighlight;
layout(location = 3) flat in vec4 surfaceAndAmbient;
layout(location = 4) flat in vec4 dirLight[4];
layout(location = 8) flat in vec4 pointLight[4];
layout(location = 12) flat in vec4 spotAndPointZ[3];

layout(location = 0) out vec4 outColor;

// Bands per unit of received light: 0.25 steps.
const float bandsPerUnit = 4.0;

vec3 diffuseLight = vec3(0.0);
vec3 specularLight = vec3(0.0);

// Adds one light arriving along toLight (unit length) with the given strength (not negative).
// Wrapped falloff: faces turned sideways to a light still catch half of it and only faces turned
// right away from it catch nothing, so every side of a model steps through the bands instead of
// dropping straight to the ambient colour. The highlight is on where the Phong term would pass
// one half: where the cosine between the reflection, 2 (n.l) n - l, and the eye direction is at
// least the draw's highlight threshold, on faces turned towards the light.
void addLight(vec3 color, vec3 toLight, float strength, vec3 normal, vec3 toEye, float normalToEye) {
  float facing = dot(normal, toLight);
  diffuseLight += color * ((0.5 * facing + 0.5) * strength);
  float mirrored = 2.0 * facing * normalToEye - dot(toLight, toEye);
  bool highlight = mirrored >= eyeAndHighlight.w && facing >= 1e-6;
  specularLight += highlight ? color * strength : vec3(0.0);
}

// Adds a point light packed as the vertex stage packs them: colour and constant attenuation,
// position and linear attenuation, and the quadratic attenuation.
void addPointLight(vec4 colourAndConstant, vec4 positionAndLinear, float quadratic, vec3 normal,
                   vec3 toEye, float normalToEye) {
  vec3 offset = positionAndLinear.xyz - worldPosition;
  float inverseDistance = inversesqrt(max(dot(offset, offset), 1e-12));
  float distance = dot(offset, offset) * inverseDistance;
  float strength = max(1.0 / max(colourAndConstant.w + (positionAndLinear.w + quadratic * distance) *
                                                           distance, 1e-4), 0.0);
  addLight(colourAndConstant.rgb, offset * inverseDistance, strength, normal, toEye, normalToEye);
}

// A direction of any length (zero included) made unit length without dividing by zero.
vec3 unitOrZero(vec3 v) {
  return v * inversesqrt(max(dot(v, v), 1e-12));
}

void main() {
  vec3 toEye = unitOrZero(eyeAndHighlight.xyz - worldPosition);
  vec3 normal = unitOrZero(worldNormal);
  // Thin parts (sails, flags) are seen from both sides and lit on the side that is seen.
  float normalToEye = dot(normal, toEye);
  float side = sign(normalToEye + 1e-6);
  normal *= side;
  normalToEye *= side;

  for (int i = 0; i < 2; ++i) {
    addLight(dirLight[2 * i].rgb, dirLight[2 * i + 1].xyz, 1.0, normal, toEye, normalToEye);
  }
  // Only the lights that reach the draw: the point lights the vertex stage put first, and the
  // spot light when the count has 4 added. Branches on the count, with fixed indices: a loop up
  // to the count, indexing the inputs by it, cost the software driver more than it saved.
  int reaching = int(spotAndPointZ[2].w);
  int reachingPoints = reaching & 3;
  if (reachingPoints >= 1) {
    addPointLight(pointLight[0], pointLight[1], spotAndPointZ[0].w, normal, toEye, normalToEye);
  }
  if (reachingPoints >= 2) {
    addPointLight(pointLight[2], pointLight[3], spotAndPointZ[1].w, normal, toEye, normalToEye);
  }
  if (reaching >= 4) {
    vec3 toLight = unitOrZero(spotAndPointZ[1].xyz - worldPosition);
    float t = clamp((dot(-toLight, spotAndPointZ[2].xyz) - dirLight[2].w) * dirLight[3].w, 0.0, 1.0);
    addLight(spotAndPointZ[0].rgb, toLight, t * t * (3.0 - 2.0 * t), normal, toEye, normalToEye);
  }

  float diffuseFactor = dirLight[0].w;
  float specularFactor = dirLight[1].w;
  vec3 lit = diffuseFactor * diffuseLight;
  float level = max(lit.r, max(lit.g, lit.b));
  float banded = floor(level * bandsPerUnit + 0.5) / bandsPerUnit;
  vec3 bandedLight = level > 0.0 ? lit * (banded / level) : vec3(0.0);

  // The highlight is a brighter band of the surface's own colour, not a white spot.
  vec3 colour = surfaceAndAmbient.rgb *
                (surfaceAndAmbient.a + bandedLight + specularFactor * specularLight);
  outColor = vec4(colour, 1.0);
}
