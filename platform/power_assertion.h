// Keeping the machine awake while the application asks for it. This system can
// only hold the screen saver and display sleep off; the idle-sleep mode uses
// the same hold.
#pragma once

namespace platform {

enum StayAwakeMode { STAY_AWAKE_IDLE = 1, STAY_AWAKE_DISPLAY = 2 };

bool StayAwakeBegin(StayAwakeMode mode);  // false when nothing could be held
void StayAwakeEnd();
bool StayAwakeHeld();

}  // namespace platform
