/*
 * Shows one permission setup step as a plain display of values: the model turns an Input into a
 * Page, and the widgets show that Page. The constructor builds the widgets once and then calls
 * apply(), which relies on all of them existing. Later changes come in through setInput(), which
 * works out what changed, redraws through apply() and then informs assistive technology. Clicks
 * and Return leave as signals without changing the page's state; a new state has to come back
 * through setInput(). PageColumn computes its geometry by hand, after each apply() and each resize
 * of the scroll area's viewport.
 */
#include "app/PermissionSetupPage.h"

#include "ui/DashboardToolbarButton.h"
#include "ui/PointingCursorModifier.h"
#include "ui/PressFeedbackButton.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using Model = PermissionSetupPageModel;

// From a page width of 480 (416 + 2 x 32) the card keeps its maximum; on a narrower page it
// shrinks and the side margins stay.
constexpr int cardMaximumWidth = 416;
constexpr int cardSideMargin = 32;
constexpr int minimumGap = 40;
constexpr int footerMargin = 24;
constexpr int iconSize = 88;

ColorScheme schemeOf(const QWidget *widget) {
    return ThemeEnvironment::shared().colorScheme(widget);
}

// The step header's bar: two equal capsules 8 apart, the first always filled.
class StepProgressBar : public QWidget {
public:
    StepProgressBar() {
        setFixedHeight(3);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setSecondFilled(bool filled) {
        m_secondFilled = filled;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const ColorScheme scheme = schemeOf(this);
        // At a width of 416 each capsule is (416 - 8) / 2 = 204 wide and the second starts at 212,
        // so it ends flush with the right edge. Dividing by 2.0 keeps the half pixel of an odd
        // width.
        const qreal segment = (width() - 8) / 2.0;
        const qreal radius = height() / 2.0;
        painter.setBrush(ThemePalette::primaryText().resolved(scheme));
        painter.drawRoundedRect(QRectF(0, 0, segment, height()), radius, radius);
        painter.setBrush(
            (m_secondFilled ? ThemePalette::primaryText() : ThemePalette::border()).resolved(scheme));
        painter.drawRoundedRect(QRectF(segment + 8, 0, segment, height()), radius, radius);
    }

private:
    bool m_secondFilled = false;
};

// The info box's status glyph, 16 x 16 in the text colour: an "i" in a ring, or a tick in a ring.
class StatusGlyph : public QWidget {
public:
    StatusGlyph() { setFixedSize(16, 16); }
    void setIcon(Model::StatusIcon icon) {
        m_icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = ThemePalette::primaryText().resolved(schemeOf(this));
        QPen pen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Half of the 1.4 pen lies outside the ellipse, so the ring reaches from 1.2 - 0.7 = 0.5
        // to 14.8 + 0.7 = 15.5 and is not clipped by the 16 x 16 widget. Its centre is (8, 8),
        // which is why the stem and dot of the "i" sit at x = 8.
        painter.drawEllipse(QRectF(1.2, 1.2, 13.6, 13.6));
        if (m_icon == Model::StatusIcon::done) {
            QPainterPath tick;
            tick.moveTo(4.9, 8.2);
            tick.lineTo(7.1, 10.4);
            tick.lineTo(11.2, 5.8);
            painter.drawPath(tick);
            return;
        }
        painter.drawLine(QPointF(8, 7.2), QPointF(8, 11.2));
        // The dot is filled without a pen; the 1.4 stroke would otherwise widen its radius from
        // 0.95 to 1.65.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(8, 4.9), 0.95, 0.95);
    }

private:
    Model::StatusIcon m_icon = Model::StatusIcon::info;
};

// A rounded panel behind the state of the permission.
class InfoBox : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ThemePalette::panelBackground().resolved(schemeOf(this)));
        painter.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

