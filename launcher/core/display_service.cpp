/*
 * Returns the bound display, or one AbsentDisplay shared by the whole process while none is bound.
 */
#include "launcher/core/display_service.h"

namespace ivn {
namespace {
DisplayService* bound = nullptr;
}  // namespace

void setDisplayService(DisplayService* service) { bound = service; }

DisplayService& display() {
  static AbsentDisplay absent;
  return bound ? *bound : absent;
}

}  // namespace ivn
