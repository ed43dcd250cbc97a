/*
 * Carries out a card's commands on its item and tells the owner the outcome through optional
 * callbacks. Copying goes through a CardCopyPlan run against the shared writer, opening a link
 * through the function given at construction. The writer is held by reference and must outlive
 * this object.
 */
#include "cards/CardActions.h"

#include "capture/PasteboardWriter.h"
#include "cards/CardCopyPlan.h"

#include <QDesktopServices>

CardActions::CardActions(PasteboardWriter &writer, OpenURL openURL)
    : m_writer(writer)
    , m_openURL(std::move(openURL)) {}

namespace {

void report(const ItemPtr &item, bool copied, const KestrovaCardCallbacks &callbacks) {
    const auto &callback = copied ? callbacks.onCopyCompleted : callbacks.onCopyFailed;
    if (callback)
        callback(item);
}

} // namespace

void CardActions::copyItem(const ItemPtr &item, const KestrovaCardCallbacks &callbacks) const {
    if (!item)
        return;
    // An item with nothing to copy still runs its plan, which returns false, so onCopyFailed is
    // reported.
    report(item, CardCopyPlan::forItem(*item).execute(m_writer), callbacks);
}

void CardActions::copyAsPlainText(const ItemPtr &item, const KestrovaCardCallbacks &callbacks) const {
    if (!item)
        return;
    const CardCopyPlan plan = CardCopyPlan::plainText(*item);
    // Checked before execute(), which would otherwise take the clipboard with only the marker for
    // an empty plan.
    if (plan.kind() == CardCopyPlan::Kind::nothing)
        return;
    report(item, plan.execute(m_writer), callbacks);
}

void CardActions::appendToPreviousTextItem(const ItemPtr &item, const ItemPtr &previous,
                                           const KestrovaCardCallbacks &callbacks) const {
    if (!item || !canAppend(*item, previous))
        return;
    // An owner that sets this callback takes over the whole operation, including removal of the
    // appended item; onDelete is not called then.
    if (callbacks.onAppendToPreviousText) {
        callbacks.onAppendToPreviousText(item, previous);
        return;
    }
    // The text is appended before onDelete is reported, so it is already in the previous item when
    // the owner drops this one.
    previous->appendText(item->textContent().value_or(QString()));
    if (callbacks.onDelete)
        callbacks.onDelete(item);
}

void CardActions::openInBrowser(const ItemPtr &item, const KestrovaCardCallbacks &callbacks) const {
    if (!item)
        return;
    const std::optional<QUrl> url = item->linkURL();
    // A missing address, an unset opener and a refused open all end in the same failure callback.
    // The order matters, as calling an empty std::function throws.
    if (!url || !m_openURL || !m_openURL(*url)) {
        if (callbacks.onOpenInBrowserFailed)
            callbacks.onOpenInBrowserFailed(item);
    }
}

void CardActions::togglePin(Item &item) {
    item.setPinned(!item.isPinned());
}

bool CardActions::canUsePlainTextActions(const Item &item) {
    return item.isTextual() && item.textContent().has_value();
}

bool CardActions::canAppend(const Item &item, const ItemPtr &previous) {
    // Both pointer and id are compared, so a second object for the same item is rejected too.
    return canUsePlainTextActions(item) && previous && previous.get() != &item && previous->id() != item.id();
}