// Back and Skip: a label that shrinks while pressed, in the primary text colour.
class TextButton : public PressFeedbackButton {
public:
    TextButton(const QString &text, const QString &identifier)
        : PressFeedbackButton(text) {
        setObjectName(identifier);
        setAccessibleName(text);
        QFont font = this->font();
        font.setPixelSize(13);
        font.setWeight(QFont::Medium);
        setFont(font);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
        PointingCursorModifier::apply(this);
    }

    QSize sizeHint() const override { return PressFeedbackButton::sizeHint() + QSize(4, 8); }

protected:
    void paintLabel(QPainter &painter, const QRectF &rect) override {
        painter.setPen(ThemePalette::primaryText().resolved(schemeOf(this)));
        painter.setFont(font());
        painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus()) {
            QPen focus(ThemePalette::accent().resolved(schemeOf(this)), 1.5);
            painter.setPen(focus);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), 5, 5);
        }
    }
};

// The centred column inside the scroll area: the card between two gaps of at least 40, the
// footer at the bottom; at least as tall as the visible area, taller when the card needs it.
class PageColumn : public QWidget {
public:
    PageColumn(QWidget *card, QWidget *footer)
        : m_card(card)
        , m_footer(footer) {
        // Both become children of the column and are deleted with it. No layout manages them, so
        // their places come from layoutFor() alone.
        card->setParent(this);
        footer->setParent(this);
    }

    // Has to run again whenever the width, the visible height or the card's content changes. With
    // a card 400 tall and a footer of 30, the footer block is 54: a visible height of 600 gives
    // gaps of (600 - 54 - 400) / 2 = 73. A visible height of 500 is less than the 534 needed, so
    // the column becomes 534 tall with gaps of 40 and the page scrolls. Widths are held at 0 or
    // more, since a page narrower than 64 would give the card a negative one.
    void layoutFor(int width, int visibleHeight) {
        const int cardWidth = std::max(0, std::min(cardMaximumWidth, width - 2 * cardSideMargin));
        const int cardHeight = m_card->heightForWidth(cardWidth);
        const int footerWidth = std::max(0, width - 2 * footerMargin);
        const int footerHeight = m_footer->heightForWidth(footerWidth);
        const int footerBlock = footerHeight + footerMargin;
        const int height = std::max(visibleHeight, minimumGap + cardHeight + minimumGap + footerBlock);
        const int gap = (height - footerBlock - cardHeight) / 2;
        setFixedSize(width, height);
        m_card->setGeometry((width - cardWidth) / 2, gap, cardWidth, cardHeight);
        m_footer->setGeometry(footerMargin, height - footerBlock, footerWidth, footerHeight);
    }

private:
    QWidget *m_card;
    QWidget *m_footer;
};

// The text stays empty until apply() fills it. Wrapping makes the height depend on the width,
// which is why layoutFor() asks for heights only after it has settled the widths.
ThemedLabel *wrappingLabel(const ThemeColor &color, int pixelSize, Qt::Alignment alignment) {
    auto *label = new ThemedLabel(QString(), color, pixelSize, QFont::Medium);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

// A spinner frame: an open ring turned by the frame number.
QIcon spinnerIcon(int frame) {
    QPixmap pixmap(QSize(24, 24));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap));
    // Angles count in sixteenths of a degree, and a negative start turns the ring clockwise: frame
    // 3 starts at -90 degrees. The span of 270 leaves a quarter open. Twelve frames of 30 degrees
    // make a full turn, so advanceSpinner() wraps at 12.
    painter.drawArc(QRectF(3, 3, 18, 18), -frame * 30 * 16, 270 * 16);
    return QIcon(pixmap);
}

} // namespace

