// The FieldMap: the fixed table of copies that carries every setting the
// two versions share from the 1.51 record into the 3.00 record.
#pragma once

#include <stdint.h>

#include "records/record.h"

// Applies every row of the map: the new record, which holds the template,
// receives each shared field of the old (already plain) record.
void ApplyFieldMap(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord);
