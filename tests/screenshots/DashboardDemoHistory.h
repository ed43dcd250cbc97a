#pragma once

#include "model/Item.h"

#include <QList>

class CardPreviewImage;

// A small history with every card type for the dashboard's pictures: a pinned text, texts, links
// (one with a preview picture), code, two screenshots, a file and colours, newest first.
QList<ItemPtr> dashboardDemoHistory();

// Waits until the cards' pictures of these items are decoded.
void waitForDashboardPictures(CardPreviewImage &images, const QList<ItemPtr> &items);
