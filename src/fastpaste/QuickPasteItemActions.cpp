/*
 * Builds the popup menu of a row and carries out the entry the user picks. makeMenu snapshots the
 * item's text and link, and each action hands that snapshot to run one event loop turn later; run
 * then works through the injected collaborators or one of the private methods. Image saving spans
 * several steps: a dialog, a job on the images pool, a delayed progress window and a final report,
 * tied together by an id in m_saves. Failures of appending, saving and deleting end up as the
 * operation message of m_state.
 */
#include "fastpaste/QuickPasteItemActions.h"

#include "capture/OCRManager.h"
#include "capture/OCRResult.h"
#include "fastpaste/QuickPasteHUDState.h"
#include "fastpaste/TextTransforms.h"
#include "model/ClipboardDeletionUndo.h"
#include "model/DashboardItemActions.h"
#include "platform/clipboard/TransferPngWriter.h"
#include "platform/system/WorkerPools.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>

namespace {

using Kind = QuickPasteMenuEntry::Kind;

// Walks the names backwards, each icon found so far serving as the fallback for the next lookup,
// so the first name ends up preferred. With "format-text-plain" and "text-x-generic", the second
// is looked up first and survives only if the theme lacks the first. An empty list gives a null
// icon.
QIcon themeIcon(const QStringList &names) {
    QIcon icon;
    for (auto name = names.crbegin(); name != names.crend(); ++name)
        icon = QIcon::fromTheme(*name, icon);
    return icon;
}

void openInDesktopBrowser(const QUrl &url) {
    QDesktopServices::openUrl(url);
}

// Blocks in the dialog's own event loop until the user answers. An empty result means cancelled,
// which saveAsPNG takes as nothing to save.
QString chooseFileInDialog(const QString &proposedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The standard location can be reported without existing on disk, so it is tested before the
    // dialog is pointed at it.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    QFileDialog dialog(nullptr, QStringLiteral("Save Image as PNG"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PNG image (*.png)"));
    // Added when the user types a name without an extension: "photo" is returned as "photo.png".
    dialog.setDefaultSuffix(QStringLiteral("png"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString QuickPasteItemActions::appendFailedMessage() {
    return QStringLiteral("Couldn't append the item. Please try again.");
}

QString QuickPasteItemActions::saveFailedMessage() {
    return QStringLiteral("Couldn't save the image.");
}

QString QuickPasteItemActions::deleteFailedMessage() {
    return QStringLiteral("Couldn't delete the item. Please try again.");
}

QString QuickPasteItemActions::saveProgressTitle() {
    return QStringLiteral("Save Image as PNG");
}

QString QuickPasteItemActions::saveProgressText(const QString &fileName) {
    return QStringLiteral("Saving %1\u2026").arg(fileName);
}

QuickPasteItemActions::QuickPasteItemActions(QuickPasteHUDState &state, ModelContext &context,
                                             ClipboardDeletionUndo &deletionUndo, MonotonicClock &clock,
                                             Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_context(context)
    , m_deletionUndo(deletionUndo)
    , m_clock(clock)
    , m_collaborators(std::move(collaborators)) {
    // These two get defaults, so run and saveAsPNG call them without a check. The other
    // collaborators may stay empty and must be tested before each call.
    if (!m_collaborators.openURL)
        m_collaborators.openURL = openInDesktopBrowser;
    if (!m_collaborators.chooseSaveFile)
        m_collaborators.chooseSaveFile = chooseFileInDialog;
}

// Defined here because m_saves owns QProgressDialog objects, which the header only forward
// declares; deleting them needs the full type.
QuickPasteItemActions::~QuickPasteItemActions() = default;

QuickPasteItemActions::Captured QuickPasteItemActions::capture(const Item &item) {
    return Captured{item.textContent(), QuickPasteItemMenu::browserURL(item)};
}

// A null item gives an empty menu that still carries its row index. The text and link are captured
// once here and copied into each action, so the transforms and the browser entry work on what the
// item held when the menu was built.
QMenu *QuickPasteItemActions::makeMenu(const ItemPtr &item, int rowIndex, QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->setProperty("rowIndex", rowIndex);
    if (!item)
        return menu;
    const bool hasAppendTarget = m_collaborators.previousTextItem && m_collaborators.previousTextItem(item);
    const Captured captured = capture(*item);

    // A lambda cannot name itself, so it receives itself as the last argument in order to recurse
    // into submenus.
    const auto addEntries = [this, &item, &captured](QMenu *into, const QList<QuickPasteMenuEntry> &entries,
                                                     const auto &addSubmenu) -> void {
        for (const QuickPasteMenuEntry &entry : entries) {
            if (entry.kind == Kind::separator) {
                into->addSeparator();
                continue;
            }
            // A filled submenu decides this branch, not the kind. The parent entry gets no
            // triggered connection, and its enabled and destructive flags are not applied.
            if (!entry.submenu.isEmpty()) {
                QMenu *submenu = into->addMenu(themeIcon(entry.iconNames), entry.title);
                addSubmenu(submenu, entry.submenu, addSubmenu);
                continue;
            }
            QAction *action = into->addAction(themeIcon(entry.iconNames), entry.title);
            action->setEnabled(entry.enabled);
            action->setProperty("destructive", entry.destructive);
            // Copied out because the entry belongs to a temporary list that is gone by the time
            // the action fires.
            const Kind kind = entry.kind;
            connect(action, &QAction::triggered, this, [this, kind, item, captured] {
                // One turn later: the menu has closed before the panel hides or changes.
                QTimer::singleShot(0, this, [this, kind, item, captured] { run(kind, item, captured); });
            });
        }
    };
    addEntries(menu, QuickPasteItemMenu::entries(*item, hasAppendTarget), addEntries);
    return menu;
}

// Can be called directly, without a menu. The private methods it calls dereference the item
// unchecked and rely on the null test here.
void QuickPasteItemActions::run(QuickPasteMenuEntry::Kind kind, const ItemPtr &item,
                                const Captured &captured) {
    if (!item)
        return;
    // No text means the item is pasted as it is; a text replaces its content for this paste. The
    // last argument asks for a copy without pasting.
    const auto pasteItem = [this](const ItemPtr &target, const std::optional<QString> &text, bool copyOnly) {
        if (m_collaborators.pasteItem)
            m_collaborators.pasteItem(target, text, copyOnly);
    };
    switch (kind) {
    // Separators and submenu parents have nothing to run; they are listed so that the switch
    // covers each kind.
    case Kind::separator:
    case Kind::transformText:
    case Kind::transformColor:
        break;
    case Kind::paste:
        pasteItem(item, std::nullopt, false);
        break;
    case Kind::copy:
        pasteItem(item, std::nullopt, true);
        break;
    case Kind::pasteWithoutFormatting:
        // The text as it is now, not as it was when the menu opened.
        if (const std::optional<QString> text = item->textContent(); item->isTextual() && text)
            pasteItem(item, *text, false);
        break;
    case Kind::appendToPreviousText:
        appendToPreviousText(item);
        break;
    case Kind::openInBrowser:
        // Uses the link captured with the menu, so a later change to the item does not alter which
        // address opens. Without one the panel stays open.
        if (!captured.url)
            break;
        m_collaborators.openURL(*captured.url);
        closeClearingSearch();
        break;
    case Kind::uppercase:
        // Transforms read the captured text, unlike pasteWithoutFormatting above. An empty string
        // still counts as text here; only a missing one skips the paste.
        if (captured.text)
            pasteItem(item, TextTransforms::uppercased(*captured.text), false);
        break;
    case Kind::lowercase:
        if (captured.text)
            pasteItem(item, TextTransforms::lowercased(*captured.text), false);
        break;
    case Kind::trimWhitespace:
        if (captured.text)
            pasteItem(item, TextTransforms::trimmed(*captured.text), false);
        break;
    case Kind::copyAsRGB:
        if (captured.text) {
            // Text that cannot be turned into an RGB string pastes nothing and reports nothing.
            if (const std::optional<QString> rgb = TextTransforms::rgbString(*captured.text))
                pasteItem(item, *rgb, false);
        }
        break;
    case Kind::copyAsCSSVariable:
        if (captured.text)
            pasteItem(item, TextTransforms::cssVariable(*captured.text), false);
        break;
    case Kind::saveAsPNG:
        // The panel is closed first and the dialog follows after saveDialogDelay. The callback
        // holds a guarded pointer, as this object may be destroyed during the wait.
        closeClearingSearch();
        m_clock.callAfter(saveDialogDelay, [self = QPointer(this), item] {
            if (self)
                self->saveAsPNG(item);
        });
        break;
    case Kind::extractText:
        extractText(item);
        break;
    case Kind::deleteFromAll:
        deleteFromAll(item);
        break;
    }
}

// The search is cleared even when no closeHUD collaborator was supplied.
void QuickPasteItemActions::closeClearingSearch() {
    m_state.setSearchText(QString());
    if (m_collaborators.closeHUD)
        m_collaborators.closeHUD();
}

void QuickPasteItemActions::appendToPreviousText(const ItemPtr &item) {
    if (!item->isTextual() || !item->textContent())
        return;
    // Looked up again: the history may have changed while the menu was open.
    const ItemPtr target =
        m_collaborators.previousTextItem ? m_collaborators.previousTextItem(item) : nullptr;
    // A target that has vanished since the menu was built ends the action quietly, with the panel
    // left open.
    if (!target)
        return;
    // Rolls the store back when its save fails, so nothing half-appended stays in memory.
    if (!DashboardItemActions::append(item, target, m_context)) {
        // The panel is not closed on this path, so the message can be seen at once.
        m_state.setOperationMessage(appendFailedMessage());
        return;
    }
    closeClearingSearch();
}

// The name is only as fine as one second: two saves proposed within the same second get the same
// name.
QString QuickPasteItemActions::proposedImageFileName(qint64 unixSeconds) {
    return QStringLiteral("Kestrova_Image_%1.png").arg(unixSeconds);
}

bool QuickPasteItemActions::writePNG(const QByteArray &data, const QString &path) {
    // Stored images are mostly TIFF: a file named .png gets PNG bytes, written as for a paste (the
    // picture is let go of before the file is put together).
    static const std::atomic<bool> never{false};
    const std::optional<QByteArray> png = TransferPngWriter::write(OCRManager::decodedImage(data), never);
    if (!png)
        return false;
    // QSaveFile writes to a temporary file and renames it over the target on commit, so any
    // earlier return leaves an existing file at this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write, as on a full disk, must not be committed, or a truncated image would replace
    // the old file.
    if (file.write(*png) != png->size()) {
        file.cancelWriting();
        return false;
    }
    // The rename can fail too, so success is known only from this result.
    return file.commit();
}

void QuickPasteItemActions::saveAsPNG(const ItemPtr &item) {
    const QString path =
        m_collaborators.chooseSaveFile(proposedImageFileName(QDateTime::currentSecsSinceEpoch()));
    if (path.isEmpty())
        return;
    // Each save gets its own id, so several can run at once and finish in any order. The callbacks
    // carry the id rather than a reference into the map, since the record may be erased before
    // they run.
    const quint64 save = m_nextSave++;
    RunningSave &running = m_saves[save];
    running.fileName = QFileInfo(path).fileName();
    running.showProgress = m_clock.callAfter(saveProgressDelay, [self = QPointer(this), save] {
        if (self)
            self->showSaveProgress(save);
    });
    // Read from the store, decoded and written there: a large image takes seconds, which the
    // application spends answering as usual.
    WorkerPools::images().run(
        this,
        [bytes = item->deferredImageData(), path] {
            // Runs on a pool thread, so it uses only its captured values and no members. An image
            // that can't be read counts as a failed save.
            const std::optional<QByteArray> data = bytes.read();
            return data && writePNG(*data, path);
        },
        [this, save](bool written) { saveFinished(save, written); });
}

void QuickPasteItemActions::showSaveProgress(quint64 save) {
    const auto found = m_saves.find(save);
    // The save may have ended before the delay ran out, in which case its record is gone and no
    // window must appear.
    if (found == m_saves.end() || found->second.progress)
        return;
    found->second.progress = makeSaveProgressWindow(found->second.fileName);
    found->second.progress->show();
}

std::unique_ptr<QProgressDialog> QuickPasteItemActions::makeSaveProgressWindow(const QString &fileName) {
    // A window of its own, as the panel has closed; it does not take the keyboard from the
    // application the user went back to. Nothing to cancel: the file is replaced only once whole.
    auto progress = std::make_unique<QProgressDialog>(QString(), QString(), 0, 0);
    auto *label = new QLabel(saveProgressText(fileName));
    // A file name may contain markup: "<b>a</b>.png" has to appear literally instead of turning
    // bold.
    label->setTextFormat(Qt::PlainText);
    // The dialog takes ownership of the label.
    progress->setLabel(label);
    progress->setWindowTitle(saveProgressTitle());
    // With closing and resetting turned off, the window's lifetime is left to its record in
    // m_saves.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setAttribute(Qt::WA_ShowWithoutActivating);
    return progress;
}

void QuickPasteItemActions::saveFinished(quint64 save, bool written) {
    const auto found = m_saves.find(save);
    if (found == m_saves.end())
        return;
    // Cancelled before the record goes, so a save that took 300 ms does not leave a call waiting
    // for the 500 ms mark.
    if (found->second.showProgress)
        found->second.showProgress->cancel();
    // Destroys the progress window as well, if one was shown. The iterator is invalid from here
    // on.
    m_saves.erase(found);
    if (written)
        return;
    // The panel was closed before the dialog opened, so the message is set first and the panel is
    // then asked to return with it.
    m_state.setOperationMessage(saveFailedMessage());
    if (m_collaborators.showHUD)
        m_collaborators.showHUD();
}

void QuickPasteItemActions::extractText(const ItemPtr &item) {
    if (!m_collaborators.recognizeText)
        return;
    const std::optional<QByteArray> data = item->imageData();
    if (!data)
        return;
    // Nothing is held while the text is read: the user's own copies meanwhile are captured, and
    // each recognition keeps what it needs in its own completion.
    const quint64 generation = m_collaborators.openingGeneration ? m_collaborators.openingGeneration() : 0;
    // Together with the opening count and the start time, this records the situation the user
    // asked in; the completion compares all three. A missing collaborator yields 0 both now and
    // later, so its test passes.
    const quint64 destination = m_collaborators.destinationId ? m_collaborators.destinationId() : 0;
    const MonotonicClock::Duration started = m_clock.now();
    m_collaborators.recognizeText(
        *data, [self = QPointer(this), item, generation, destination, started](const OCRResult &result) {
            // The result may arrive after this object is gone. Recognition that fails or finds no
            // text ends without a message.
            if (!self || result.kind() != OCRResult::Kind::text || result.text().isEmpty())
                return;
            const Collaborators &c = self->m_collaborators;
            // Pasting needs all three to hold: at most ten seconds elapsed, the same panel opening
            // and the same destination. A result after exactly 10 s is still pasted; one after 12
            // s goes to the clipboard only.
            const bool stillWanted = self->m_clock.now() - started <= recognitionPasteWindow &&
                                     (c.openingGeneration ? c.openingGeneration() : 0) == generation &&
                                     (c.destinationId ? c.destinationId() : 0) == destination;
            if (stillWanted) {
                if (c.pasteItem)
                    c.pasteItem(item, result.text(), false);
            } else if (c.copyTextOnly) {
                // Whatever is in front by now did not ask for it.
                c.copyTextOnly(result.text());
            }
        });
}

void QuickPasteItemActions::deleteFromAll(const ItemPtr &item) {
    if (!m_deletionUndo.deleteItems({item}, m_context))
        m_state.setOperationMessage(deleteFailedMessage());
    // The selection is reset whether or not the deletion succeeded.
    m_state.setSelectedIndex(-1);
}
