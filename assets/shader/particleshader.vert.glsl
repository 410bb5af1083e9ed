#version 450
// Particles: one quad per instance, centred on its particle and facing the camera, sized in
// world units. Instance i draws entry i of the position and colour arrays.

layout(location = 0) in vec3 inCorner; // a corner of the unit quad, -0.5..0.5

layout(set = 0, binding = 0) uniform Positions {
  vec4 positions[1000]; // xyz, size
};
layout(set = 0, binding = 1) uniform Colours {
  vec4 colours[1000];
};
layout(set = 0, binding = 2) uniform Camera {
  vec4 cameraPosition;
  mat4 viewProjection;
  mat4 modelMatrix;
};

layout(location = 0) out vec4 particleColour;
layout(location = 1) out vec2 corner;

void main() {
  vec4 particle = positions[gl_InstanceIndex];
  vec4 centre = viewProjection * modelMatrix * vec4(particle.xyz, 1.0);
  // An offset in clip space faces the camera by construction. The lengths of the first two rows
  // of the view-projection are the projection's focal scales when the view is rigid, so the
  // offset shrinks with distance like the scene does.
  vec2 focal = vec2(length(vec3(viewProjection[0][0], viewProjection[1][0], viewProjection[2][0])),
                    length(vec3(viewProjection[0][1], viewProjection[1][1], viewProjection[2][1])));
  gl_Position = centre + vec4(inCorner.xy * particle.w * focal, 0.0, 0.0);
  particleColour = colours[gl_InstanceIndex];
  corner = inCorner.xy;
}
