// Fills the frame's cache hook for skeletons and animations: at exit the
// application empties the "Skeleton" cache (with every binding its skeletons
// hold) and then the "Animation" cache. A program that loads them calls it
// before the application is deleted.
#pragma once

namespace OV {

void BindAnimationServices();

}  // namespace OV
