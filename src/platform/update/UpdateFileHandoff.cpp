/*
 * Defines the destructor through which handoffs are deleted by interface pointer.
 */
#include "platform/update/UpdateFileHandoff.h"

UpdateFileHandoff::~UpdateFileHandoff() = default;
