#version 450
// Gouraud shading: the colour lit at the vertices, interpolated.

layout(location = 0) in vec3 vertexColour;

layout(location = 0) out vec4 outColor;

void main() {
  outColor = vec4(vertexColour, 1.0);
}
