#include "launcher/i18n/state.h"

namespace ivn::i18n {

State& GetState() {
  // Made once (the static's guard is thread-safe) and deliberately leaked.
  static State* const state = new State;
  return *state;
}

}  // namespace ivn::i18n
