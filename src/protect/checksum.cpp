#include "protect/checksum.h"

// Not yet filled in: bytes 0 to 3 keep the template's value.
void StoreRecordChecksum(ConfigRecord300& record) { (void)record; }
