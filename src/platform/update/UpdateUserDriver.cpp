/*
 * Defines the destructor through which user drivers are deleted by interface pointer.
 */
#include "platform/update/UpdateUserDriver.h"

UpdateUserDriver::~UpdateUserDriver() = default;
