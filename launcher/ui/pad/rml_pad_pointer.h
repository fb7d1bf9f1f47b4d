// The pad's pointer input into a document context: buttons and wheel as the
// context's own mouse input, with no modifiers.
#pragma once
#include "launcher/ui/pad/virtual_mouse.h"
#include "rml/context.h"

namespace ivn::pad {

class RmlPadPointer : public PadPointerTarget {
 public:
  explicit RmlPadPointer(Rml::Context* context = nullptr) : context_(context) {}
  void setContext(Rml::Context* context) { context_ = context; }

  Rml::Context* documentContext() override { return context_; }
  void mouseMove(int x, int y) override { context_->ProcessMouseMove(x, y, 0); }
  void mouseButtonDown(int button) override { context_->ProcessMouseButtonDown(button, 0); }
  void mouseButtonUp(int button) override { context_->ProcessMouseButtonUp(button, 0); }
  void mouseWheel(float delta) override { context_->ProcessMouseWheel(delta, 0); }

 private:
  Rml::Context* context_;
};

}  // namespace ivn::pad
