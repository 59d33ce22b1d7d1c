#pragma once

namespace folvia::platform {

// Has every block of 1 MiB or more (a page of thousands of songs for a player, a phone's
// report, a picture) mapped for itself and given back to the system as soon as it is freed.
// The C library otherwise raises that size to the largest block freed so far, up to 32 MiB, and
// from then on keeps such blocks in the arena of the thread that made them, where the free end
// of each arena stays in memory: a media server left on after players browsed it kept about
// 100 MB it no longer used. For the whole process; call it once, early.
void giveLargeBlocksBack();

}
