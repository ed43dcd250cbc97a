#pragma once

// Whether this session lets the application act on other applications' windows: type keys into
// them (the paste) and take key combinations from the whole desktop (the global shortcuts).
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust();
    // Asked again whenever the answer may have changed; cheap enough to ask every second.
    virtual bool isTrusted() = 0;
};
