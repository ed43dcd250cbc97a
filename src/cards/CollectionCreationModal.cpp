/*
 * Builds the form for one collection and keeps its widgets in step with a CollectionFormModel that
 * holds the name, colour and save state. Edits, clicks and hovers go to the model; its changed
 * signal brings control back to refresh, which rewrites the field, error line, swatches and
 * primary button from the model. Submitting goes to the model too, which gets the owner's onCreate
 * at construction and whose saved signal is passed on.
 */
#include "cards/CollectionCreationModal.h"

#include "cards/CollectionColorSwatch.h"
#include "cards/CollectionErrorLine.h"
#include "cards/CollectionNameField.h"
#include "ui/DashboardToolbarButton.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"
#include "ui/ThemedTextLine.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

ThemedTextLine *line(const QString &text, int pixelSize, const ThemeColor &color, int height,
                     QWidget *parent) {
    auto *label = new ThemedTextLine(text, color, pixelSize, QFont::Medium, parent);
    label->setFixedHeight(height);
    return label;
}

} // namespace

CollectionCreationModal::CollectionCreationModal(const QStringList &existingNames, const QString &initialName,
                                                 const QString &initialColorHex, bool isEditing,
                                                 Actions actions, QWidget *parent)
    : CollectionDialogCard(isEditing ? QStringLiteral("Edit") : QStringLiteral("Folder"),
                           QMargins(20, 20, 20, 32), parent)
    , m_actions(std::move(actions)) {
    // The actions parameter has already been moved into m_actions, so the handlers are read from
    // the member; the parameter's own callbacks can no longer be relied on.
    CollectionFormModel::Announcer announcer = m_actions.announceError;
    if (!announcer)
        announcer = [this](const QString &text) { announce(text); };
    m_model = new CollectionFormModel(existingNames, initialName, initialColorHex, isEditing,
                                      m_actions.onCreate, announcer, this);
    setAccessibleName(m_model->title());

    QVBoxLayout *content = contentLayout();
    content->addSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(8);
    m_title = line(m_model->title(), 16, ThemePalette::primaryText(), 19, this);
    titles->addWidget(m_title);
    // The subtitle wraps rather than losing its end in a wider system font.
    auto *subtitle = new ThemedLabel(m_model->subtitle(), ThemePalette::mutedText(), 12, QFont::Medium, this);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    content->addLayout(titles);

    content->addSpacing(28);
    auto *nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(8);
    nameGroup->addWidget(line(QStringLiteral("Name"), 12, ThemePalette::primaryText(), 14, this));
    m_field = new CollectionNameField(this);
    m_field->setText(initialName);
    nameGroup->addWidget(m_field);
    m_error = new CollectionErrorLine(this);
    m_error->setAccessibleDescription(QStringLiteral("collection-name-error"));
    m_error->setObjectName(QStringLiteral("collection-name-error"));
    nameGroup->addWidget(m_error);
    content->addLayout(nameGroup);

    content->addSpacing(24);
    auto *colorGroup = new QVBoxLayout;
    colorGroup->setSpacing(8);
    colorGroup->addWidget(line(QStringLiteral("Color"), 12, ThemePalette::primaryText(), 14, this));
    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(2);
    for (const CollectionModalPalette::Choice &choice : m_model->colorChoices()) {
        auto *swatch = new CollectionColorSwatch(choice, this);
        connect(swatch, &QAbstractButton::clicked, m_model,
                [this, hex = choice.hex] { m_model->selectColor(hex); });
        connect(swatch, &CollectionColorSwatch::hoverEntered, m_model, &CollectionFormModel::hoverEntered);
        connect(swatch, &CollectionColorSwatch::hoverLeft, m_model, &CollectionFormModel::hoverLeft);
        swatchRow->addWidget(swatch);
        m_swatches << swatch;
    }
    // The stretch takes the spare width and keeps the swatches packed at the left, their left
    // edges 26 + 2 = 28 apart.
    swatchRow->addStretch(1);
    colorGroup->addLayout(swatchRow);
    content->addLayout(colorGroup);

    connect(m_field, &CollectionNameField::textEdited, m_model, &CollectionFormModel::setName);
    connect(primaryButton(), &QAbstractButton::clicked, this, &CollectionCreationModal::submit);
    connect(m_model, &CollectionFormModel::changed, this, &CollectionCreationModal::refresh);
    connect(m_model, &CollectionFormModel::focusNameFieldRequested, this,
            [this] { m_field->lineEdit()->setFocus(Qt::OtherFocusReason); });
    connect(m_model, &CollectionFormModel::saved, this, &CollectionCreationModal::saved);
    setFocusProxy(m_field);
    // The changed signal was not connected while the model was being built, so the first state has
    // to be pulled in by hand; without this call the primary button would have no title and no
    // swatch would show as selected.
    refresh();
}

QString CollectionCreationModal::title() const {
    return m_title->text();
}

void CollectionCreationModal::refresh() {
    const std::optional<QString> message = m_model->nameErrorMessage();
    // The field is marked from two failure states, while the line below it depends on whether
    // there is a message; the two conditions are evaluated separately.
    m_field->setShowsError(m_model->isDuplicateName() || m_model->saveFailed());
    m_field->lineEdit()->setAccessibleDescription(m_model->nameFieldHint());
    m_error->setText(message.value_or(QString()));
    // A hidden line takes no room in the layout; showing it causes a layout request, on which the
    // base class refits the card's height.
    m_error->setVisible(message.has_value());
    for (CollectionColorSwatch *swatch : std::as_const(m_swatches)) {
        swatch->setSelected(swatch->choice().hex == m_model->selectedColor());
        swatch->setShowsRing(m_model->hoveredColor() == swatch->choice().hex);
    }
    setPrimaryButton(m_model->primaryButtonTitle(), m_model->canSave());
}

void CollectionCreationModal::submit() {
    m_model->submit();
}

void CollectionCreationModal::closeAction() {
    // The closeRequested signal goes out before the callback, and m_actions is read after it, so a
    // slot on that signal has to leave this object alive until the call returns.
    CollectionDialogCard::closeAction();
    if (m_actions.onClose)
        m_actions.onClose();
}

void CollectionCreationModal::showEvent(QShowEvent *event) {
    CollectionDialogCard::showEvent(event);
    // Showing the dialog again after it was hidden neither calls appear() a second time nor moves
    // the focus.
    if (m_shown)
        return;
    m_shown = true;
    m_model->appear();
    // The name field takes the focus once the card is on screen.
    m_field->lineEdit()->setFocus(Qt::OtherFocusReason);
    // Asks once more after 100 ms, which brings the focus back if another widget took it in the
    // meantime. The timer is tied to m_field, so it does not fire once the field is destroyed.
    QTimer::singleShot(100, m_field, [field = QPointer<CollectionNameField>(m_field)] {
        if (field)
            field->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
}
