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

void addLight(vec3 color, vec3 toLight, float strength, vec3 normal, vec3 toEye, float shininess) {
  float facing = dot(normal, toLight);
  if (facing <= 0.0 || strength <= 0.0) return;
  diffuseLight += color * facing * strength;
  specularLight += color * strength * pow(max(dot(reflect(-toLight, normal), toEye), 0.0), shininess);
}

void main() {
  vec4 world = object.modelMatrix * vec4(inPosition, 1.0);
  vec3 toEye = normalize(object.cameraPosition.xyz - world.xyz);
  vec3 normal = normalize(mat3(object.normalMatrix) * inNormal);
  if (dot(normal, toEye) < 0.0) normal = -normal;
  float shininess = max(abs(object.material.w), 1.0);

  for (int i = 0; i < 2; ++i) {
    vec3 direction = dirLights[i].direction;
    if (dot(direction, direction) > 0.0) {
      addLight(dirLights[i].color, normalize(-direction), 1.0, normal, toEye, shininess);
    }
  }
  for (int i = 0; i < 2; ++i) {
    vec3 offset = pointLights[i].position - world.xyz;
    float distance = max(length(offset), 1e-4);
    vec3 a = pointLights[i].attenuation;
    float strength = 1.0 / max(a.x + a.y * distance + a.z * distance * distance, 1e-4);
    addLight(pointLights[i].color, offset / distance, strength, normal, toEye, shininess);
  }
  {
    SpotLight spot = spotLights[0];
    vec3 offset = spot.position - world.xyz;
    vec3 toLight = offset / max(length(offset), 1e-4);
    float along = dot(-toLight, normalize(spot.direction));
    float cone = spot.cosInner > spot.cosOuter
                     ? smoothstep(spot.cosOuter, spot.cosInner, along)
                     : step(spot.cosOuter, along);
    addLight(spot.color, toLight, cone, normal, toEye, shininess);
  }

  vec3 colour = object.specularColor.rgb * (object.material.x + object.material.y * diffuseLight) +
                object.material.z * specularLight;
  vertexColour = colour * 2.0 * object.brightness;
  gl_Position = object.viewProjection * world;
}
