#include "protect/keystream.h"

// Not yet filled in: bodies pass unchanged.
void UnscrambleRecord151(ConfigRecord151& record) { (void)record; }
void ScrambleRecord300(ConfigRecord300& record) { (void)record; }
