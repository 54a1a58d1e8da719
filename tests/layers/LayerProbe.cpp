// Compiled against one library only: the header named by FARWEAVE_PROBE_HEADER must be found
// exactly when that library may use its folder.
#include FARWEAVE_PROBE_HEADER
