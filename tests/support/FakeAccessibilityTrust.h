#pragma once

#include "platform/desktop/AccessibilityTrust.h"

// A trust answer a test sets; counts how often it was asked.
class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    explicit FakeAccessibilityTrust(bool trusted = false)
        : trusted(trusted) {}

    bool isTrusted() override {
        ++questions;
        return trusted;
    }

    bool trusted;
    int questions = 0;
};
