#version 450
// Particles as round dots; faded-out and unused entries draw nothing.

layout(location = 0) in vec4 particleColour;
layout(location = 1) in vec2 corner;

layout(location = 0) out vec4 outColor;

void main() {
  if (particleColour.a <= 0.05 || dot(corner, corner) > 0.25) discard;
  outColor = vec4(particleColour.rgb, 1.0);
}
