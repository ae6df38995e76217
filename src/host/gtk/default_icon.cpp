#include "host/gtk/default_icon.h"

#include <algorithm>
#include <cmath>

namespace vedided::host::gtk {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kDisc{0x1a, 0x1a, 0x1a};
constexpr Rgb kNote{0x17, 0xc2, 0xf0};
constexpr Rgb kShadow{0x11, 0x6a, 0x6f};

constexpr double kCentre = kDefaultIconSize / 2.0;
constexpr double kDiscRadius = kDefaultIconSize / 2.0 - 0.25;

bool in_disc(double x, double y) {
  double dx = x - kCentre, dy = y - kCentre;
  return dx * dx + dy * dy <= kDiscRadius * kDiscRadius;
}

// A tilted elliptical note head, a stem and a flag shaped like a label tag with a hole.
bool in_note(double x, double y, double shift) {
  x -= shift;
  y -= shift;
  // Head: ellipse centred at (6.3, 11.2), tilted by -20 degrees.
  const double c = std::cos(-0.35), s = std::sin(-0.35);
  double hx = x - 6.3, hy = y - 11.2;
  double u = hx * c - hy * s, v = hx * s + hy * c;
  if ((u * u) / (2.3 * 2.3) + (v * v) / (1.6 * 1.6) <= 1.0) return true;
  // Stem along the head's right side.
  if (x >= 7.7 && x <= 8.9 && y >= 3.2 && y <= 11.0) return true;
  // Flag: a quadrilateral from the stem top, narrowing to a point, with a round hole.
  if (x >= 8.9 && x <= 12.6 && y >= 3.2 && y <= 8.0) {
    double t = (x - 8.9) / (12.6 - 8.9);
    double top = 3.2 + 1.6 * t, bottom = 6.4 + 1.6 * t - 3.0 * t * t;
    double hole = (x - 10.4) * (x - 10.4) + (y - 5.1) * (y - 5.1);
    if (y >= top && y <= bottom && hole > 0.45 * 0.45) return true;
  }
  return false;
}

IconPixels draw() {
  IconPixels px{};
  constexpr int kSamples = 4;  // per axis, for smooth edges
  for (int row = 0; row < kDefaultIconSize; ++row) {
    for (int col = 0; col < kDefaultIconSize; ++col) {
      double r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = col + (sx + 0.5) / kSamples, y = row + (sy + 0.5) / kSamples;
          if (!in_disc(x, y)) continue;
          const Rgb& colour = in_note(x, y, 0.0) ? kNote : in_note(x, y, 0.6) ? kShadow : kDisc;
          r += colour.r;
          g += colour.g;
          b += colour.b;
          covered += 1;
        }
      }
      uint8_t* p = &px[(row * kDefaultIconSize + col) * 4];
      if (covered == 0) continue;  // transparent corner
      p[0] = static_cast<uint8_t>(std::lround(r / covered));
      p[1] = static_cast<uint8_t>(std::lround(g / covered));
      p[2] = static_cast<uint8_t>(std::lround(b / covered));
      p[3] = static_cast<uint8_t>(
          std::clamp(std::lround(255.0 * covered / (kSamples * kSamples)), 0L, 255L));
    }
  }
  return px;
}

}  // namespace

const IconPixels& default_window_icon() {
  static const IconPixels pixels = draw();
  return pixels;
}

}  // namespace vedided::host::gtk
