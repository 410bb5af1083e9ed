#version 450
// Gouraud shading: the Phong lighting of the cel shader, evaluated per vertex without bands.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;

layout(location = 0) out vec3 vertexColour;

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
  vec3 direction;
};

struct PointLight {
  vec3 color;
  vec3 position;
  vec3 attenuation;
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

vec3 diffuseLight = vec3(0.0);
vec3 specularLight = vec3(0.0);

// As in the cel shader, without branches on uniform values and with the same wrapped falloff.
void addLight(vec3 color, vec3 toLight, float strength, vec3 normal, vec3 toEye, float shininess) {
  float facing = max(dot(normal, toLight), 0.0);
  float wrapped = 0.5 * dot(normal, toLight) + 0.5;
  diffuseLight += color * wrapped * max(strength, 0.0);
  float highlight = pow(max(dot(reflect(-toLight, normal), toEye), 0.0), shininess);
  specularLight += color * max(strength, 0.0) * highlight * step(1e-6, facing);
}

vec3 unitOrZero(vec3 v) {
  return v * inversesqrt(max(dot(v, v), 1e-12));
}

void main() {
  vec4 world = object.modelMatrix * vec4(inPosition, 1.0);
  vec3 toEye = unitOrZero(object.cameraPosition.xyz - world.xyz);
  vec3 normal = unitOrZero(mat3(object.normalMatrix) * inNormal);
  normal *= sign(dot(normal, toEye) + 1e-6);
  float shininess = max(abs(object.material.w), 1.0);

  for (int i = 0; i < 2; ++i) {
    addLight(dirLights[i].color, unitOrZero(-dirLights[i].direction), 1.0, normal, toEye, shininess);
  }
  for (int i = 0; i < 2; ++i) {
    vec3 offset = pointLights[i].position - world.xyz;
    float distance = length(offset);
    vec3 a = pointLights[i].attenuation;
    float strength = 1.0 / max(a.x + a.y * distance + a.z * distance * distance, 1e-4);
    addLight(pointLights[i].color, unitOrZero(offset), strength, normal, toEye, shininess);
  }
  {
    SpotLight spot = spotLights[0];
    vec3 toLight = unitOrZero(spot.position - world.xyz);
    float along = dot(-toLight, unitOrZero(spot.direction));
    float t = clamp((along - spot.cosOuter) / max(spot.cosInner - spot.cosOuter, 1e-4), 0.0, 1.0);
    addLight(spot.color, toLight, t * t * (3.0 - 2.0 * t), normal, toEye, shininess);
  }

  vec3 colour = object.specularColor.rgb *
                (object.material.x + object.material.y * diffuseLight + object.material.z * specularLight);
  vertexColour = colour * 2.0 * object.brightness;
  gl_Position = object.viewProjection * world;
}
