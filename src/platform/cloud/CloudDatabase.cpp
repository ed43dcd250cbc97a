/*
 * Gives the abstract database's virtual destructor its single out-of-line definition.
 */
#include "platform/cloud/CloudDatabase.h"

namespace platform {

CloudDatabase::~CloudDatabase() = default;

} // namespace platform
