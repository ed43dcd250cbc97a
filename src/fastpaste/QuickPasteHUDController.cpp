/*
 * Builds the paste, keyboard and item-action parts and joins them with callbacks, so that none of
 * them has to know the others. Pastes from a row, a number key or the actions menu all end in the
 * same PasteBack object. The view is attached later through setView(), and the callbacks that need
 * it look it up when they run.
 */
#include "fastpaste/QuickPasteHUDController.h"

#include "capture/OCRResult.h"
#include "capture/PasteboardWriter.h"
#include "fastpaste/PasteBack.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/QuickPasteItemActions.h"
#include "fastpaste/QuickPasteItemQuery.h"
#include "fastpaste/QuickPasteKeyboard.h"
#include "model/ClipboardDeletionUndo.h"

QuickPasteHUDController::QuickPasteHUDController(Environment environment, Panel panel,
                                                 QuickPasteHUDState &state, ModelContext &context,
                                                 UserDefaults &defaults, ClipboardDeletionUndo &deletionUndo,
                                                 QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_panel(std::move(panel))
    , m_state(state)
    , m_context(context) {
    PasteBack::Panel pastePanel;
    pastePanel.closeHUD = m_panel.closeHUD;
    pastePanel.pasteDestination = m_panel.pasteDestination;
    pastePanel.showPanelAgain = m_panel.showPanelAgain;
    // The writer, platform and clock are dereferenced here, so the environment must supply all
    // three before the controller is made.
    m_pasteBack = std::make_unique<PasteBack>(state, *m_environment.writer, *m_environment.platform,
                                              *m_environment.clock, defaults, context, m_environment.announce,
                                              pastePanel);

    QuickPasteKeyboard::Collaborators keys;
    keys.isPanelActive = m_panel.isActive;
    // Until setView() is called, and again once the view is destroyed, the count is 0 and the
    // number keys have no row to act on.
    keys.displayedCount = [this] { return m_view ? int(m_view->displayedItems().size()) : 0; };
    keys.pasteRow = [this](int index) { pasteRow(index); };
    keys.closeHUD = m_panel.closeHUD;
    keys.cancelPendingPaste = [this] { m_pasteBack->cancelPendingPaste(); };
    m_keyboard = std::make_unique<QuickPasteKeyboard>(state, std::move(keys));

    QuickPasteItemActions::Collaborators actions;
    actions.pasteItem = [this](const ItemPtr &item, const std::optional<QString> &text, bool copyOnly) {
        m_pasteBack->pasteItem(item, text, copyOnly);
    };
    actions.previousTextItem = [this](const ItemPtr &item) -> ItemPtr {
        return item ? QuickPasteItemQuery::previousTextItem(m_context, *item) : nullptr;
    };
    actions.closeHUD = m_panel.closeHUD;
    actions.showHUD = m_panel.showPanelAgain;
    // Captures the writer pointer itself, so this callback does not depend on the controller.
    actions.copyTextOnly = [writer = m_environment.writer](const QString &text) { writer->writeText(text); };
    actions.recognizeText = m_environment.recognizeText;
    // Work begun in opening 3 can compare its number with this one: after the panel opens again it
    // reads 4, and the work knows that it is late.
    actions.openingGeneration = [this] { return m_openings; };
    // The window number stands for the destination; 0 means that there is none, whether the panel
    // offers no such function or the function finds nothing.
    actions.destinationId = [this]() -> quint64 {
        const std::optional<RunningApplication> destination =
            m_panel.pasteDestination ? m_panel.pasteDestination() : std::nullopt;
        return destination ? destination->window : 0;
    };
    m_itemActions = std::make_unique<QuickPasteItemActions>(state, context, deletionUndo,
                                                            *m_environment.clock, std::move(actions));
}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares. Members go in reverse order of declaration, so the keyboard and the item actions,
// whose callbacks use m_pasteBack, are destroyed before it.
QuickPasteHUDController::~QuickPasteHUDController() = default;

QuickPasteHUDView::Services QuickPasteHUDController::services() {
    QuickPasteHUDView::Services services;
    // The callbacks keep a plain pointer to this controller, hence the rule in the header about
    // the view's lifetime.
    services.pasteItem = [this](const ItemPtr &item, const std::optional<QString> &text, bool copyOnly) {
        m_pasteBack->pasteItem(item, text, copyOnly);
    };
    services.itemActionsMenu = [this](const ItemPtr &item, int rowIndex, QWidget *parent) {
        return m_itemActions->makeMenu(item, rowIndex, parent);
    };
    services.openPermissionSettings = m_environment.openPermissionSettings;
    services.sourceIcons = m_environment.sourceIcons;
    return services;
}

void QuickPasteHUDController::setView(QuickPasteHUDView *view) {
    m_view = view;
}

void QuickPasteHUDController::panelWillOpen() {
    ++m_openings;
}

// Gaining and losing the keyboard mirror each other: the keys are installed before the keyboard
// part hears that the panel is key, and removed only after it hears that the panel no longer is.
void QuickPasteHUDController::panelKeyStatusChanged(bool isKey) {
    if (isKey) {
        m_keyboard->install();
        m_keyboard->panelBecameKey();
    } else {
        m_keyboard->panelResignedKey();
        m_keyboard->remove();
    }
}

void QuickPasteHUDController::pasteRow(int index) {
    if (!m_view)
        return;
    const QList<ItemPtr> &items = m_view->displayedItems();
    // The list may have changed since the key was matched to a row, so the index is checked again:
    // with three items, index 3 does nothing. The paste carries no text of its own and is not a
    // mere copy.
    if (index >= 0 && index < items.size())
        m_pasteBack->pasteItem(items.at(index), std::nullopt, false);
}
