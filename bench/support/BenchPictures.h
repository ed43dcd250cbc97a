#pragma once

#include <QImage>

namespace BenchPictures {

// Flat areas, gradients and noise (each sample off by up to `noise`), as a desktop's screenshot
// or a photo has; the same picture for the same arguments.
QImage screenshotLike(int width, int height, int noise = 24);

} // namespace BenchPictures
