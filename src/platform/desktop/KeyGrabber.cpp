/*
 * Passes the parent to QObject, which then owns the grabber.
 */
#include "platform/desktop/KeyGrabber.h"

KeyGrabber::KeyGrabber(QObject *parent)
    : QObject(parent) {}

KeyGrabber::~KeyGrabber() = default;
