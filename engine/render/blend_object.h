// BlendObject: something the renderer draws in its blend phase, after the
// opaque scene, through one virtual call. The water's under-water pass is one.
#pragma once

namespace OV {

class BlendObject {
 public:
  virtual void drawBlend() = 0;

 protected:
  BlendObject() = default;
  ~BlendObject() = default;  // owners delete the objects, never a blend list
  BlendObject(const BlendObject&) = default;
  BlendObject& operator=(const BlendObject&) = default;
};

}  // namespace OV
