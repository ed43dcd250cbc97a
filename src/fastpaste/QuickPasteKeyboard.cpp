#include "fastpaste/QuickPasteKeyboard.h"

#include "fastpaste/QuickPasteHUDState.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>
#include <iterator>

namespace {

using Decision = QuickPasteKeyboard::Decision;
using Action = Decision::Action;

// What a key means to the panel. Every key with a role other than `other` never starts typing
// into the search field.
enum class KeyRole { other, escape, returnKey, down, up, editing };

constexpr struct {
    int key;
    KeyRole role;
} keyRoles[] = {
    {Qt::Key_Escape, KeyRole::escape},     {Qt::Key_Return, KeyRole::returnKey},
    {Qt::Key_Enter, KeyRole::returnKey}, // the keypad's Enter
    {Qt::Key_Down, KeyRole::down},         {Qt::Key_Up, KeyRole::up},
    {Qt::Key_Backspace, KeyRole::editing}, {Qt::Key_Tab, KeyRole::editing},
    {Qt::Key_Backtab, KeyRole::editing}, // Shift+Tab
    {Qt::Key_Left, KeyRole::editing},      {Qt::Key_Right, KeyRole::editing},
};

KeyRole roleOf(int key) {
    const auto found = std::find_if(std::begin(keyRoles), std::end(keyRoles),
                                    [key](const auto &entry) { return entry.key == key; });
    return found == std::end(keyRoles) ? KeyRole::other : found->role;
}

// Shift is not among them: shifted characters are typed.
constexpr Qt::KeyboardModifiers stepAsideModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

struct KeyInput {
    const QuickPasteKeyboard::Situation &situation;
    KeyRole role;
    Qt::KeyboardModifiers modifiers;
    const QString &text;
    bool composing;
};

// Characters worth typing: a key whose text is only control characters (forward Delete sends
// U+007F) would put an invisible character into the search.
bool isTypedText(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.category() != QChar::Other_Control; });
}

int movedSelection(const QuickPasteKeyboard::Situation &s, KeyRole role) {
    const int n = s.displayedCount;
    if (n <= 0)
        return -1;
    if (s.selectedIndex < 0)
        return role == KeyRole::down ? 0 : n - 1;
    return std::clamp(s.selectedIndex + (role == KeyRole::down ? 1 : -1), 0, n - 1);
}

Decision passOn() {
    return Decision{};
}

Decision consume(Action action, int index = -1, QString text = QString()) {
    Decision decision;
    decision.consumed = true;
    decision.action = action;
    decision.index = index;
    decision.text = std::move(text);
    return decision;
}

// Tried in order; the first rule that matches decides.
constexpr struct Rule {
    bool (*matches)(const KeyInput &);
    Decision (*decide)(const KeyInput &);
} rules[] = {
    // Escape closes whatever else is held or going on.
    {[](const KeyInput &in) { return in.role == KeyRole::escape; },
     [](const KeyInput &) { return consume(Action::close); }},
    // Ctrl+1…9 belong to the rows' shortcuts; other chords to the focused control.
    {[](const KeyInput &in) { return bool(in.modifiers & stepAsideModifiers); },
     [](const KeyInput &) { return passOn(); }},
    // The input method owns every key of a composition, Return and the arrows included.
    {[](const KeyInput &in) { return in.composing; }, [](const KeyInput &) { return passOn(); }},
    // A first Return dismisses the banner, a second one pastes.
    {[](const KeyInput &in) { return in.role == KeyRole::returnKey && in.situation.hasMessage; },
     [](const KeyInput &) { return consume(Action::dismissBanner); }},
    {[](const KeyInput &in) { return in.role == KeyRole::down || in.role == KeyRole::up; },
     [](const KeyInput &in) { return consume(Action::select, movedSelection(in.situation, in.role)); }},
    // An index beyond a list that shrank pastes nothing, but the key is still the panel's.
    {[](const KeyInput &in) { return in.role == KeyRole::returnKey; },
     [](const KeyInput &in) {
         const int index = std::max(in.situation.selectedIndex, 0);
         return index < in.situation.displayedCount ? consume(Action::pasteRow, index)
                                                    : consume(Action::none);
     }},
    {[](const KeyInput &in) {
         return !in.situation.searchFocused && in.role == KeyRole::other && isTypedText(in.text);
     },
     [](const KeyInput &in) { return consume(Action::typeIntoSearch, -1, in.text); }},
};

} // namespace

