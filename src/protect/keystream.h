// The keystream that scrambles and unscrambles a record's body.
#pragma once

#include "records/record.h"

// Restores the plain body of a scrambled 1.51 record in memory.
void UnscrambleRecord151(ConfigRecord151& record);

// Gives the finished 3.00 record a fresh seed and scrambles its body.
void ScrambleRecord300(ConfigRecord300& record);
