// The scene entity and its transform hierarchy.
#include "world/GameObject.h"

#include "log/LogSink.h"
#include "render/SceneObject.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace {
// Stands in for the parent's rotation when an object is computed as a root. The base
// updateTransform ignores that argument, so it matters only to overrides that read it.
const glm::quat zeroQuaternion = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
}

// Works on half angles and turns about x first, then y, then z. For angles (0, 0, pi) the cosines
// are (1, 1, 0) and the sines (0, 0, 1), which gives w = 0 and z = 1, a half turn about z.
glm::quat quaternionFromEuler(glm::vec3 angles) {
  const glm::vec3 c = glm::cos(angles * 0.5f);
  const glm::vec3 s = glm::sin(angles * 0.5f);
  return glm::quat(c.x * c.y * c.z + s.x * s.y * s.z, // w
                   s.x * c.y * c.z - c.x * s.y * s.z, // x
                   c.x * s.y * c.z + s.x * c.y * s.z, // y
                   c.x * c.y * s.z - s.x * s.y * c.z); // z
}

glm::mat4 rotationMatrix(const glm::quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  glm::mat4 m(1.0f);
  // glm matrices are indexed by column, so m[0] is where the x axis ends up. For w = 0, z = 1 it
  // is (1 - 2, 0, 0), the x axis reversed.
  m[0] = glm::vec4(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0);
  m[1] = glm::vec4(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0);
  m[2] = glm::vec4(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0);
  return m;
}

GameObject::GameObject() {
  // A virtual call inside a constructor runs this class's version, even while a derived object is
  // being built.
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), zeroQuaternion);
}

GameObject::GameObject(const std::string& name, const std::vector<SceneObject*>& renderObjects)
    : GameObject() {
  this->name = name;
  // Assigned after the delegated constructor has updated the transform, so these render objects
  // receive no matrix until the next update.
  this->renderObjects = renderObjects;
}

GameObject::GameObject(const std::string& name, const std::vector<SceneObject*>& renderObjects,
                       glm::vec3 position, glm::vec3 eulerAngles, glm::vec3 scale)
    : GameObject(name, renderObjects) {
  this->position = position;
  this->scale = scale;
  rotation = quaternionFromEuler(eulerAngles);
  // Objects that are never stepped (the bird) keep the matrix computed here.
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), zeroQuaternion);
}

void GameObject::updateTransform(const glm::mat4& parentModel, glm::vec3 /*parentPosition*/,
                                 glm::vec3 /*parentScale*/, const glm::quat& /*parentRotation*/) {
  // Read from right to left: a point is scaled, rotated, moved to the local position and only then
  // taken into the parent's space.
  modelMatrix = parentModel * glm::translate(glm::mat4(1.0f), position) * rotationMatrix(rotation) *
                glm::scale(glm::mat4(1.0f), scale);
  updateAxes();
  propagateTransform();
}

void GameObject::updateAxes() {
  // Normalising removes the scale from the columns, so the x and z scale must not be zero or the
  // division by length breaks down.
  const glm::vec3 z = glm::normalize(glm::vec3(modelMatrix[2]));
  const glm::vec3 x = glm::normalize(glm::vec3(modelMatrix[0]));
  forward = btVector3(z.x, z.y, z.z);
  right = btVector3(x.x, x.y, x.z);
}

void GameObject::propagateTransform() {
  for (SceneObject* object : renderObjects) {
    if (object != nullptr) object->modelMatrix = modelMatrix;
  }
  updateChildren();
}

void GameObject::step(float /*dt*/) { logSink() << "I am stepping wow!\n"; }

void GameObject::triggerVfx() { logSink() << "You should not be able to see this message.\n"; }

void GameObject::updateChildren() {
  for (GameObject* child : children) child->updateTransform(modelMatrix, position, scale, rotation);
  // Effects advance by lastDeltaTime with each propagation, not only with each frame, so an extra
  // transform update also steps them again.
  for (GameObject* effect : vfx) effect->step(lastDeltaTime);
}

void GameObject::addChild(GameObject* child) {
  children.push_back(child);
  child->parent = this;
  // The type is read only at this moment, so it has to be set before the child is linked.
  if (child->type == ObjectType::Particles) vfx.push_back(child);
}

void GameObject::removeChild(GameObject* child) {
  children.erase(std::remove(children.begin(), children.end(), child), children.end());
  child->parent = nullptr;
}

void GameObject::detachFromParent() {
  if (parent != nullptr) parent->removeChild(this);
}

void GameObject::playVfx(unsigned index) {
  if (index < vfx.size()) {
    vfx[index]->triggerVfx();
  } else {
    logSink() << "[WARNING] GameObject " << name << " does not have a VFX at index: " << index
              << "!\n";
  }
}

glm::vec3 GameObject::getWorldPosition() const {
  // For a child at (1, 0, 0) under a root at (0, 2, 0) this gives (1, 2, 0).
  return parent == nullptr ? position : position + parent->getWorldPosition();
}

// More than a query: it overwrites modelMatrix as if there were no parent and passes that on to
// render objects, children and effects.
glm::vec3 GameObject::localToWorld(glm::vec3 p) {
  updateTransform(glm::mat4(1.0f), glm::vec3(0.0f), glm::vec3(1.0f), zeroQuaternion);
  propagateTransform();
  return glm::vec3(modelMatrix * glm::vec4(p, 1.0f));
}

void GameObject::setVisible(bool visible) {
  for (SceneObject* object : renderObjects) {
    if (object != nullptr) object->visible = visible;
  }
  for (GameObject* child : children) child->setVisible(visible);
}

void GameObject::setVfxVisible(bool visible) {
  for (GameObject* effect : vfx) effect->setVisible(visible);
}

bool GameObject::isVisible() const {
  // An object with no render objects, or only null ones, counts as hidden. Children are not
  // consulted.
  return std::any_of(renderObjects.begin(), renderObjects.end(),
                     [](const SceneObject* object) { return object && object->visible; });
}
