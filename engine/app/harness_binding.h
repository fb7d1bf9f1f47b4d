// Fills the frame's harness hooks with the test input injection, the automatic
// quit and the start-up frame profile. Each does nothing unless its settings
// are in the environment, so a program binds them once before it is created.
#pragma once

namespace OV {

void BindHarnessServices();

}  // namespace OV
