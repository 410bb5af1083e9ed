// The scene entity: a named node of a transform hierarchy that moves its render objects, its
// children and its attached effects.
#pragma once

#include <LinearMath/btVector3.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <string>
#include <vector>

struct SceneObject;

// An object's role in the collision rules.
enum class ObjectType : int {
  Default = 0,
  Enemy = 1,
  Character = 2,
  Weapon = 5,
  Particles = 6,
};

class GameObject {
public:
  // "New GameObject" at the origin, unrotated, unscaled, with its matrix computed.
  GameObject();
  // A named object drawing the given render objects.
  GameObject(const std::string& name, const std::vector<SceneObject*>& renderObjects);
  // A named object placed by position, Euler angles in radians (pitch, yaw, roll) and scale.
  GameObject(const std::string& name, const std::vector<SceneObject*>& renderObjects,
             glm::vec3 position, glm::vec3 eulerAngles, glm::vec3 scale);
  GameObject(const GameObject&) = default;
  GameObject& operator=(const GameObject&) = default;
  virtual ~GameObject() = default;

  // The world matrix from the parent's; the trailing arguments are for effects.
  virtual void updateTransform(const glm::mat4& parentModel, glm::vec3 parentPosition,
                               glm::vec3 parentScale, const glm::quat& parentRotation);
  // Hands the world matrix to the render objects, then updates the children.
  virtual void propagateTransform();
  // One frame of the object's own behaviour.
  virtual void step(float dt);
  // Starts the object's effect.
  virtual void triggerVfx();

  // Updates every child from this object's matrix, then steps every effect.
  void updateChildren();
  // Links a child below this object; particle objects also become effects.
  void addChild(GameObject* child);
  // Unlinks a child; an effect stays in the effect list.
  void removeChild(GameObject* child);
  // Unlinks this object from its parent, if it has one.
  void detachFromParent();
  // Triggers the effect at `index`, or warns that there is none.
  void playVfx(unsigned index);
  // The sum of the local positions up the parent chain (rotation and scale are not applied).
  glm::vec3 getWorldPosition() const;
  // Where local point p lands with this object taken as a root.
  glm::vec3 localToWorld(glm::vec3 p);
  // Shows or hides the render objects of this object and of every child below it.
  void setVisible(bool visible);
  // Shows or hides every effect.
  void setVfxVisible(bool visible);
  // Whether any render object is shown.
  bool isVisible() const;
  void setPosition(glm::vec3 newPosition) { position = newPosition; }
  void setRotation(const glm::quat& newRotation) { rotation = newRotation; }

  std::string name = "New GameObject";
  std::vector<SceneObject*> renderObjects; // not owned; entries may be null
  std::vector<GameObject*> vfx;               // not owned: attached effects
  glm::vec3 position = glm::vec3(0.0f);
  // The zero quaternion by default, whose rotation matrix is the identity (see rotationMatrix).
  glm::quat rotation = glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
  glm::vec3 scale = glm::vec3(1.0f);
  glm::mat4 modelMatrix = glm::mat4(0.0f);
  ObjectType type = ObjectType::Default;
  float lastDeltaTime = 0.0f; // seconds
  btVector3 forward = btVector3(0, 0, 1);
  btVector3 right = btVector3(1, 0, 0);
  btVector3 up = btVector3(0, 1, 0);
  std::vector<GameObject*> children; // not owned
  GameObject* parent = nullptr;      // not owned

protected:
  // Recomputes forward and right from the matrix's z and x columns.
  void updateAxes();
};

// The quaternion of Euler angles in radians: x pitch, y yaw, z roll.
glm::quat quaternionFromEuler(glm::vec3 angles);

// The rotation matrix of a quaternion, without normalising it: the zero quaternion gives the
// identity, which every object built without angles relies on.
glm::mat4 rotationMatrix(const glm::quat& q);