PermissionSetupPage::PermissionSetupPage(const QIcon &icon, QWidget *parent)
    : QWidget(parent) {
    setAccessibleName(Model::accessibleName);
    setAutoFillBackground(false);

    auto *card = new QWidget;
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_icon = new QLabel;
    m_icon->setFixedSize(iconSize, iconSize);
    m_icon->setAlignment(Qt::AlignCenter);
    // Without an icon of its own the page falls back on the application's window icon. If that is
    // null too, the label is hidden, and the layout gives a hidden widget no room.
    const QIcon shown = icon.isNull() ? QApplication::windowIcon() : icon;
    if (shown.isNull()) {
        m_icon->hide();
    } else {
        m_icon->setPixmap(shown.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    }
    m_icon->setAccessibleName(QString());
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    column->addSpacing(20);
    m_title = wrappingLabel(ThemePalette::primaryText(), 28, Qt::AlignHCenter);
    m_title->setObjectName(QStringLiteral("permission-title"));
    column->addWidget(m_title);

    column->addSpacing(8);
    m_subtitle = wrappingLabel(ThemePalette::mutedText(), 14, Qt::AlignHCenter);
    column->addWidget(m_subtitle);

    column->addSpacing(24);
    column->addWidget(buildStepHeader());

    column->addSpacing(20);
    column->addWidget(buildInfoBox());

    // This gap is a widget rather than addSpacing() because apply() has to hide it together with
    // the error; plain spacing would leave 12 empty pixels behind. The gap above the primary
    // button is a widget for the same reason.
    m_errorSpace = new QWidget;
    m_errorSpace->setFixedHeight(12);
    column->addWidget(m_errorSpace);
    m_error = wrappingLabel(ThemePalette::primaryText(), 12, Qt::AlignLeft);
    m_error->setObjectName(QStringLiteral("permission-request-error"));
    column->addWidget(m_error);

    m_primarySpace = new QWidget;
    m_primarySpace->setFixedHeight(24);
    column->addWidget(m_primarySpace);
    column->addWidget(buildPrimaryButton());

    column->addSpacing(12);
    column->addWidget(buildButtonRow());

    auto *footer = new ThemedLabel(Model::footer, ThemePalette::mutedText(), 12, QFont::Medium);
    footer->setWordWrap(true);
    footer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // Announcements are told from a label of their own that assistive technology reads on alert.
    m_announcer = new QLabel(this);
    m_announcer->setFixedSize(0, 0);

    auto *content = new PageColumn(card, footer);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The column fixes its own size in layoutFor(), so the scroll area must not resize it to the
    // viewport.
    m_scroll->setWidgetResizable(false);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes to the buttons, never to the unnamed area that holds them; the area still scrolls
    // to the one Tab reaches.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setWidget(content);
    // Has to follow setWidget(), which turns automatic filling on for the widget it is given. Left
    // on, the column would cover the background that paintEvent() draws.
    content->setAutoFillBackground(false);
    m_scroll->viewport()->installEventFilter(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);

    m_spinner = new QTimer(this);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, &PermissionSetupPage::advanceSpinner);

    connect(m_primary, &QAbstractButton::clicked, this, &PermissionSetupPage::triggerPrimary);
    connect(m_back, &QAbstractButton::clicked, this, &PermissionSetupPage::backTriggered);
    connect(m_skip, &QAbstractButton::clicked, this, &PermissionSetupPage::skipTriggered);
    // Return is the page's default action, wherever the focus is on the page.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &PermissionSetupPage::triggerPrimary);
    }

    // Drawn before the first values arrive, but not shown: the first values are the first display.
    m_page = Model::page(Model::Input{});
    // Runs last because apply() touches the widgets built above, the spinner and the scroll area's
    // column. Only m_page is set here; m_shown is first assigned in setInput(), so this default
    // page is not compared as if the user had already seen it.
    apply(m_page);
}

