#pragma once

#include "model/Item.h"

#include <QImage>
#include <QWidget>

// One history item in a single line of the manage-collections dialog: a 56-point square (the
// colour of a colour item, else the item's picture, else its type glyph) beside its title (at most
// two lines) and its type and source application. Pictures are decoded on the thread pool at most
// 168 pixels on their longer side and kept in a small cache shared by every preview, keyed by the
// item, the stored value and its byte count; until one arrives the glyph shows.
class CollectionItemPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 64;
    static constexpr int boxSize = 56;
    static constexpr int maxPixelSize = 168;

    explicit CollectionItemPreview(const ItemPtr &item, QWidget *parent = nullptr);

    const ItemPtr &item() const { return m_item; }
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QImage thumbnail() const { return m_thumbnail; }
    // The title as drawn: at most two lines, the second cut at the tail.
    QStringList titleLines() const;

    // Empties the shared cache (tests).
    static void clearCache();

    QSize sizeHint() const override;

Q_SIGNALS:
    void thumbnailChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void loadThumbnail();
    QFont titleFont() const;
    QFont subtitleFont() const;

    ItemPtr m_item;
    QString m_title;
    QString m_subtitle;
    QString m_key;
    QImage m_thumbnail;
};
