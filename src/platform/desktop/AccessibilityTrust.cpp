/*
 * Gives the interface's virtual destructor its one out-of-line definition, so the class's vtable
 * has a home.
 */
#include "platform/desktop/AccessibilityTrust.h"

AccessibilityTrust::~AccessibilityTrust() = default;
