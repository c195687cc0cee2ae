// The checksum in the head of a 3.00 record.
#pragma once

#include "records/record.h"

// Computes the checksum over bytes 4 to 21481 and stores it in bytes 0 to 3.
void StoreRecordChecksum(ConfigRecord300& record);