QWidget *PermissionSetupPage::buildStepHeader() {
    m_stepHeader = new QWidget;
    auto *header = new QVBoxLayout(m_stepHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto *names = new QHBoxLayout;
    names->setContentsMargins(0, 0, 0, 0);
    m_stepName = new ThemedLabel(QString(), ThemePalette::mutedText(), 12, QFont::Medium);
    m_stepCounter = new ThemedLabel(QString(), ThemePalette::mutedText(), 12, QFont::Medium);
    names->addWidget(m_stepName);
    names->addStretch();
    names->addWidget(m_stepCounter);
    header->addLayout(names);
    auto *bar = new StepProgressBar;
    m_progressBar = bar;
    header->addWidget(bar);
    return m_stepHeader;
}

// The state of the permission: status line, instruction and footnote on a rounded panel.
QWidget *PermissionSetupPage::buildInfoBox() {
    auto *info = new InfoBox;
    auto *rows = new QVBoxLayout(info);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(12);
    auto *statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(8);
    auto *glyph = new StatusGlyph;
    m_statusIcon = glyph;
    m_statusLine = wrappingLabel(ThemePalette::primaryText(), 13, Qt::AlignLeft | Qt::AlignVCenter);
    statusRow->addWidget(glyph, 0, Qt::AlignVCenter);
    statusRow->addWidget(m_statusLine, 1);
    rows->addLayout(statusRow);
    m_instruction = wrappingLabel(ThemePalette::primaryText(), 13, Qt::AlignLeft);
    rows->addWidget(m_instruction);
    m_footnote = wrappingLabel(ThemePalette::mutedText(), 12, Qt::AlignLeft);
    rows->addWidget(m_footnote);
    return info;
}

QWidget *PermissionSetupPage::buildPrimaryButton() {
    DashboardToolbarButtonStyle style = DashboardToolbarButtonStyle::standard(12, false, false);
    style.backgroundColor = ThemePalette::controlBackground();
    style.pressedBackgroundColor = ThemePalette::controlPressedBackground();
    style.strokeColor = ThemePalette::border();
    style.primaryTextColor = ThemePalette::primaryText();
    style.shadowColor = ThemePalette::controlShadow();
    m_primary = new DashboardToolbarButton(QString(), style);
    m_primary->setObjectName(QStringLiteral("permission-primary"));
    m_primary->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_primary->setMinimumHeight(28);
    m_primary->setIconSize(QSize(12, 12));
    m_primary->setFocusPolicy(Qt::StrongFocus);
    QFont primaryFont = m_primary->font();
    primaryFont.setPixelSize(14);
    primaryFont.setWeight(QFont::Medium);
    m_primary->setFont(primaryFont);
    return m_primary;
}

// Back and Skip, at either end of one row.
QWidget *PermissionSetupPage::buildButtonRow() {
    auto *buttonRow = new QWidget;
    // Keeps the row's height when both buttons are hidden, so the card does not become shorter and
    // shift as they come and go.
    buttonRow->setMinimumHeight(28);
    auto *buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_back = new TextButton(QStringLiteral("Back"), QStringLiteral("permission-back"));
    m_skip = new TextButton(QStringLiteral("Skip this step"), QStringLiteral("permission-skip"));
    buttons->addWidget(m_back);
    buttons->addStretch();
    buttons->addWidget(m_skip);
    return buttonRow;
}

void PermissionSetupPage::setInput(const PermissionSetupPageModel::Input &input) {
    // Asked before m_input is overwritten, since it compares the old input with the new one. The
    // announcement below likewise needs m_shown as it was before this call.
    const bool stepChanged = Model::headingTakesFocus(m_input, input);
    m_input = input;
    const Model::Page page = Model::page(input);
    const std::optional<QString> announcement = Model::announcement(m_shown, page);
    m_shown = page;
    m_page = page;
    apply(page);
    if (stepChanged) {
        // Sent after apply(), so that the heading already carries the new title when a screen
        // reader reads it. The event only reports focus to assistive technology; the keyboard
        // focus stays where it was.
        QAccessibleEvent focus(m_title, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
    if (announcement)
        announce(*announcement);
}

void PermissionSetupPage::apply(const PermissionSetupPageModel::Page &page) {
    m_title->setText(page.title);
    m_title->setAccessibleName(page.title);
    m_subtitle->setText(page.subtitle);
    m_stepName->setText(page.stepName);
    m_stepCounter->setText(page.stepCounter);
    m_stepHeader->setAccessibleName(page.stepName + QStringLiteral(", ") + page.stepCounter);
    // These casts are unchecked. They hold because buildStepHeader() and buildInfoBox() store
    // exactly these types in the two members; another widget there needs a change here as well.
    static_cast<StepProgressBar *>(m_progressBar)->setSecondFilled(page.secondSegmentFilled);
    static_cast<StatusGlyph *>(m_statusIcon)->setIcon(page.statusIcon);
    m_statusLine->setText(page.statusLine);
    m_instruction->setText(page.instruction);
    m_instruction->setVisible(!page.instruction.isEmpty());
    m_footnote->setText(page.footnote);
    m_error->setText(page.errorMessage.value_or(QString()));
    m_error->setVisible(page.errorMessage.has_value());
    m_errorSpace->setVisible(page.errorMessage.has_value());

    m_primary->setText(page.primaryTitle);
    m_primary->setAccessibleName(page.primaryTitle);
    m_primary->setEnabled(page.primaryEnabled);
    m_primary->setVisible(page.showsPrimary);
    m_primarySpace->setVisible(page.showsPrimary);
    // The ring starts at frame 0 only when the timer is not running yet. Input that arrives while
    // it turns leaves the frame alone, so repeated updates do not make it jump back.
    if (page.showsSpinner && !m_spinner->isActive()) {
        m_spinnerFrame = 0;
        m_primary->setIcon(spinnerIcon(0));
        m_spinner->start();
    } else if (!page.showsSpinner) {
        m_spinner->stop();
        m_primary->setIcon(QIcon());
    }
    m_back->setVisible(page.showsBack);
    m_skip->setVisible(page.showsSkip);

    // Comes after the texts and the visibility are set, because the card's height is measured from
    // them. A message that wraps onto another line or a button that disappears changes the gaps
    // and perhaps the need to scroll.
    if (auto *column = static_cast<PageColumn *>(m_scroll->widget()))
        column->layoutFor(m_scroll->viewport()->width(), m_scroll->viewport()->height());
    update();
}

void PermissionSetupPage::advanceSpinner() {
    // At 80 ms a frame, twelve frames make one turn in 960 ms.
    m_spinnerFrame = (m_spinnerFrame + 1) % 12;
    m_primary->setIcon(spinnerIcon(m_spinnerFrame));
}

void PermissionSetupPage::announce(const QString &text) {
    m_lastAnnouncement = text;
    // The alert refers to the label and carries no text itself, so the name has to be in place
    // before the event is sent. m_lastAnnouncement is also set first, so a slot connected to
    // announced() finds it up to date.
    m_announcer->setAccessibleName(text);
    QAccessibleEvent alert(m_announcer, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    Q_EMIT announced(text);
}

void PermissionSetupPage::triggerPrimary() {
    // The Return and Enter shortcuts arrive here without passing through the button, so its
    // disabled or hidden state would not stop them. This check makes them follow the same
    // conditions as a click.
    if (m_page.showsPrimary && m_page.primaryEnabled)
        Q_EMIT primaryTriggered();
}

bool PermissionSetupPage::eventFilter(QObject *watched, QEvent *event) {
    // The viewport is watched rather than the page because its width is the one the column must
    // fit. Where a vertical scroll bar takes up width, its appearance narrows the viewport and
    // leads here again with the smaller value. The event is still passed on afterwards, not
    // consumed.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        if (auto *column = static_cast<PageColumn *>(m_scroll->widget()))
            column->layoutFor(m_scroll->viewport()->width(), m_scroll->viewport()->height());
    }
    return QWidget::eventFilter(watched, event);
}

void PermissionSetupPage::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), ThemePalette::windowBackground().resolved(schemeOf(this)));
}
