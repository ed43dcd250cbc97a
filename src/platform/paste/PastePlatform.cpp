/*
 * Gives platforms a virtual destructor, so deleting through the interface works.
 */
#include "platform/paste/PastePlatform.h"

PastePlatform::~PastePlatform() = default;
