// The computer and the time every JSON document of a run carries.
#pragma once

#include "output/JsonWriter.h"

// This computer's name and the current time in UTC ("2027-01-03T05:17:49Z"); a member the
// system does not give is empty.
DocumentStamp CurrentDocumentStamp();
