#include "records/field_map.h"

// Not yet filled in: the conversion carries no field over.
void ApplyFieldMap(const ConfigRecord151& oldRecord, ConfigRecord300& newRecord) {
    (void)oldRecord;
    (void)newRecord;
}
