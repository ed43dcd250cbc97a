#pragma once

#include <QObject>

// What the desktop says about the look it wants: a colour-scheme preference and whether
// animations should be kept to a minimum. One small interface so that tests can switch both.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    enum class ColorSchemePreference { noPreference, preferDark, preferLight };

    using QObject::QObject;
    ~DesktopAppearance() override;

    virtual ColorSchemePreference colorSchemePreference() const = 0;
    // True when the desktop has animations turned off.
    virtual bool reduceMotion() const = 0;
    // True when the desktop asks for solid surfaces instead of translucent ones. No desktop source
    // states it yet, so it is false unless a source says otherwise.
    virtual bool reduceTransparency() const { return false; }

signals:
    void colorSchemePreferenceChanged();
    void reduceMotionChanged();
    void reduceTransparencyChanged();
};
