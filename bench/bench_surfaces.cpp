// Painting surfaces. Goals: a window being resized repaints its panel's shadow without rendering
// a new one, under 2 ms per paint for a 650 x 480 panel at pixel ratio 2 (blending the shadow is
// all that is left); a shadow that has to be rendered (a circle of a new size) stays under 2 ms;
// resolving a palette colour costs under a microsecond.

#include "ui/SurfaceShadowStyle.h"
#include "ui/ThemePalette.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

void BM_ResolvePaletteColour(benchmark::State &state) {
    ColorScheme scheme = ColorScheme::light;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ThemePalette::panelBackground().resolved(scheme));
        scheme = scheme == ColorScheme::light ? ColorScheme::dark : ColorScheme::light;
    }
}
BENCHMARK(BM_ResolvePaletteColour);

// A dashboard panel at a new size on every paint, as while its window is resized.
void BM_PaintPanelShadowWhileResizing(benchmark::State &state) {
    QImage canvas(1400, 1000, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    const SurfaceShadowStyle style(10, ThemePalette::surfaceOutline(), true);
    int step = 0;
    for (auto _ : state) {
        QPainter painter(&canvas);
        const QRectF panel(2, 8, 400 + step % 250, 300 + step % 180);
        style.paintShadows(painter, panel, ColorScheme::dark);
        style.paintOutline(painter, panel, ColorScheme::dark);
        ++step;
    }
}
BENCHMARK(BM_PaintPanelShadowWhileResizing)->Unit(benchmark::kMicrosecond);

// A circle of a size never drawn before: its shadow is rendered from scratch.
void BM_RenderNewCircleShadow(benchmark::State &state) {
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(2);
    const ShapeSurfaceShadowStyle style(SurfaceShape::ellipse(), ThemePalette::surfaceOutline(), true);
    int size = 10;
    for (auto _ : state) {
        QPainter painter(&canvas);
        style.paintShadows(painter, QRectF(4, 4, size, size), ColorScheme::light);
        size = size >= 90 ? 10 : size + 1;
        state.PauseTiming();
        painter.end();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RenderNewCircleShadow)->Unit(benchmark::kMicrosecond)->Iterations(81);

} // namespace
