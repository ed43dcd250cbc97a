/*
 * Lays out one collection as a row: the box, then a label area with the colour disc, the name and
 * a note for mixed membership. Two input paths end in the same toggleRequested() signal, the box's
 * own and a left click on the label area, which eventFilter() catches. The row stores no
 * membership state; setState() passes it to the box and shows or hides the note.
 */
#include "cards/CollectionMembershipRow.h"

#include "cards/CollectionMembershipCheckbox.h"
#include "ui/HexColor.h"
#include "ui/PointingCursorModifier.h"
#include "ui/SurfaceShape.h"
#include "ui/ThemeEnvironment.h"
#include "ui/ThemePalette.h"
#include "ui/ThemedTextLine.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The collection's colour as a small disc.
class ColorDot : public QWidget {
public:
    ColorDot(const QColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color) {
        setFixedSize(8, 8);
        // Lets the mouse through to the label area, where the event filter waits for it; the texts
        // beside the disc do the same.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

} // namespace

// `collection` must not be null. Its name and colour are read during construction, and nothing
// here updates the row when they change later.
CollectionMembershipRow::CollectionMembershipRow(const CategoryDefinitionPtr &collection, QWidget *parent)
    : QWidget(parent)
    , m_collection(collection) {
    setFixedHeight(rowHeight);
    setToolTip(collection->name());
    auto *row = new QHBoxLayout(this);
    // 8.5 points on the left in whole pixels.
    row->setContentsMargins(9, 0, 16, 0);
    row->setSpacing(12);
    m_checkbox = new CollectionMembershipCheckbox(collection->name(), this);
    connect(m_checkbox, &CollectionMembershipCheckbox::toggleRequested, this,
            &CollectionMembershipRow::toggleRequested);
    row->addWidget(m_checkbox, 0, Qt::AlignVCenter);

    m_labelArea = new QWidget(this);
    m_labelArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    PointingCursorModifier::apply(m_labelArea);
    // The area is a plain QWidget without a click signal, so clicks are recognised from its
    // events.
    m_labelArea->installEventFilter(this);
    auto *label = new QHBoxLayout(m_labelArea);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(8);
    label->addWidget(new ColorDot(colorFromHex(collection->colorHex()), m_labelArea), 0, Qt::AlignVCenter);
    auto *name =
        new ThemedTextLine(collection->name(), ThemePalette::primaryText(), 13, QFont::Medium, m_labelArea);
    // Ignores the text's own width, so a long name cannot widen the row; the stretch of 1 below
    // gives it the space that is left.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(name, 1, Qt::AlignVCenter);
    label->addSpacing(8);
    m_some = new ThemedTextLine(QStringLiteral("Some items"), ThemePalette::mutedText(), 11, QFont::Medium,
                                m_labelArea);
    m_some->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Matches the box, which starts in the state `none`, until the first setState().
    m_some->hide();
    label->addWidget(m_some, 0, Qt::AlignVCenter);
    row->addWidget(m_labelArea, 1);
}

bool CollectionMembershipRow::showsSomeItems() const {
    // Asks for the note's own flag: isVisible() would also be false while the row or its window is
    // not yet shown.
    return !m_some->isHidden();
}

void CollectionMembershipRow::setState(CollectionMembershipState state) {
    m_checkbox->setState(state);
    m_some->setVisible(state == CollectionMembershipState::some);
}

bool CollectionMembershipRow::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_labelArea && event->type() == QEvent::MouseButtonRelease && isEnabled()) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Pressing on the label and releasing outside it does nothing, as with a button. The
        // position is relative to the label area, as is the rectangle.
        if (mouse->button() == Qt::LeftButton && m_labelArea->rect().contains(mouse->position().toPoint())) {
            Q_EMIT toggleRequested();
            return true;
        }
    }
    // Consumed here because a plain widget ignores a press, which would then travel on to the row
    // and its parents.
    if (watched == m_labelArea && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

void CollectionMembershipRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = ThemeEnvironment::shared().colorScheme(this);
    painter.fillPath(SurfaceShape::roundedRectangle(8).path(QRectF(rect())),
                     ThemePalette::subtleFill().resolved(scheme));
}