Decision QuickPasteKeyboard::decide(const Situation &situation, int key, Qt::KeyboardModifiers modifiers,
                                    const QString &text, bool composing) {
    // Other windows (the dashboard) get their keys untouched.
    if (!situation.panelIsActive)
        return passOn();
    const KeyInput input{situation, roleOf(key), modifiers, text, composing};
    Decision decision = passOn();
    for (const Rule &rule : rules) {
        if (rule.matches(input)) {
            decision = rule.decide(input);
            break;
        }
    }
    decision.endsHoverFeedback = true;
    return decision;
}

QuickPasteKeyboard::QuickPasteKeyboard(QuickPasteHUDState &state, Collaborators collaborators,
                                       QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_collaborators(std::move(collaborators)) {}

QuickPasteKeyboard::~QuickPasteKeyboard() {
    remove();
}

void QuickPasteKeyboard::install() {
    if (m_installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void QuickPasteKeyboard::remove() {
    if (!m_installed)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
    m_composingObject = nullptr;
}

bool QuickPasteKeyboard::handleKeyPress(int key, Qt::KeyboardModifiers modifiers, const QString &text) {
    Situation situation;
    situation.panelIsActive = m_collaborators.isPanelActive && m_collaborators.isPanelActive();
    if (situation.panelIsActive) {
        situation.hasMessage = m_state.operationMessage().has_value();
        situation.selectedIndex = m_state.selectedIndex();
        situation.displayedCount = m_collaborators.displayedCount ? m_collaborators.displayedCount() : 0;
        situation.searchFocused = m_state.isSearchFocused();
    }
    const Decision decision =
        decide(situation, key, modifiers, text, situation.panelIsActive && isComposing());

    if (decision.endsHoverFeedback)
        m_state.setSelectionUsesHoverFeedback(false);
    switch (decision.action) {
    case Action::none:
        break;
    case Action::close:
        m_state.setOperationMessage(std::nullopt);
        m_state.setSearchText(QString());
        if (m_collaborators.closeHUD)
            m_collaborators.closeHUD();
        break;
    case Action::dismissBanner:
        m_state.setOperationMessage(std::nullopt);
        break;
    case Action::select:
        m_state.setSelectedIndex(decision.index);
        break;
    case Action::pasteRow:
        if (m_collaborators.pasteRow)
            m_collaborators.pasteRow(decision.index);
        break;
    case Action::typeIntoSearch:
        m_state.setSearchFocused(true);
        m_state.setSearchText(m_state.searchText() + decision.text);
        break;
    }
    return decision.consumed;
}

void QuickPasteKeyboard::panelBecameKey() {
    if (m_collaborators.cancelPendingPaste)
        m_collaborators.cancelPendingPaste();
}

void QuickPasteKeyboard::panelResignedKey() {
    m_state.setOperationMessage(std::nullopt);
}

bool QuickPasteKeyboard::isComposing() const {
    if (m_collaborators.isComposing)
        return m_collaborators.isComposing();
    return m_composingObject && m_composingObject == QGuiApplication::focusObject();
}

bool QuickPasteKeyboard::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::InputMethod: {
        // Qt offers no query for "a composition is under way", so follow the pre-edit text the
        // input method sends: a non-empty one starts or continues a composition, an empty one (a
        // commit or a cancel) ends it.
        const auto *imEvent = static_cast<QInputMethodEvent *>(event);
        if (!imEvent->preeditString().isEmpty())
            m_composingObject = watched;
        else if (m_composingObject == watched)
            m_composingObject = nullptr;
        return false;
    }
    case QEvent::KeyPress: {
        // An open menu (a row's actions) navigates and closes with these same keys.
        if (QApplication::activePopupWidget())
            return false;
        // A key that is passed on may reach this filter again on its way from the window to the
        // focused control and up its parents; passing it on has no effect that repeats harmfully.
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (!handleKeyPress(keyEvent->key(), keyEvent->modifiers(), keyEvent->text()))
            return false;
        keyEvent->accept();
        return true;
    }
    default:
        return false;
    }
}
