/* The public header in the oldest C a host may build with. */
#include <kelGif/PlugRecords.h>

GetPlugInfoFn plugInfoEntry;
