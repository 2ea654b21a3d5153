// Compiled with one library's include folders alone: it either finds OST_PROBE_HEADER or reports
// that no such file is within that library's reach.
#include OST_PROBE_HEADER
