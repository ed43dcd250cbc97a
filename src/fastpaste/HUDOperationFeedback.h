#pragma once

#include "ui/SurfaceWidget.h"

#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class ThemedLabel;
class ThemedTextLine;

// The Fast Paste panel's failure banner: a title, the message (wrapped, never cut), a button that
// dismisses it and one that closes the panel, and, where the desktop has a settings page that
// lets the application paste, a button that opens it. The banner's outline and shadow lie in its
// contents margins (reservedMargins()): its visible card is the rectangle inside them.
class HUDOperationFeedback : public SurfaceWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 8;

    // onOpenSettings: none leaves the settings button out.
    HUDOperationFeedback(const QString &message, std::function<void()> onDismiss,
                         std::function<void()> onClose, std::optional<std::function<void()>> onOpenSettings,
                         QWidget *parent = nullptr);

    QString message() const { return m_message; }
    // Replaces the text in place.
    void setMessage(const QString &message);
    // Gives or takes the settings button.
    void setOpenSettings(std::optional<std::function<void()>> onOpenSettings);

    // Tells assistive technologies about the message now shown.
    void announce();

    QAbstractButton *dismissButton() const { return m_dismiss; }
    QAbstractButton *closeButton() const { return m_close; }
    // Null while there is no settings action.
    QAbstractButton *openSettingsButton() const;
    ThemedLabel *messageLabel() const { return m_messageLabel; }

    // The card's height for a card width (the visible card, without the margins).
    int cardHeightForWidth(int cardWidth) const;

Q_SIGNALS:
    // announce() ran with this text.
    void announced(const QString &message);

private:
    QString m_message;
    std::function<void()> m_onDismiss;
    std::function<void()> m_onClose;
    std::optional<std::function<void()>> m_onOpenSettings;
    ThemedLabel *m_messageLabel = nullptr;
    QAbstractButton *m_dismiss = nullptr;
    QAbstractButton *m_openSettings = nullptr;
    QAbstractButton *m_close = nullptr;
};
