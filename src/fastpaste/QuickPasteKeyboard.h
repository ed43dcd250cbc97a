#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QuickPasteHUDState;

// The Fast Paste panel's keys, taken before any control of the panel sees them, so they work
// whichever control has the focus: Escape closes, the arrows move the highlight, Return dismisses
// the banner or pastes, and other typing goes into the search field. Ctrl+1…9 are left to the
// rows' shortcuts. The decision is one plain function; the object applies it to the panel's state.
class QuickPasteKeyboard : public QObject {
    Q_OBJECT

public:
    // What decide() reads besides the key.
    struct Situation {
        bool panelIsActive = false; // the panel is the active window
        bool hasMessage = false;    // the banner shows
        int selectedIndex = -1;
        int displayedCount = 0;
        bool searchFocused = false;
    };

    struct Decision {
        enum class Action {
            none,
            close,          // clear the message and the search, then close the panel
            dismissBanner,  // clear the message
            select,         // highlight row `index` (-1: none), chosen by the keyboard
            pasteRow,       // paste row `index`
            typeIntoSearch, // focus the search field and append `text`
        };
        bool consumed = false;
        // Every key the panel handles (or lets its controls handle) ends pointer-driven highlighting.
        bool endsHoverFeedback = false;
        Action action = Action::none;
        int index = -1;
        QString text;

        bool operator==(const Decision &other) const = default;
    };

    static Decision decide(const Situation &situation, int key, Qt::KeyboardModifiers modifiers,
                           const QString &text, bool composing);

    struct Collaborators {
        std::function<bool()> isPanelActive;
        std::function<int()> displayedCount;
        std::function<void(int index)> pasteRow;
        std::function<void()> closeHUD;
        // Abandons a paste still waiting for its destination.
        std::function<void()> cancelPendingPaste;
        // Whether an input-method composition is in progress in the focused control. Optional: by
        // default the filter follows the input-method events it sees (see isComposing()).
        std::function<bool()> isComposing;
    };

    QuickPasteKeyboard(QuickPasteHUDState &state, Collaborators collaborators, QObject *parent = nullptr);
    ~QuickPasteKeyboard() override;

    // The panel installs the filter while it is active and removes it when it is not; both may be
    // called repeatedly.
    void install();
    void remove();
    bool isInstalled() const { return m_installed; }

    // Applies decide() for one key press; true when the press was consumed.
    bool handleKeyPress(int key, Qt::KeyboardModifiers modifiers, const QString &text);

    // Window observers: the panel became the active window again / stopped being it.
    void panelBecameKey();
    void panelResignedKey();

    bool isComposing() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QuickPasteHUDState &m_state;
    Collaborators m_collaborators;
    bool m_installed = false;
    // The control that last received an input-method event with a pre-edit (composition) text.
    QPointer<QObject> m_composingObject;
};
