#version 450
// Cel-shaded Phong for every scene object. The surface colour is the material's specular
// colour; the material vector holds the ambient, diffuse and specular factors and the
// shininess. The diffuse light is rounded to flat bands and the highlight is either on or off.
// Brightness 0.5 leaves the result as lit; 1.0 doubles it.

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;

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

// Bands per unit of received light: 0.25 steps.
const float bandsPerUnit = 4.0;

vec3 diffuseLight = vec3(0.0);
vec3 specularLight = vec3(0.0);

// Adds one light arriving along toLight (unit length) with the given strength. The highlight is
// on where the Phong term would pass one half: where the reflection is within highlightFrom.
// Written without branches on uniform values: the software driver compiles a new shader
// variant for every value it sees in such a branch.
void addLight(vec3 color, vec3 toLight, float strength, vec3 normal, vec3 toEye,
              float highlightFrom) {
  float facing = max(dot(normal, toLight), 0.0);
  // Wrapped falloff: faces turned sideways to a light still catch half of it and only faces
  // turned right away from it catch nothing, so every side of a model steps through the bands
  // instead of dropping straight to the ambient colour.
  float wrapped = 0.5 * dot(normal, toLight) + 0.5;
  float received = wrapped * max(strength, 0.0);
  diffuseLight += color * received;
  float highlight = step(highlightFrom, dot(reflect(-toLight, normal), toEye));
  specularLight += color * max(strength, 0.0) * highlight * step(1e-6, facing);
}

// A direction of any length (zero included) made unit length without dividing by zero.
vec3 unitOrZero(vec3 v) {
  return v * inversesqrt(max(dot(v, v), 1e-12));
}

void main() {
  vec3 toEye = unitOrZero(object.cameraPosition.xyz - worldPosition);
  vec3 normal = unitOrZero(worldNormal);
  // Thin parts (sails, flags) are seen from both sides and lit on the side that is seen.
  normal *= sign(dot(normal, toEye) + 1e-6);
  // pow(x, shininess) >= 0.5 where x >= 0.5^(1 / shininess); a negative or tiny exponent would
  // turn every surface into a highlight.
  float highlightFrom = exp2(-1.0 / max(abs(object.material.w), 1.0));

  for (int i = 0; i < 2; ++i) {
    addLight(dirLights[i].color, unitOrZero(-dirLights[i].direction), 1.0, normal, toEye,
             highlightFrom);
  }
  for (int i = 0; i < 2; ++i) {
    vec3 offset = pointLights[i].position - worldPosition;
    float distance = length(offset);
    vec3 a = pointLights[i].attenuation;
    float strength = 1.0 / max(a.x + a.y * distance + a.z * distance * distance, 1e-4);
    addLight(pointLights[i].color, unitOrZero(offset), strength, normal, toEye, highlightFrom);
  }
  {
    SpotLight spot = spotLights[0];
    vec3 toLight = unitOrZero(spot.position - worldPosition);
    float along = dot(-toLight, unitOrZero(spot.direction));
    float t = clamp((along - spot.cosOuter) / max(spot.cosInner - spot.cosOuter, 1e-4), 0.0, 1.0);
    addLight(spot.color, toLight, t * t * (3.0 - 2.0 * t), normal, toEye, highlightFrom);
  }

  vec3 lit = object.material.y * diffuseLight;
  float level = max(lit.r, max(lit.g, lit.b));
  float banded = floor(level * bandsPerUnit + 0.5) / bandsPerUnit;
  vec3 bandedLight = level > 0.0 ? lit * (banded / level) : vec3(0.0);

  // The highlight is a brighter band of the surface's own colour, not a white spot.
  vec3 surface = object.specularColor.rgb;
  vec3 colour = surface * (object.material.x + bandedLight + object.material.z * specularLight);
  outColor = vec4(colour * 2.0 * object.brightness, 1.0);
}
